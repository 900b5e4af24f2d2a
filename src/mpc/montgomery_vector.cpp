// The vector Montgomery road: the processor check, the set-up in 16-bit words, and the kernels
// and the lockstep power on 52-bit limbs, eight blocks to a register.
#include "mpc/montgomery_vector.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "mpc/montgomery_internal.h"
#include "mpc/mpc_internal.h"
#include "mpc/power_roads.h"
#include "shell/system.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MPC_VECTOR_ROAD 1
#include <immintrin.h>
#endif

namespace MPC {

namespace {

constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << kVectorLimbBits) - 1;

// The kernels take two limbs at least (a reduction step adds m * n[1] on its own); a shorter
// modulus takes two, the top one zero.
constexpr std::size_t kMinLimbs = 2;

// Significant bits of x, whose top significant word is x[words - 1]; 0 for zero.
std::size_t BitLength(std::span<const Word> x, std::size_t words) {
  return words == 0 ? 0 : 16 * words - static_cast<std::size_t>(std::countl_zero(x[words - 1]));
}

// limbs[k] := limb first + k of x (its 52 bits from bit 52 * (first + k)) for k below count.
void ToLimbs(std::uint64_t* limbs, std::span<const Word> x, std::size_t first, std::size_t count) {
  MontgomeryInternal::BitLimbsOfWords<kVectorLimbBits, kVectorMaxLimbs>(limbs, x, first, count);
}

using MontgomeryInternal::WindowWalk;

// Width of the sliding window for an exponent of this many bits: the fewest multiplications for
// the table of 2^(width - 1) odd powers and about one per width + 1 bits. Five at most keeps the
// table of two sets of fourteen limbs under 29 KB.
constexpr std::size_t kMaxWindow = 5;

std::size_t WindowWidth(std::size_t bits) {
  std::size_t best = 1;
  std::size_t bestCost = bits;
  for (std::size_t width = 2; width <= kMaxWindow; ++width) {
    const std::size_t cost = (std::size_t{1} << (width - 1)) + bits / (width + 1);
    if (cost < bestCost) {
      best = width;
      bestCost = cost;
    }
  }
  return best;
}

// x mod n for x = 2^exponent, in 52-bit limbs.
void PowerOfTwoModulo(std::uint64_t* limbs, std::size_t count, std::size_t exponent,
                      std::span<const Word> modulus) {
  MontgomeryInternal::PowerOfTwoModulo<kVectorLimbBits, kVectorMaxLimbs>(limbs, count, exponent,
                                                                         modulus);
}

#ifdef MPC_VECTOR_ROAD

// result := the number held in the limbs, with the output rule of MPNumber; halts when it does not
// fit.
void StoreLimbs(std::span<Word> result, const std::uint64_t* limbs, std::size_t count) {
  MontgomeryInternal::WordsOfBitLimbs<kVectorLimbBits, kVectorMaxLimbs>(result, limbs, count);
}

#define MPC_VECTOR_TARGET __attribute__((target("avx512f,avx512ifma")))

// Eight 64-bit lanes. The lanes' additions, masks and shifts are written as plain operators on
// the compilers' vector type; intrinsics serve only for the 52-bit products.
using Vector = std::uint64_t __attribute__((vector_size(64)));
constexpr std::size_t kLanes = 8;

[[gnu::always_inline]] MPC_VECTOR_TARGET inline Vector Splat(std::uint64_t x) {
  return Vector{} + x;
}

// The context's numbers with each limb in every lane, as the kernels read them; one copy per call.
template <std::size_t L>
struct Constants {
  Vector modulus[L];
  Vector rSquared[L];
  Vector one[L];
  Vector inverse;
  Vector mask;
};

template <std::size_t L>
MPC_VECTOR_TARGET void Broadcast(Constants<L>& c, const VectorContext& context) {
  for (std::size_t i = 0; i < L; ++i) {
    c.modulus[i] = Splat(context.modulus[i]);
    c.rSquared[i] = Splat(context.rSquared[i]);
    c.one[i] = Splat(context.one[i]);
  }
  c.inverse = Splat(context.inverse);
  c.mask = Splat(kLimbMask);
}

// acc + the low and the high 52 bits of the products of the low 52 bits of a and b, lane by lane.
[[gnu::always_inline]] MPC_VECTOR_TARGET inline Vector Low(Vector acc, Vector a, Vector b) {
  return (Vector)_mm512_madd52lo_epu64((__m512i)acc, (__m512i)a, (__m512i)b);
}

[[gnu::always_inline]] MPC_VECTOR_TARGET inline Vector High(Vector acc, Vector a, Vector b) {
  return (Vector)_mm512_madd52hi_epu64((__m512i)acc, (__m512i)a, (__m512i)b);
}

// p itself, in a way the compiler cannot see through: each row of a product then loads the limbs
// it needs (as operands of the products) instead of the compiler holding every limb in a register
// and spilling the columns, which are on the chains, to make room.
template <typename T>
[[gnu::always_inline]] inline const T* Opaque(const T* p) {
  __asm__ volatile("" : "+r"(p));
  return p;
}

// The reduction between two steps: column k of the product without the carry from column k - 1,
// and that carry as the next step wants it.
struct Reduction {
  Vector column;
  Vector carry;
  Vector carryTimesInverse;  // its share of the next quotient digit
};

// Step k of the reduction, for column k in r. The quotient digit m makes column k + carry a
// multiple of 2^52 by adding m * n; m * n[0] need not be added, since it turns the low 52 bits
// into exactly 2^52 when they were not zero, so the carry is (column + 2^52 - 1) >> 52. The digit
// is the column's share plus the carry's, so it does not wait for the carry, and only the low
// 52 bits of the sum count. Column k + 1 has all its terms in t[k + 1] but this step's two; no
// later step touches it, so those two go into separate registers and the next step waits for one
// product, not two. A column holds at most 57 terms below 2^52 (4 L + 1 for L = 14) and a carry,
// so it stays below 2^58.
template <std::size_t L>
[[gnu::always_inline]] MPC_VECTOR_TARGET inline void ReduceStep(std::size_t k, Reduction& r,
                                                                Vector* t, const Constants<L>& c) {
  const Vector* n = Opaque(c.modulus);
  const Vector m = Low(r.carryTimesInverse, r.column, c.inverse);
  const Vector carry = (r.column + (r.carry + c.mask)) >> kVectorLimbBits;
  r.column = High(t[k + 1], m, n[0]) + Low(Vector{}, m, n[1]);
  r.carry = carry;
  r.carryTimesInverse = Low(Vector{}, carry, c.inverse);
#pragma GCC unroll 16
  for (std::size_t j = 2; j < L; ++j) t[k + j] = Low(t[k + j], m, n[j]);
#pragma GCC unroll 16
  for (std::size_t j = 1; j < L; ++j) t[k + j + 1] = High(t[k + j + 1], m, n[j]);
}

[[gnu::always_inline]] MPC_VECTOR_TARGET inline Reduction StartReduction(Vector column) {
  return {column, Vector{}, Vector{}};
}

// out := the top half of the columns in 52-bit limbs, after the last step: the result of the
// reduction, below 2n < R, so its top limb needs no mask.
template <std::size_t L>
[[gnu::always_inline]] MPC_VECTOR_TARGET inline void Normalise(Vector* out, const Reduction& r,
                                                               const Vector* t,
                                                               const Constants<L>& c) {
  Vector v = r.column + r.carry;
#pragma GCC unroll 16
  for (std::size_t k = L; k + 1 < 2 * L; ++k) {
    out[k - L] = v & c.mask;
    v = t[k + 1] + (v >> kVectorLimbBits);
  }
  out[L - 1] = v;
}

// r := a * b / R mod n, below 2n, for a and b below 2n, on S sets of eight lanes; r may be a or
// b. Row i + 1 of the product goes in before reduction step i, so the step's column is complete
// and the row's products fill the time the step's chain waits.
template <std::size_t L, std::size_t S>
[[gnu::noinline]] MPC_VECTOR_TARGET void Multiply(Vector* r, const Vector* a, const Vector* b,
                                                  const Constants<L>& c) {
  Vector t[S][2 * L];
  Reduction v[S];
#pragma GCC unroll 2
  for (std::size_t s = 0; s < S; ++s) {
#pragma GCC unroll 32
    for (std::size_t k = 0; k < 2 * L; ++k) t[s][k] = Vector{};
  }
#pragma GCC unroll 16
  for (std::size_t i = 0; i <= L; ++i) {
    if (i < L) {
#pragma GCC unroll 2
      for (std::size_t s = 0; s < S; ++s) {
        const Vector ai = a[s * L + i];
        const Vector* row = Opaque(b + s * L);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < L; ++j) {
          t[s][i + j] = Low(t[s][i + j], ai, row[j]);
          t[s][i + j + 1] = High(t[s][i + j + 1], ai, row[j]);
        }
        if (i == 0) v[s] = StartReduction(t[s][0]);
      }
    }
    if (i > 0) {
#pragma GCC unroll 2
      for (std::size_t s = 0; s < S; ++s) {
        ReduceStep<L>(i - 1, v[s], t[s], c);
      }
    }
  }
#pragma GCC unroll 2
  for (std::size_t s = 0; s < S; ++s) Normalise<L>(r + s * L, v[s], t[s], c);
}

