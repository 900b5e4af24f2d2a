// The program's only source of randomness: a subtractive lagged generator over 55 values below
// 32700, seeded once at start-up from the time of day.
#pragma once

#include <cstdint>

#include "shell/time_date.h"

namespace RandomNumbers {

// Reads the clock and seeds the generator; called once at start-up.
void Init();

// The start-up seed of a clock reading: the sum of its fields kept to 16 bits, read as signed.
std::int16_t SeedFromClock(const Shell::ClockReading& reading);

// Seeds with |s| mod 32700.
void SetSeed(std::int16_t s);

// A number from 0 to n - 1 (0 when n = 0).
std::uint16_t Random(std::uint16_t n);

}  // namespace RandomNumbers
