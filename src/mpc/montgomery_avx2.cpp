// The AVX2 Montgomery road: the set-up in 16-bit words, and the kernels and the lockstep power on
// 29-bit limbs, four blocks to a register.
#include "mpc/montgomery_avx2.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "mpc/montgomery_internal.h"
#include "mpc/mpc_internal.h"
#include "mpc/power_roads.h"
#include "shell/system.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MPC_AVX2_ROAD 1
#include <immintrin.h>
#endif

namespace MPC {

namespace {

constexpr std::size_t kBits = kAvx2LimbBits;
constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << kBits) - 1;

// limbs[k] := limb k of x (its 29 bits from bit 29 * k) for k below count.
void ToLimbs(std::uint64_t* limbs, std::span<const Word> x, std::size_t count) {
  MontgomeryInternal::BitLimbsOfWords<kBits, kAvx2MaxLimbs>(limbs, x, 0, count);
}

// R^2 mod n in 29-bit limbs, R = 2^(29 * count).
void RSquaredModulo(std::uint32_t* limbs, std::size_t count, std::span<const Word> modulus) {
  std::uint64_t wide[kAvx2MaxLimbs];
  MontgomeryInternal::PowerOfTwoModulo<kBits, kAvx2MaxLimbs>(wide, count, 2 * kBits * count,
                                                             modulus);
  for (std::size_t k = 0; k < count; ++k) limbs[k] = static_cast<std::uint32_t>(wide[k]);
}

#ifdef MPC_AVX2_ROAD

using MontgomeryInternal::WindowWalk;
using MontgomeryInternal::WindowWidth;

// result := the number held in the limbs, with the output rule of MPNumber; halts when it does not
// fit.
void StoreLimbs(std::span<Word> result, const std::uint64_t* limbs, std::size_t count) {
  MontgomeryInternal::WordsOfBitLimbs<kBits, kAvx2MaxLimbs>(result, limbs, count);
}

#define MPC_AVX2_TARGET __attribute__((target("avx2")))

// Four 64-bit lanes. The lanes' additions, masks and shifts are written as plain operators on the
// compilers' vector type; an intrinsic serves only for the products.
using Vector = std::uint64_t __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 4;

[[gnu::always_inline]] MPC_AVX2_TARGET inline Vector Splat(std::uint64_t x) { return Vector{} + x; }

// The whole products of the low 32 bits of a and b, lane by lane.
[[gnu::always_inline]] MPC_AVX2_TARGET inline Vector Product(Vector a, Vector b) {
  return (Vector)_mm256_mul_epu32((__m256i)a, (__m256i)b);
}

// p itself, in a way the compiler cannot see through: each row of a product then reads the limbs
// it needs as operands of the products, instead of the compiler holding every limb in a register
// and spilling the running sums, which are on the chains, to make room.
template <typename T>
[[gnu::always_inline]] inline const T* Opaque(const T* p) {
  __asm__ volatile("" : "+r"(p));
  return p;
}

// The context's numbers with each limb in every lane, as the kernels read them; one copy per call.
template <std::size_t L>
struct Constants {
  Vector modulus[L];
  Vector rSquared[L];
  Vector inverse;
  Vector mask;
};

template <std::size_t L>
MPC_AVX2_TARGET void Broadcast(Constants<L>& c, const Avx2Context& context) {
  for (std::size_t i = 0; i < L; ++i) {
    c.modulus[i] = Splat(context.modulus[i]);
    c.rSquared[i] = Splat(context.rSquared[i]);
  }
  c.inverse = Splat(context.inverse);
  c.mask = Splat(kLimbMask);
}

// The running sum x itself, in a way the compiler cannot see through: each product is then added
// to its column's sum as it comes, instead of the compiler computing many products ahead, keeping
// them live and spilling them.
[[gnu::always_inline]] MPC_AVX2_TARGET inline Vector Pin(Vector x) {
  __asm__("" : "+x"(x));
  return x;
}

// Products column by column, a block of columns (BlockColumns) at a time: column k of a * b (or of
// a * a) and of the reduction's multiples m * n is summed whole, then the quotient digit m[k]
// clears its low 29 bits and the column's carry goes up. A column takes at most 2 L products below
// 2^58 and a carry: under 2^64 for L up to 24, so the carries wait for the column's end.
// A block's products x[i] * y[j] come row by row, i rising: x[i] serves every column of the block
// it reaches, and the y[j] it meets, which slide down by one from row to row, stay in registers
// from one row to the next. So a block reads each limb once, and the loads, which AVX2 can only
// issue two a cycle and which had taken two per product column by column, stop being the limit
// (bench_powermod, AMD EPYC, 200 digits: a squaring from about 280 to 200 ns).
// The chain of a block's own digits comes last in the block, after the products that do not wait
// for it. Where several sets of four lanes share a call, they take the blocks in turn, so that one
// set's products fill the time the other's chain waits; a set alone (from 16 limbs) fills it with
// the next block's products instead, and runs the rows of a block that feed all its columns as a
// loop, so that the code, otherwise too long to stay decoded in the processor, shrinks by a quarter
// (bench_powermod, AMD EPYC, calls of 16 blocks at 150 and 200 digits: from 0.56 and 0.65 of the
// scalar road's time to 0.48 and 0.55). Limb k - L of the result is written after every block
// that reads it, so the result may be an operand.
// Tried against this layout with the next part issued whole ahead of each chain and slower
// (bench_powermod, Avx2Rate rows: the kernels' share of the rate of bare multiply-and-add pairs,
// then 0.77, 0.82 and 0.82 at 50, 100 and 200 digits here): a column's carry taken apart so that
// the chain waits for no sum of its last product (0.64, 0.67, 0.76: the extra operations cost more
// than the cycle saved on the chain), the upper half's products made beside the low blocks' chains
// (0.67 to 0.75 from 150 digits), blocks of 3, 5, 6 or 8 columns for a set alone (with or without
// the next block's products ahead of each chain), a square's cross products on a doubled copy of
// its operand (0.70, 0.77, 0.80), two sets instead of four at 6 and 7 limbs (0.63, 0.69), each
// set's early part issued ahead of the chain of the set before it, each looped row's operand read
// by every product of the row (0.77, 0.76 at 150 and 200 digits), a set alone's chain ahead of the
// next block's products (0.81 at 200 digits) and GCC's scheduling before register allocation; a
// square's rows unrolled from 16 limbs came out even.
// With the next part spread through the chain (Blocks: one column, the products, two columns, the
// multiples, the last column; 0.86 at 200 digits under GCC in the same builds), other cuts, at 200
// digits: the products ahead of the chain and the multiples after its second column (0.85) or its
// first (0.84), two columns ahead of the products (0.84), the multiples in two halves around the
// third column (0.81; 0.83 against 0.83 at 150 digits), and, for every set count, one column
// between the products and the multiples (even: 0.79, 0.86 and 0.86 at 50, 100 and 200 digits); for
// two and four sets, two columns ahead of the products (0.78 and 0.84 at 50 and 100 digits against
// 0.78 and 0.85) or the products ahead of the chain (0.77, 0.85). The kernels aligned to 64 bytes
// gained 1 % in bench_powermod but made whole files at 200 digits take 0.50 of the GMP program's
// time instead of 0.41 (bench_files_avx2): where the kernels fall among the program's code, and not
// only within a cache line, moves their rate by up to a sixth. The lanes modulo the multiple of n
// whose limb 0 is 2^29 - 1 from 16 limbs, so that no product is on the chain, came out even with
// the spread too (a group of 16 at 200 and 150 digits: 445 against 446 us, 212 against 213).
// With the high blocks' products beside the first chains (Kernel::kHoisting), at 200 digits: two
// running sums a column in the looped rows, even rows and odd, so that each add chain is half as
// long, slower (a squaring 132 against 126 ns, a product 166 against 159, a power 6 % longer: the
// adds' latency is not the limit); one high block beside the first chain gained nothing, and 2, 4
// or 6 beside as many chains came out within 1 % of 3. What is left is the count of vector
// operations: each product is a multiply and an add, and each column adds a mask, a shift and the
// carry's add (a square also its doubling), 2.1 to 2.4 operations a product against the bare loop's
// 2 on the same four vector pipes, which by itself puts the kernels at 0.84 to 0.95 of the bare
// rate (objdump counts, 6, 12 and 23 limbs). The sliding window's steps written down ahead of the
// power and run as a loop of squares and a product a window, without the walk's bit tests between
// the kernel calls (Avx2Rate rows under GCC): 0.89 against 0.87 at 200 digits, but 0.84 against
// 0.85 at 150 and 100, 0.80 against 0.81 at 50 and 0.60 against 0.61 at 20 (probably because the
// walk no longer runs beside the kernels). Measure on several copies of each binary: on this
// virtual machine byte-identical copies of one build differed by up to a third in a 200-digit power
// (its product 411 against 161 ns in one copy), and whole files at 200 digits from 0.38 to 0.405 of
// the GMP program.
// Two other ways to lay out the work, measured against these kernels and dropped: limbs of 52 bits
// held in doubles, each product split exactly into its halves by two FMAs under round-toward-zero
// (a tuned prototype at 200 digits: a square 119 to 125 ns against 126, a product 144 to 149
// against 159, a power even to a tenth faster, within the spread of the code's placement; about
// even at 150 digits, slower at 100), and blocks of the scalar road raised in the same calls as the
// lanes, between a call's turns or call by call (at 50 digits each added 0.8 to 0.9 us a power
// against 0.58 for a block in the lanes).
constexpr std::size_t kBlockColumns = 4;

// Four sets of 4 to 7 limbs take blocks of three columns: their chains are short and the sets'
// turns fill them, and a block's sums and the next one's then leave more registers to the products
// (a squaring and a product of four sets at 6 limbs, AMD EPYC: 42.5 and 47.6 ns against 44.3 and
// 48.6; bench_powermod, Avx2Rate rows under GCC, 50 and 54 digits: from 0.79 and 0.81 of the bare
// multiply-and-add rate to 0.81 and 0.82; under Clang 0.82 to 0.83 and 0.85 to 0.84). At 3 and 8
// limbs, and for two sets, three columns came out even or slower.
constexpr std::size_t BlockColumns(std::size_t limbs, std::size_t sets) {
  return sets == 4 && limbs >= 4 && limbs <= 7 ? 3 : kBlockColumns;
}

#if defined(__clang__)
#define MPC_AVX2_ROLLED _Pragma("clang loop unroll(disable)")
#else
#define MPC_AVX2_ROLLED _Pragma("GCC unroll 1")
#endif

template <std::size_t L, bool Squaring, std::size_t S>
struct Kernel {
  static constexpr std::size_t W = BlockColumns(L, S);
  static constexpr std::size_t kColumns = 2 * L - 1;
  static constexpr bool kAlone = S == 1;

