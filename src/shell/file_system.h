// Files by name, byte by byte, through a buffer per open file.
//
// Every operation gives its result: false (or Opened::kFailed, or no size) on failure. Operations
// never stop the program; the callers test the result and decide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Shell {

inline constexpr std::size_t kBufferSize = 1 << 16;
inline constexpr std::size_t kMaxPath = 4096;

// What an open found at the name.
enum class Opened { kExisting, kCreated, kFailed };

class FileRecord;

namespace Internal {
bool CloseUnflushed(FileRecord& f);  // for the friendship below; see file_system_internal.h
}  // namespace Internal

// One file, open or closed. The buffer is inside (64 KiB): keep records in static storage or on
// the main thread's stack, never on a worker's. A record is registered for the stop from its open
// to its close, so it cannot be copied or moved; one that goes while still open is closed as a
// stop closes it.
class FileRecord {
 public:
  FileRecord() = default;
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;
  ~FileRecord();

  bool IsOpen() const { return fd_ >= 0; }
  // A read has gone past the last byte.
  bool AtEnd() const { return atEnd_; }
  // After an open: the name as the disk spells it, each component in the case found there (see
  // name_resolution.h), as long as the name given. For an output, the name the finished file takes.
  std::string_view DiskName() const { return diskName_.data(); }

 private:
  using Path = std::array<char, kMaxPath>;

  friend Opened FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly);
  friend Opened FileOpenForReading(FileRecord& f, std::span<const char> name);
  friend Opened FileOpenOutput(FileRecord& f, std::span<const char> name);
  friend bool FileReplace(FileRecord& f);
  friend bool FileClose(FileRecord& f);
  friend bool Internal::CloseUnflushed(FileRecord& f);
  friend bool FileGetByte(FileRecord& f, char& byte);
  friend bool FilePutByte(FileRecord& f, char byte);
  friend std::optional<std::uint64_t> FileGetSize(const FileRecord& f);
  friend bool FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count);
  friend bool FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count);
  friend void DropUnfinishedOutputs();
  friend void UnlinkUnfinishedOutputs();

  void Register();
  void Unregister();
  void ResetBuffer();
  bool Flush();
  bool StopReading();
  bool StartWriting();
  bool Put(char byte);
  bool Refill();
  bool StartOpen(std::span<const char> name, Path& path, bool& ambiguous);
  Opened OpenPath(const Path& path, bool forWriting, bool createAllowed, bool ownerOnly);
  bool StartOutput();
  void DropOutput();
  bool PutInPlace(bool complete);

  int fd_ = -1;
  bool atEnd_ = false;
  bool created_ = false;   // by FileOpen: created empty; by FileOpenOutput: the name was free
  bool readOnly_ = false;  // opened for reading only: every write fails
  bool writing_ = false;   // the buffer holds bytes not yet written
  bool written_ = false;   // bytes were put since the open: the close flushes them to the disk
  Path diskName_{};
  // Where the name of a file FileOpen created lives (empty for a file that existed), or the folder
  // of an output; the close flushes it too.
  Path folder_{};
  // An output's temporary file while it is written (empty otherwise): the close renames it to
  // diskName_, a stop removes it.
  Path temporary_{};
  std::size_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

// Opens the named file for reading and writing at its first byte; a file that may be read but not
// written is opened for reading only, and writes to it fail. The name is looked up without regard
// to letter case (name_resolution.h). A missing file is created empty, under the name as given
// inside the directories found, when createAllowed (kCreated), unless the name has several case
// variants; ownerOnly creates it readable by its owner alone. Only regular files open: anything
// else (a named pipe, a device, a folder) is refused before it is opened. A record still open is
// closed first (an unfinished output dropped).
Opened FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly = false);

// As FileOpen without creation, for a file that is only read: opened for reading alone (kExisting),
// and every write to it fails.
Opened FileOpenForReading(FileRecord& f, std::span<const char> name);

// Outputs that appear only when they are complete. FileOpenOutput looks the name up as FileOpen
// does, without opening what it finds there. When the name is free (kCreated), the output is open
// at once: a temporary file in the name's folder, ".NAME.quorvanel-" and six characters, created
// exclusively and readable by its owner alone while it is written. When a regular file holds the
// name (kExisting), nothing is opened: the caller asks, and FileReplace starts the output that will
// take that file's place. Anything else at the name, a name that ends in a folder, or one with
// several case variants fails. FileClose writes the output out, flushes it, gives it the
// permissions of a newly created file and renames it to DiskName() (replacing whatever stands
// there then, a link included, never following it), then flushes the folder; until then the name
// keeps what it held. A failed close, and every stop (CloseAllFiles), removes the temporary file.
Opened FileOpenOutput(FileRecord& f, std::span<const char> name);
bool FileReplace(FileRecord& f);

// Writes out buffered bytes and closes. A file that was written or created is on stable storage
// when it gives true, and so is the name of one that was created: a failed flush is a failed close.
bool FileClose(FileRecord& f);

// Deletes the named file, looked up as FileOpen does.
bool FileRemove(std::span<const char> name);

// The first read past the last byte gives 0, sets AtEnd() and is no failure; later ones fail.
bool FileGetByte(FileRecord& f, char& byte);

bool FilePutByte(FileRecord& f, char byte);

// The length in bytes, buffered bytes included; the reading position is unchanged.
std::optional<std::uint64_t> FileGetSize(const FileRecord& f);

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
// give no byte: at the end (the first read past it sets AtEnd() and is no failure, another one
// fails) or at a failed read (false). So count < bytes.size() means that the end was met or a read
// failed.
bool FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count);

// Writes the bytes unchanged; true when all of them went in. A failed write of the buffer stops
// the call there: the bytes after it are not taken, just as no FilePutByte would follow the failed
// one.
bool FilePutBytes(FileRecord& f, std::span<const char> bytes);

// As FilePutBytes; count is how many of the bytes as many FilePutByte calls would have put before
// the first that failed: all of them on success. So a run of equal-sized blocks written at once
// fails where the block-by-block writes would: at block count / size.
bool FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count);

}  // namespace Shell
