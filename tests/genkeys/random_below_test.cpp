#include <gtest/gtest.h>

#include <string>

#include "genkeys/gen_keys.h"
#include "oracle/key_model.h"
#include "random/random_numbers.h"

namespace {

using GenKeys::KeyValue;
using Oracle::Integer;

struct BoundCase {
  const char* name;
  const char* bound;
};

class RandomBelow : public testing::TestWithParam<BoundCase> {};

// Each draw lies in [2, bound), has its top word below the bound's top word and lower words of
// 0 to 255, clears the words above, and takes the same draws from the generator as the model.
TEST_P(RandomBelow, StaysInRangeAndDrawsLikeTheModel) {
  const Oracle::Integer bound(GetParam().bound);
  const KeyValue boundWords = KeyModel::ToWords<MPC::kKeyValueWords>(bound);
  std::size_t top = boundWords.size() - 1;
  while (top > 0 && boundWords[top] == 0) --top;
  for (const std::int16_t seed : {1, 2, 99, -7}) {
    RandomNumbers::SetSeed(seed);
    std::vector<std::string> drawn;
    for (int i = 0; i < 200; ++i) {
      KeyValue x;
      x.fill(0xFFFF);
      GenKeys::RandomBelow(x, boundWords);
      const Oracle::Integer value = KeyModel::FromWords(x);
      ASSERT_GE(mpz_cmp_ui(value.get(), 2), 0) << value.Decimal();
      ASSERT_LT(mpz_cmp(value.get(), bound.get()), 0) << value.Decimal();
      ASSERT_LT(x[top], boundWords[top]);
      for (std::size_t w = 0; w < top; ++w) ASSERT_LE(x[w], 255) << "word " << w;
      drawn.push_back(value.Decimal());
    }
    const std::uint16_t next = RandomNumbers::Random(32700);
    RandomNumbers::SetSeed(seed);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(KeyModel::DrawBelow(bound).Decimal(), drawn[i]) << "seed " << seed << " draw " << i;
    }
    ASSERT_EQ(RandomNumbers::Random(32700), next) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeyGeneration, RandomBelow,
    testing::Values(BoundCase{"Three", "3"}, BoundCase{"OneWord", "1009"},
                    // Top word 1: that word of the result is always 0, so the result is at most 255.
                    BoundCase{"TopWordOne", "100800"},
                    BoundCase{"TopWordFull", "18446744073709551615"},
                    BoundCase{"FortyTwoWords",
                              "3232323232323232323232323232323232323232323232323232323232323232323"
                              "2323232323232323232323232323232323232323232323232323232323232323232"
                              "32323232323232323232323232323232323232323232323232323232323232323"}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

}  // namespace
