#include "shell/text.h"

#include <algorithm>

namespace Shell {

void TextJoin(std::span<const char> first, std::span<const char> second, std::span<char> result) {
  std::size_t out = 0;
  // Bounded by the result's capacity all the same: a caller's mistake must not write past it.
  for (const std::span<const char> part : {first, second}) {
    const std::size_t length = TextLength(part);
    for (std::size_t i = 0; i < length && out < result.size(); ++i) result[out++] = part[i];
  }
  if (out < result.size()) result[out] = 0;
}

std::size_t TextLength(std::span<const char> text) {
  return static_cast<std::size_t>(std::find(text.begin(), text.end(), '\0') - text.begin());
}

}  // namespace Shell
