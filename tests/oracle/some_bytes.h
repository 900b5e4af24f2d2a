// Data for the files of tests and benchmarks: bytes of every value, the same for the same size and
// seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Oracle {

inline std::string SomeBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 7;
  for (char& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 23);
  }
  return bytes;
}

}  // namespace Oracle
