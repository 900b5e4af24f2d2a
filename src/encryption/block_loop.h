// The block loops of both directions: E's plain stream to cipher blocks, D's cipher blocks back to
// the plain stream, on worker threads or on the calling thread, with "Please wait..." first and
// one + per block. Every file byte, console character, random number, dialogue and stop is the
// same whichever threads raise the powers, in the same order: a block that cannot be filled or read
// stops the program with "file error: aborting" only when the stream needs it, after the blocks
// before it have been written or taken.
#pragma once

#include <cstddef>

#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "shell/file_system.h"

namespace Encryption {

// Every power on the calling thread, a few blocks at a time taken together (PowerGroup).
inline constexpr std::size_t kCallingThread = 0;

// One worker per processor the program may use, unless the file is too short or the key too small
// to gain from them (WorthWorkers); else kCallingThread.
std::size_t EncryptionWorkers(const Key& key, const PlainSource& source);
// The input positioned at its first cipher block; a length that cannot be had counts as large.
std::size_t DecryptionWorkers(const Key& key, Shell::FileRecord& input);

// The source's blocks to the output, after its header, up to the block in which the input ended.
void EncryptBlocks(const Key& key, PlainSource& source, Shell::FileRecord& output,
                   std::size_t workers);

// The input's blocks, from its first cipher block, into the sink up to the block that ends the
// data. A truncated file is damaged, never decrypted with made-up bytes.
void DecryptBlocks(const Key& key, Shell::FileRecord& input, PlainSink& sink,
                   std::size_t workers);

}  // namespace Encryption
