// Schoolbook multiplication and long division on base 65536.
#include <cstdint>

#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "shell/system.h"

namespace MPC {

namespace {

using Double = std::uint32_t;

Word Low(Double t) { return static_cast<Word>(t); }
Word High(Double t) { return static_cast<Word>(t >> 16); }

// The one-word divisor: a single pass of 32-by-16-bit divisions, top word first.
void ShortDivide(std::span<Word> quotient, std::span<Word> remainder, const InputCopy& a, Word d) {
  Scratch q;
  Double rem = 0;
  for (std::size_t k = a.significant; k > 0; --k) {
    const Double t = (rem << 16) | a.buffer[k - 1];
    q[k - 1] = static_cast<Word>(t / d);
    rem = t % d;
  }
  StoreResult(quotient, std::span<const Word>(q.data(), a.significant));
  const Word r[1] = {static_cast<Word>(rem)};
  StoreResult(remainder, r);
}

// The trial quotient word for the top words a[k], a[k-1], a[k-2] and the normalised divisor top
// words v1 = b[lb-1] >= 0x8000, v2 = b[lb-2]; at most one above the true word.
Word TrialWord(Word ak, Word ak1, Word ak2, Word v1, Word v2) {
  if (ak == v1) return 0xFFFF;
  const Double top = (Double{ak} << 16) | ak1;
  Double qh = top / v1;
  const Double rh = top % v1;
  // A single correction test; rh < v1, so rh * 65536 + a[k-2] fits 32 bits.
  if (qh * v2 > ((rh << 16) | ak2)) --qh;
  return static_cast<Word>(qh);
}

// a[0..n-1] -= qh * b[0..n-1]; returns the borrow out of the top word.
bool MultiplySubtract(Word* a, const Word* b, std::size_t n, Word qh) {
  Double carry = 0;
  Double borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Double p = Double{b[i]} * qh + carry;
    carry = High(p);
    const Double difference = Double{a[i]} - Low(p) - borrow;
    a[i] = Low(difference);
    borrow = difference >> 31;
  }
  return borrow != 0;
}

// a[0..n-1] += b[0..n-1]; the carry out of the top word is dropped.
void AddBack(Word* a, const Word* b, std::size_t n) {
  Double carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Double sum = Double{a[i]} + b[i] + carry;
    a[i] = Low(sum);
    carry = sum >> 16;
  }
}

}  // namespace

void MPMultiply(std::span<Word> result, std::span<const Word> a, std::span<const Word> b) {
  const InputCopy x = CopyOf(a);
  const InputCopy y = CopyOf(b);
  const std::size_t la = x.significant;
  const std::size_t lb = y.significant;
  if (la == 0 || lb == 0) {
    ClearWords(result, 0, result.size() - 1);
    return;
  }
  ClearWords(result, 0, lb);
  if (la + lb <= result.size() - 1) ClearWords(result, la + lb, result.size() - 1);
  // The room for la + lb words is required even when the product's top word turns out zero.
  if (la + lb - 1 > result.size() - 1) Shell::Halt();
  for (std::size_t i = 0; i < la; ++i) {
    Double carry = 0;
    const Word ai = x.buffer[i];
    if (ai != 0) {
      for (std::size_t j = 0; j < lb; ++j) {
        const Double t = Double{ai} * y.buffer[j] + carry + result[i + j];
        result[i + j] = Low(t);
        carry = High(t);
      }
    }
    result[i + lb] = static_cast<Word>(carry);
  }
}

void MPDivide(std::span<Word> quotient, std::span<Word> remainder, std::span<const Word> a,
              std::span<const Word> b) {
  InputCopy x = CopyOf(a);
  InputCopy y = CopyOf(b);
  const std::size_t la = x.significant;
  const std::size_t lb = y.significant;
  if (lb == 0) Shell::Halt();
  if (lb == 1) {
    ShortDivide(quotient, remainder, x, y.buffer[0]);
    return;
  }
  if (MPCompare(x.Value(), y.Value()) < 0) {
    ClearWords(quotient, 0, quotient.size() - 1);
    MPAssign(remainder, x.Value());
    return;
  }

  // Scale so the divisor's top word has bit 15 set; the trial words then need one correction.
  Word f = 1;
  while (Low(Double{f} * y.buffer[lb - 1]) < 0x8000) f = static_cast<Word>(f + f);
  const Word factor[1] = {f};
  // Into the copies themselves, with the caller's capacities: a copy without a spare word above its
  // value halts here.
  const std::span<Word> v = Widen(y);
  const std::span<Word> u = Widen(x);
  MPMultiply(v, factor, v);
  MPMultiply(u, factor, u);

  Scratch q;
  // u turns into the scaled remainder; each step makes quotient word j from u's words k down to j.
  for (std::size_t k = la; k >= lb; --k) {
    const std::size_t j = k - lb;
    Word qh = TrialWord(u[k], u[k - 1], u[k - 2], v[lb - 1], v[lb - 2]);
    if (MultiplySubtract(&u[j], v.data(), lb + 1, qh)) {
      --qh;
      AddBack(&u[j], v.data(), lb + 1);
    }
    q[j] = qh;
  }

  // Shift the scaled remainder, u's low lb words, back.
  Scratch r;
  Double rem = 0;
  for (std::size_t i = lb; i > 0; --i) {
    const Double t = (rem << 16) | u[i - 1];
    r[i - 1] = static_cast<Word>(t / f);
    rem = t % f;
  }
  StoreResult(quotient, std::span<const Word>(q.data(), la - lb + 1));
  StoreResult(remainder, std::span<const Word>(r.data(), lb));
}

}  // namespace MPC
