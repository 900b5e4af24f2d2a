// Placeholder until this module is written.
#include "encryption/encrypt.h"
namespace Encrypt {
void EncryptFile() {}
}  // namespace Encrypt
