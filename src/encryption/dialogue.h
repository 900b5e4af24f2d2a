// Dialogue pieces that encryption and decryption share.
#pragma once

#include <span>

#include "encryption/block_format.h"
#include "shell/file_system.h"

namespace Encryption {

// Writes the prompt and reads a file name into name, then ends the line; a name too long for it
// is refused and asked for again (ReadName).
void AskName(std::span<const char> prompt, FileName& name);

// "Can't open file " and the name, as a line.
void CantOpen(const FileName& name);

// Asks for a file name until the named file opens for reading, saying "Can't open file " and the
// name after every failure.
void AskUntilOpen(std::span<const char> prompt, FileName& name, Shell::FileRecord& f);

// Writes first, name and last, then reads the answer into the buffer (its size is the answer's
// capacity) and ends the line, until the answer starts with Y or N; true for Y.
bool AskYesNo(std::span<const char> first, std::span<const char> name, std::span<const char> last,
              std::span<char> answer);

enum class OutputOpening { kReady, kDeclined, kFailed };

// Opens the output for the name: a new file is ready at once; an existing one is replaced only
// after a Y to "<name> exists, delete? (Y/N) ", read into answer, and stays as it is until the
// output is complete. A failed replacement stops the program. place: see Shell::Place.
OutputOpening OpenOutput(Shell::FileRecord& f, const FileName& name, std::span<char> answer,
                         Shell::Place place = Shell::Place::kAnywhere);

// The end of a run: the progress line ended, the input and the output closed; stops on a failed
// close.
void CloseInputAndOutput(Shell::FileRecord& input, Shell::FileRecord& output);

}  // namespace Encryption
