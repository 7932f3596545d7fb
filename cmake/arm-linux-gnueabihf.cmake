# Cross build for Linux on 32-bit ARM (Debian armhf: ARMv7-A, VFPv3-D16,
# hard-float calling convention) with Debian's g++-arm-linux-gnueabihf.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# Every test program runs under qemu-user, with the armhf C library and
# loader of the cross toolchain, on the processor qemu's QEMU_CPU names (the
# tests register each run with the core it is meant for; without QEMU_CPU
# qemu-arm emulates a core with every extension).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

# (The clang build's toolchain file, arm-linux-gnueabihf-clang.cmake, sets its compilers and
# then takes the rest from here.)
if(NOT WDS_CROSS_COMPILERS_SET)
  set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
  set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
endif()

set(WDS_ARMHF_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;${WDS_ARMHF_SYSROOT})

# Libraries come from the cross toolchain only; programs (qemu, readelf, the
# LV2 tools) are the build machine's. Headers may be the build machine's too:
# the LV2 headers are the same for every processor.
set(CMAKE_FIND_ROOT_PATH ${WDS_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
