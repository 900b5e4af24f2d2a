// Files by name, byte by byte, through a buffer per open file.
//
// Every operation sets FileRecord::result: 0 on success, non-zero on failure. Operations never stop
// the program; the callers test result and decide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace FileSystem {

inline constexpr std::size_t kBufferSize = 1 << 16;
inline constexpr std::size_t kMaxPath = 4096;

struct FileRecord {
  std::uint8_t result = 0;
  bool atEnd = false;    // a read has gone past the last byte
  bool created = false;  // set by FileOpen; by FileOpenOutput: the name was free
  bool tooLarge = false; // set by FileGetSize: the length does not fit 32 bits
  // Set by FileOpen: the name as the disk spells it, each component in the case found there
  // (see name_resolution.h); as long as the name given, and 0-terminated. For an output, the name
  // the finished file takes.
  std::array<char, kMaxPath> diskName{};

  // Private to the file services.
  int fd = -1;
  bool textTail = false;  // last write was FilePutTextChar: close appends 0x1A
  bool readOnly = false;  // opened for reading only: every write fails
  bool writing = false;   // the buffer holds bytes not yet written
  bool written = false;   // bytes were put since the open: the close flushes them to the disk
  // Where the name of a file FileOpen created lives (empty for a file that existed), or the folder
  // of an output; the close flushes it too.
  std::array<char, kMaxPath> folder{};
  // An output's temporary file while it is written (empty otherwise): the close renames it to
  // diskName, a stop removes it.
  std::array<char, kMaxPath> temporary{};
  std::size_t bufferPos = 0;
  std::size_t bufferLen = 0;
  std::array<char, kBufferSize> buffer{};
};

// Opens the named file for reading and writing at its first byte; a file that may be read but not
// written is opened for reading only, and writes to it fail. The name is looked up without regard
// to letter case (name_resolution.h). A missing file is created empty, under the name as given
// inside the directories found, when createAllowed (then created is true), unless the name has
// several case variants; ownerOnly creates it readable by its owner alone. Only regular files
// open: anything else (a named pipe, a device, a folder) is refused before it is opened.
void FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly = false);

// As FileOpen without creation, for a file that is only read: opened for reading alone, and every
// write to it fails.
void FileOpenForReading(FileRecord& f, std::span<const char> name);

// Outputs that appear only when they are complete. FileOpenOutput looks the name up as FileOpen
// does, without opening what it finds there. When the name is free (created true), the output is
// open at once: a temporary file in the name's folder, ".NAME.quorvanel-" and six characters,
// created exclusively and readable by its owner alone while it is written. When a regular file
// holds the name (created false), nothing is opened: the caller asks, and FileReplace starts the
// output that will take that file's place. Anything else at the name, a name that ends in a
// folder, or one with several case variants fails. FileClose writes the output out, flushes it,
// gives it the permissions of a newly created file and renames it to diskName (replacing whatever
// stands there then, a link included, never following it), then flushes the folder; until then the
// name keeps what it held. A failed close, and every stop (CloseAllFiles), removes the temporary
// file.
void FileOpenOutput(FileRecord& f, std::span<const char> name);
void FileReplace(FileRecord& f);

// Writes out buffered bytes (and the closing 0x1A after FilePutTextChar) and closes. A file that
// was written or created is on stable storage when result is 0, and so is the name of one that was
// created: a failed flush is a failed close.
void FileClose(FileRecord& f);

// Deletes the named file, looked up as FileOpen does.
void FileRemove(std::span<const char> name, FileRecord& f);

// The first read past the last byte gives 0 and sets atEnd with result 0; later ones fail.
void FileGetByte(FileRecord& f, char& byte);

void FilePutByte(FileRecord& f, char byte);

// As FilePutByte, but Terminal::kEndOfLine is written as CR LF, and the file is marked to get a
// closing 0x1A.
void FilePutTextChar(FileRecord& f, char c);

// The length in bytes as its high and low 16-bit halves; the reading position is unchanged.
void FileGetSize(FileRecord& f, std::uint16_t& high, std::uint16_t& low);

// Closes every file still open, without the flush to stable storage, and removes the temporary file
// of every output not yet in place; used when the program ends, normally or not.
void CloseAllFiles();

// Removes the temporary file of every output not yet in place (its name keeps what it held) and
// closes it, and nothing else. Async-signal-safe: a handler of a signal that ends the program may
// call it before the end.
void DropUnfinishedOutputs();

// Removes the name of every output not yet in place, and nothing else: for the handler of a signal
// that ends the program as soon as it returns, while other threads may still be writing to those
// files (closing them under a writer would turn the signal's end into a failed write).
// Async-signal-safe.
void UnlinkUnfinishedOutputs();

// Block-sized reading and writing, for loops that move many bytes at a time. Each call does what
// as many FileGetByte or FilePutByte calls would do, in one go.

// Reads up to bytes.size() bytes; count is how many came. It stops early where FileGetByte would
// give no byte: at the end (the first read past it sets atEnd and leaves result as the bytes read
// before it left it, another one fails) or at a failed read. So count < bytes.size() means that
// the end was met or a read failed; a call that asked for no bytes sets result 0.
void FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count);

// Writes the bytes unchanged; result 0 when all of them went in. A failed write of the buffer
// stops the call there: the bytes after it are not taken, just as no FilePutByte would follow the
// failed one.
void FilePutBytes(FileRecord& f, std::span<const char> bytes);

// As FilePutBytes; count is how many of the bytes as many FilePutByte calls would have put before
// the first that failed: all of them when result is 0. So a run of equal-sized blocks written at
// once fails where the block-by-block writes would: at block count / size.
void FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count);

}  // namespace FileSystem
