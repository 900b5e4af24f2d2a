// Dialogue pieces that encryption and decryption share.
#pragma once

#include <span>

#include "encryption/block_format.h"
#include "shell/file_system.h"

namespace CryptUtilities {

// Writes the prompt and reads a file name into name, then ends the line; a name too long for it
// is refused and asked for again (ReadName).
void AskName(std::span<const char> prompt, FileName& name);

// "Can't open file " and the name, as a line.
void CantOpen(const FileName& name);

// Asks for a file name until the named file opens for reading, saying "Can't open file " and the
// name after every failure.
void AskUntilOpen(std::span<const char> prompt, FileName& name, FileSystem::FileRecord& f);

// Reads the key from the open key file and closes it; stops on a malformed key file, a failed
// close or a modulus too small to carry data.
void ReadKeyAndClose(FileSystem::FileRecord& keyFile, KeyNumber& modulus, KeyNumber& exponent);

// Starts the output that replaces the existing file FileOpenOutput found for f; stops on a failure.
void ReplaceFile(FileSystem::FileRecord& f);

// A name that came in an encrypted file, as it may be proposed: kept when it is a relative path
// without a ".." component, a drive letter or a backslash; otherwise cut to its last component,
// after the last '/' or '\' and past a drive letter ("C:"), so that it names a file in the
// current folder. A last component "." or ".." names none and leaves the name empty.
void NameInCurrentFolder(FileName& name);

// The end of a run: the progress line ended, the input and the output closed; stops on a failed
// close.
void CloseInputAndOutput(FileSystem::FileRecord& input, FileSystem::FileRecord& output);

}  // namespace CryptUtilities
