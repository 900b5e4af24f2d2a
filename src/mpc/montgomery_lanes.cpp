// The short-lanes road: powers under moduli of up to kShortLaneLimbs limbs, several blocks side by
// side. A single power there is one chain of dependent products that leaves most of the multiplier
// idle, and a call is so short that the conversions weigh as much as the power, so they take the
// fixed-size forms too.
#include <algorithm>

#include "mpc/montgomery.h"
#include "mpc/montgomery_internal.h"
#include "mpc/power_roads.h"

namespace MPC {

using namespace MontgomeryInternal;

namespace {

// Blocks side by side: enough independent products to keep the multiplier busy while each chain
// waits for its own.
constexpr std::size_t kShortLanes = 4;

// x := the form of the base in L limbs, below 2n.
template <std::size_t L>
[[gnu::always_inline]] inline void IntoForm(const MontgomeryContext& context, Limb* x,
                                            const KeyNumber& base) {
  if (LimbsOfWords(x, L, base)) {
    // x is below R and R^2 mod n below n, so the form comes out below 2n.
    Multiply<L>(x, x, context.rSquared.data(), context.modulus.data(), context.inverse);
    return;
  }
  // A base longer than the limbs, which its words allow under a modulus that nearly fills them.
  MontgomeryValue form;
  MontgomeryFromWords(context, form, base);
  for (std::size_t k = 0; k < L; ++k) x[k] = form[k];
}

// result := the residue held by the L limbs of x, with the output rule of MPNumber.
template <std::size_t L>
[[gnu::always_inline]] inline void OutOfForm(const MontgomeryContext& context, KeyNumber& result,
                                             Limb* x) {
  const Limb* n = context.modulus.data();
  // x * 1 / R is at most n, and n itself stands for 0.
  Limb unit[L];
  for (std::size_t k = 0; k < L; ++k) unit[k] = k == 0 ? 1 : 0;
  Multiply<L>(x, x, unit, n, context.inverse);
  ReduceOnce(x, x, 0, n, L);
  WordsOfLimbs<L>(result, x);
}

// Each group's bases are all read before any of its results is written.
template <std::size_t L>
void ShortPowers(const PowerKey& key, std::span<KeyNumber> results,
                 std::span<const KeyNumber> bases) {
  const MontgomeryContext& context = key.context;
  for (std::size_t first = 0; first < results.size(); first += kShortLanes) {
    const std::size_t count = std::min(kShortLanes, results.size() - first);
    // Cleared whole, though only `count` lanes are filled and used: the compiler cannot see that
    // the power reads no lane beyond them.
    Limb x[kShortLanes][L] = {};
    for (std::size_t k = 0; k < count; ++k) IntoForm<L>(context, x[k], bases[first + k]);
    WithConstant<1, kShortLanes>(count, [&](auto lanes) {
      WindowPower<L, lanes>(context.modulus.data(), context.inverse, x, ExponentOf(key),
                            key.exponentBits);
    });
    for (std::size_t k = 0; k < count; ++k) OutOfForm<L>(context, results[first + k], x[k]);
  }
}

}  // namespace

void ShortLanePowers(const PowerKey& key, std::span<KeyNumber> results,
                     std::span<const KeyNumber> bases) {
  WithConstant<1, kShortLaneLimbs>(LimbsOf(key.context),
                                   [&](auto L) { ShortPowers<L>(key, results, bases); });
}

}  // namespace MPC
