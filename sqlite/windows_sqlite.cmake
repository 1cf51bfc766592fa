# SQLite for the Windows configuration, which Debian's mingw-w64 packages do
# not have: the amalgamation sqlite3.c made from Debian's source package
# sqlite3 (its configure and `make sqlite3.c`, with the build machine's C
# compiler and tclsh, Debian's tcl), once, into the build folder, and compiled
# with mingw as the static library SQLite::SQLite3 that the export, the
# extension's headers and the tests take.
set(sdb_sqlite_dir ${CMAKE_BINARY_DIR}/sqlite-amalgamation)
if(NOT EXISTS ${sdb_sqlite_dir}/sqlite3.c OR NOT EXISTS ${sdb_sqlite_dir}/sqlite3ext.h)
  sdb_debian_source(sqlite3 sdb_sqlite_tree)
  find_program(SDB_TCLSH NAMES tclsh tclsh8.6 REQUIRED)
  find_program(SDB_BUILD_CC NAMES gcc cc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(work ${CMAKE_BINARY_DIR}/sqlite-amalgamation-work)
  set(log ${work}.log)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  message(STATUS "SQLite: making sqlite3.c from ${sdb_sqlite_tree} (log: ${log})")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CC=${SDB_BUILD_CC} TCLSH_CMD=${SDB_TCLSH}
      sh ${sdb_sqlite_tree}/configure --disable-tcl --disable-readline
    WORKING_DIRECTORY ${work} OUTPUT_FILE ${log} ERROR_FILE ${log}.configure RESULT_VARIABLE result)
  if(result EQUAL 0)
    execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY ${work}
      OUTPUT_FILE ${log}.make ERROR_FILE ${log}.make.err RESULT_VARIABLE result)
  endif()
  if(NOT result EQUAL 0 OR NOT EXISTS ${work}/sqlite3.c)
    message(FATAL_ERROR "SQLite: sqlite3.c could not be made from ${sdb_sqlite_tree}; see ${log}*")
  endif()
  file(MAKE_DIRECTORY ${sdb_sqlite_dir})
  file(COPY ${work}/sqlite3.c ${work}/sqlite3.h ${sdb_sqlite_tree}/src/sqlite3ext.h DESTINATION ${sdb_sqlite_dir})
  file(REMOVE_RECURSE ${work})
endif()

add_library(sdb_sqlite3 STATIC ${sdb_sqlite_dir}/sqlite3.c)
target_include_directories(sdb_sqlite3 SYSTEM PUBLIC ${sdb_sqlite_dir})
# SQLite's own code, as SQLite builds it: not under the project's warnings.
target_compile_options(sdb_sqlite3 PRIVATE -w)
target_compile_definitions(sdb_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0)
add_library(SQLite::SQLite3 ALIAS sdb_sqlite3)
set(SDB_SQLITE_INCLUDE_DIR ${sdb_sqlite_dir} CACHE PATH "SQLite's headers for the extension" FORCE)
