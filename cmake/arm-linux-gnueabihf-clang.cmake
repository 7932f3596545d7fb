# Cross build for Linux on 32-bit ARM (armhf) with clang, on the binutils, C
# library and libstdc++ of Debian's g++-arm-linux-gnueabihf (clang finds them
# from the target's name), run under qemu-user as the g++ build is.
#   cmake -S . -B build-armhf-clang -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf-clang.cmake
# Another clang than the one on the PATH is named when the folder is first
# configured: -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER clang)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER clang++)
endif()
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_ASM_COMPILER_TARGET arm-linux-gnueabihf)
# CMake would take llvm-objdump for clang: the tests read GNU objdump's
# disassembly, the cross binutils' one.
set(CMAKE_OBJDUMP /usr/bin/arm-linux-gnueabihf-objdump CACHE FILEPATH "The objdump of the target's binutils")
set(WDS_CROSS_COMPILERS_SET ON)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
