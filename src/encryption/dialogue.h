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

// Asks for a file name until the named file opens (creation not allowed), saying
// "Can't open file " and the name after every failure.
void AskUntilOpen(std::span<const char> prompt, FileName& name, FileSystem::FileRecord& f);

// Reads the key from the open key file and closes it; stops on a malformed key file, a failed
// close or a modulus too small to carry data.
void ReadKeyAndClose(FileSystem::FileRecord& keyFile, KeyNumber& modulus, KeyNumber& exponent);

// Deletes the file that f had open and has closed, and creates it anew in f under the name it had
// on the disk; stops on any failure.
void RecreateFile(FileSystem::FileRecord& f);

// The end of a run: the progress line ended, the input and the output closed; stops on a failed
// close.
void CloseInputAndOutput(FileSystem::FileRecord& input, FileSystem::FileRecord& output);

}  // namespace CryptUtilities
