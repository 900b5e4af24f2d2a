#include "shell/text.h"

#include <algorithm>
#include <cstdint>

namespace Shell {

namespace {

constexpr char kShownInstead = '_';

// The length of the valid UTF-8 character at the text's start (shortest form, no surrogate, at
// most U+10FFFF), with its code point; 0 when none starts there.
std::size_t Utf8Character(std::span<const char> text, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  const std::size_t length = Utf8SequenceLength(text[0]);
  if (length == 1) return 0;
  // Only the second byte has a narrower range, for the shortest form, no surrogate, U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  code = lead & (0x7Fu >> length);
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t least = i == 1 ? low : 0x80;
    const std::uint8_t most = i == 1 ? high : 0xBF;
    if (byte(i) < least || byte(i) > most) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  return length;
}

bool IsC1Control(std::uint32_t code) { return code >= 0x80 && code <= 0x9F; }

}  // namespace

std::size_t Utf8SequenceLength(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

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

std::size_t MakeShowable(std::span<char> text, bool utf8) {
  const std::size_t length = TextLength(text);
  std::size_t out = 0;
  // What is written never passes what is read: a character becomes at most one byte.
  for (std::size_t in = 0; in < length;) {
    const auto b = static_cast<std::uint8_t>(text[in]);
    std::size_t take = 1;
    bool shown = b >= 0x20 && b != 0x7F;
    if (b >= 0x80) {
      std::uint32_t code = 0;
      const std::size_t character = utf8 ? Utf8Character(text.subspan(in, length - in), code) : 0;
      if (character > 0) take = character;
      shown = utf8 ? character > 0 && !IsC1Control(code) : !IsC1Control(b);
    }
    if (shown) {
      std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(in), take,
                  text.begin() + static_cast<std::ptrdiff_t>(out));
      out += take;
    } else {
      text[out++] = kShownInstead;
    }
    in += take;
  }
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(out),
            text.begin() + static_cast<std::ptrdiff_t>(length), '\0');
  return out;
}

}  // namespace Shell