// r := a * a / R mod n, below 2n, for a below 2n; r may be a. Each cross product a_i * a_j
// (i < j) is taken once, into `cross`; after cross row k, columns 2k + 1 and 2k + 2 have all of
// theirs, so they go into the reduction's columns doubled, with the square of a limb, and their
// registers are free again. Reduction step k needs column k + 1, complete after row k / 2.
template <std::size_t L, std::size_t S>
[[gnu::noinline]] MPC_VECTOR_TARGET void Square(Vector* r, const Vector* a, const Constants<L>& c) {
  Vector t[S][2 * L];
  Vector cross[S][2 * L];
  Reduction v[S];
#pragma GCC unroll 2
  for (std::size_t s = 0; s < S; ++s) {
#pragma GCC unroll 32
    for (std::size_t k = 0; k < 2 * L; ++k) {
      t[s][k] = Vector{};
      cross[s][k] = Vector{};
    }
    v[s] = StartReduction(Low(Vector{}, a[s * L], a[s * L]));
  }
#pragma GCC unroll 16
  for (std::size_t k = 0; k < L; ++k) {
#pragma GCC unroll 2
    for (std::size_t s = 0; s < S; ++s) {
      const Vector ak = a[s * L + k];
      const Vector* row = Opaque(a + s * L);
#pragma GCC unroll 16
      for (std::size_t j = k + 1; j < L; ++j) {
        cross[s][k + j] = Low(cross[s][k + j], ak, row[j]);
        cross[s][k + j + 1] = High(cross[s][k + j + 1], ak, row[j]);
      }
      t[s][2 * k + 1] = High(t[s][2 * k + 1] + (cross[s][2 * k + 1] + cross[s][2 * k + 1]), ak, ak);
      if (2 * k + 2 < 2 * L) {
        const Vector next = row[k + 1];
        t[s][2 * k + 2] =
            Low(t[s][2 * k + 2] + (cross[s][2 * k + 2] + cross[s][2 * k + 2]), next, next);
      }
    }
#pragma GCC unroll 2
    for (std::size_t s = 0; s < S; ++s) ReduceStep<L>(k, v[s], t[s], c);
  }
#pragma GCC unroll 2
  for (std::size_t s = 0; s < S; ++s) Normalise<L>(r + s * L, v[s], t[s], c);
}