  // Whether x[i] * y[k - i] belongs to column k of a product of L-limb numbers; Symmetric: only
  // i < k - i, for the cross products of a square, each taken once.
  static constexpr bool Takes(std::size_t k, std::size_t i, bool symmetric) {
    return k < kColumns && i <= k && k - i < L && (!symmetric || i < k - i);
  }

  // Whether row i feeds every column of block K.
  static constexpr bool Full(std::size_t K, std::size_t i, bool symmetric) {
    for (std::size_t w = 0; w < W; ++w) {
      if (!Takes(K + w, i, symmetric)) return false;
    }
    return true;
  }

  // The first full row of block K in rows from to end - 1, end if none; the full rows are
  // consecutive.
  static constexpr std::size_t FirstFull(std::size_t K, std::size_t from, std::size_t end,
                                         bool symmetric) {
    while (from < end && !Full(K, from, symmetric)) ++from;
    return from;
  }

  static constexpr std::size_t EndOfFull(std::size_t K, std::size_t from, std::size_t end,
                                         bool symmetric) {
    std::size_t i = FirstFull(K, from, end, symmetric);
    while (i < end && Full(K, i, symmetric)) ++i;
    return i;
  }

  // Row I of block K: x[I] times the y[j] of the block's columns.
  template <std::size_t K, std::size_t I, bool Symmetric, std::size_t C = 0>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Row(Vector* sums, const Vector* x,
                                                         const Vector* y) {
    if constexpr (C < W) {
      if constexpr (Takes(K + C, I, Symmetric)) {
        sums[C] = Pin(sums[C] + Product(x[I], y[K + C - I]));
      }
      Row<K, I, Symmetric, C + 1>(sums, x, y);
    }
  }

