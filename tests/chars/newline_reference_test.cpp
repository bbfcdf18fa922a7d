// The line-end worker against its rule written out byte by byte: random blocks thick with CR and
// LF (pairs, lone ones and runs at every offset of the vector blocks), whole in one call, cut into
// pieces with a CR waiting between them, and into output areas of every size, each block and
// area exactly as large as its bytes so that a read or write past them is caught.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chars/newline.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// What the bytes of `input` become for `mode`, as the pieces that are written whole or not at
// all: for 111 and 112 a CR waiting from before (`pending`) goes ahead of the bytes, each CR LF
// pair, lone CR and other byte is one piece, and a CR that ends the bytes waits in `pending`;
// for 113 to 116 each byte is one piece.
std::vector<std::string> ReferencePieces(int32_t mode, const std::string& input,
                                         NewlineCrPending& pending) {
  std::vector<std::string> pieces;
  if (mode == 111 || mode == 112) {
    const std::string text = (pending ? "\r" : "") + input;
    pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        pieces.emplace_back(1, text[i]);
      } else if (i + 1 == text.size()) {
        pending = true;
      } else if (text[i + 1] == '\n') {
        pieces.emplace_back(mode == 111 ? "\n" : "\r");
        ++i;
      } else {
        pieces.emplace_back("\r");
      }
    }
    return pieces;
  }
  const char from = mode == 113 || mode == 114 ? '\n' : '\r';
  const std::string to = mode == 113 || mode == 115 ? "\r\n" : mode == 114 ? "\r" : "\n";
  for (const char c : input) pieces.push_back(c == from ? to : std::string(1, c));
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

// Mostly CR and LF, with runs of other bytes (high bytes among them) of up to a few blocks.
std::string RandomBlock(std::mt19937& rng, size_t size) {
  std::string text;
  while (text.size() < size) {
    const unsigned r = rng() % 100;
    if (r < 25) {
      text += "\r\n";
    } else if (r < 40) {
      text += '\r';
    } else if (r < 55) {
      text += '\n';
    } else if (r < 90) {
      for (unsigned k = rng() % 8; k > 0; --k) text += static_cast<char>(rng() % 256);
    } else {
      text.append(rng() % 100, static_cast<char>(0x80 + rng() % 128));
    }
  }
  text.resize(size);
  return text;
}

// One call of the worker on a heap copy of `input` exactly as long, into an area of exactly
// `capacity` bytes.
std::string CallWorker(int32_t mode, const std::string& input, int32_t capacity,
                       NewlineCrPending& pending, int& result) {
  std::vector<Byte> in(input.begin(), input.end());
  // new[] of no bytes still gives an area (a null one is refused before any byte is looked at).
  const std::unique_ptr<Byte[]> area(new Byte[static_cast<size_t>(capacity)]);
  int32_t produced = capacity;
  result =
      NewlineBlock(in.data(), static_cast<int32_t>(in.size()), area.get(), produced, mode, pending);
  return std::string(area.get(), area.get() + produced);
}

class NewlineReference : public ::testing::TestWithParam<int32_t> {};

TEST_P(NewlineReference, SameBytesAsTheRuleWholeAndInPieces) {
  const int32_t mode = GetParam();
  std::mt19937 rng(static_cast<unsigned>(mode));
  for (int round = 0; round < 600; ++round) {
    const std::string text = RandomBlock(rng, rng() % (round < 500 ? 300 : 4000));
    NewlineCrPending expectedPending = false;
    std::string expected = Joined(ReferencePieces(mode, text, expectedPending));
    if (expectedPending) expected += '\r';
    // In pieces of random sizes, the waiting CR carried from one to the next.
    std::string stitched;
    NewlineCrPending pending = false;
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min(text.size() - at, size_t{1} + rng() % (rng() % 2 ? 8 : 200));
      const std::string piece = text.substr(at, n);
      int result = 0;
      stitched +=
          CallWorker(mode, piece, NewlineSizeLimit(static_cast<int32_t>(n)), pending, result);
      EXPECT_EQ(result, 1);
      at += n;
    }
    if (pending) stitched += '\r';
    ASSERT_EQ(Hex(stitched), Hex(expected)) << "mode " << mode << " on " << Hex(text);
  }
}

TEST_P(NewlineReference, FullOutputKeepsWholeLineEnds) {
  const int32_t mode = GetParam();
  std::mt19937 rng(static_cast<unsigned>(mode) * 7 + 1);
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomBlock(rng, 1 + rng() % 400);
    const bool waiting = (mode == 111 || mode == 112) && rng() % 4 == 0;
    NewlineCrPending expectedPending = waiting;
    const std::vector<std::string> pieces = ReferencePieces(mode, text, expectedPending);
    const std::string all = Joined(pieces);
    for (int cut = 0; cut < 6; ++cut) {
      const auto capacity = static_cast<int32_t>(rng() % (all.size() + 2));
      // The pieces that fit whole, in order.
      std::string expected;
      bool fits = true;
      for (const std::string& piece : pieces) {
        if (expected.size() + piece.size() > static_cast<size_t>(capacity)) {
          fits = false;
          break;
        }
        expected += piece;
      }
      NewlineCrPending pending = waiting;
      int result = 0;
      const std::string got = CallWorker(mode, text, capacity, pending, result);
      ASSERT_EQ(Hex(got), Hex(expected))
          << "mode " << mode << " into " << capacity << " on " << Hex(text);
      EXPECT_EQ(result, fits ? 1 : 0) << mode << " into " << capacity << " on " << Hex(text);
      EXPECT_EQ(pending, fits && expectedPending);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NewlineReference, ::testing::Values(111, 112, 113, 114, 115, 116),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace morvane
