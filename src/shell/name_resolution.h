// Typed names given the meaning they would have on a file system that ignores letter case.
//
// Each component of a path (every directory and the last name) is looked up in its directory: the
// entry of exactly that name wins; otherwise the one entry that equals it when ASCII letters are
// compared without case (other bytes as they are). No match, or two or more of them and no exact
// one, leave the component as typed: between two spellings nothing is guessed. "/", "." and ".."
// stay as they are, and a directory is read only when the exact name is missing. Only letter case
// changes, so the path keeps its length.
#pragma once

#include <cstdint>
#include <span>

namespace Shell {

enum class NameMatch : std::uint8_t {
  kFound,      // every component exists, under the spelling the path now holds
  kMissing,    // a component matches nothing (or its directory cannot be read)
  kAmbiguous,  // a component has several case variants and no exact match
};

// Respells the 0-terminated path in place; the components after one that is not found stay as
// typed.
NameMatch ResolveName(std::span<char> path);

}  // namespace Shell