  // Rows I to End - 1 of block K, unrolled.
  template <std::size_t K, std::size_t I, std::size_t End, bool Symmetric>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Rows(Vector* sums, const Vector* x,
                                                          const Vector* y) {
    if constexpr (I < End) {
      Row<K, I, Symmetric>(sums, x, y);
      Rows<K, I + 1, End, Symmetric>(sums, x, y);
    }
  }

  // Row U of a turn of the loop below: window slot j % W holds y[j] of the turn's first row, and
  // the row brings in the one limb it does not share with the row before.
  template <std::size_t U, std::size_t C = 0>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void WindowRow(Vector* sums, Vector x,
                                                               const Vector* window) {
    if constexpr (C < W) {
      sums[C] = Pin(sums[C] + Product(x, window[(C + W - U) % W]));
      WindowRow<U, C + 1>(sums, x, window);
    }
  }

  template <std::size_t U = 0>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void WindowRows(Vector* sums, const Vector* x,
                                                                const Vector* y, Vector* window) {
    if constexpr (U < W) {
      window[(W - U) % W] = y[-static_cast<std::ptrdiff_t>(U)];
      WindowRow<U>(sums, x[U], window);
      WindowRows<U + 1>(sums, x, y, window);
    }
  }

  // Full rows From to End - 1 of block K, W rows a turn of a loop the compiler keeps rolled.
  template <std::size_t K, std::size_t From, std::size_t End>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void LoopedRows(Vector* sums, const Vector* x,
                                                                const Vector* y) {
    static_assert((End - From) % W == 0 && End > From);
    Vector window[W];
    const Vector* row = x + From;
    const Vector* column = y + (K - From);  // y[K - i] for the turn's first row i
    for (std::size_t j = 1; j < W; ++j) window[j] = column[j];
    MPC_AVX2_ROLLED
    do {
      WindowRows(sums, row, column, window);
      row += W;
      column -= W;
    } while (row != x + End);
  }

