// The plain stream, block by block: E's source reads it from the input file, D's sink writes it
// back. Its parts, in order: the input name and its 0, the data's 32-bit length (little endian),
// the data, their closing 0, and filler up to the end of the last block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encryption/block_format.h"
#include "shell/file_system.h"

namespace Encryption {

enum class StreamPart : std::uint8_t { kName, kLength, kData };

class PlainSource {
 public:
  // The name and the input file stay the caller's and must outlive the source.
  PlainSource(const FileName& name, std::uint32_t length, Shell::FileRecord& input);

  // The next plain block's bytes, as many as plain holds; the filler after the data's closing 0 is
  // drawn from the random generator, one number per byte, in stream order. False when a read of
  // the input failed, the block then incomplete, and when the input does not hold exactly the
  // length stored in front of its data (it changed while being read, or its size was not its
  // length, as with /proc files): its decryption would lose data or add filler without a word.
  [[nodiscard]] bool Fill(std::span<char> plain);

  // As many Fill calls for up to `most` blocks of blockSize, one after the other in bytes, as the
  // input has not ended; count is how many blocks were filled. The blocks that hold data alone are
  // read in one go. False when the block after the count ones could not be filled.
  [[nodiscard]] bool FillBlocks(std::span<char> bytes, std::size_t blockSize, std::size_t most,
                                std::size_t& count);

  // The input has been read to its end: the block just filled is the last.
  bool Ended() const { return endOfInput_; }

  // Blocks of this size that the whole stream takes.
  std::uint64_t Blocks(std::size_t plainBlockSize) const;

 private:
  std::uint8_t NextHeadByte();
  bool FillData(std::span<char> out);

  const FileName& name_;
  std::size_t nameLength_;
  std::uint32_t length_;
  Shell::FileRecord& input_;
  StreamPart part_ = StreamPart::kName;
  std::size_t at_ = 0;  // the next byte within the name or the length
  std::uint32_t dataRead_ = 0;
  bool endOfInput_ = false;
};

// Takes the stored name once it is complete, from the middle of the block loop: the dialogue asks
// the user here, and leaves the sink's output open as a newly created file.
class NameReceiver {
 public:
  virtual void Receive(const FileName& name) = 0;

 protected:
  ~NameReceiver() = default;
};

class PlainSink {
 public:
  // The output file stays the caller's, opened by the receiver.
  PlainSink(NameReceiver& receiver, Shell::FileRecord& output)
      : receiver_(receiver), output_(output) {}

  // Passes a plain block's bytes through the stream's parts: the stored name (then the receiver),
  // the length, and the data bytes written to the output file. Stops with "Error: Probable wrong
  // key" on a name that cannot be one; false when the write failed, for the caller to stop on.
  [[nodiscard]] bool Take(std::span<const char> plain);

  // Once TakingData, as many Take calls for the blocks of blockSize in plain, one after the other,
  // up to the one that ends the data, their bytes written in one go; taken is how many blocks were
  // taken whole. False when the write failed, at the block after those.
  [[nodiscard]] bool TakeBlocks(std::span<const char> plain, std::size_t blockSize,
                                std::size_t& taken);

  // The data's closing 0 has been taken.
  bool Ended() const { return endOfData_; }

  // The name and the length have been taken: from here on Take neither stops nor asks anything.
  bool TakingData() const { return part_ == StreamPart::kData; }

  // Blocks of this size still to be taken up to the one that ends the data, once the length has
  // been; kUnknownBlocks before.
  static constexpr std::uint64_t kUnknownBlocks = ~std::uint64_t{0};
  std::uint64_t BlocksStillNeeded(std::size_t plainBlockSize) const;

 private:
  void TakeNameByte(std::uint8_t byte);
  void TakeHeadByte(std::uint8_t byte);
  [[nodiscard]] bool TakeData(std::span<const char> bytes);

  NameReceiver& receiver_;
  Shell::FileRecord& output_;
  FileName name_{};
  StreamPart part_ = StreamPart::kName;
  std::size_t at_ = 0;  // the next byte within the name or the length
  std::uint32_t remaining_ = 0;
  bool endOfData_ = false;
};

// "Error: Probable wrong key" and the stop.
[[noreturn]] void WrongKey();

// The same screen, for a stored name longer than the encryptor stores, with that reason.
[[noreturn]] void NameTooLong();

}  // namespace Encryption
