// Where the signs of a progress line come: sign k of a job longer than its room once
// ceil(k * blocks / room) of its blocks are done, so that the room fills exactly once.
#include "shell/progress_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct LineCase {
  const char* name;
  std::uint64_t blocks;
  std::uint64_t room;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

// Block by block: the count of blocks done when each sign came.
TEST_P(ProgressLineTest, EachSignComesWithItsShareOfTheBlocks) {
  const LineCase& c = GetParam();
  Shell::ProgressLine line;
  line.Start(c.blocks, c.room);
  std::vector<std::uint64_t> cameAt;
  for (std::uint64_t done = 1; done <= c.blocks; ++done) {
    for (std::size_t signs = line.Signs(1); signs > 0; --signs) cameAt.push_back(done);
  }
  if (c.blocks <= c.room) {
    ASSERT_EQ(cameAt.size(), c.blocks);
    for (std::uint64_t k = 1; k <= c.blocks; ++k) EXPECT_EQ(cameAt[k - 1], k);
  } else {
    ASSERT_EQ(cameAt.size(), c.room);
    for (std::uint64_t k = 1; k <= c.room; ++k) {
      EXPECT_EQ(cameAt[k - 1], (k * c.blocks + c.room - 1) / c.room) << "sign " << k;
    }
    EXPECT_EQ(line.Signs(5), 0u) << "past the job's blocks";
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ProgressLineTest,
                         testing::Values(LineCase{"Fits", 50, 86}, LineCase{"FillsTheRoom", 66, 66},
                                         LineCase{"OneBlockMore", 67, 66}, LineCase{"Many", 1'000'003, 66},
                                         LineCase{"RoomOfOne", 10, 1}),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The block loops hand over their blocks a chunk at a time: the signs are the same, and never
// more than the room.
TEST(ProgressLineChunks, GiveTheSignsOfTheirBlocks) {
  Shell::ProgressLine line;
  line.Start(10'000, 66);
  std::uint64_t signs = 0;
  for (const std::size_t chunk : {1u, 999u, 3000u, 17u, 5983u}) {
    signs += line.Signs(chunk);
    EXPECT_LE(signs, 66u);
  }
  EXPECT_EQ(signs, 66u);
}

// Before a Start, and for a job whose blocks are not known, a sign per block.
TEST(ProgressLineUnknown, GivesASignPerBlock) {
  Shell::ProgressLine line;
  EXPECT_EQ(line.Signs(7), 7u);
  line.Start(0, 66);
  EXPECT_EQ(line.Signs(5000), 5000u);
}

}  // namespace
