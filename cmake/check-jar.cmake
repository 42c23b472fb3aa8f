# Reads tolvk.jar back as a Java 8 terminal and a Java build would:
#   - every class file is at most major version 52 (Java 8);
#   - jdeps finds no module but java.base;
#   - the manifest carries the title, the project version, the module name
#     and native access for the unnamed module.
# cmake -DJAR=<tolvk.jar> -DJDEPS=<jdeps> -DVERSION=<version> -DWORK=<folder> -P check-jar.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${JAR}" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${JAR}")
endif()

set(failures "")
file(GLOB_RECURSE classes RELATIVE "${WORK}" "${WORK}/*.class")
if(NOT classes)
  message(FATAL_ERROR "${JAR} holds no class files")
endif()
foreach(class IN LISTS classes)
  # u4 magic, u2 minor, u2 major
  file(READ "${WORK}/${class}" header LIMIT 8 HEX)
  string(SUBSTRING "${header}" 12 4 major_hex)
  math(EXPR major "0x${major_hex}")
  if(major GREATER 52)
    list(APPEND failures "${class} has class file version ${major}, above Java 8's 52")
  endif()
endforeach()

execute_process(COMMAND "${JDEPS}" --print-module-deps "${JAR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE modules ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  list(APPEND failures "jdeps failed: ${errors}")
elseif(NOT modules STREQUAL "java.base")
  list(APPEND failures "jdeps finds modules beyond java.base: ${modules}")
endif()

file(READ "${WORK}/META-INF/MANIFEST.MF" manifest)
string(REPLACE "\r" "" manifest "${manifest}")
foreach(attribute
    "Main-Class: zo.brq.tolvk.security.Main"
    "Implementation-Title: tolvk"
    "Implementation-Version: ${VERSION}"
    "Automatic-Module-Name: zo.brq.tolvk"
    "Enable-Native-Access: ALL-UNNAMED")
  string(FIND "${manifest}" "\n${attribute}\n" found)
  if(found EQUAL -1)
    list(APPEND failures "the manifest lacks \"${attribute}\"")
  endif()
endforeach()

list(LENGTH classes count)
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${JAR}:\n  ${text}")
endif()
message(STATUS "${JAR}: ${count} classes, all Java 8 or older; modules: ${modules}; manifest complete")
