// The word-at-a-time runs and the output cursor of the line workers: every run length and stop
// position around the word edges (copied byte-exact and by whole words), and cuts where the room
// of a checked cursor ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_runs.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

using NoLf = SevenBitStops<'\n'>;

// A run of 'x' with one stop byte at `stop` (none when stop == length) and a tab, which is no
// stop though below 0x20, in the middle.
std::string RunText(size_t length, size_t stop, Byte odd) {
  std::string text(length, 'x');
  if (stop < length) text[stop] = static_cast<char>(odd);
  if (length > 2) text[length / 2 == stop ? 0 : length / 2] = '\t';
  return text;
}

TEST(ByteRuns, SevenBitRunsEndAtTheFirstStop) {
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 31u, 64u}) {
    for (size_t stop = 0; stop <= length; ++stop) {
      for (Byte odd : {Byte{'\n'}, Byte{0x80}, Byte{0xff}}) {
        const std::string text = RunText(length, stop, odd);
        const auto* in = reinterpret_cast<const Byte*>(text.data());
        EXPECT_EQ(FindRunEnd(in, in + length, NoLf{}, NoLf{}) - in, static_cast<ptrdiff_t>(stop))
            << length << " " << stop;
        std::vector<Byte> out(length + 1, 0xEE);
        const Byte* end = CopyRun(in, in + length, out.data(), NoLf{}, NoLf{});
        EXPECT_EQ(end - in, static_cast<ptrdiff_t>(stop));
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(stop)),
                  text.substr(0, stop));
        EXPECT_EQ(out[stop], 0xEE) << "written past the run";
        // By words: an output of just the input's length, whose bytes past the run keep their
        // values.
        std::vector<Byte> words(length, 0xEE);
        EXPECT_EQ(CopyRunWords(in, in + length, words.data(), NoLf{}, NoLf{}) - in,
                  static_cast<ptrdiff_t>(stop));
        EXPECT_EQ(std::string(words.begin(), words.begin() + static_cast<ptrdiff_t>(stop)),
                  text.substr(0, stop));
        for (size_t i = stop; i < length; ++i) EXPECT_EQ(words[i], 0xEE) << "changed past the run";
      }
    }
  }
}

TEST(OutputCursor, CheckedRunsStopWhereTheRoomEnds) {
  const std::string text = RunText(40, 30, 0x80);
  const auto* in = reinterpret_cast<const Byte*>(text.data());
  for (int32_t room = 0; room <= 41; ++room) {
    std::vector<Byte> area(static_cast<size_t>(room) + 1, 0xEE);
    OutputCursor<true> out(area.data(), room);
    const Byte* end = out.CopyRun(in, in + text.size(), NoLf{}, NoLf{});
    EXPECT_EQ(end - in, std::min(room, 30));
    EXPECT_EQ(out.Used(), std::min(room, 30));
    EXPECT_EQ(area[static_cast<size_t>(room)], 0xEE) << "written past the room";
    EXPECT_EQ(out.Fits(1), room > 30);
    EXPECT_EQ(out.CopySome(in, 5), room >= std::min(room, 30) + 5);
    EXPECT_LE(out.Used(), room);
  }
}

TEST(OutputCursor, RefusedWritesWriteNothing) {
  std::vector<Byte> area(4, 0xEE);
  OutputCursor<true> out(area.data(), 3);
  static constexpr Byte kThree[3] = {'a', 'b', 'c'};
  EXPECT_TRUE(out.TryPutCode(0x4142));
  EXPECT_FALSE(out.TryPutCode(0x4344));
  EXPECT_FALSE(out.TryPutBytes(kThree, 3));
  EXPECT_TRUE(out.TryPut('z'));
  EXPECT_FALSE(out.TryPut('y'));
  EXPECT_TRUE(out.Full());
  EXPECT_EQ(std::string(area.begin(), area.begin() + out.Used()), "ABz");
  EXPECT_EQ(area[3], 0xEE);
  EXPECT_FALSE(out.FillSome(' ', 2));
}

}  // namespace
}  // namespace morvane
