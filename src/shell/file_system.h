// Files by name, byte by byte, through a buffer per open file.
//
// The disk works while the program does: each MiB written is handed to it to write out at once,
// without waiting, and a file opened for reading only is fetched a few MiB ahead of its reading.
// Only the flush at the close makes a file durable, as before; it just has little left to do.
//
// Every operation gives its result: false (or Opened::kFailed, or no size) on failure, and gives the
// failure's reason to the stop (stop_reason.h): the file's name as the disk spells it and the
// system's text. Operations never stop the program for a failure; the callers test the result and
// decide. A stop request that interrupts a read which waits (a file on a network or a slow device)
// ends the program there, as it would at the console.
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

// Where an output may be: anywhere the name leads (a name the user typed), or only below the
// current folder through real folders, none of them reached by a symbolic link (a name that came
// in a received file).
enum class Place { kAnywhere, kBelowHere };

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
  friend Opened FileOpenOutput(FileRecord& f, std::span<const char> name, Place place);
  friend bool FileReplace(FileRecord& f);
  friend bool FileClose(FileRecord& f);
  friend bool Internal::CloseUnflushed(FileRecord& f);
  friend bool FileGetByte(FileRecord& f, char& byte);
  friend bool FilePutByte(FileRecord& f, char byte);
  friend std::optional<std::uint64_t> FileGetSize(const FileRecord& f);
  friend std::optional<std::uint64_t> FileBytesLeft(const FileRecord& f);
  friend bool FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count);
  friend bool FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count);
  friend void DropUnfinishedOutputs();
  friend void UnlinkUnfinishedOutputs();
  friend void CloseAllFiles();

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
  bool Close(bool durable, bool tell);
  bool OpenFolder(Place place);
  void CloseFolder();
  bool StartOutput();
  bool CreateTemporary();
  void DropOutput();
  bool LinkUnnamed(const char* name);
  bool PutInPlace();
  bool CloseOutput(bool durable);

  int fd_ = -1;
  bool atEnd_ = false;
  bool created_ = false;   // by FileOpen: created empty; by FileOpenOutput: the name was free
  bool readOnly_ = false;  // opened for reading only: every write fails
  bool writing_ = false;   // the buffer holds bytes not yet written
  bool written_ = false;   // bytes were put since the open: the close flushes them to the disk
  bool output_ = false;    // an output not yet in place: fd_ is its unnamed or temporary file
  bool unnamed_ = false;   // the output's file has no name yet (O_TMPFILE)
  Path diskName_{};
  // Where the name of a file FileOpen created lives (empty for a file that existed); the close
  // flushes it too.
  Path folder_{};
  // An output's folder, open from FileOpenOutput to the close: every step of the output is taken
  // in it, so a folder renamed meanwhile takes the output along. leafAt_ is where the output's own
  // name starts in diskName_.
  int folderFd_ = -1;
  std::size_t leafAt_ = 0;
  // The name of an output's file in its folder while it has one and is not in place (empty
  // otherwise): a stop removes it.
  Path temporary_{};
  // Bytes written since the disk was last asked to start writing them out, and bytes a file
  // opened for reading only has read: the disk's work goes on beside the program's own.
  std::uint64_t notWrittenBack_ = 0;
  std::uint64_t readSoFar_ = 0;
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
// does and opens its folder (see Place), without opening what it finds at the name. When the name
// is free (kCreated), the output is open at once; when a regular file holds it (kExisting), nothing
// is opened: the caller asks, and FileReplace starts the output that will take that file's place.
// Anything else at the name, a name that ends in a folder, or one with several case variants fails.
//
// The output is a file without a name in the folder (O_TMPFILE), created as any new file there
// (umask and the folder's default ACL), which nobody else can open while it is written. Where the
// file system cannot make one, it is a temporary file ".NAME.quorvanel-" and six characters,
// created exclusively and readable by its owner alone, which gets the permissions of a new file
// under the umask at the close. FileClose writes the output out and flushes it; then, with stops
// held (interrupts.h), it takes its name in the folder and the folder is flushed. A new output
// never replaces anything: a file that appeared at the name meanwhile stays, and the close fails.
// After a FileReplace the output replaces whatever stands at the name then, a link included,
// never following it. Until then the name keeps what it held. A failed close, and every stop
// (CloseAllFiles), leaves nothing of the output behind. A close that gives true leaves stops held:
// the caller reports the success, then calls ReleaseStops, so that a stop that came meanwhile
// takes effect after the report, with the output complete and in place. A flush of the folder that
// fails after the rename gives false with the output in place (what was at the name is gone).
Opened FileOpenOutput(FileRecord& f, std::span<const char> name, Place place = Place::kAnywhere);
bool FileReplace(FileRecord& f);

// Whether every folder of the relative name (everything before its last '/') exists below the
// current folder as a real folder, each looked up as FileOpen does and none of them a symbolic
// link: where FileOpenOutput with Place::kBelowHere can make the output. True for a bare name.
bool InRealFoldersBelowHere(std::span<const char> name);

// Writes out buffered bytes and closes. A file that was written or created is on stable storage
// when it gives true, and so is the name of one that was created: a failed flush is a failed close.
// For an output, see FileOpenOutput.
bool FileClose(FileRecord& f);

// Deletes the named file, looked up as FileOpen does.
bool FileRemove(std::span<const char> name);

// The first read past the last byte gives 0, sets AtEnd() and is no failure; later ones fail.
bool FileGetByte(FileRecord& f, char& byte);

bool FilePutByte(FileRecord& f, char byte);

// The length in bytes, buffered bytes included; the reading position is unchanged.
std::optional<std::uint64_t> FileGetSize(const FileRecord& f);

// The bytes a file being read holds from its reading position to its end.
std::optional<std::uint64_t> FileBytesLeft(const FileRecord& f);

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