  // Rows From to End - 1 of block K: for a set alone, the full ones (whole turns of W) looped.
  template <std::size_t K, std::size_t From, std::size_t End, bool Symmetric>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void AllRows(Vector* sums, const Vector* x,
                                                             const Vector* y) {
    constexpr std::size_t fullEnd = EndOfFull(K, From, End, Symmetric);
    constexpr std::size_t turns = (fullEnd - FirstFull(K, From, End, Symmetric)) / W;
    if constexpr (kAlone && turns >= 1) {
      constexpr std::size_t loopFrom = fullEnd - turns * W;
      Rows<K, From, loopFrom, Symmetric>(sums, x, y);
      LoopedRows<K, loopFrom, fullEnd>(sums, x, y);
      Rows<K, fullEnd, End, Symmetric>(sums, x, y);
    } else {
      Rows<K, From, End, Symmetric>(sums, x, y);
    }
  }

  // The squares x[i] * x[i] of block K's even columns.
  template <std::size_t K, std::size_t C = 0>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Squares(Vector* sums, const Vector* x) {
    if constexpr (C < W) {
      constexpr std::size_t k = K + C;
      if constexpr (k % 2 == 0 && k < kColumns) sums[C] += Product(x[k / 2], x[k / 2]);
      Squares<K, C + 1>(sums, x);
    }
  }

  // The digit found in column K + D's multiples with n in the block's later columns.
  template <std::size_t K, std::size_t D, std::size_t C = D + 1>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void DigitRow(Vector* sums, Vector digit,
                                                              const Vector* n) {
    if constexpr (C < W && K + C < kColumns && C - D < L) {
      sums[C] += Product(digit, n[C - D]);
      DigitRow<K, D, C + 1>(sums, digit, n);
    }
  }

