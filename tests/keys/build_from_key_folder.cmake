# Makes ten fresh key pairs as a deployment would (openssl genpkey, then
# pkey -pubout), and builds the library and its jar (host library only)
# from the public folder in a build tree of its own.  The Java suite
# java_key_folder_tests then checks that this library encrypts with exactly
# those keys, decrypting with the private ones through that jar, whose key
# table must be the folder's.  Every run makes new keys, so the table is generated anew.
cmake_minimum_required(VERSION 3.18)

include("${CMAKE_CURRENT_LIST_DIR}/../support/run_checked.cmake")

file(REMOVE_RECURSE "${WORK}/public" "${WORK}/private")
file(MAKE_DIRECTORY "${WORK}/public" "${WORK}/private")
foreach(id RANGE 1004 1013)
  run("${OPENSSL}" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "${WORK}/private/${id}.pem")
  run("${OPENSSL}" pkey -in "${WORK}/private/${id}.pem" -pubout -out "${WORK}/public/${id}.pem")
endforeach()

run("${CMAKE_COMMAND}" -S "${TOLVK_SOURCE_DIR}" -B "${WORK}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    -DTOLVK_JAVA=ON -DTOLVK_JAR_ARMEL=OFF -DTOLVK_TESTS=OFF "-DTOLVK_PUBLIC_KEYS=${WORK}/public")
run("${CMAKE_COMMAND}" --build "${WORK}/build" --target tolvk tolvk_jar -j2)
