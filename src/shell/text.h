// Texts: fixed-capacity character arrays that end at their first 0 or at their capacity.
#pragma once

#include <cstddef>
#include <span>

namespace Shell {

// result := first followed by second, then a 0 when there is room. The caller makes both fit.
void TextJoin(std::span<const char> first, std::span<const char> second, std::span<char> result);

// Characters before the first 0, or the capacity when there is none.
std::size_t TextLength(std::span<const char> text);

// The bytes of the UTF-8 character that the byte c starts (2 to 4); 1 for a byte that starts none.
std::size_t Utf8SequenceLength(char c);

// Whether c is a UTF-8 continuation byte, one that starts no character.
inline bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Turns the text, in place, into one a screen shows as itself, so that what is shown is what is
// used and no text that came from outside drives the terminal: every character the screen would
// take for a control, or could not show, becomes one '_'. Those are the C0 controls and DEL, and
// with utf8 (a UTF-8 locale) the C1 controls U+0080 to U+009F and each byte that is no part of a
// valid UTF-8 character; without it, the bytes 0x80 to 0x9F, which an 8-bit terminal takes for C1
// controls. Other letters beyond ASCII stay as they are. Gives the new length; the bytes after it
// become 0.
std::size_t MakeShowable(std::span<char> text, bool utf8);

}  // namespace Shell
