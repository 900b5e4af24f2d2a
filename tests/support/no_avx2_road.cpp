// The AVX2 road's processor check for quorvanel_scalar, which links it with no_vector_road.cpp:
// linked as an object ahead of the arithmetic library, this definition is the one the library's
// calls find, so the library's own (alone in its object file, avx2_road_available.cpp) is never
// pulled in, and every key takes a scalar road.
#include "mpc/montgomery_avx2.h"

namespace MPC {

bool Avx2RoadAvailable() { return false; }

}  // namespace MPC
