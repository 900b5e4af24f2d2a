// The processor check of quorvanel_scalar, the test build of the program whose every key takes a
// scalar road. Linked as an object ahead of the arithmetic library, this definition is the one the
// library's calls find, so the library's own (alone in its object file, vector_road_available.cpp)
// is never pulled in: the program's code is otherwise exactly the normal build's.
#include "mpc/montgomery_vector.h"

namespace MPC {

bool VectorRoadAvailable() { return false; }

}  // namespace MPC
