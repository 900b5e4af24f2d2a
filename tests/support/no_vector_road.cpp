// The vector road's processor check for quorvanel_avx2 and quorvanel_scalar, the test builds of
// the program without the vector road (and, for the second, without the AVX2 road either). Linked
// as an object ahead of the arithmetic library, this definition is the one the library's calls
// find, so the library's own (alone in its object file, vector_road_available.cpp) is never pulled
// in: the program's code is otherwise exactly the normal build's.
#include "mpc/montgomery_vector.h"

namespace MPC {

bool VectorRoadAvailable() { return false; }

}  // namespace MPC
