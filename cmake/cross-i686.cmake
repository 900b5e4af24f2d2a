# Cross build for i686 (32-bit x86) with Debian's cross compiler i686-linux-gnu-g++, or clang++.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVANEL_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
