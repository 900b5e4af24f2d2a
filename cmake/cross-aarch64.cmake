# Cross build for aarch64 (64-bit Arm) with Debian's cross compiler aarch64-linux-gnu-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVANEL_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