  // Block K's columns from K + C on, in order: the chain of digits (below column L) or the
  // result's limbs (from it), each column's carry into the next.
  template <std::size_t K, std::size_t C = 0, std::size_t End = W>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Finish(Vector* sums, Vector& carry, Vector* r,
                                                            Vector* m, const Vector* n,
                                                            const Constants<L>& c) {
    if constexpr (C < End && K + C < kColumns) {
      constexpr std::size_t k = K + C;
      Vector column = sums[C];
      if constexpr (k < L) {
        // Only the low 32 bits of the column take part in the product, and only its low 29 count.
        const Vector digit = Product(column, c.inverse) & c.mask;
        m[k] = digit;
        column += Product(digit, n[0]);
        DigitRow<K, C>(sums, digit, n);
      } else {
        r[k - L] = column & c.mask;
      }
      if constexpr (C + 1 < W && k + 1 < kColumns) {
        sums[C + 1] += column >> kBits;
      } else {
        carry = column >> kBits;
      }
      Finish<K, C + 1, End>(sums, carry, r, m, n, c);
    }
  }

  // Everything of block K of one set that does not wait for the digits of block K - W: the
  // products of a by b (a by a), then the multiples of the digits found before that block.
  template <std::size_t K>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void EarlyProducts(Vector* sums, const Vector* a,
                                                                   const Vector* b) {
    for (std::size_t w = 0; w < W; ++w) sums[w] = Vector{};
    constexpr std::size_t low = K < L ? 0 : K - L + 1;
    constexpr std::size_t rows = K + W < L ? K + W : L;
    const Vector* x = Opaque(a);
    if constexpr (Squaring) {
      AllRows<K, low, rows, true>(sums, x, x);
      for (std::size_t w = 0; w < W; ++w) sums[w] += sums[w];
      Squares<K>(sums, x);
    } else {
      AllRows<K, low, rows, false>(sums, x, Opaque(b));
    }
  }

  // Block K's products, made now or, for a hoisted block, made earlier.
  template <std::size_t K>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void NextProducts(Vector* sums, const Vector* a,
                                                                  const Vector* b,
                                                                  const Vector* hoisted) {
    if constexpr (Hoisted(K)) {
      std::copy_n(hoisted + (K - kFirstHoisted), W, sums);
    } else {
      EarlyProducts<K>(sums, a, b);
    }
  }

  template <std::size_t K>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void EarlyMultiples(Vector* sums, const Vector* m,
                                                                    const Constants<L>& c) {
    constexpr std::size_t low = K < L ? 0 : K - L + 1;
    constexpr std::size_t older = std::min(K < W ? 0 : K - W, L);
    if constexpr (older > low) AllRows<K, low, older, false>(sums, Opaque(m), Opaque(c.modulus));
  }

  template <std::size_t K>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Early(Vector* sums, const Vector* a,
                                                           const Vector* b, const Vector* m,
                                                           const Constants<L>& c) {
    EarlyProducts<K>(sums, a, b);
    EarlyMultiples<K>(sums, m, c);
  }

  // The rest of block K of one set ahead of its chain: the multiples of block K - W's digits and
  // the carry from column K - 1.
  template <std::size_t K>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void LateRows(Vector* sums, const Vector& carry,
                                                              const Vector* m, const Vector* n) {
    constexpr std::size_t low = K < L ? 0 : K - L + 1;
    constexpr std::size_t from = std::max(K < W ? 0 : K - W, low);
    constexpr std::size_t to = std::min(K, L);
    if constexpr (to > from) AllRows<K, from, to, false>(sums, m, n);
    sums[0] += carry;
  }

#if defined(__clang__)
  // Clang's own scheduling already spreads a set alone's chain among the next block's products;
  // written out, the spread only crowds it (Avx2Rate rows, 150 and 200 digits: 0.82 and 0.84
  // against 0.83 and 0.85).
  static constexpr bool kSpread = !kAlone;
#else
  static constexpr bool kSpread = true;
#endif

  // A set alone makes the products of its first high blocks (from column L, which wait for no
  // digit) beside the chains of its first low blocks, which have too few products of their own to
  // fill the time the chain takes, and keeps them until their block comes (bench_powermod,
  // Avx2Rate rows under GCC, 150 and 200 digits: from 0.83 and 0.84 of the bare multiply-and-add
  // rate to 0.85 and 0.86; under Clang, whose own order it crowds, 0.80 and 0.82 against 0.85).
  static constexpr bool kHoisting = kAlone && kSpread && Avx2Sets(L) == 1;
  static constexpr std::size_t kHoistedBlocks = 3;
  static constexpr std::size_t kFirstHoisted = (L + W - 1) / W * W;
  static constexpr bool CarriesHoisted(std::size_t K) {
    return kHoisting && K < kHoistedBlocks * W;
  }
  static constexpr bool Hoisted(std::size_t K) {
    return kHoisting && K >= kFirstHoisted && K < kFirstHoisted + kHoistedBlocks * W;
  }

