#include "encryption/received_name.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "shell/file_system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encryption {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether any part of the name, a relative path without backslashes, begins with a dot: ".", ".."
// and hidden files and folders alike.
bool HasDotPart(std::string_view name) {
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (end > start && name[start] == '.') return true;
    start = end + 1;
  }
  return false;
}

bool KeptAsItIs(std::string_view text, const FileName& name) {
  const bool drive = text.size() >= 2 && IsLetter(text[0]) && text[1] == ':';
  return !drive && !text.empty() && !text.ends_with('/') && text.find('\\') == std::string_view::npos &&
         !text.starts_with('/') && !HasDotPart(text) && Shell::InRealFoldersBelowHere(name);
}

}  // namespace

void NameInCurrentFolder(FileName& name) {
  const std::string_view text(name.data(), Shell::TextLength(name));
  if (KeptAsItIs(text, name)) return;
  const bool drive = text.size() >= 2 && IsLetter(text[0]) && text[1] == ':';
  std::size_t last = text.find_last_of("/\\");
  last = last == std::string_view::npos ? (drive ? 2 : 0) : last + 1;
  std::string_view kept = text.substr(last);
  kept.remove_prefix(std::min(kept.find_first_not_of('.'), kept.size()));
  // The kept part is the name's own tail: copying it forward to the front is safe.
  std::copy(kept.begin(), kept.end(), name.begin());
  std::fill(name.begin() + static_cast<std::ptrdiff_t>(kept.size()), name.end(), '\0');
}

void ProposeReceivedName(FileName& name) {
  Shell::MakeShowable(name, Shell::ConsoleScreenIsUtf8());
  NameInCurrentFolder(name);
}

}  // namespace Encryption
