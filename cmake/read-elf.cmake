# read_elf(<readelf option> <result>): the listing of readelf -W <option>
# on ${LIBRARY}, for the checks that read the built library back.
function(read_elf option result)
  execute_process(COMMAND "${READELF}" -W ${option} "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} failed on ${LIBRARY}")
  endif()
  set(${result} "${listing}" PARENT_SCOPE)
endfunction()
