# The key table built into the library, and the private keys the tests
# decrypt with.
#
# tolvk_key_table(<public_keys_dir> <output_dir> <table_var>)
#   Without a folder (empty <public_keys_dir>) the library keeps its
#   development keys, src/keys/KeyTable.inc.  With one, the folder must hold
#   exactly the ten public keys 1004.pem to 1013.pem, PEM as
#   `openssl pkey -pubout` writes them, each an odd 1024-bit RSA modulus with
#   exponent 65537; any other .pem file, or a key that fails a check, stops
#   the configure step with the key's name and the reason.  The table is
#   then written to <output_dir>/KeyTable.inc.  Sets <table_var> to the
#   table file in use; its folder is what the library's sources include.
#
# tolvk_private_key_file(<private_keys_dir> <table_file> <output_file>)
#   Reads the ten private keys 1004.pem to 1013.pem (PKCS#8 PEM, as
#   `openssl genpkey` writes them), checks that each matches the public key
#   of the same id in <table_file>, and writes them as decimal "id n d"
#   lines to <output_file>, the form the test suites read.
#
# tolvk_key_folder_option(<name> <doc>)
#   The cache entry <name> for a key folder.  When it is empty, the
#   environment variable of the same name gives the folder, so that
#   scripts/test runs every build of the suite against a deployment's keys.
#   The folder then stays in the build tree's cache: a tree built with a
#   deployment's keys never falls back to the development keys because a
#   later configure run lacks the variable.
#
# The key files are read with the `openssl` command, at configure time only:
# nothing of this runs when the library is built or loaded, and without a
# key folder openssl is not needed at all.

set(TOLVK_FIRST_KEY_ID 1004)
set(TOLVK_LAST_KEY_ID 1013)
set(TOLVK_DEVELOPMENT_KEY_TABLE "${CMAKE_CURRENT_LIST_DIR}/../src/keys/KeyTable.inc")
get_filename_component(TOLVK_DEVELOPMENT_KEY_TABLE "${TOLVK_DEVELOPMENT_KEY_TABLE}" ABSOLUTE)

macro(tolvk_key_folder_option name doc)
  set(${name} "" CACHE PATH "${doc}")
  if("${${name}}" STREQUAL "" AND NOT "$ENV{${name}}" STREQUAL "")
    set(${name} "$ENV{${name}}" CACHE PATH "${doc}" FORCE)
  endif()
endmacro()

# Decimal text of a hexadecimal number of any size.  Works on limbs of nine
# decimal digits, least significant first, taking in seven hexadecimal
# digits (28 bits) per step: a limb times 2^28 plus a carry stays far below
# the 2^63 of CMake's arithmetic.
function(tolvk_hex_to_decimal hex out_var)
  string(TOLOWER "${hex}" hex)
  string(LENGTH "${hex}" length)
  math(EXPR head_length "${length} % 7")
  set(limbs 0)
  set(position 0)
  while(position LESS length)
    if(position EQUAL 0 AND head_length GREATER 0)
      set(step ${head_length})
    else()
      set(step 7)
    endif()
    string(SUBSTRING "${hex}" ${position} ${step} chunk)
    math(EXPR position "${position} + ${step}")
    math(EXPR factor "1 << (4 * ${step})")
    math(EXPR carry "0x${chunk}")
    set(next "")
    foreach(limb IN LISTS limbs)
      math(EXPR value "${limb} * ${factor} + ${carry}")
      math(EXPR limb "${value} % 1000000000")
      math(EXPR carry "${value} / 1000000000")
      list(APPEND next ${limb})
    endforeach()
    while(carry GREATER 0)
      math(EXPR limb "${carry} % 1000000000")
      math(EXPR carry "${carry} / 1000000000")
      list(APPEND next ${limb})
    endwhile()
    set(limbs ${next})
  endwhile()

  list(REVERSE limbs)
  set(text "")
  foreach(limb IN LISTS limbs)
    if(text STREQUAL "")
      set(text "${limb}")
    else()
      string(LENGTH "${limb}" digits)
      math(EXPR padding "9 - ${digits}")
      string(REPEAT "0" ${padding} zeros)
      string(APPEND text "${zeros}${limb}")
    endif()
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The hexadecimal digits of the field `label` in `openssl pkey -text`
# output: the indented "xx:xx:..." lines after the line "<label>:", without
# leading zeros.
function(tolvk_openssl_hex_field text label out_var)
  set(digits "")
  if(text MATCHES "\n${label}:\n(( +[0-9a-f:]+\n)+)")
    string(REGEX REPLACE "[ :\n]" "" digits "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^0+" "" digits "${digits}")
  endif()
  set(${out_var} "${digits}" PARENT_SCOPE)
