#include "encryption/plain_stream.h"

#include <algorithm>

#include "random/random_numbers.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
#include "shell/text.h"

namespace Encryption {

namespace {

inline constexpr std::size_t kLengthBytes = 4;

// How far a stored name longer than the encryptor's is followed to its end (the longest path):
// no wrong key's stream goes on so far without a control code.
inline constexpr std::size_t kMaxStoredNameScan = Shell::kMaxPath;

// The input did not hold the length it had when the encryption started.
bool Changed(const Shell::FileRecord& input) {
  Shell::SetStopReason(input.DiskName());
  Shell::AppendStopReason(": changed while it was encrypted");
  return false;
}

}  // namespace

PlainSource::PlainSource(const FileName& name, std::uint32_t length, Shell::FileRecord& input)
    : name_(name), nameLength_(Shell::TextLength(name)), length_(length), input_(input) {}

std::uint64_t PlainSource::Blocks(std::size_t plainBlockSize) const {
  const std::uint64_t streamBytes = std::uint64_t{nameLength_} + 2 + kLengthBytes + length_;
  return (streamBytes + plainBlockSize - 1) / plainBlockSize;
}

// The name, its 0 and the length: the stream's head, a byte at a time.
std::uint8_t PlainSource::NextHeadByte() {
  const std::size_t at = at_++;
  if (part_ == StreamPart::kName) {
    if (at == nameLength_) {
      part_ = StreamPart::kLength;
      at_ = 0;
      return 0;
    }
    return static_cast<std::uint8_t>(name_[at]);
  }
  if (at_ == kLengthBytes) part_ = StreamPart::kData;
  return static_cast<std::uint8_t>(length_ >> (8 * at));
}

// The data positions of a block: the input's bytes, the 0 after them, then filler. False when a
// read failed; the block loop decides when that stops the program.
bool PlainSource::FillData(std::span<char> out) {
  std::size_t at = 0;
  if (!endOfInput_) {
    const std::size_t wanted = std::min<std::size_t>(out.size(), length_ - dataRead_);
    std::size_t got = 0;
    // A failed read has its reason from the file services; a short one means the input changed.
    const bool read = Shell::FileGetBytes(input_, out.first(wanted), got);
    dataRead_ += static_cast<std::uint32_t>(got);
    if (!read) return false;
    if (got < wanted) return Changed(input_);
    at = got;
    if (at == out.size()) return true;
    // The data's closing 0 goes where the read past the end meets it; a byte there means the
    // input is longer than its stated length.
    char beyond;
    const bool readBeyond = Shell::FileGetBytes(input_, std::span(&beyond, 1), got);
    endOfInput_ = true;
    if (!readBeyond) return false;
    if (!input_.AtEnd()) return Changed(input_);
    out[at++] = 0;
  }
  for (; at < out.size(); ++at) out[at] = static_cast<char>(RandomNumbers::Random(256));
  return true;
}

bool PlainSource::Fill(std::span<char> plain) {
  std::size_t i = 0;
  for (; i < plain.size() && part_ != StreamPart::kData; ++i) {
    plain[i] = static_cast<char>(NextHeadByte());
  }
  return i == plain.size() || FillData(plain.subspan(i));
}

bool PlainSource::FillBlocks(std::span<char> bytes, std::size_t blockSize, std::size_t most,
                             std::size_t& count) {
  count = 0;
  while (count < most && !endOfInput_) {
    const std::size_t dataBlocks = (length_ - dataRead_) / blockSize;
    const std::size_t whole =
        part_ == StreamPart::kData ? std::min(most - count, dataBlocks) : 0;
    if (whole == 0) {
      if (!Fill(bytes.subspan(count * blockSize, blockSize))) return false;
      ++count;
      continue;
    }
    // What the blocks' Fill calls would read one by one, stopping where they would.
    std::size_t got = 0;
    const bool read = Shell::FileGetBytes(input_, bytes.subspan(count * blockSize, whole * blockSize), got);
    dataRead_ += static_cast<std::uint32_t>(got);
    count += got / blockSize;
    if (!read) return false;
    if (got < whole * blockSize) return Changed(input_);
  }
  return true;
}

// A stored name is shown on the terminal: a control code in it (DEL included) means the key was
// wrong, since the encryptor's answers can never hold one (a blank they may, from a command-line
// word). The encryptor stores names of up to 65 bytes. Past them the bytes are only looked at: a
// name that goes on without a control code and then ends is a name too long, which another program
// stored, while a wrong key's stream soon holds a control code (an eighth of all bytes are).
void PlainSink::TakeNameByte(std::uint8_t byte) {
  if (byte == 0) {
    if (at_ > name_.size()) NameTooLong();
    if (at_ < name_.size()) name_[at_] = 0;
    receiver_.Receive(name_);
    part_ = StreamPart::kLength;
    at_ = 0;
    remaining_ = 0;
    return;
  }
  if (byte < 32 || byte == 127) WrongKey();
  if (at_ > kMaxStoredNameScan) NameTooLong();
  if (at_ < name_.size()) name_[at_] = static_cast<char>(byte);
  ++at_;
}

void PlainSink::TakeHeadByte(std::uint8_t byte) {
  if (part_ == StreamPart::kName) {
    TakeNameByte(byte);
    return;
  }
  remaining_ |= std::uint32_t{byte} << (8 * at_);
  if (++at_ == kLengthBytes) part_ = StreamPart::kData;
}

// The data positions of a block: as many bytes as remain to be written; the byte after them (the
// encryptor's closing 0) ends the data, and the filler after it is passed over.
bool PlainSink::TakeData(std::span<const char> bytes) {
  if (endOfData_) return true;
  const std::size_t written = std::min<std::size_t>(bytes.size(), remaining_);
  if (written > 0) {
    if (!Shell::FilePutBytes(output_, bytes.first(written))) return false;
  }
  remaining_ -= static_cast<std::uint32_t>(written);
  endOfData_ = written < bytes.size();
  return true;
}

bool PlainSink::Take(std::span<const char> plain) {
  std::size_t i = 0;
  for (; i < plain.size() && part_ != StreamPart::kData; ++i) {
    TakeHeadByte(static_cast<std::uint8_t>(plain[i]));
  }
  return i == plain.size() || TakeData(plain.subspan(i));
}

bool PlainSink::TakeBlocks(std::span<const char> plain, std::size_t blockSize,
                           std::size_t& taken) {
  taken = plain.size() / blockSize;
  if (endOfData_) return true;
  const std::size_t written = std::min<std::size_t>(plain.size(), remaining_);
  if (written > 0) {
    std::size_t count = 0;
    if (!Shell::FilePutBytes(output_, plain.first(written), count)) {
      taken = count / blockSize;
      return false;
    }
  }
  remaining_ -= static_cast<std::uint32_t>(written);
  endOfData_ = written < plain.size();
  // The block that holds the data's closing 0 is the last one taken.
  if (endOfData_) taken = written / blockSize + 1;
  return true;
}

std::uint64_t PlainSink::BlocksStillNeeded(std::size_t plainBlockSize) const {
  if (part_ != StreamPart::kData || endOfData_) return kUnknownBlocks;
  // The data bytes left and the byte after them that ends the stream.
  const std::uint64_t bytes = std::uint64_t{remaining_} + 1;
  return (bytes + plainBlockSize - 1) / plainBlockSize;
}

void WrongKey() {
  Shell::WriteLine("Error: Probable wrong key");
  Shell::SetStopReason("probable wrong key: the decrypted stream holds no file name");
  Shell::StopProgram(1);
}

void NameTooLong() {
  Shell::WriteLine("Error: Probable wrong key");
  Shell::SetStopReason(
      "the stored file name is longer than 65 bytes: not a file this program made");
  Shell::StopProgram(1);
}

}  // namespace Encryption