// A group is up to T sets of eight lanes; the kernels take K sets a call, and the calls for a
// group's sets follow one another, so the processor works on one while the chains of another
// wait. Arrays of a group hold set after set, L limbs each.

template <std::size_t L, std::size_t K>
MPC_VECTOR_TARGET void SquareSets(Vector* x, std::size_t sets, const Constants<L>& c) {
  for (std::size_t s = 0; s < sets; s += K) Square<L, K>(x + s * L, x + s * L, c);
}

template <std::size_t L, std::size_t K>
MPC_VECTOR_TARGET void MultiplySets(Vector* r, const Vector* a, const Vector* b, std::size_t sets,
                                    const Constants<L>& c) {
  for (std::size_t s = 0; s < sets; s += K) Multiply<L, K>(r + s * L, a + s * L, b + s * L, c);
}

// r := a + b for a + b below R, limb by limb with the carries passed up.
template <std::size_t L>
MPC_VECTOR_TARGET void AddSets(Vector* r, const Vector* a, const Vector* b, std::size_t sets,
                               const Constants<L>& c) {
  for (std::size_t s = 0; s < sets; ++s) {
    Vector carry = Vector{};
    for (std::size_t i = 0; i < L; ++i) {
      const Vector sum = a[s * L + i] + b[s * L + i] + carry;
      r[s * L + i] = sum & c.mask;
      carry = sum >> kVectorLimbBits;
    }
  }
}

