# Cross build for riscv64 (64-bit RISC-V) with Debian's cross compiler riscv64-linux-gnu-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(QUORVANEL_CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
