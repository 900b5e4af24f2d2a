// The RSA operation: modular powers of KeyNumbers, each key's powers on the road chosen for its
// modulus once; and the one-word constants the key code shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/key_size.h"
#include "mpc/montgomery.h"
#include "mpc/montgomery_avx2.h"
#include "mpc/montgomery_vector.h"
#include "mpc/montgomery_word.h"
#include "mpc/mpc.h"

namespace MPC {

inline constexpr MPNumber<1> MPZero{0};
inline constexpr MPNumber<1> MPOne{1};
inline constexpr MPNumber<1> MPTwo{2};

// How a key's powers are computed. Every road gives the results of PowerModPlain; they differ in
// the moduli they serve and in speed. PowerKeySetUp takes kVector for a modulus above 64 bits where
// the processor has it, else kAvx2 for one above kAvx2LeastBits bits where the processor has that,
// else the first of kOneWord, kShortLanes and kGeneral that serves the modulus, and kPlain where
// none does or the plain walk may halt.
enum class PowerRoad : std::uint8_t {
  // PowerModPlain block by block: any modulus. The program's road for an even modulus (zero
  // included) and for one of kKeyWords words, on which the plain walk halts.
  kPlain,
  // Montgomery in one 64-bit word, eight blocks side by side: odd moduli of 2 to 64 bits.
  kOneWord,
  // Montgomery on 61-bit limbs, four blocks side by side: odd moduli of up to kShortLaneLimbs
  // limbs (181 bits), where a block's power is a short chain of products that leaves most of the
  // multiplier idle.
  kShortLanes,
  // Montgomery on 1 to 12 limbs, one block at a time: odd moduli of up to kMontgomeryMaxWords.
  kGeneral,
  // Montgomery on 52-bit limbs in AVX-512 registers, eight blocks to a register and 16 or 32 to a
  // call (montgomery_vector.h): odd moduli above 1 of up to kVectorMaxLimbs limbs, on a processor
  // and system that run it. Calls of fewer than kVectorLeastBlocks blocks (a single power, a
  // file's last block) go the short lanes where they serve the modulus, else the general road,
  // whose context the key holds as well: the vector road's set-up per call costs more than it
  // saves there. Not taken by itself up to 64 bits,
  // where the one-word road is as fast in the batches the block loops make.
  kVector,
  // Montgomery on 29-bit limbs in AVX2 registers, four blocks to a register and 4, 8 or 16 to a
  // call (montgomery_avx2.h): odd moduli above 1 of up to kAvx2MaxLimbs limbs, on a processor and
  // system that run it. Calls of fewer than kAvx2LeastBlocks blocks and the last few of a call go
  // the short lanes where they serve the modulus, else the general road (three of them the AVX2
  // lanes where Avx2TailOnLanes), and bases above R the general road, whose context the key holds
  // as well. Taken by itself only where the vector road is not, and only above kAvx2LeastBits bits.
  kAvx2,
};

inline constexpr std::size_t kShortLaneLimbs = 3;

// The fewest blocks in a call that the vector road raises itself. Measured against the general
// road (bench_vector, Batch rows, one core): a single block takes 1.15 to 1.55 times as long on the
// vector road at 20, 50 and 200 digits (0.86 at 100), two take 0.54 to 0.78 times as long.
inline constexpr std::size_t kVectorLeastBlocks = 2;

// The fewest blocks in a call that the AVX2 road raises itself: four lanes cost about as much for
// one block as for four. Against the scalar road the program takes without it (bench_powermod,
// Avx2OverScalar<n> rows, AMD EPYC with the AVX2 road forced), a call of four blocks took 1.0
// times as long at 20 digits, 0.9 at 50, 0.57 at 100 and 0.51-0.65 at 200; fewer blocks take the
// scalar road (the short lanes up to 181 bits, else the general road), except as Avx2TailOnLanes.
inline constexpr std::size_t kAvx2LeastBlocks = 4;

// Whether a call of three blocks under a modulus of `bits` bits, `limbs` AVX2 limbs, is faster on
// the AVX2 road with one lane idle than on the scalar road. Measured as above with three blocks:
// 0.71 to 0.74 of the general road's time from 182 bits to 125 digits, 0.65 at 150 digits, but 1.03
// at 200 digits, 1.17 to 1.40 of the short lanes' up to 181 bits; with two blocks 1.07 to 1.11
// from 182 bits to 125 digits. Untried from 19 to 22 limbs, which keep the scalar road.
constexpr bool Avx2TailOnLanes(std::size_t limbs, std::size_t bits) {
  return MontgomeryLimbs(bits) > kShortLaneLimbs && limbs <= 18;
}

// The longest modulus, in bits, that the program keeps off the AVX2 road where it runs: up to 64
// bits the one-word road is faster (in calls of 16 blocks the AVX2 road took 1.6 to 1.75 times as
// long at 59 to 64 bits), above it the short lanes and the general road are slower (0.33 of the
// short lanes' time at 66 bits and at 20 digits) (bench_powermod, same machine).
inline constexpr std::size_t kAvx2LeastBits = 64;

// The most blocks PowerBatchBlocks asks for, for callers that size their arrays once.
inline constexpr std::size_t kMaxPowerBatchBlocks = 32;

// One key's exponent and modulus with whatever its road derives from them once, so that a file's
// blocks do not each pay for it. Set up by PowerKeySetUp, then only read; a key may be shared by
// threads. A key never set up is the exponent 0 under the modulus 0.
struct PowerKey {
  KeyNumber exponent{};
  KeyNumber modulus{};
  std::size_t modulusWords = 0;  // significant words
  std::size_t exponentWords = 0;
  std::size_t exponentBits = 0;
  PowerRoad road = PowerRoad::kPlain;
  MontgomeryContext context{};   // kShortLanes, kGeneral, kVector and kAvx2
  MontgomeryWordContext word{};  // kOneWord
  VectorContext vector{};        // kVector
  Avx2Context avx2{};            // kAvx2
};

// The key on the fastest road for its modulus. Takes any exponent and modulus and never halts: a
// modulus PowerModPlain halts on halts at the key's first power, as it would there.
void PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus);

// The key on the given road, for comparing the roads with one another; false, with the key as it
// was, when the road does not serve the modulus. A modulus of kKeyWords words is served by kGeneral
// here, where the plain walk would halt.
[[nodiscard]] bool PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus,
                                 PowerRoad road);

// Blocks per PowerModBlocks call that the key's road wants, for loops that can batch their blocks:
// a multiple of the lanes of every scalar road (8), or a whole group of the vector road's (16 or
// 32, VectorGroupBlocks) or of the AVX2 road's (4, 8 or 16, Avx2GroupBlocks). At most
// kMaxPowerBatchBlocks. Any other count gives the same results.
std::size_t PowerBatchBlocks(const PowerKey& key);

// results[i] := bases[i] ^ key's exponent mod key's modulus for every i, exactly as PowerModPlain
// gives them: an exponent of zero gives 1 whatever the base and the modulus, and a base with more
// significant words than the modulus goes the plain way, which halts where it halts. results may
// be the bases themselves; halts when the two spans differ in length.
void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key);

// result := base ^ exponent mod modulus: a key set up for this one power, and a batch of one. The
// modulus must have at most kKeyWords - 1 significant words and the base no more significant words
// than the modulus: outside that, and with a zero modulus, the arithmetic halts at the first
// reduction or squaring that cannot be done.
void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus);

// Right-to-left square-and-multiply on MPMultiply and MPDivide: the reference for every road.
void PowerModPlain(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                   const KeyNumber& modulus);

}  // namespace MPC
