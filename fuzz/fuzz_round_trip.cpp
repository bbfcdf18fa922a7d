// Round trips and agreements between modes (tests/robustness/round_trips.h): the first input
// byte chooses the property, the rest is shaped into its texts.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "robustness/round_trips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  morvane::fuzz::FuzzInput input{data, size};
  auto trips = test::RoundTrips();
  const test::RoundTrip& trip = trips[input.Take() % trips.size()];
  if (!test::Available(trip)) return 0;
  test::RoundTripRun run = test::RunRoundTrip(trip, input.Rest());
  FUZZ_CHECK(run.actual == run.expected);
  return 0;
}
