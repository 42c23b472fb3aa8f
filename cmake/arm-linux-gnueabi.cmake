# Cross build for the terminal: 32-bit ARM Linux, glibc, soft-float EABI
# (Debian's armel, compilers from crossbuild-essential-armel).  Programs built
# here run on the build machine under user-mode emulation (qemu-user), so CTest
# runs every test executable of the target build without special cases.
#
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake \
#         -DTOLVK_JAVA=OFF
#
# scripts/test-armel does all of this, googletest included.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TOLVK_TARGET_TRIPLE arm-linux-gnueabi)
set(TOLVK_TARGET_ROOT /usr/${TOLVK_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${TOLVK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOLVK_TARGET_TRIPLE}-g++)

# time_t is 32 bits by default on this target and runs out on 19 January
# 2038, within the service life of the terminals.  glibc switches time_t and
# every function that takes or returns it to 64 bits with _TIME_BITS=64,
# which it only accepts together with _FILE_OFFSET_BITS=64.  Every object of
# the target build, googletest included, is compiled this way.
#
# -Wno-psabi: GCC notes every 64-bit argument whose passing changed in GCC
# 7.1; all the code of this build comes from one compiler, so none applies.
set(CMAKE_C_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -Wno-psabi")

# Libraries and headers come from the target's root only; build tools (and
# the JDK whose jni.h the top-level build looks up explicitly) from the host.
set(CMAKE_FIND_ROOT_PATH ${TOLVK_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L makes the emulator load the target's dynamic loader and libraries.
find_program(TOLVK_QEMU_ARM qemu-arm)
if(NOT TOLVK_QEMU_ARM)
  set(TOLVK_QEMU_ARM qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVK_QEMU_ARM} -L ${TOLVK_TARGET_ROOT})
