# An application's way to tolvk.jar through Maven, offline: install the jar,
# its sources and its POM into a local repository of the test's own with
# Debian's maven and the plugins Debian ships in /usr/share/maven-repo, build
# the consumer project against it, and run the consumer with the installed jar.
# cmake -DMVN= -DJAVA= -DJAR= -DSOURCES= -DPOM= -DVERSION= -DCONSUMER= -DWORK= -P install_and_consume.cmake
cmake_minimum_required(VERSION 3.18)

include("${CMAKE_CURRENT_LIST_DIR}/../../support/run_checked.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Debian's repository as the only one, read through file: even in offline mode.
file(WRITE "${WORK}/settings.xml" "<settings>
  <localRepository>${WORK}/repository</localRepository>
  <mirrors>
    <mirror><id>debian</id><mirrorOf>*</mirrorOf><url>file:///usr/share/maven-repo</url></mirror>
  </mirrors>
</settings>
")
set(maven "${MVN}" -B -o -Daether.offline.protocols=file -s "${WORK}/settings.xml")

run(${maven} install:install-file "-Dfile=${JAR}" "-DpomFile=${POM}" "-Dsources=${SOURCES}")
set(installed "${WORK}/repository/zo/brq/tolvk/tolvk/${VERSION}")
foreach(file tolvk-${VERSION}.jar tolvk-${VERSION}-sources.jar tolvk-${VERSION}.pom)
  if(NOT EXISTS "${installed}/${file}")
    message(FATAL_ERROR "maven installed no ${installed}/${file}")
  endif()
endforeach()

file(COPY "${CONSUMER}/" DESTINATION "${WORK}/consumer")
run(${maven} -f "${WORK}/consumer/pom.xml" "-Dtolvk.version=${VERSION}" package)
run("${JAVA}" -cp "${WORK}/consumer/target/terminal-app-1.jar:${installed}/tolvk-${VERSION}.jar"
    example.TerminalApp)
if(NOT output MATCHES "^account CWIJ_AGL\nkey 10(0[4-9]|1[0-3]) of 10, known: true\n$")
  message(FATAL_ERROR "the consumer answered:\n${output}")
endif()
message(STATUS "the consumer built against the installed tolvk ${VERSION} answered:\n${output}")
