// Helpers private to the arithmetic module (and its tests).
#pragma once

#include <cstddef>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

// Index of the highest non-zero word plus one; 0 for zero.
std::size_t SignificantWords(std::span<const Word> x);

// Zeroes words from..to inclusive; halts when to lies beyond x. Nothing when from > to.
void ClearWords(std::span<Word> x, std::size_t from, std::size_t to);

}  // namespace MPC
