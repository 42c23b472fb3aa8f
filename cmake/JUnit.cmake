# add_junit_tests(NAME <name> SOURCES <java files>...
#                 [ENV <VAR=VALUE>...] [JVM_ARGS <arg>...] [LAUNCHER <command>...]
#                 [JAVA <java>] [SELECT <JUnit selector option>...] [LIBRARY_FROM_JAR]
#                 [JAR <tolvk.jar>] [TIMEOUT <seconds>])
#
# Compiles JUnit 5 tests against tolvk.jar and registers the CTest test
# <name>, which runs every test class found in them (or what the SELECT
# options, such as --select-method=CLASS#METHOD, pick) on the real JVM with
# -Xcheck:jni.  The JVM gets these system properties:
#   tolvk.library.path  the built libtolvk.so (SecurityService loads it);
#                       not set with LIBRARY_FROM_JAR, so the library is
#                       the jar's copy for the running platform
#   tolvk.jar           the built tolvk.jar (for tests that start the CLI)
# plus JVM_ARGS.  ENV sets the test's environment; LAUNCHER is a command
# put in front of the JVM (a wrapper such as `env`, a tracer or an
# emulator); JAVA is the java program to run (default: the build's JDK);
# JAR is a tolvk.jar to run the tests against instead of this build's (they
# are compiled against this build's all the same).
# Any "WARNING" in the output, as -Xcheck:jni prints for JNI misuse, fails
# it.  TIMEOUT (default 300 s) ends a suite that hangs or loops instead of
# letting it run on and grow.  Needs Java (UseJava), the target tolvk and the jar target tolvk_jar.

set(JUNIT_CONSOLE_JAR "/usr/share/java/junit-platform-console-standalone.jar"
    CACHE FILEPATH "JUnit 5 console launcher, standalone jar (Debian package junit5)")

function(add_junit_tests)
  cmake_parse_arguments(JT "LIBRARY_FROM_JAR" "NAME;JAVA;TIMEOUT;JAR" "SOURCES;ENV;JVM_ARGS;LAUNCHER;SELECT" ${ARGN})
  if(NOT JT_TIMEOUT)
    set(JT_TIMEOUT 300)
  endif()
  if(NOT JT_NAME OR NOT JT_SOURCES)
    message(FATAL_ERROR "add_junit_tests: NAME and SOURCES are required")
  endif()
  if(NOT EXISTS "${JUNIT_CONSOLE_JAR}")
    message(FATAL_ERROR "add_junit_tests: ${JUNIT_CONSOLE_JAR} not found (install junit5)")
  endif()

  get_target_property(tolvk_jar tolvk_jar JAR_FILE)
  set(classes "${CMAKE_CURRENT_BINARY_DIR}/${JT_NAME}.classes")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${JT_NAME}.compiled")
  set(sources "")
  foreach(source IN LISTS JT_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    list(APPEND sources "${source}")
  endforeach()

  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${classes}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${classes}"
    COMMAND "${Java_JAVAC_EXECUTABLE}" --release 17 -Xlint:all -Werror -encoding UTF-8
            -d "${classes}" -cp "${tolvk_jar}:${JUNIT_CONSOLE_JAR}" ${sources}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${sources} "${tolvk_jar}" tolvk_jar
    COMMENT "Compiling JUnit tests ${JT_NAME}"
    VERBATIM)
  add_custom_target(${JT_NAME}_classes ALL DEPENDS "${stamp}")
  add_dependencies(${JT_NAME}_classes tolvk tolvk_jar)

  if(NOT JT_JAVA)
    set(JT_JAVA "${Java_JAVA_EXECUTABLE}")
  endif()
  set(run_jar "${tolvk_jar}")
  if(JT_JAR)
    set(run_jar "${JT_JAR}")
  endif()
  set(library_property "-Dtolvk.library.path=$<TARGET_FILE:tolvk>")
  if(JT_LIBRARY_FROM_JAR)
    set(library_property "")
  endif()
  if(NOT JT_SELECT)
    set(JT_SELECT --scan-class-path "${classes}")
  endif()

  add_test(NAME ${JT_NAME}
    COMMAND ${JT_LAUNCHER} "${JT_JAVA}" -Xcheck:jni
            ${library_property}
            "-Dtolvk.jar=${run_jar}"
            ${JT_JVM_ARGS}
            -jar "${JUNIT_CONSOLE_JAR}"
            --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests
            --class-path "${classes}:${run_jar}"
            ${JT_SELECT})
  set_tests_properties(${JT_NAME} PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING" TIMEOUT ${JT_TIMEOUT})
  if(JT_ENV)
    set_property(TEST ${JT_NAME} PROPERTY ENVIRONMENT ${JT_ENV})
  endif()
endfunction()
