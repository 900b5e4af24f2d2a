// Texts: fixed-capacity character arrays that end at their first 0 or at their capacity.
#pragma once

#include <cstddef>
#include <span>

namespace Shell {

// result := first followed by second, then a 0 when there is room. The caller makes both fit.
void TextJoin(std::span<const char> first, std::span<const char> second, std::span<char> result);

// Characters before the first 0, or the capacity when there is none.
std::size_t TextLength(std::span<const char> text);

}  // namespace Shell
