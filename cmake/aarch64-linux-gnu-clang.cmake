# Cross build for Linux on AArch64 with clang, on the binutils, C library and
# libstdc++ of Debian's g++-aarch64-linux-gnu (clang finds them from the
# target's name), run under qemu-user as the g++ build is.
#   cmake -S . -B build-aarch64-clang -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu-clang.cmake
# Another clang than the one on the PATH is named when the folder is first
# configured: -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER clang)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER clang++)
endif()
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET aarch64-linux-gnu)
# CMake would take llvm-objdump for clang: the tests read GNU objdump's
# disassembly, the cross binutils' one.
set(CMAKE_OBJDUMP /usr/bin/aarch64-linux-gnu-objdump CACHE FILEPATH "The objdump of the target's binutils")
set(WDS_CROSS_COMPILERS_SET ON)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
