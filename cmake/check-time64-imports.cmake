# Fails if a library of a 32-bit target build still calls a C library
# function with a 32-bit time_t, which runs out on 19 January 2038.
#
#   cmake -DNM=<target nm> -DLIBRARY=<library> -DLIBC=<target libc.so.6> -P check-time64-imports.cmake
#
# glibc gives every such function a 64-bit twin (__time64, __localtime64_r,
# __stat64_time64, ...) that _TIME_BITS=64 selects; an import whose twin
# exists is therefore a unit built without it.  ftime has no twin at all: it
# only ever fills the 32-bit record.
cmake_minimum_required(VERSION 3.18)

foreach(variable NM LIBRARY LIBC)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

function(dynamic_symbols file mode result)
  execute_process(COMMAND "${NM}" -D ${mode} "${file}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^ \n]+@[^\n]*" entries "${listing}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "@.*" "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

dynamic_symbols("${LIBRARY}" --undefined-only imports)
dynamic_symbols("${LIBC}" --defined-only provided)

set(offenders "")
foreach(name IN LISTS imports)
  string(REGEX REPLACE "_r$" "64_r" reentrantTwin "__${name}")
  foreach(twin "__${name}64" "__${name}_time64" "${reentrantTwin}")
    if(NOT twin STREQUAL "__${name}" AND twin IN_LIST provided)
      list(APPEND offenders "${name} (64-bit: ${twin})")
    endif()
  endforeach()
  if(name STREQUAL "ftime")
    list(APPEND offenders "ftime (no 64-bit variant)")
  endif()
endforeach()

if(offenders)
  list(REMOVE_DUPLICATES offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "${LIBRARY} calls C library functions with a 32-bit time_t:\n  ${text}")
endif()
list(LENGTH imports count)
message(STATUS "${LIBRARY}: ${count} imports, none with a 32-bit time_t")
