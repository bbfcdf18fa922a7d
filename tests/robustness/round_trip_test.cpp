// Round trips and agreements between modes over generated inputs: pseudo-random bytes from fixed
// seeds, of lengths around the read limit and the buffer sizes, shaped by each property.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "robustness/round_trips.h"
#include "support/bytes.h"

namespace morvane::test {

void PrintTo(const RoundTrip& trip, std::ostream* os) {
  *os << trip.name;
}

namespace {

std::string RandomBytes(uint32_t seed, size_t length) {
  std::mt19937 generate(seed);
  std::string bytes(length, '\0');
  // Mostly letters and line ends, so that the shaped texts have lines; some bytes of any value.
  for (char& c : bytes) {
    uint32_t r = generate();
    c = static_cast<char>(r % 4 == 0 ? r >> 8 : r % 11 == 1 ? '\n' : 'a' + (r >> 8) % 26);
  }
  return bytes;
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, HoldOverGeneratedInputs) {
  const RoundTrip& trip = GetParam();
  if (!Available(trip)) GTEST_SKIP() << "mode " << trip.first << " or " << trip.second;
  const size_t lengths[] = {0, 1, 2, 3, 45, 46, 100, 4095, 16383, 16384, 40000, 70000};
  uint32_t seed = 1;
  for (size_t length : lengths) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      RoundTripRun run = RunRoundTrip(trip, RandomBytes(seed, length));
      ASSERT_EQ(run.actual.size(), run.expected.size()) << "seed " << seed;
      ASSERT_TRUE(run.actual == run.expected) << "seed " << seed << "\nshaped:\n"
                                              << Hex(run.shaped.substr(0, 256));
    }
  }
}

TEST_P(RoundTrips, HoldOverEveryByteValue) {
  const RoundTrip& trip = GetParam();
  if (!Available(trip)) GTEST_SKIP() << "mode " << trip.first << " or " << trip.second;
  std::string all;
  for (int repeat = 0; repeat < 3; ++repeat)
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  RoundTripRun run = RunRoundTrip(trip, all);
  EXPECT_BYTES_EQ(run.expected, run.actual);
}

INSTANTIATE_TEST_SUITE_P(Properties, RoundTrips,
                         ::testing::ValuesIn(morvane::test::RoundTrips().begin(),
                                             morvane::test::RoundTrips().end()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace morvane::test
