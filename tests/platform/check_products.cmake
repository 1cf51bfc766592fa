# Checks what the shipped filter library shows the outside world.
#
#   cmake -DFORMAT=elf -DLIBRARY=libsdbfilter.so -DEXPORT_LIST=filter/entry/exports.txt
#         -DNM=nm -DOBJDUMP=objdump -P check_products.cmake
#   cmake -DFORMAT=pe  -DLIBRARY=sdbfilter.dll  -DEXPORT_LIST=filter/entry/exports.txt
#         -DOBJDUMP=x86_64-w64-mingw32-objdump -P check_products.cmake
#
# The export list names one entry point per line (filter/CMakeLists.txt makes
# the .def file and the version script from it).
#
# elf: the dynamic symbol table defines exactly the names of the export list,
#      and the library names libhargen.so and libtomplex.so as NEEDED.
# pe:  the export table holds exactly the names of the export list, every
#      export has a name, and the import table names only KERNEL32.dll, the
#      C runtime msvcrt.dll, hargen.dll and tomplex.dll.

cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

foreach(var FORMAT LIBRARY EXPORT_LIST OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_products: ${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_products: ${LIBRARY} does not exist")
endif()

# The names the export list promises.
file(STRINGS "${EXPORT_LIST}" expected_exports)
if(NOT expected_exports)
  message(FATAL_ERROR "check_products: ${EXPORT_LIST} names no entry point")
endif()
list(SORT expected_exports)

function(run_tool out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "check_products: '${ARGN}' failed (${rc}): ${err}")
  endif()
  # One list element per line; brackets and semicolons would confuse lists.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(compare_exports actual)
  list(SORT actual)
  if(NOT actual STREQUAL expected_exports)
    set(missing ${expected_exports})
    set(extra ${actual})
    if(actual)
      list(REMOVE_ITEM missing ${actual})
    endif()
    list(REMOVE_ITEM extra ${expected_exports})
    list(JOIN missing " " missing)
    list(JOIN extra " " extra)
    set(failures "${failures}  exports differ from the export list; missing: [${missing}] extra: [${extra}]\n" PARENT_SCOPE)
  endif()
endfunction()

if(FORMAT STREQUAL "elf")
  if(NOT DEFINED NM OR NM STREQUAL "")
    message(FATAL_ERROR "check_products: NM not given")
  endif()
  run_tool(symbols ${NM} -D --defined-only "${LIBRARY}")
  set(actual "")
  foreach(line IN LISTS symbols)
    # "0000000000002a10 T VwAllocProc"
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
      list(APPEND actual "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  compare_exports("${actual}")

  run_tool(headers ${OBJDUMP} -p "${LIBRARY}")
  set(needed "")
  foreach(line IN LISTS headers)
    if(line MATCHES "^ *NEEDED +([^ ]+)$")
      list(APPEND needed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(lib libhargen.so libtomplex.so)
    if(NOT lib IN_LIST needed)
      list(JOIN needed " " shown)
      fail("NEEDED lacks ${lib} (has: ${shown})")
    endif()
  endforeach()

elseif(FORMAT STREQUAL "pe")
  run_tool(headers ${OBJDUMP} -p "${LIBRARY}")
  set(section "")
  set(named "")
  set(address_entries 0)
  set(imports "")
  foreach(line IN LISTS headers)
    if(line MATCHES "^Export Address Table -- ")
      set(section addresses)
    elseif(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(section names)
    elseif(line MATCHES "^[ \t]*$")
      set(section "")
    elseif(section STREQUAL "addresses" AND line MATCHES "^[ \t]*<[ 0-9]+> \\+base<")
      math(EXPR address_entries "${address_entries} + 1")
    elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*<[ 0-9]+> ([^ \t]+)$")
      list(APPEND named "${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      list(APPEND imports "${dll}")
    endif()
  endforeach()
  compare_exports("${named}")
  list(LENGTH named named_count)
  if(NOT address_entries EQUAL named_count)
    fail("the export address table has ${address_entries} entries but ${named_count} names")
  endif()

  set(allowed kernel32.dll msvcrt.dll hargen.dll tomplex.dll)
  set(unexpected ${imports})
  list(REMOVE_ITEM unexpected ${allowed})
  if(unexpected)
    list(JOIN unexpected " " shown)
    fail("imports from DLLs other than KERNEL32, msvcrt, hargen and tomplex: ${shown}")
  endif()
  foreach(dll IN LISTS allowed)
    if(NOT dll IN_LIST imports)
      fail("does not import from ${dll}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "check_products: FORMAT must be elf or pe, not '${FORMAT}'")
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
list(LENGTH expected_exports count)
message(STATUS "${LIBRARY}: ${count} exports as listed; imports as expected")
