// Writing a whole buffer to a descriptor: the console, the termination notice and the files.
#pragma once

#include <cstddef>

namespace System {

// Writes every byte, retrying after a signal or a partial write. Returns false when the descriptor
// refuses the bytes (a closed pipe, a full disk); the bytes not yet written are then dropped.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace System