// r := the L limbs of x in every lane of every set.
template <std::size_t L>
MPC_VECTOR_TARGET void Repeat(Vector* r, const Vector* x, std::size_t sets) {
  for (std::size_t i = 0; i < sets * L; ++i) r[i] = x[i % L];
}

// x := chunk `chunk` of every lane's base (its limbs chunk * L to chunk * L + L - 1); lanes without
// a base hold 0.
template <std::size_t L, std::size_t T>
MPC_VECTOR_TARGET void LoadChunk(Vector* x, std::span<const std::span<const Word>> bases,
                                 std::size_t chunk, std::size_t sets) {
  alignas(64) std::uint64_t limbs[T * L][kLanes];
  for (std::size_t lane = 0; lane < sets * kLanes; ++lane) {
    std::uint64_t base[L] = {};
    if (lane < bases.size()) ToLimbs(base, bases[lane], chunk * L, L);
    for (std::size_t i = 0; i < L; ++i) limbs[lane / kLanes * L + i][lane % kLanes] = base[i];
  }
  std::memcpy(x, limbs, sets * L * sizeof(Vector));
}

// x := the form of every lane's base, below 2n, by Horner's rule on chunks of L limbs from the
// top: f := f * R + chunk, each step one product by R^2 for f * R, one for the chunk's form, and a
// product by the form of 1 to bring their sum (below 4n <= R) back under 2n. Bases below R, the
// blocks of a file, take the first product alone.
template <std::size_t L, std::size_t K, std::size_t T>
MPC_VECTOR_TARGET void FormOf(Vector* x, std::span<const std::span<const Word>> bases,
                              std::size_t sets, const Constants<L>& c) {
  std::size_t chunks = 1;
  for (const auto base : bases) {
    const std::size_t limbs = (16 * SignificantWords(base) + kVectorLimbBits - 1) / kVectorLimbBits;
    chunks = std::max(chunks, (limbs + L - 1) / L);
  }
  Vector rSquared[T * L];
  Repeat<L>(rSquared, c.rSquared, sets);
  LoadChunk<L, T>(x, bases, chunks - 1, sets);
  MultiplySets<L, K>(x, x, rSquared, sets, c);
  if (chunks == 1) return;
  Vector one[T * L];
  Repeat<L>(one, c.one, sets);
  for (std::size_t chunk = chunks - 1; chunk-- > 0;) {
    Vector low[T * L];
    LoadChunk<L, T>(low, bases, chunk, sets);
    MultiplySets<L, K>(low, low, rSquared, sets, c);
    MultiplySets<L, K>(x, x, rSquared, sets, c);
    AddSets<L>(x, x, low, sets, c);
    MultiplySets<L, K>(x, x, one, sets, c);
  }
}

template <std::size_t L, std::size_t K, std::size_t T>
struct PowerSteps {
  Vector* acc;
  const Vector (*table)[T * L];
  std::size_t sets;
  const Constants<L>& c;

  MPC_VECTOR_TARGET void Start(std::size_t entry) { std::copy_n(table[entry], sets * L, acc); }
  MPC_VECTOR_TARGET void Square() { SquareSets<L, K>(acc, sets, c); }
  MPC_VECTOR_TARGET void Multiply(std::size_t entry) {
    MultiplySets<L, K>(acc, acc, table[entry], sets, c);
  }
};

// acc := x ^ exponent in the form, for an exponent of `bits` bits (at least one), by the
// left-to-right sliding window with a table of the odd powers. Every lane takes the same steps.
template <std::size_t L, std::size_t K, std::size_t T>
MPC_VECTOR_TARGET void Power(Vector* acc, const Vector* x, std::size_t sets,
                             std::span<const Word> exponent, std::size_t bits,
                             const Constants<L>& c) {
  const std::size_t width = WindowWidth(bits);
  const std::size_t size = sets * L;
  Vector table[std::size_t{1} << (kMaxWindow - 1)][T * L];
  std::copy_n(x, size, table[0]);
  if (width > 1) {
    Vector square[T * L];
    std::copy_n(x, size, square);
    SquareSets<L, K>(square, sets, c);
    for (std::size_t i = 1; i < (std::size_t{1} << (width - 1)); ++i) {
      MultiplySets<L, K>(table[i], table[i - 1], square, sets, c);
    }
  }
  PowerSteps<L, K, T> steps{acc, table, sets, c};
  WindowWalk(exponent, bits, width, steps);
}

