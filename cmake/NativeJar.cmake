# tolvk.jar: the Java classes and libtolvk.so for every platform this build
# makes, at zo/brq/tolvk/security/native/<platform>/libtolvk.so, where
# SecurityService finds the one for the running JVM (LibraryLoader.java).
#
#   linux-<host>   the library of this build (linux-x86-64 on the usual host)
#   linux-armel    the terminal's library, cross-built from the same sources
#                  with cmake/arm-linux-gnueabi.cmake in <build>/armel/ as an
#                  external project that this build drives
#                  (TOLVK_JAR_ARMEL, default ON)
#
# Targets: tolvk_classes (the classes alone, tolvk-classes.jar), tolvk_armel
# (the cross build) and tolvk_jar (tolvk.jar; its JAR_FILE property names it,
# as add_jar's targets do, so INCLUDE_JARS and add_junit_tests take it).
#
# The cross build gets this build's type and every variable named in
# TOLVK_TARGET_OPTIONS that is set here, so both libraries of the jar are built
# alike; a build option that changes what the library computes belongs in
# that list.
include(ExternalProject)

option(TOLVK_JAR_ARMEL "Cross-build libtolvk.so for armel and pack it into tolvk.jar (needs crossbuild-essential-armel)" ON)
set(TOLVK_TARGET_OPTIONS TOLVK_PUBLIC_KEYS CACHE STRING
  "Variables passed on to the armel cross build of the jar's library")
mark_as_advanced(TOLVK_TARGET_OPTIONS)

set(TOLVK_JAR_NATIVE_FOLDER zo/brq/tolvk/security/native)

# The jar's name for the platform of this build, as LibraryLoader.java spells it.
function(tolvk_jar_host_platform result)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(arch x86-64)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(arch arm64)
  else()
    set(arch "${processor}")
  endif()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" os)
  set(${result} "${os}-${arch}" PARENT_SCOPE)
endfunction()

# Cross-builds the library alone (no Java, no tests) for armel; sets
# `result` to the library file it makes.
function(tolvk_add_armel_library result)
  find_program(TOLVK_ARMEL_CXX arm-linux-gnueabi-g++)
  if(NOT TOLVK_ARMEL_CXX)
    message(FATAL_ERROR "arm-linux-gnueabi-g++ not found: install crossbuild-essential-armel "
      "(scripts/setup does), or configure with -DTOLVK_JAR_ARMEL=OFF for a jar without the armel library")
  endif()
  set(toolchain "${PROJECT_SOURCE_DIR}/cmake/arm-linux-gnueabi.cmake")
  set(binary_dir "${CMAKE_BINARY_DIR}/armel")
  set(library "${binary_dir}/stripped/libtolvk.so")

  set(forwarded "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}")
  foreach(variable IN LISTS TOLVK_TARGET_OPTIONS)
    if(DEFINED ${variable})
      list(APPEND forwarded "-D${variable}=${${variable}}")
    endif()
  endforeach()

  # The toolchain's flags only reach a new cache, so every configure of the
  # cross build starts from one.  It reconfigures when its command changes:
  # the forwarded options, or the toolchain file, whose digest is part of it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${toolchain}")
  file(SHA256 "${toolchain}" toolchain_digest)
  ExternalProject_Add(tolvk_armel
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${binary_dir}"
    CONFIGURE_COMMAND "${CMAKE_COMMAND}" -E echo "Configuring with toolchain ${toolchain_digest}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${binary_dir}/CMakeCache.txt"
    COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}" -B "${binary_dir}"
            -G "${CMAKE_GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${toolchain}"
            -DTOLVK_JAVA=OFF -DTOLVK_TESTS=OFF -DTOLVK_BENCH=OFF -DTOLVK_SANITIZE=OFF
            ${forwarded}
    INSTALL_COMMAND ""
    # The sources are this project's own: let the cross build decide what
    # is out of date on every build.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${library}")
  set(${result} "${library}" PARENT_SCOPE)
endfunction()

