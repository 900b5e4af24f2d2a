# Cross build for armhf (32-bit Arm, hard float) with Debian's cross compiler arm-linux-gnueabihf-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORVANEL_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
