# Checks the libraries an ELF file names as NEEDED, which the dynamic loader
# loads and relocates at every start of a program that has it.
#
#   cmake -DOBJDUMP=objdump -DFILE=bin/sdbdump -DABSENT="libsqlite3;libstdc++"
#         [-DPRESENT="libhargen.so"] -P check_needed.cmake
#
# ABSENT: names none of these (each a library's name up to ".so", matched at
# the start of a NEEDED entry); PRESENT: names each of these exactly.

cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_needed: ${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "check_needed: ${FILE} does not exist")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE headers ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_needed: ${OBJDUMP} -p ${FILE} failed: ${err}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" entries "${headers}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^NEEDED +" "" entry "${entry}")
  list(APPEND needed "${entry}")
endforeach()
list(JOIN needed " " shown)

set(failures "")
foreach(library IN LISTS ABSENT)
  foreach(entry IN LISTS needed)
    string(FIND "${entry}" "${library}.so" at)
    if(at EQUAL 0)
      string(APPEND failures "  names ${entry} as NEEDED\n")
    endif()
  endforeach()
endforeach()
foreach(library IN LISTS PRESENT)
  if(NOT library IN_LIST needed)
    string(APPEND failures "  does not name ${library} as NEEDED\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${FILE} (NEEDED: ${shown}):\n${failures}")
endif()
message(STATUS "${FILE}: NEEDED ${shown}")
