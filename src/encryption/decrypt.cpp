// Placeholder until this module is written.
#include "encryption/decrypt.h"
namespace Decrypt {
void DecryptFile() {}
}  // namespace Decrypt
