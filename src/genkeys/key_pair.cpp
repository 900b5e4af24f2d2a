#include "genkeys/gen_keys.h"
#include "mpc/power_mod.h"
#include "shell/terminal.h"

namespace GenKeys {

namespace {

using MPC::MPOne;
using MPC::MPZero;

}  // namespace

void ComputeKeyPair(const PrimeNumber& p, const PrimeNumber& q, KeyValue& n, KeyValue& d,
                    KeyValue& e) {
  KeyValue pMinus1{};
  KeyValue qMinus1{};
  KeyValue phi{};
  MPC::MPMultiply(n, p, q);
  MPC::MPSubtract(pMinus1, p, MPOne);
  MPC::MPSubtract(qMinus1, q, MPOne);
  MPC::MPMultiply(phi, pMinus1, qMinus1);

  // The extended Euclidean algorithm on (phi, d): remainders r1 (one step back), r0 and r; the
  // coefficients a (one step back), b and t, whose sign alternates with every step.
  KeyValue r1{};
  KeyValue r0{};
  KeyValue r{};
  KeyValue quotient{};
  KeyValue a{};
  KeyValue b{};
  KeyValue t{};
  bool negative = false;

  // A d that shares a factor with phi ends with remainder 0 and is replaced by a fresh one.
  do {
    Shell::ConsolePutChar('+');
    RandomBelow(d, phi);
    MPC::MPAssign(r0, d);
    MPC::MPAssign(r1, phi);
    MPC::MPAssign(a, MPZero);
    MPC::MPAssign(b, MPOne);
    negative = false;
    for (;;) {
      negative = !negative;
      MPC::MPDivide(quotient, r, r1, r0);
      MPC::MPMultiply(t, quotient, b);
      MPC::MPAdd(t, t, a);
      if (MPC::MPCompare(r, MPOne) <= 0) break;
      MPC::MPAssign(r1, r0);
      MPC::MPAssign(r0, r);
      MPC::MPAssign(a, b);
      MPC::MPAssign(b, t);
    }
  } while (MPC::MPCompare(r, MPZero) == 0);
  Shell::ConsolePutLineEnd();

  // After k steps the remainder is (-1)^k * t * d mod phi, so an odd count needs phi - t.
  if (negative) {
    MPC::MPSubtract(e, phi, t);
  } else {
    MPC::MPAssign(e, t);
  }
}

}  // namespace GenKeys
