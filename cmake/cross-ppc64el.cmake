# Cross build for ppc64el (64-bit POWER, little-endian) with Debian's cross compiler powerpc64le-linux-gnu-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(QUORVANEL_CROSS_TRIPLE powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
