# Makes every example database afresh with the built sdbmake and compares it
# with the one checked in beside its CSV.
#
#   cmake -DTOOL=path/to/sdbmake -DEMULATOR=wine|"" -DSOURCE_DIR=examples
#         -DWORK_DIR=folder -DMODE=check|update -P check_examples.cmake
#
# check: fails when a file differs, is missing, or when examples/ holds a
# database that no example names. update: copies the fresh files over the
# checked-in ones.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/examples.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(name ${SDB_EXAMPLES})
  set(fresh ${WORK_DIR}/${name}.sdb)
  set(kept ${SOURCE_DIR}/${name}.sdb)
  execute_process(
    COMMAND ${EMULATOR} ${TOOL} ${SDB_EXAMPLE_${name}_OPTIONS} ${fresh} ${SOURCE_DIR}/${SDB_EXAMPLE_${name}_SOURCE}
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    list(APPEND failures "${name}: sdbmake failed (${status}): ${errors}")
    continue()
  endif()
  if(MODE STREQUAL "update")
    file(COPY_FILE ${fresh} ${kept} ONLY_IF_DIFFERENT)
    message(STATUS "${name}.sdb is up to date")
    continue()
  endif()
  if(NOT EXISTS ${kept})
    list(APPEND failures "${name}.sdb is not checked in")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${fresh} ${kept} RESULT_VARIABLE differs)
  if(differs)
    list(APPEND failures "${name}.sdb differs from what sdbmake makes of ${SDB_EXAMPLE_${name}_SOURCE}")
  endif()
endforeach()

if(NOT MODE STREQUAL "update")
  file(GLOB checked_in RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.sdb)
  foreach(file ${checked_in})
    string(REGEX REPLACE "\\.sdb$" "" name ${file})
    if(NOT name IN_LIST SDB_EXAMPLES)
      list(APPEND failures "${file} is checked in, but no example makes it")
    endif()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the example databases do not match their sources:\n  ${text}\n"
                      "(after changing a CSV, build the target update_examples)")
endif()
