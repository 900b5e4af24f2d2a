// Placeholder until this module is written.
#include "random/random_numbers.h"
namespace RandomNumbers {
void Init() {}
}  // namespace RandomNumbers
