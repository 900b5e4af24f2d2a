// Menu D: decrypting a file back to its stored name and bytes.
#pragma once

namespace Encryption {

void DecryptFile();

}  // namespace Encryption
