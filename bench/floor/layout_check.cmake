# The floor must write what mtconv writes, file for file and byte count for
# byte count, or its ratios compare unlike work. One day file (the floor
# cuts it into parts) and two day files (dealt out to threads), each put
# through mtconv and through the floor, fresh and then in place over the
# floor's own data sets.
#
#   cmake -DMTCONV=... -DFLOOR=... -DONCE=... -DWORK=... -P layout_check.cmake
foreach(v MTCONV FLOOR ONCE WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${err}")
  endif()
endfunction()

# Names and sizes of a folder's files, one "name size" a line.
function(listing dir out)
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  list(SORT names)
  set(text "")
  foreach(n IN LISTS names)
    file(SIZE ${dir}/${n} size)
    string(APPEND text "${n} ${size}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/one ${WORK}/two)
run(${ONCE} write quiet ${WORK}/one/201905050000.TXT)
file(COPY ${WORK}/one/201905050000.TXT DESTINATION ${WORK}/two)
run(${ONCE} write quiet ${WORK}/two/201905060000.TXT 1 1)

foreach(case one two)
  set(in ${WORK}/${case})
  file(MAKE_DIRECTORY ${WORK}/${case}_mtconv ${WORK}/${case}_floor)
  run(${MTCONV} ${in}/ ${WORK}/${case}_mtconv/ S01 3)
  listing(${WORK}/${case}_mtconv want)
  if(want STREQUAL "")
    message(FATAL_ERROR "mtconv wrote nothing for ${case}")
  endif()
  foreach(mode trunc inplace)
    run(${FLOOR} -t 3 -m ${mode} ${in} ${WORK}/${case}_floor)
    listing(${WORK}/${case}_floor got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${case}, -m ${mode}: the floor wrote\n${got}mtconv wrote\n${want}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK})
