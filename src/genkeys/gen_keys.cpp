// Placeholder until this module is written.
#include "genkeys/gen_keys.h"
namespace GenKeys {
void GenerateKeys() {}
}  // namespace GenKeys
