#include "random/random_numbers.h"

#include <array>
#include <cstddef>
#include <cstdlib>

namespace RandomNumbers {

namespace {

constexpr std::int16_t kModulus = 32700;
constexpr std::size_t kTableSize = 55;

// Entry 0 is never used, so that the indices read 1 to 55.
std::array<std::int16_t, kTableSize + 1> RandomTable{};
std::uint16_t RandomIndex = 1;

// Entries stay below 32700, so a difference of two always fits 16 bits.
std::int16_t Difference(std::int16_t a, std::int16_t b) {
  int x = a - b;
  if (x < 0) x += kModulus;
  return static_cast<std::int16_t>(x);
}

// The next 55 values of x(k) = x(k - 55) - x(k - 24) mod 32700, in place.
void RefillTable() {
  for (std::size_t i = 1; i <= 24; ++i) RandomTable[i] = Difference(RandomTable[i], RandomTable[i + 31]);
  for (std::size_t i = 25; i <= kTableSize; ++i) {
    RandomTable[i] = Difference(RandomTable[i], RandomTable[i - 24]);
  }
  RandomIndex = 1;
}

}  // namespace

void Init() {
  Shell::ClockReading reading{};
  Shell::ClockRead(reading);
  SetSeed(SeedFromClock(reading));
}

std::int16_t SeedFromClock(const Shell::ClockReading& reading) {
  const auto sum = static_cast<std::uint16_t>(reading.day + reading.minute + reading.millisecond);
  return static_cast<std::int16_t>(sum);
}

void SetSeed(std::int16_t s) {
  // Widened first: the magnitude of -32768 does not fit 16 bits.
  const auto seed = static_cast<std::int16_t>(std::abs(static_cast<int>(s)) % kModulus);
  RandomTable[kTableSize] = seed;
  std::int16_t j = seed;
  std::int16_t k = 1;
  // 21 and 55 are coprime, so ii visits every index from 1 to 54 once.
  for (std::size_t i = 1; i < kTableSize; ++i) {
    const std::size_t ii = (21 * i) % kTableSize;
    RandomTable[ii] = k;
    k = Difference(j, k);
    j = RandomTable[ii];
  }
  RefillTable();
  RefillTable();
  RefillTable();
}

std::uint16_t Random(std::uint16_t n) {
  // Advance before reading: the first draw after seeding uses entry 2.
  ++RandomIndex;
  if (RandomIndex > kTableSize) RefillTable();
  const auto x = static_cast<std::uint32_t>(RandomTable[RandomIndex]);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) * x / kModulus);
}

}  // namespace RandomNumbers
