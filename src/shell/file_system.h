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
  bool created = false;  // set by FileOpen
  bool tooLarge = false; // set by FileGetSize: the length does not fit 32 bits

  // Private to the file services.
  int fd = -1;
  bool textTail = false;  // last write was FilePutTextChar: close appends 0x1A
  bool writing = false;   // the buffer holds bytes not yet written
  bool written = false;   // bytes were put since the open: the close flushes them to the disk
  // Where the name of a file FileOpen created lives (empty for a file that existed); the close
  // flushes it too.
  std::array<char, kMaxPath> folder{};
  std::size_t bufferPos = 0;
  std::size_t bufferLen = 0;
  std::array<char, kBufferSize> buffer{};
};

// Opens the named file for reading and writing at its first byte. A missing file is created empty
// when createAllowed (then created is true); ownerOnly creates it readable by its owner alone.
void FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly = false);

// Writes out buffered bytes (and the closing 0x1A after FilePutTextChar) and closes. A file that
// was written or created is on stable storage when result is 0, and so is the name of one that was
// created: a failed flush is a failed close.
void FileClose(FileRecord& f);

void FileRemove(std::span<const char> name, FileRecord& f);

// The first read past the last byte gives 0 and sets atEnd with result 0; later ones fail.
void FileGetByte(FileRecord& f, char& byte);

void FilePutByte(FileRecord& f, char byte);

// As FilePutByte, but Terminal::kEndOfLine is written as CR LF, and the file is marked to get a
// closing 0x1A.
void FilePutTextChar(FileRecord& f, char c);

// The length in bytes as its high and low 16-bit halves; the reading position is unchanged.
void FileGetSize(FileRecord& f, std::uint16_t& high, std::uint16_t& low);

// Closes every file still open, without the flush to stable storage; used when the program ends,
// normally or not.
void CloseAllFiles();

}  // namespace FileSystem
