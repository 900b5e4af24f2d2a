// Menu D: decrypting a file back to its stored name and bytes.
#pragma once

namespace Decrypt {

void DecryptFile();

}  // namespace Decrypt
