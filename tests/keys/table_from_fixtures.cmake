# The development key table and private-key fixtures are what the PEM
# fixtures give when read as a deployment's key folders.
cmake_minimum_required(VERSION 3.18)
include("${TOLVK_SOURCE_DIR}/cmake/KeyTable.cmake")
set(TOLVK_OPENSSL "${OPENSSL}")
set(fixtures "${TOLVK_SOURCE_DIR}/tests/fixtures/keys")

function(entries_of file out_var)
  file(STRINGS "${file}" lines REGEX "^ ")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

tolvk_key_table("${fixtures}/public" "${WORK}" table)
entries_of("${table}" generated)
entries_of("${TOLVK_DEVELOPMENT_KEY_TABLE}" committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "the table read from ${fixtures}/public differs from ${TOLVK_DEVELOPMENT_KEY_TABLE}")
endif()

tolvk_private_key_file("${fixtures}/private" "${table}" "${WORK}/private.txt")
file(READ "${WORK}/private.txt" generated)
file(READ "${fixtures}/private.txt" committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "the keys read from ${fixtures}/private differ from ${fixtures}/private.txt")
endif()
