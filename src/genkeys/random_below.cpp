#include <cstddef>

#include "genkeys/gen_keys.h"
#include "mpc/power_mod.h"
#include "random/random_numbers.h"

namespace GenKeys {

// The top word is drawn below bound's top word, so the result is below bound; the lower words take
// only 0 to 255.
void RandomBelow(std::span<MPC::Word> x, std::span<const MPC::Word> bound) {
  do {
    std::size_t i = x.size() - 1;
    while (i >= bound.size() || (i > 0 && bound[i] == 0)) {
      x[i] = 0;
      --i;
    }
    x[i] = RandomNumbers::Random(bound[i]);
    while (i > 0) {
      --i;
      x[i] = RandomNumbers::Random(256);
    }
  } while (MPC::MPCompare(x, MPC::MPOne) <= 0);
}

}  // namespace GenKeys
