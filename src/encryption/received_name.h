// Names that come in a received file, the stored name of the output and the key file named in the
// header, turned into what D proposes: a received file decides nothing about where it is written.
#pragma once

#include "encryption/block_format.h"

namespace Encryption {

// Keeps the name when it is a relative path, without a drive letter or a backslash, none of whose
// parts is ".." or begins with a dot, whose folders all exist as real folders below the current
// one (Shell::InRealFoldersBelowHere), and whose last part is not empty. Otherwise it becomes its
// last part alone (after the last '/' or '\', past a drive letter "C:") with its leading dots
// removed, a name in the current folder and not a hidden one; it may be empty then.
void NameInCurrentFolder(FileName& name);

// What D proposes for a received name: first made one that the screen shows as itself
// (Shell::MakeShowable in the screen's locale), so that the proposal is the name used and drives
// no terminal; then NameInCurrentFolder.
void ProposeReceivedName(FileName& name);

}  // namespace Encryption