  // Block K of set Set, then every later one, the sets taking each block in turn; sums holds the
  // early part of this one. The next one's early part goes into next, spread between the columns
  // of this one's chain: a step of the chain, issued before the products that follow it, is not
  // kept waiting behind them for the multiplier (bench_powermod, Avx2Rate rows under GCC, 50, 100
  // and 200 digits: from 0.77, 0.83 and 0.82 of the bare multiply-and-add rate to 0.79, 0.86 and
  // 0.84).
  template <std::size_t K, std::size_t Set>
  [[gnu::always_inline]] MPC_AVX2_TARGET static void Blocks(Vector* r, const Vector* a,
                                                            const Vector* b, const Constants<L>& c,
                                                            Vector* m, Vector* carry, Vector* sums,
                                                            Vector* next, Vector* hoisted) {
    if constexpr (K < kColumns) {
      constexpr std::size_t nextK = Set + 1 < S ? K : K + W;
      constexpr std::size_t nextSet = Set + 1 < S ? Set + 1 : 0;
      constexpr std::size_t at = Set * L;
      constexpr std::size_t nextAt = nextSet * L;
      constexpr bool more = nextK < kColumns;
      if constexpr (kSpread) {
        // Each part reads the modulus through its own pointer, which left GCC's code 1 % faster.
        LateRows<K>(sums, carry[Set], m + at, Opaque(c.modulus));
        Finish<K, 0, 1>(sums, carry[Set], r + at, m + at, Opaque(c.modulus), c);
        if constexpr (more) NextProducts<nextK>(next, a + nextAt, b + nextAt, hoisted);
        Finish<K, 1, 3>(sums, carry[Set], r + at, m + at, Opaque(c.modulus), c);
        if constexpr (more) EarlyMultiples<nextK>(next, m + nextAt, c);
        if constexpr (CarriesHoisted(K)) EarlyProducts<kFirstHoisted + K>(hoisted + K, a, b);
        Finish<K, 3>(sums, carry[Set], r + at, m + at, Opaque(c.modulus), c);
      } else {
        if constexpr (more) Early<nextK>(next, a + nextAt, b + nextAt, m + nextAt, c);
        const Vector* n = Opaque(c.modulus);
        LateRows<K>(sums, carry[Set], m + at, n);
        Finish<K>(sums, carry[Set], r + at, m + at, n, c);
      }
      Blocks<nextK, nextSet>(r, a, b, c, m, carry, next, sums, hoisted);
    }
  }
};

// Each kernel starts a page of its own. Where it fell within a page moved its rate by up to two
// thirds: the same code linked 4000 bytes further on made a 200-digit power take 0.68 of the GMP
// program's time instead of 0.41 (bench_files_avx2, Powers rows, AMD EPYC), the loops' places
// within their cache lines unchanged; at the start of a page it took 0.41 in both builds.
template <std::size_t L, std::size_t S, bool Squaring>
[[gnu::noinline, gnu::aligned(4096)]] MPC_AVX2_TARGET void ByColumns(Vector* r, const Vector* a,
                                                                     const Vector* b,
                                                                     const Constants<L>& c) {
  using K = Kernel<L, Squaring, S>;
  Vector m[S * L];
  Vector carry[S] = {};
  Vector sums[K::W];
  Vector next[K::W];
  Vector hoisted[K::kHoisting ? K::kHoistedBlocks * K::W : 1];
  K::template Early<0>(sums, a, b, m, c);
  K::template Blocks<0, 0>(r, a, b, c, m, carry, sums, next, hoisted);
  for (std::size_t s = 0; s < S; ++s) r[s * L + L - 1] = carry[s];
}

// r := a * b / R mod n, below 2n, for a below R and b below n, or both below 2n.
template <std::size_t L, std::size_t S>
[[gnu::always_inline]] MPC_AVX2_TARGET inline void Multiply(Vector* r, const Vector* a,
                                                            const Vector* b,
                                                            const Constants<L>& c) {
  ByColumns<L, S, false>(r, a, b, c);
}

// x := x * x / R mod n, below 2n, for x below 2n.
template <std::size_t L, std::size_t S>
[[gnu::always_inline]] MPC_AVX2_TARGET inline void Square(Vector* x, const Constants<L>& c) {
  ByColumns<L, S, true>(x, x, x, c);
}

// acc := x ^ exponent in the form, for an exponent of `bits` bits (at least one), by the
// left-to-right sliding window with a table of the odd powers. Every lane takes the same steps.
template <std::size_t L, std::size_t S>
MPC_AVX2_TARGET void Power(Vector* acc, const Vector* x, std::span<const Word> exponent,
                           std::size_t bits, const Constants<L>& c) {
  constexpr std::size_t kSize = S * L;
  const std::size_t width = WindowWidth(bits);
  Vector table[std::size_t{1} << (MontgomeryInternal::kMaxWindow - 1)][kSize];
  std::copy_n(x, kSize, table[0]);
  if (width > 1) {
    Vector square[kSize];
    std::copy_n(x, kSize, square);
    Square<L, S>(square, c);
    for (std::size_t i = 1; i < (std::size_t{1} << (width - 1)); ++i) {
      Multiply<L, S>(table[i], table[i - 1], square, c);
    }
  }
  struct Steps {
    Vector* acc;
    const Vector (*table)[kSize];
    const Constants<L>& c;
    MPC_AVX2_TARGET void Start(std::size_t entry) { std::copy_n(table[entry], kSize, acc); }
    MPC_AVX2_TARGET void Square() { MPC::Square<L, S>(acc, c); }
    MPC_AVX2_TARGET void Multiply(std::size_t entry) {
      MPC::Multiply<L, S>(acc, acc, table[entry], c);
    }
  } steps{acc, table, c};
  WindowWalk(exponent, bits, width, steps);
}

// The powers of up to 4 S blocks: all read before any result is written, so a result may be its
// own base. A base of more bits than R goes the general road: a product by R^2 mod n brings only
// numbers below R into the form, and such bases (above the modulus, from a damaged file) are rare.
template <std::size_t L, std::size_t S>
MPC_AVX2_TARGET void PowerGroup(const PowerKey& key, std::span<KeyNumber> results,
                                std::span<const KeyNumber> bases) {
  constexpr std::size_t kSize = S * L;
  const Avx2Context& context = key.avx2;
  Constants<L> c;
  Broadcast<L>(c, context);
  alignas(32) std::uint64_t limbs[kSize][kLanes] = {};
  bool general[S * kLanes] = {};
  for (std::size_t lane = 0; lane < bases.size(); ++lane) {
    general[lane] = BitLength(bases[lane]) > kBits * L;
    if (general[lane]) continue;
    std::uint64_t base[L];
    ToLimbs(base, bases[lane], L);
    for (std::size_t i = 0; i < L; ++i) limbs[lane / kLanes * L + i][lane % kLanes] = base[i];
  }
  Vector x[kSize];
  std::memcpy(x, limbs, sizeof x);
  Vector factor[kSize];
  for (std::size_t i = 0; i < kSize; ++i) factor[i] = c.rSquared[i % L];
  Multiply<L, S>(x, x, factor, c);
  Vector acc[kSize];
  Power<L, S>(acc, x, ExponentOf(key), key.exponentBits, c);
  // Out of the form: acc * 1 / R is at most n, and n itself stands for 0.
  for (std::size_t i = 0; i < kSize; ++i) factor[i] = Splat(i % L == 0 ? 1 : 0);
  Multiply<L, S>(acc, acc, factor, c);
  std::memcpy(limbs, acc, sizeof acc);
  for (std::size_t lane = 0; lane < results.size(); ++lane) {
    if (general[lane]) continue;
    std::uint64_t value[L];
    bool isModulus = true;
    for (std::size_t i = 0; i < L; ++i) {
      value[i] = limbs[lane / kLanes * L + i][lane % kLanes];
      isModulus = isModulus && value[i] == context.modulus[i];
    }
    if (isModulus) std::fill_n(value, L, 0);
    StoreLimbs(results[lane], value, L);
  }
  for (std::size_t lane = 0; lane < results.size(); ++lane) {
    if (general[lane]) GeneralPowers(key, results.subspan(lane, 1), bases.subspan(lane, 1));
  }
}

using GroupFunction = void (*)(const PowerKey&, std::span<KeyNumber>, std::span<const KeyNumber>);

// The kernels of one limb count: for one set of four lanes, two and four, as far as the count's
// sets go. A call takes the fewest sets that hold its blocks.
struct Road {
  std::size_t sets;        // in a full group
  GroupFunction group[3];  // one, two and four sets
};

template <std::size_t L>
constexpr Road RoadOf() {
  constexpr std::size_t sets = Avx2Sets(L);
  return {sets,
          {&PowerGroup<L, 1>, sets >= 2 ? &PowerGroup<L, 2> : nullptr,
           sets >= 4 ? &PowerGroup<L, 4> : nullptr}};
}

template <std::size_t... I>
constexpr std::array<Road, sizeof...(I)> MakeRoads(std::index_sequence<I...>) {
  return {RoadOf<I + 1>()...};
}

constexpr auto kRoads = MakeRoads(std::make_index_sequence<kAvx2MaxLimbs>{});

#endif  // MPC_AVX2_ROAD

}  // namespace

