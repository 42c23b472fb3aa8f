# Fails unless the dynamic symbols a library defines are exactly those of a
# list: nothing missing, nothing extra (an internal helper or a test-only
# entry point that became visible).
#
#   cmake -DNM=<nm for the library's target> -DLIBRARY=<library> -DEXPECTED=<list> -P check-exported-symbols.cmake
#
# The list holds demangled names, one per line, in any order; blank lines
# and lines starting with # are ignored.
cmake_minimum_required(VERSION 3.18)

foreach(variable NM LIBRARY EXPECTED)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
# Lines of "address type name"; a demangled name may hold blanks, and
# semicolons would split a CMake list, so names are kept as lines.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)

file(STRINGS "${EXPECTED}" expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
    list(APPEND expected "${line}")
  endif()
endforeach()

set(unexpected "${exported}")
list(REMOVE_ITEM unexpected ${expected})
set(missing "${expected}")
list(REMOVE_ITEM missing ${exported})

if(unexpected OR missing)
  foreach(kind unexpected missing)
    if(${kind})
      list(JOIN ${kind} "\n  " ${kind}_text)
    else()
      set(${kind}_text "(none)")
    endif()
  endforeach()
  message(FATAL_ERROR "${LIBRARY} does not export exactly the symbols of ${EXPECTED}\n"
    "exported but not listed:\n  ${unexpected_text}\n"
    "listed but not exported:\n  ${missing_text}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: exports exactly the ${count} listed symbols")