// The powers of up to T * 8 bases: all read before any result is written, so a result may be its
// own base.
template <std::size_t L, std::size_t K, std::size_t T>
MPC_VECTOR_TARGET void PowerGroup(const VectorContext& context,
                                  std::span<const std::span<Word>> results,
                                  std::span<const std::span<const Word>> bases,
                                  std::span<const Word> exponent, std::size_t bits) {
  // Whole kernel calls: a set without blocks costs as much as one with.
  const std::size_t sets = (results.size() + K * kLanes - 1) / (K * kLanes) * K;
  Constants<L> c;
  Broadcast<L>(c, context);
  Vector x[T * L];
  FormOf<L, K, T>(x, bases, sets, c);
  Vector acc[T * L];
  Power<L, K, T>(acc, x, sets, exponent, bits, c);
  // Out of the form: acc * 1 / R is at most n, and n itself stands for 0.
  Vector unit[T * L];
  for (std::size_t i = 0; i < sets * L; ++i) unit[i] = Splat(i % L == 0 ? 1 : 0);
  MultiplySets<L, K>(acc, acc, unit, sets, c);
  alignas(64) std::uint64_t limbs[T * L][kLanes];
  std::memcpy(limbs, acc, sets * L * sizeof(Vector));
  for (std::size_t lane = 0; lane < results.size(); ++lane) {
    std::uint64_t value[L];
    bool isModulus = true;
    for (std::size_t i = 0; i < L; ++i) {
      value[i] = limbs[lane / kLanes * L + i][lane % kLanes];
      isModulus = isModulus && value[i] == context.modulus[i];
    }
    if (isModulus) std::fill_n(value, L, 0);
    StoreLimbs(results[lane], value, L);
  }
}

// How each size runs (measured against one another in alternating rounds): the sets a kernel
// takes and the sets of a group. Up to eight limbs a kernel's chain of reduction steps is longer
// than its products take to issue, so two sets share each kernel and a group holds four; above,
// the products fill the processor, and two sets a group, one a kernel, hide what is left.
struct Shape {
  std::size_t kernelSets;
  std::size_t groupSets;
};

constexpr Shape ShapeFor(std::size_t limbs) { return limbs <= 8 ? Shape{2, 4} : Shape{1, 2}; }

using GroupFunction = void (*)(const VectorContext&, std::span<const std::span<Word>>,
                               std::span<const std::span<const Word>>, std::span<const Word>,
                               std::size_t);

struct Road {
  GroupFunction group;
  std::size_t blocks;  // in a full group
  // Up to eight blocks: one set, which costs less than the two a kernel of two sets computes.
  GroupFunction fewBlocks;
};

template <std::size_t L>
constexpr Road RoadOf() {
  constexpr Shape shape = ShapeFor(L);
  return {&PowerGroup<L, shape.kernelSets, shape.groupSets>, shape.groupSets * kLanes,
          &PowerGroup<L, 1, 1>};
}

template <std::size_t... I>
constexpr std::array<Road, sizeof...(I)> MakeRoads(std::index_sequence<I...>) {
  return {RoadOf<I + kMinLimbs>()...};
}

constexpr auto kRoads = MakeRoads(std::make_index_sequence<kVectorMaxLimbs + 1 - kMinLimbs>{});

#endif  // MPC_VECTOR_ROAD

}  // namespace

