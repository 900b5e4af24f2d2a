// Dialogue pieces that encryption and decryption share.
#pragma once

#include <span>

#include "encryption/block_format.h"
#include "shell/file_system.h"

namespace Encryption {

// Every refused answer below is asked for again only from a person at a terminal; from a word or a
// script it stops the program (Shell::AnswerRefused), with the reason on standard error.

// Writes the prompt and reads a file name into name, then ends the line; a name too long for it
// is refused (ReadName).
void AskName(std::span<const char> prompt, FileName& name);

// "Can't open file " (or "Can't create file ") and the name, as a line, for an open that failed
// with the system's error (errno, which the reason takes where the file services gave none): a
// refused answer. For a name that cannot be created a person at a terminal is told the reason too.
void CantOpen(const FileName& name, int error);
void CantCreate(const FileName& name, int error);

// Asks for a file name until the named file opens for reading, saying "Can't open file " and the
// name after every failure.
void AskUntilOpen(std::span<const char> prompt, FileName& name, Shell::FileRecord& f);

// Writes first, name and last, then reads the answer into the buffer (its size is the answer's
// capacity) and ends the line, until the answer starts with Y or N; true for Y. Any other answer
// is refused.
bool AskYesNo(std::span<const char> first, std::span<const char> name, std::span<const char> last,
              std::span<char> answer);

enum class OutputOpening { kReady, kDeclined, kFailed };

// Opens the output for the name: a new file is ready at once; an existing one is replaced only
// after a Y to "<name> exists, delete? (Y/N) ", read into answer, and stays as it is until the
// output is complete. A failed replacement stops the program. place: see Shell::Place. After a
// failed open the reason is kept for the caller's stop or CantCreate.
OutputOpening OpenOutput(Shell::FileRecord& f, const FileName& name, std::span<char> answer,
                         Shell::Place place = Shell::Place::kAnywhere);

// The end of a run: the progress line ended, the input and the output closed; stops on a failed
// close.
void CloseInputAndOutput(Shell::FileRecord& input, Shell::FileRecord& output);

}  // namespace Encryption
