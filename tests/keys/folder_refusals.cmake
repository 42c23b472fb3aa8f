# A key folder that does not give exactly the ten keys, each an odd 1024-bit
# RSA modulus with exponent 65537, stops the configure step with a message
# naming the key and the reason.  Each case is a copy of the development
# keys' public folder with one fault, read by a child CMake as a build would.
cmake_minimum_required(VERSION 3.18)
include("${TOLVK_SOURCE_DIR}/cmake/KeyTable.cmake")
set(TOLVK_OPENSSL "${OPENSSL}")

if(DEFINED FOLDER)
  # The child: read the folder as the configure step does.
  tolvk_key_table("${FOLDER}" "${FOLDER}-table" table)
  return()
endif()

set(fixtures "${TOLVK_SOURCE_DIR}/tests/fixtures/keys")
file(REMOVE_RECURSE "${WORK}")
set(failures "")

function(run_openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${errors}")
  endif()
endfunction()

# A public key file made from a fresh key pair of the given genpkey options.
function(fresh_public_key file)
  run_openssl(genpkey ${ARGN} -out "${file}.private")
  run_openssl(pkey -in "${file}.private" -pubout -out "${file}")
  file(REMOVE "${file}.private")
endfunction()

# The public key of `source` with its modulus less one: even, still 1024 bits.
function(even_modulus_key source file)
  execute_process(COMMAND "${OPENSSL}" pkey -pubin -in "${source}" -text -noout OUTPUT_VARIABLE text)
  tolvk_openssl_hex_field("\n${text}" "Modulus" hex)
  string(REGEX MATCH ".$" last "${hex}")
  math(EXPR last "0x${last} - 1" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" last "${last}")
  string(REGEX REPLACE ".$" "${last}" hex "${hex}")
  file(WRITE "${file}.conf" "asn1=SEQUENCE:spki\n[spki]\nalgorithm=SEQUENCE:rsa_algorithm\n"
    "key=BITWRAP,SEQUENCE:rsa_key\n[rsa_algorithm]\noid=OID:rsaEncryption\nparameters=NULL\n"
    "[rsa_key]\nn=INTEGER:0x${hex}\ne=INTEGER:65537\n")
  run_openssl(asn1parse -genconf "${file}.conf" -out "${file}.der" -noout)
  run_openssl(pkey -pubin -inform DER -in "${file}.der" -out "${file}")
  file(REMOVE "${file}.conf" "${file}.der")
endfunction()

# Reads `folder` in a child CMake as the configure step does; sets
# `status_var` and `said_var` (its output, blanks and line breaks folded).
function(read_folder folder status_var said_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DTOLVK_SOURCE_DIR=${TOLVK_SOURCE_DIR} -DOPENSSL=${OPENSSL}
                          "-DFOLDER=${folder}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${said_var} "${said}" PARENT_SCOPE)
endfunction()

# Makes the case's folder (named `name`, or the third argument), applies the
# fault, and expects the refusal.
function(expect_refusal name expected)
  set(folder "${WORK}/${name}")
  if(ARGC GREATER 2)
    set(folder "${WORK}/${ARGV2}")
  endif()
  file(COPY "${fixtures}/public/" DESTINATION "${folder}")
  cmake_language(CALL fault_${name} "${folder}")
  read_folder("${folder}" status said)
  if(status EQUAL 0)
    set(problem "the folder was accepted")
  elseif(NOT said MATCHES "${expected}")
    set(problem "expected \"${expected}\", got: ${said}")
  else()
    return()
  endif()
  message(SEND_ERROR "${name}: ${problem}")
endfunction()

function(fault_missing folder)
  file(REMOVE "${folder}/1007.pem")
endfunction()
function(fault_extra_key folder)
  file(COPY_FILE "${folder}/1004.pem" "${folder}/1014.pem")
endfunction()
function(fault_private_key folder)
  file(COPY_FILE "${fixtures}/private/1005.pem" "${folder}/1005.pem")
endfunction()
function(fault_not_pem folder)
  file(WRITE "${folder}/1006.pem" "30819f300d06092a864886f70d010101\n")
endfunction()
function(fault_unparsable folder)
  file(WRITE "${folder}/1008.pem" "-----BEGIN PUBLIC KEY-----\nMIGfMA0GCSqGSIb3\n-----END PUBLIC KEY-----\n")
endfunction()
function(fault_2048_bits folder)
  fresh_public_key("${folder}/1009.pem" -algorithm RSA -pkeyopt rsa_keygen_bits:2048)
endfunction()
function(fault_exponent_3 folder)
  fresh_public_key("${folder}/1010.pem" -algorithm RSA -pkeyopt rsa_keygen_bits:1024
                   -pkeyopt rsa_keygen_pubexp:3)
endfunction()
function(fault_even_modulus folder)
  even_modulus_key("${fixtures}/public/1011.pem" "${folder}/1011.pem")
endfunction()
function(fault_not_rsa folder)
  fresh_public_key("${folder}/1012.pem" -algorithm EC -pkeyopt ec_paramgen_curve:P-256)
endfunction()
function(fault_same_key_twice folder)
  file(COPY_FILE "${folder}/1004.pem" "${folder}/1013.pem")
endfunction()
function(fault_upper_case_name folder)
  file(RENAME "${folder}/1004.pem" "${folder}/1004.Pem")
endfunction()
function(fault_stray_key_in_glob_folder folder)
  file(COPY_FILE "${folder}/1004.pem" "${folder}/spare.pem")
endfunction()
function(fault_not_a_folder folder)
  file(REMOVE_RECURSE "${folder}")
endfunction()

expect_refusal(missing "key 1007.pem .*: missing")
expect_refusal(extra_key "1014.pem in .* is not one of the ten keys")
expect_refusal(private_key "key 1005.pem .*: holds a private key")
expect_refusal(not_pem "key 1006.pem .*: not a PEM public key")
expect_refusal(unparsable "key 1008.pem .*: openssl cannot read it")
expect_refusal(2048_bits "key 1009.pem .*: the modulus has 2048 bits, not 1024")
expect_refusal(exponent_3 "key 1010.pem .*: the exponent is 3, not 65537")
expect_refusal(even_modulus "key 1011.pem .*: the modulus is even")
expect_refusal(not_rsa "key 1012.pem .*: not an RSA key")
expect_refusal(same_key_twice "key 1013.pem .*: the same modulus as 1004.pem")
expect_refusal(not_a_folder "TOLVK_PUBLIC_KEYS: \".*/not_a_folder\" is not a folder")
expect_refusal(upper_case_name "1004.Pem in .* is not named as the keys are: 1004.pem to 1013.pem, in lowercase")
expect_refusal(stray_key_in_glob_folder "spare.pem in \".*/k\\[1\\]\" is not one of the ten keys" "k[1]")

# Paths CMake cannot carry as they are, refused by name before anything is
# read: a line break (it would end the generated table's comment), a
# backslash (CMake's path separator, so "keys\\" would be taken for
# "keys"), a semicolon (CMake's list separator).
foreach(case "line break|keys\nfolder" "backslash|keys\\" "semicolon|keys;folder")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 reason)
  list(GET fields 1 name)
  if(reason STREQUAL "semicolon")
    set(name "keys;folder")
  endif()
  set(folder "${WORK}/${name}")
  read_folder("${folder}" status said)
  if(status EQUAL 0 OR NOT said MATCHES "the folder's path \".*\" holds a ${reason}")
    message(SEND_ERROR "folder path with a ${reason}: expected the refusal, got: ${said}")
  endif()
endforeach()

# Glob characters in a folder's path are no fault: a folder "k[1]*" with
# exactly the ten keys gives the development table.
set(folder "${WORK}/k[1]*")
file(COPY "${fixtures}/public/" DESTINATION "${folder}")
read_folder("${folder}" status said)
file(READ "${folder}-table/KeyTable.inc" generated)
file(READ "${TOLVK_SOURCE_DIR}/src/keys/KeyTable.inc" development)
string(REGEX MATCHALL "[0-9][0-9][0-9][0-9][0-9]+" generated_numbers "${generated}")
string(REGEX MATCHALL "[0-9][0-9][0-9][0-9][0-9]+" development_numbers "${development}")
if(NOT status EQUAL 0 OR NOT generated_numbers STREQUAL development_numbers)
  message(SEND_ERROR "a folder with glob characters in its path: expected the development table, got: ${said}")
endif()
