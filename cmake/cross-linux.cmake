# What every cross build shares, for the toolchain files cross-ARCH.cmake, which set
# CMAKE_SYSTEM_PROCESSOR and QUORVANEL_CROSS_TRIPLE first: Debian's cross compiler TRIPLE-g++ and
# its libraries in /usr/TRIPLE. CMAKE_CXX_COMPILER may be set to clang++ instead, which is then told
# the target.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${QUORVANEL_CROSS_TRIPLE}-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${QUORVANEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
