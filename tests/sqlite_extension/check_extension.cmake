# Checks what the SQLite extension shows the outside world:
#
#   cmake -DFORMAT=elf|pe -DLIBRARY=FILE -DOBJDUMP=objdump -P check_extension.cmake
#
# It exports its entry point sqlite3_sdbsqlite_init and nothing else, and it
# needs the host library and no SQLite of its own (it calls the SQLite that
# loads it): elf, the dynamic symbols it defines and its NEEDED libraries; pe,
# its export table and the DLLs it imports from (KERNEL32.dll, msvcrt.dll and
# sdbhost.dll only).
cmake_minimum_required(VERSION 3.25)

foreach(var FORMAT LIBRARY OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_extension: ${var} not given")
  endif()
endforeach()

function(dump out)
  execute_process(COMMAND ${OBJDUMP} ${ARGN} ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_extension: ${OBJDUMP} ${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(FORMAT STREQUAL "elf")
  dump(symbols -T)
  string(REGEX MATCHALL "\n[0-9a-f]+ g [^\n]*" defined "${symbols}")
  set(exports "")
  foreach(line IN LISTS defined)
    if(NOT line MATCHES "\\*UND\\*")
      string(REGEX REPLACE ".* " "" name "${line}")
      list(APPEND exports ${name})
    endif()
  endforeach()
  dump(headers -p)
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
  string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
  set(required libsdbhost.so.1)
  set(forbidden "libsqlite3")
else()
  dump(headers -p)
  # The name table: lines "[   0] NAME" up to the first blank line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _ "${headers}")
  string(REGEX MATCHALL "\\] [A-Za-z_0-9]+" exports "${CMAKE_MATCH_1}")
  string(REPLACE "] " "" exports "${exports}")
  string(REGEX MATCHALL "DLL Name: [^\n]+" needed "${headers}")
  string(REPLACE "DLL Name: " "" needed "${needed}")
  set(required sdbhost.dll)
  set(forbidden "^(KERNEL32.dll|msvcrt.dll|sdbhost.dll)$")
endif()

set(failures "")
if(NOT exports STREQUAL "sqlite3_sdbsqlite_init")
  string(APPEND failures "  it exports '${exports}', not sqlite3_sdbsqlite_init alone\n")
endif()
foreach(library IN LISTS required)
  if(NOT library IN_LIST needed)
    string(APPEND failures "  it does not need ${library} (it needs: ${needed})\n")
  endif()
endforeach()
foreach(library IN LISTS needed)
  if((FORMAT STREQUAL "elf" AND library MATCHES "${forbidden}") OR
     (FORMAT STREQUAL "pe" AND NOT library MATCHES "${forbidden}"))
    string(APPEND failures "  it needs ${library}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "check_extension: ${LIBRARY}:\n${failures}")
endif()