bool Avx2SetUp(Avx2Context& context, std::span<const Word> modulus) {
  context = Avx2Context{};
  if (!Avx2RoadAvailable()) return false;
  const std::span<const Word> n = modulus.first(SignificantWords(modulus));
  const std::size_t bits = BitLength(n);
  if (bits < 2 || (n[0] & 1) == 0) return false;
  // Two spare bits make R at least 4n, which lets every product skip its final subtraction.
  const std::size_t limbs = (bits + 2 + kBits - 1) / kBits;
  if (limbs > kAvx2MaxLimbs) return false;
  std::uint64_t cut[kAvx2MaxLimbs];
  ToLimbs(cut, n, limbs);
  for (std::size_t k = 0; k < limbs; ++k) context.modulus[k] = static_cast<std::uint32_t>(cut[k]);
  context.inverse = static_cast<std::uint32_t>(
      (std::uint64_t{0} - MontgomeryInternal::InverseOfOdd(cut[0])) & kLimbMask);
  RSquaredModulo(context.rSquared.data(), limbs, n);
  context.limbs = limbs;
  return true;
}

std::size_t Avx2GroupBlocks([[maybe_unused]] const Avx2Context& context) {
#ifdef MPC_AVX2_ROAD
  if (context.limbs >= 1 && context.limbs <= kAvx2MaxLimbs) {
    return kRoads[context.limbs - 1].sets * kLanes;
  }
#endif
  return 0;
}

