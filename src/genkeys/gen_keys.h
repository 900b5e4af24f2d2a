// Key generation: prime search, the key pair, the dialogue of menu G and the key files.
#pragma once

#include <cstdint>
#include <span>

#include "mpc/key_size.h"
#include "mpc/mpc.h"

namespace GenKeys {

using PrimeNumber = MPC::MPNumber<MPC::kPrimeWords>;
using KeyValue = MPC::MPNumber<MPC::kKeyValueWords>;

// The first probable prime at or above a random odd number of the given decimal digits (3 to 101);
// writes "-" per rejected candidate, "*" per Miller-Rabin trial and a line end.
void FindPrime(PrimeNumber& result, std::uint16_t digitCount);

// x := a random number with 2 <= x < bound (bound at least 3, of x's capacity).
void RandomBelow(std::span<MPC::Word> x, std::span<const MPC::Word> bound);

// n := p * q, a random d coprime to (p - 1)(q - 1) and its inverse e; writes "+" per attempt and a
// line end.
void ComputeKeyPair(const PrimeNumber& p, const PrimeNumber& q, KeyValue& n, KeyValue& d,
                    KeyValue& e);

// Menu G: the whole dialogue, and the two key files.
void GenerateKeys();

}  // namespace GenKeys
