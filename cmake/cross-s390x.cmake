# Cross build for s390x (IBM Z, big-endian) with Debian's cross compiler s390x-linux-gnu-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUORVANEL_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