// Calls of fewer than kAvx2LeastBlocks blocks, and a group's last few, go the short lanes or the
// general road, whose context the key holds as well: four lanes cost nearly as much for one block
// as for four. Three blocks take the lanes, one idle, where that is faster (Avx2TailOnLanes).
void Avx2Powers([[maybe_unused]] const PowerKey& key, [[maybe_unused]] std::span<KeyNumber> results,
                [[maybe_unused]] std::span<const KeyNumber> bases) {
#ifdef MPC_AVX2_ROAD
  if (key.avx2.limbs >= 1 && key.avx2.limbs <= kAvx2MaxLimbs) {
    const Road& road = kRoads[key.avx2.limbs - 1];
    const std::size_t least =
        Avx2TailOnLanes(key.avx2.limbs, BitLength(key.modulus)) ? kLanes - 1 : kAvx2LeastBlocks;
    std::size_t first = 0;
    while (results.size() - first >= least) {
      const std::size_t count = std::min(road.sets * kLanes, results.size() - first);
      const std::size_t kernel = count <= kLanes ? 0 : count <= 2 * kLanes ? 1 : 2;
      road.group[kernel](key, results.subspan(first, count), bases.subspan(first, count));
      first += count;
    }
    ShortCallPowers(key, results.subspan(first), bases.subspan(first));
    return;
  }
#endif
  Shell::Halt();
}

}  // namespace MPC
