// Menu E: encrypting a file under a key file.
#pragma once

namespace Encryption {

void EncryptFile();

}  // namespace Encryption
