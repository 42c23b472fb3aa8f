# Reads the key table's moduli out of the service's source: every decimal
# literal of 300 digits or more, in the order they appear, is a modulus, and
# the identifiers follow the table's order from 1004.  Writes a C++ header for
# the benchmark binary and an "id modulus" text file for the Java benchmark.
function(tolvk_write_key_table source header_out text_out)
  set(moduli "")
  if(EXISTS "${source}")
    file(READ "${source}" text)
    string(REGEX MATCHALL "[0-9]+" numbers "${text}")
    foreach(number IN LISTS numbers)
      string(LENGTH "${number}" digits)
      if(digits GREATER_EQUAL 300)
        list(APPEND moduli "${number}")
      endif()
    endforeach()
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
