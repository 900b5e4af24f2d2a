// The general Montgomery power: the sliding window on a single value in the form, for moduli of
// every limb count, and the general road of PowerModBlocks built on it.
#include "mpc/montgomery.h"
#include "mpc/montgomery_internal.h"
#include "mpc/mpc_internal.h"
#include "mpc/power_roads.h"

namespace MPC {

using namespace MontgomeryInternal;

namespace {

template <std::size_t L>
void PowerOfLimbs(const MontgomeryContext& context, MontgomeryValue& result,
                  const MontgomeryValue& base, std::span<const Word> exponent, std::size_t bits) {
  Limb x[1][L];
  for (std::size_t k = 0; k < L; ++k) x[0][k] = base[k];
  WindowPower<L, 1>(context.modulus.data(), context.inverse, x, exponent, bits);
  for (std::size_t k = 0; k < kMontgomeryMaxLimbs; ++k) result[k] = k < L ? x[0][k] : 0;
}

}  // namespace

void MontgomeryPower(const MontgomeryContext& context, MontgomeryValue& result,
                     const MontgomeryValue& base, std::span<const Word> exponent) {
  const std::size_t limbs = LimbsOf(context);
  const std::size_t bits = BitLength(exponent);
  if (bits == 0) {
    result = context.one;
    return;
  }
  WithConstant<1, kMontgomeryMaxLimbs>(
      limbs, [&](auto L) { PowerOfLimbs<L>(context, result, base, exponent, bits); });
}

void GeneralPowers(const PowerKey& key, std::span<KeyNumber> results,
                   std::span<const KeyNumber> bases) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    MontgomeryValue x;
    MontgomeryFromWords(key.context, x, bases[i]);
    MontgomeryPower(key.context, x, x, ExponentOf(key));
    MontgomeryToWords(key.context, results[i], x);
  }
}

}  // namespace MPC
