# Reads the key table's moduli out of the table file the library is built
# with (tolvk_table_moduli, cmake/KeyTable.cmake); the identifiers follow the
# table's order from 1004.  Writes a C++ header for
# the benchmark binary and an "id modulus" text file for the Java benchmark.
function(tolvk_write_key_table source header_out text_out)
  set(moduli "")
  if(EXISTS "${source}")
    tolvk_table_moduli("${source}" moduli)
  endif()

  set(header "// Generated from the service's key table; do not edit.\n")
  string(APPEND header "#include \"RSA.h\"\n#include <vector>\n\n")
  string(APPEND header "inline std::vector<Keys> bench_key_table() {\n    std::vector<Keys> keys;\n")
  set(lines "")
  set(id 1004)
  foreach(modulus IN LISTS moduli)
    string(APPEND header "    keys.push_back(Keys{${id}, \"65537\", \"${modulus}\"});\n")
    string(APPEND lines "${id} ${modulus}\n")
    math(EXPR id "${id} + 1")
  endforeach()
  string(APPEND header "    return keys;\n}\n")
  # Rewritten only when the table changes, so a reconfigure rebuilds nothing.
  file(CONFIGURE OUTPUT "${header_out}" CONTENT "${header}" @ONLY)
  file(CONFIGURE OUTPUT "${text_out}" CONTENT "${lines}" @ONLY)
endfunction()
