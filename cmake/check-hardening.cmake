# Fails unless a built library carries the hardening the build asks for:
# full RELRO (relocations resolved at load, then read-only), a stack that is
# not executable, stack canaries, and (when FORTIFY is ON) C library calls
# checked against known buffer sizes.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<library> -DFORTIFY=ON|OFF -P check-hardening.cmake
#
# The canaries and the checked calls show as imports of the C library's
# failure handlers (__stack_chk_fail) and checked variants (__*_chk).
cmake_minimum_required(VERSION 3.18)

foreach(variable READELF LIBRARY)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/read-elf.cmake")

read_elf(--program-headers segments)
read_elf(--dynamic dynamic)
read_elf(--dyn-syms symbols)

set(missing "")
if(NOT segments MATCHES "GNU_RELRO")
  list(APPEND missing "no GNU_RELRO segment (-z relro)")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
  list(APPEND missing "relocations not bound at load (-z now)")
endif()
if(NOT segments MATCHES "GNU_STACK[^\n]* RW  ")
  list(APPEND missing "no non-executable GNU_STACK segment")
endif()
if(NOT symbols MATCHES " UND __stack_chk_fail")
  list(APPEND missing "no stack protector (__stack_chk_fail not imported)")
endif()
if(FORTIFY AND NOT symbols MATCHES " UND __[a-z_]+_chk")
  list(APPEND missing "no fortified C library call (no __*_chk import)")
endif()

if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "${LIBRARY} is not hardened:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: full RELRO, non-executable stack, stack protector, fortified calls: ${FORTIFY}")