# What the jar tells about itself: the command line's entry point, the
# project version (--version prints it), a module name for the module path,
# and native access granted to the unnamed module that loads the library,
# without which newer JVMs warn on every start.
set(tolvk_manifest "${CMAKE_BINARY_DIR}/tolvk-manifest.txt")
file(CONFIGURE OUTPUT "${tolvk_manifest}" CONTENT
"Main-Class: zo.brq.tolvk.security.Main
Implementation-Title: tolvk
Implementation-Version: ${PROJECT_VERSION}
Automatic-Module-Name: zo.brq.tolvk
Enable-Native-Access: ALL-UNNAMED
")

# Java 8 class files: the terminals run an embedded Java 8-era VM.
set(CMAKE_JAVA_COMPILE_FLAGS --release 8 -Xlint:all -Werror -encoding UTF-8)
add_jar(tolvk_classes
  SOURCES ${TOLVK_JAVA_SOURCES}
  OUTPUT_NAME tolvk-classes
  MANIFEST "${tolvk_manifest}")
unset(CMAKE_JAVA_COMPILE_FLAGS)
get_target_property(tolvk_classes_jar tolvk_classes JAR_FILE)

# The public keys of the table the jar's libraries are built with, for the
# receiving side to check private keys against: "id modulus" lines.  Both
# libraries come from the same key source (TOLVK_PUBLIC_KEYS is forwarded to
# the cross build), so one table serves the jar.
set(tolvk_jar_keys "${CMAKE_BINARY_DIR}/jar-keys")
set(tolvk_jar_key_file "${tolvk_jar_keys}/zo/brq/tolvk/security/public-keys.txt")
tolvk_table_moduli("${TOLVK_KEY_TABLE}" tolvk_jar_moduli)
set(tolvk_jar_key_lines "")
set(tolvk_jar_key_id ${TOLVK_FIRST_KEY_ID})
foreach(modulus IN LISTS tolvk_jar_moduli)
  string(APPEND tolvk_jar_key_lines "${tolvk_jar_key_id} ${modulus}\n")
  math(EXPR tolvk_jar_key_id "${tolvk_jar_key_id} + 1")
endforeach()
file(CONFIGURE OUTPUT "${tolvk_jar_key_file}" CONTENT "${tolvk_jar_key_lines}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOLVK_KEY_TABLE}")

set(tolvk_jar_file "${CMAKE_BINARY_DIR}/tolvk.jar")
set(tolvk_jar_stage "${CMAKE_BINARY_DIR}/jar-native")
tolvk_jar_host_platform(tolvk_host_platform)
set(tolvk_jar_copies
  COMMAND "${CMAKE_COMMAND}" -E copy "${TOLVK_SHIPPED_LIBRARY}"
          "${tolvk_jar_stage}/${TOLVK_JAR_NATIVE_FOLDER}/${tolvk_host_platform}/libtolvk.so")
set(tolvk_jar_depends tolvk_classes "${tolvk_classes_jar}" tolvk "$<TARGET_FILE:tolvk>")
set(TOLVK_JAR_PLATFORMS "${tolvk_host_platform}")

if(TOLVK_JAR_ARMEL)
  tolvk_add_armel_library(TOLVK_ARMEL_LIBRARY)
  list(APPEND tolvk_jar_copies
    COMMAND "${CMAKE_COMMAND}" -E copy "${TOLVK_ARMEL_LIBRARY}"
            "${tolvk_jar_stage}/${TOLVK_JAR_NATIVE_FOLDER}/linux-armel/libtolvk.so")
  list(APPEND tolvk_jar_depends tolvk_armel "${TOLVK_ARMEL_LIBRARY}")
  list(APPEND TOLVK_JAR_PLATFORMS linux-armel)
endif()

add_custom_command(
  OUTPUT "${tolvk_jar_file}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${tolvk_jar_stage}"
  ${tolvk_jar_copies}
  COMMAND "${CMAKE_COMMAND}" -E copy "${tolvk_classes_jar}" "${tolvk_jar_file}"
  COMMAND "${Java_JAR_EXECUTABLE}" uf "${tolvk_jar_file}" -C "${tolvk_jar_stage}" zo
  COMMAND "${Java_JAR_EXECUTABLE}" uf "${tolvk_jar_file}" -C "${tolvk_jar_keys}" zo
  DEPENDS ${tolvk_jar_depends} "${tolvk_jar_key_file}"
  COMMENT "Packing tolvk.jar with libtolvk.so for ${TOLVK_JAR_PLATFORMS}"
  VERBATIM)
add_custom_target(tolvk_jar ALL DEPENDS "${tolvk_jar_file}")
set_target_properties(tolvk_jar PROPERTIES JAR_FILE "${tolvk_jar_file}")

# Beside the jar, what a Java build takes it in with: its sources and a POM
# with its coordinates (README: "Depending on the jar").
set(tolvk_sources_jar "${CMAKE_BINARY_DIR}/tolvk-sources.jar")
add_custom_command(
  OUTPUT "${tolvk_sources_jar}"
  COMMAND "${Java_JAR_EXECUTABLE}" cf "${tolvk_sources_jar}" -C "${PROJECT_SOURCE_DIR}/java" zo
  DEPENDS ${TOLVK_JAVA_SOURCES}
  COMMENT "Packing tolvk-sources.jar"
  VERBATIM)
add_custom_target(tolvk_sources_jar ALL DEPENDS "${tolvk_sources_jar}")
configure_file("${PROJECT_SOURCE_DIR}/java/pom.xml.in" "${CMAKE_BINARY_DIR}/pom.xml" @ONLY)
