// Menu E: encrypting a file under a key file.
#pragma once

namespace Encryption {

void EncryptFile();

}  // namespace Encryption

// The menu's name for the folder, until it calls Encryption:: itself.
namespace Encrypt = Encryption;
