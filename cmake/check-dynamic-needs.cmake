# Fails unless a built library needs nothing past the terminals' baseline:
# shared libraries only from the C library (libc.so.6, its dynamic loader,
# libdl.so.2) and the C++ runtime (libstdc++.so.6, libgcc_s.so.1), at
# versions no later than these:
#   glibc       GLIBC_<MAX_GLIBC> (2.4 on armel, the first ARM EABI glibc;
#               2.17 on x86-64)
#   libstdc++   GLIBCXX_3.4 and CXXABI_1.3 only: every libstdc++ since GCC 4
#   libgcc_s    GCC_3.5 at most: every libgcc_s since GCC 4
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<library> -DMAX_GLIBC=2.4 -P check-dynamic-needs.cmake
#
# The dynamic section names the libraries; the version-needs section
# (readelf -V) the versions, which are what an older system refuses to
# load with "version `...' not found".
cmake_minimum_required(VERSION 3.18)

foreach(variable READELF LIBRARY MAX_GLIBC)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/read-elf.cmake")

read_elf(--dynamic dynamic)
read_elf(--version-info versions)

set(faults "")

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" file "${line}")
  list(APPEND needed "${file}")
  if(NOT file MATCHES "^(libc\\.so\\.6|libdl\\.so\\.2|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+|libstdc\\+\\+\\.so\\.6|libgcc_s\\.so\\.1)$")
    list(APPEND faults "needs ${file}")
  endif()
endforeach()

# Whether version `name` of `file` is within the baseline.
function(version_allowed file name result)
  set(allowed FALSE)
  if(file MATCHES "^(libc\\.so|libdl\\.so|ld-linux)" AND name MATCHES "^GLIBC_([0-9.]+)$")
    if(CMAKE_MATCH_1 VERSION_LESS_EQUAL MAX_GLIBC)
      set(allowed TRUE)
    endif()
  elseif(file MATCHES "^libstdc\\+\\+" AND name MATCHES "^(GLIBCXX_3\\.4|CXXABI_1\\.3)$")
    set(allowed TRUE)
  elseif(file MATCHES "^libgcc_s" AND name MATCHES "^GCC_([0-9.]+)$")
    if(CMAKE_MATCH_1 VERSION_LESS_EQUAL 3.5)
      set(allowed TRUE)
    endif()
  endif()
  set(${result} ${allowed} PARENT_SCOPE)
endfunction()

# Only the version-needs section: "File: <library>" lines, each followed by
# the "Name: <version>" lines of what is needed from it.
string(FIND "${versions}" "Version needs section" start)
set(seen "")
if(start GREATER_EQUAL 0)
  string(SUBSTRING "${versions}" ${start} -1 needs)
  string(REPLACE "\n" ";" lines "${needs}")
  set(file "")
  foreach(line IN LISTS lines)
    if(line MATCHES "File: ([^ ]+)")
      set(file "${CMAKE_MATCH_1}")
    elseif(line MATCHES "Name: ([^ ]+)")
      set(name "${CMAKE_MATCH_1}")
      list(APPEND seen "${file} ${name}")
      version_allowed("${file}" "${name}" allowed)
      if(NOT allowed)
        list(APPEND faults "needs ${name} of ${file}")
      endif()
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${LIBRARY} needs more than the baseline (glibc ${MAX_GLIBC}, "
    "GLIBCXX_3.4, CXXABI_1.3, GCC_3.5):\n  ${text}")
endif()
list(JOIN needed ", " needed_text)
list(JOIN seen ", " seen_text)
message(STATUS "${LIBRARY}: needs ${needed_text}; versions ${seen_text}")
