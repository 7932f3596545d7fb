# Cross build for Linux on AArch64 with Debian's g++-aarch64-linux-gnu.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Every test program runs under qemu-user, with the AArch64 C library and
# loader of the cross toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# (The clang build's toolchain file, aarch64-linux-gnu-clang.cmake, sets its compilers and
# then takes the rest from here.)
if(NOT WDS_CROSS_COMPILERS_SET)
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()

set(WDS_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;${WDS_AARCH64_SYSROOT})

# Libraries come from the cross toolchain only; programs (qemu, readelf, the
# LV2 tools) are the build machine's. Headers may be the build machine's too:
# the LV2 headers are the same for every processor.
set(CMAKE_FIND_ROOT_PATH ${WDS_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
