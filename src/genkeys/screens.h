// Cheap divisibility screens of the prime search, on word arithmetic alone.
#pragma once

#include "genkeys/gen_keys.h"

namespace GenKeys {

// n is divisible by 3, 5 or 17 (byte sums).
bool DivisibleBy3Or5Or17(const PrimeNumber& n);
// 12-bit field sums of 48-bit groups.
bool DivisibleBy7Or13(const PrimeNumber& n);
// 10-bit field sums of 80-bit groups.
bool DivisibleBy11Or31(const PrimeNumber& n);

}  // namespace GenKeys