endfunction()

# Number of bits of a hexadecimal number without leading zeros.
function(tolvk_hex_bits hex out_var)
  string(LENGTH "${hex}" length)
  string(SUBSTRING "${hex}" 0 1 top)
  math(EXPR top "0x${top}")
  set(bits 0)
  while(top GREATER 0)
    math(EXPR bits "${bits} + 1")
    math(EXPR top "${top} >> 1")
  endwhile()
  math(EXPR bits "4 * (${length} - 1) + ${bits}")
  set(${out_var} ${bits} PARENT_SCOPE)
endfunction()

# A changed key file configures the build again (outside script mode).
function(tolvk_configure_depends file)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  endif()
endfunction()

function(tolvk_find_openssl)
  find_program(TOLVK_OPENSSL openssl)
  if(NOT TOLVK_OPENSSL)
    message(FATAL_ERROR "Reading a key folder needs the openssl command: install openssl "
                        "(scripts/setup does)")
  endif()
endfunction()

# `openssl pkey <options> -text -noout` of `file`; sets `out_var` to the text,
# or `error_var` to why openssl could not read it.
function(tolvk_openssl_key_text file options out_var error_var)
  execute_process(COMMAND "${TOLVK_OPENSSL}" pkey ${options} -in "${file}" -text -noout
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  set(${out_var} "\n${text}" PARENT_SCOPE)
  if(NOT status EQUAL 0)
    string(REGEX MATCH "^[^\n]*" first_error "${errors}")
    set(${error_var} "openssl cannot read it (${first_error})" PARENT_SCOPE)
  else()
    set(${error_var} "" PARENT_SCOPE)
  endif()
endfunction()

# The checks every key of the table must pass, on its modulus and exponent
# in hexadecimal.  Sets `error_var` to the first one that fails, else "".
function(tolvk_check_key_numbers modulus_hex exponent_text error_var)
  set(error "")
  if(modulus_hex STREQUAL "")
    set(error "not an RSA key")
  else()
    tolvk_hex_bits("${modulus_hex}" bits)
    string(REGEX MATCH ".$" last_digit "${modulus_hex}")
    if(NOT bits EQUAL 1024)
      set(error "the modulus has ${bits} bits, not 1024")
    elseif(last_digit MATCHES "[02468ace]")
      set(error "the modulus is even")
    elseif(NOT exponent_text STREQUAL "65537")
      set(error "the exponent is ${exponent_text}, not 65537")
    endif()
  endif()
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# The exponent as openssl prints it after `label`: "65537 (0x10001)" gives
# 65537; an exponent too large for one line is reported in hexadecimal.
function(tolvk_openssl_exponent text label out_var)
  if(text MATCHES "\n${label}: ([0-9]+) ")
    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    tolvk_openssl_hex_field("${text}" "${label}" hex)
    set(${out_var} "0x${hex}" PARENT_SCOPE)
  endif()
endfunction()

# Reads one public key file; sets `modulus_var` to the modulus in decimal,
# or stops with the key's name and what is wrong with it.
function(tolvk_read_public_key file modulus_var)
  get_filename_component(name "${file}" NAME)
  set(error "")
  if(NOT EXISTS "${file}")
    set(error "missing")
  else()
    file(READ "${file}" pem)
    if(pem MATCHES "PRIVATE KEY-----")
      set(error "holds a private key, and this folder takes public keys only")
      string(APPEND error " (openssl pkey -in PRIVATE.pem -pubout -out ${name})")
    elseif(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----")
      set(error "not a PEM public key (no \"BEGIN PUBLIC KEY\" line)")
    else()
      tolvk_openssl_key_text("${file}" "-pubin" text error)
    endif()
  endif()
  if(error STREQUAL "")
    tolvk_openssl_hex_field("${text}" "Modulus" modulus_hex)
    tolvk_openssl_exponent("${text}" "Exponent" exponent)
    tolvk_check_key_numbers("${modulus_hex}" "${exponent}" error)
  endif()
  if(NOT error STREQUAL "")
    message(FATAL_ERROR "TOLVK_PUBLIC_KEYS: key ${name} (\"${file}\"): ${error}")
  endif()
  tolvk_hex_to_decimal("${modulus_hex}" modulus)
  set(${modulus_var} "${modulus}" PARENT_SCOPE)
endfunction()

# Stops unless the folder's path can be carried as it is: CMake reads a
# backslash as a path separator and splits lists at semicolons, and a line
# break would end the comment of the generated table that names the folder.
function(tolvk_check_key_folder_path variable dir)
  set(reason "")
  if(dir MATCHES "[\n\r]")
    set(reason "holds a line break, which the generated key table cannot carry")
  elseif(dir MATCHES "[\\]")
    set(reason "holds a backslash, which CMake reads as a path separator")
  elseif(dir MATCHES ";")
    set(reason "holds a semicolon, which CMake reads as a list separator")
  endif()
  if(NOT reason STREQUAL "")
    message(FATAL_ERROR "${variable}: the folder's path \"${dir}\" ${reason}; move the keys to a folder "
                        "whose path has none")
  endif()
endfunction()

# Every file name in `dir`, whatever glob characters its path holds.
function(tolvk_list_folder dir out_var)
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${dir}")
  file(GLOB names LIST_DIRECTORIES true RELATIVE "${dir}" "${pattern}/*")
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Stops on any .pem file of the folder, in any case, that is not one of the
# ten keys: a stray or misnumbered key means the folder is not what the
# builder thinks.
function(tolvk_refuse_extra_keys dir)
  tolvk_list_folder("${dir}" names)
  set(expected "")
  foreach(id RANGE ${TOLVK_FIRST_KEY_ID} ${TOLVK_LAST_KEY_ID})
    list(APPEND expected "${id}.pem")
  endforeach()
  foreach(name IN LISTS names)
    string(TOLOWER "${name}" lower)
    if(NOT lower MATCHES "[.]pem$")
      continue()
    endif()
    list(FIND expected "${name}" position)
    list(FIND expected "${lower}" lower_position)
    if(position EQUAL -1 AND NOT lower_position EQUAL -1)
      message(FATAL_ERROR "TOLVK_PUBLIC_KEYS: ${name} in \"${dir}\" is not named as the keys are: "
                          "1004.pem to 1013.pem, in lowercase")
    elseif(position EQUAL -1)
      message(FATAL_ERROR "TOLVK_PUBLIC_KEYS: ${name} in \"${dir}\" is not one of the ten keys "
                          "1004.pem to 1013.pem; the folder must hold exactly those")
    endif()
  endforeach()
endfunction()

# Writes `text` to `file` unless it holds exactly that already, so that a
# reconfigure rebuilds nothing.  The text is written as it is: no @VAR@ in a
# folder's name is replaced.
function(tolvk_write_if_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()

# The table's entries, one key per line pair, in the form of
# src/keys/KeyTable.inc.
function(tolvk_table_text moduli out_var)
  set(text "")
  set(id ${TOLVK_FIRST_KEY_ID})
  foreach(modulus IN LISTS moduli)
    string(APPEND text "    {${id}, \"65537\",\n     \"${modulus}\"},\n")
    math(EXPR id "${id} + 1")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(tolvk_key_table public_keys_dir output_dir table_var)
  if(public_keys_dir STREQUAL "")
    set(${table_var} "${TOLVK_DEVELOPMENT_KEY_TABLE}" PARENT_SCOPE)
    return()
  endif()
  tolvk_check_key_folder_path(TOLVK_PUBLIC_KEYS "${public_keys_dir}")
  get_filename_component(dir "${public_keys_dir}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "TOLVK_PUBLIC_KEYS: \"${dir}\" is not a folder")
  endif()
  tolvk_find_openssl()
  tolvk_refuse_extra_keys("${dir}")

  set(moduli "")
  foreach(id RANGE ${TOLVK_FIRST_KEY_ID} ${TOLVK_LAST_KEY_ID})
    set(file "${dir}/${id}.pem")
    tolvk_read_public_key("${file}" modulus)
    list(FIND moduli "${modulus}" same)
    if(NOT same EQUAL -1)
      math(EXPR other "${TOLVK_FIRST_KEY_ID} + ${same}")
      message(FATAL_ERROR "TOLVK_PUBLIC_KEYS: key ${id}.pem (\"${file}\"): the same modulus as ${other}.pem")
    endif()
    list(APPEND moduli "${modulus}")
    tolvk_configure_depends("${file}")
  endforeach()

  tolvk_table_text("${moduli}" entries)
  set(text "// The deployment's public keys, generated from ${dir}; do not edit.\n")
  string(APPEND text "${entries}")
  tolvk_write_if_changed("${output_dir}/KeyTable.inc" "${text}")
  set(${table_var} "${output_dir}/KeyTable.inc" PARENT_SCOPE)
endfunction()

# The moduli of a table file, in order: every decimal literal of 300 digits
# or more.
function(tolvk_table_moduli table_file out_var)
  file(READ "${table_file}" text)
  string(REGEX MATCHALL "[0-9]+" numbers "${text}")
  set(moduli "")
  foreach(number IN LISTS numbers)
    string(LENGTH "${number}" digits)
    if(digits GREATER_EQUAL 300)
      list(APPEND moduli "${number}")
    endif()
  endforeach()
  set(${out_var} "${moduli}" PARENT_SCOPE)
endfunction()

# Reads one private key file; sets `line_var` to its "id n d" line, or stops
# with the key's name and what is wrong with it.
function(tolvk_read_private_key file id expected_modulus line_var)
  get_filename_component(name "${file}" NAME)
  set(error "")
  if(NOT EXISTS "${file}")
    set(error "missing")
  else()
    file(READ "${file}" pem)
    if(NOT pem MATCHES "-----BEGIN PRIVATE KEY-----")
      set(error "not a PKCS#8 PEM private key (no \"BEGIN PRIVATE KEY\" line, as openssl genpkey writes)")
    else()
      tolvk_openssl_key_text("${file}" "" text error)
    endif()
  endif()
  if(error STREQUAL "")
    tolvk_openssl_hex_field("${text}" "modulus" modulus_hex)
    tolvk_openssl_exponent("${text}" "publicExponent" exponent)
    tolvk_check_key_numbers("${modulus_hex}" "${exponent}" error)
  endif()
  if(error STREQUAL "")
    tolvk_hex_to_decimal("${modulus_hex}" modulus)
    tolvk_openssl_hex_field("${text}" "privateExponent" private_hex)
    tolvk_hex_to_decimal("${private_hex}" private_exponent)
    if(NOT modulus STREQUAL expected_modulus)
      set(error "does not match the public key ${id} of the key table")
    endif()
  endif()
  if(NOT error STREQUAL "")
    message(FATAL_ERROR "TOLVK_PRIVATE_KEYS: key ${name} (\"${file}\"): ${error}")
  endif()
  set(${line_var} "${id} ${modulus} ${private_exponent}" PARENT_SCOPE)
endfunction()

function(tolvk_private_key_file private_keys_dir table_file output_file)
  tolvk_check_key_folder_path(TOLVK_PRIVATE_KEYS "${private_keys_dir}")
  get_filename_component(dir "${private_keys_dir}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "TOLVK_PRIVATE_KEYS: \"${dir}\" is not a folder")
  endif()
  tolvk_find_openssl()
  tolvk_table_moduli("${table_file}" moduli)
  set(lines "")
  set(position 0)
  foreach(id RANGE ${TOLVK_FIRST_KEY_ID} ${TOLVK_LAST_KEY_ID})
    list(GET moduli ${position} expected_modulus)
    tolvk_read_private_key("${dir}/${id}.pem" ${id} "${expected_modulus}" line)
    string(APPEND lines "${line}\n")
    math(EXPR position "${position} + 1")
    tolvk_configure_depends("${dir}/${id}.pem")
  endforeach()
  tolvk_write_if_changed("${output_file}" "${lines}")
endfunction()