bool VectorSetUp(VectorContext& context, std::span<const Word> modulus) {
  context = VectorContext{};
  if (!VectorRoadAvailable()) return false;
  const std::size_t words = SignificantWords(modulus);
  if (words == 0 || (modulus[0] & 1) == 0 || (words == 1 && modulus[0] == 1)) return false;
  // Two spare bits make R at least 4n, which lets every product skip its final subtraction.
  const std::size_t limbs =
      std::max(kMinLimbs, (BitLength(modulus, words) + 2 + kVectorLimbBits - 1) / kVectorLimbBits);
  if (limbs > kVectorMaxLimbs) return false;
  const std::span<const Word> n = modulus.first(words);
  ToLimbs(context.modulus.data(), n, 0, limbs);
  // Each Newton step doubles the correct low bits of 1/n, starting from 3 (n * n = 1 mod 8).
  const std::uint64_t n0 = context.modulus[0];
  std::uint64_t inverse = n0;
  for (std::size_t correct = 3; correct < kVectorLimbBits; correct *= 2) {
    inverse *= 2 - n0 * inverse;
  }
  context.inverse = (0 - inverse) & kLimbMask;
  PowerOfTwoModulo(context.one.data(), limbs, kVectorLimbBits * limbs, n);
  PowerOfTwoModulo(context.rSquared.data(), limbs, 2 * kVectorLimbBits * limbs, n);
  context.limbs = limbs;
  return true;
}

std::size_t VectorGroupBlocks([[maybe_unused]] const VectorContext& context) {
#ifdef MPC_VECTOR_ROAD
  if (context.limbs >= kMinLimbs && context.limbs <= kVectorMaxLimbs) {
    return kRoads[context.limbs - kMinLimbs].blocks;
  }
#endif
  return 0;
}

std::uint64_t VectorMultiplyAdds(const VectorContext& context, std::span<const Word> exponent) {
  const std::size_t words = SignificantWords(exponent);
  const std::uint64_t limbs = context.limbs;
  if (limbs == 0 || words == 0) return 0;
  const std::size_t bits = BitLength(exponent, words);
  const MontgomeryInternal::PowerSteps count =
      MontgomeryInternal::CountPowerSteps(exponent, bits, WindowWidth(bits));
  // Per set, as the kernels are written: a square takes the L^2 + L products of limbs with
  // limbs (cross products once, squares of limbs) and a product 2 L^2; the reduction adds
  // 2 L + 1 a limb, less the carry's share of a digit after the last.
  const std::uint64_t reduction = limbs * (2 * limbs + 1) - 1;
  return count.squares * (limbs * limbs + limbs + reduction) +
         count.products * (2 * limbs * limbs + reduction);
}

void VectorPowerModBlocks(const VectorContext& context, std::span<const std::span<Word>> results,
                          std::span<const std::span<const Word>> bases,
                          std::span<const Word> exponent) {
  if (context.limbs < kMinLimbs || context.limbs > kVectorMaxLimbs) Shell::Halt();
  if (results.size() != bases.size()) Shell::Halt();
  const std::size_t words = SignificantWords(exponent);
  if (words == 0) {
    // As the plain algorithm: its start value 1, unreduced.
    for (const std::span<Word> result : results) {
      if (result.empty()) Shell::Halt();
      std::fill(result.begin(), result.end(), Word{0});
      result[0] = 1;
    }
    return;
  }
#ifdef MPC_VECTOR_ROAD
  const std::span<const Word> e = exponent.first(words);
  const std::size_t bits = BitLength(e, words);
  const Road& road = kRoads[context.limbs - kMinLimbs];
  for (std::size_t first = 0; first < results.size(); first += road.blocks) {
    const std::size_t count = std::min(road.blocks, results.size() - first);
    const GroupFunction group = count <= kLanes ? road.fewBlocks : road.group;
    group(context, results.subspan(first, count), bases.subspan(first, count), e, bits);
  }
#endif
}

// The key's blocks in pieces of a few full groups: the kernel takes its numbers as spans, which are
// made here on the stack.
void VectorPowers(const PowerKey& key, std::span<KeyNumber> results,
                  std::span<const KeyNumber> bases) {
  if (results.size() < kVectorLeastBlocks) {
    ShortCallPowers(key, results, bases);
    return;
  }
  constexpr std::size_t kPiece = 2 * kMaxPowerBatchBlocks;
  std::array<std::span<Word>, kPiece> out;
  std::array<std::span<const Word>, kPiece> in;
  for (std::size_t first = 0; first < results.size(); first += kPiece) {
    const std::size_t count = std::min(kPiece, results.size() - first);
    for (std::size_t k = 0; k < count; ++k) {
      out[k] = results[first + k];
      in[k] = bases[first + k];
    }
    VectorPowerModBlocks(key.vector, std::span(out).first(count), std::span(in).first(count),
                         ExponentOf(key));
  }
}

}  // namespace MPC
