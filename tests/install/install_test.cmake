# The install, checked from outside as another project sees it.  One step per
# ctest test (tests/install/CMakeLists.txt):
#
#   prefix        cmake --install into PREFIX: exactly the expected files, the
#                 library names (SONAME, NEEDED), run paths that name no build
#                 folder; then the installed sdbmake makes WORK/sample.sdb
#                 from sample.csv
#   pkg_config    read_records.c built with the flags of the installed
#                 sdbhost.pc, run on the sample
#   find_package  consumer/ configured with CMAKE_PREFIX_PATH=PREFIX and
#                 built; its read_records run on the sample, its filter_id
#                 loads the filter the package names
#   tools         the installed sdbdump and sdbinfo, which find the filter in
#                 the installed library folder; where the build makes man
#                 pages (MAN_PAGES), each tool's page holds its --help: its
#                 usage lines as the synopsis and every option it lists
#   python        read_records.py: the Python package of the repository over
#                 the installed host library, named by SDBFILTER_LIB_DIR, and
#                 found on the system's library path (LD_LIBRARY_PATH only);
#                 read_records_sqlite.py: the installed SQLite extension
#                 loaded by Python's sqlite3
#
# Each host must read the sample's records through the installed libsdbhost
# and filter: it prints the libraries it has mapped, and every one must lie in
# PREFIX.  LD_LIBRARY_PATH is unset for every program run here.
cmake_minimum_required(VERSION 3.25)

foreach(var STEP BUILD_DIR PREFIX WORK SOURCE_DIR VERSION BINDIR LIBDIR INCLUDEDIR MANDIR MAN_PAGES)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install_test: ${var} not given")
  endif()
endforeach()

set(sample ${WORK}/sample.sdb)

# The records of sample.csv as read_records prints them.
set(expected_records [=[name|count|day|at
Käse|3|2024-02-29|08:15:00
(none)|-1.5|(none)|23:59:59
Tee "grün"|(none)|1900-01-01|(none)
complete after 3 records
]=])

# Runs a program with LD_LIBRARY_PATH unset; fails the test unless it ends
# with status 0.  Its standard output goes to out.
function(run out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "'${shown}' ended with ${rc}:\n${text}${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: expected\n${expected}\nbut got\n${actual}")
  endif()
endfunction()

# A host's output: the records as expected, and every project library it
# mapped taken from the install, the host library and the filter among them.
function(check_host_output what output)
  string(REGEX MATCHALL "library: [^\n]*\n" libraries "${output}")
  string(REGEX REPLACE "library: [^\n]*\n" "" records "${output}")
  expect_equal("${what}: records" "${records}" "${expected_records}")
  file(REAL_PATH "${PREFIX}/${LIBDIR}" installed_lib)
  set(seen "")
  foreach(line IN LISTS libraries)
    string(REGEX REPLACE "^library: (.*)\n$" "\\1" path "${line}")
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME)
    if(NOT folder STREQUAL installed_lib)
      message(FATAL_ERROR "${what}: ran with ${path}, which is not the installed one")
    endif()
    list(APPEND seen ${name})
  endforeach()
  foreach(name libsdbhost.so.${VERSION} libsdbfilter.so libhargen.so libtomplex.so)
    if(NOT name IN_LIST seen)
      message(FATAL_ERROR "${what}: ${name} was not loaded (loaded: ${seen})")
    endif()
  endforeach()
endfunction()

# ---- prefix ------------------------------------------------------------------
if(STEP STREQUAL "prefix")
  foreach(var OBJDUMP)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "install_test: ${var} not given")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${PREFIX} ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

  # Exactly these files, nothing of the tests or of googletest.
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
  string(REGEX REPLACE "sdbfilterTargets-[a-z]+\\.cmake" "sdbfilterTargets-CONFIG.cmake" installed "${installed}")
  list(SORT installed)
  set(expected
    ${BINDIR}/sdbdump ${BINDIR}/sdbinfo ${BINDIR}/sdbmake
    ${INCLUDEDIR}/sdb/host/session.h ${INCLUDEDIR}/sdb/host_abi.h
    ${LIBDIR}/cmake/sdbfilter/sdbfilterConfig.cmake
    ${LIBDIR}/cmake/sdbfilter/sdbfilterConfigVersion.cmake
    ${LIBDIR}/cmake/sdbfilter/sdbfilterTargets-CONFIG.cmake
    ${LIBDIR}/cmake/sdbfilter/sdbfilterTargets.cmake
    ${LIBDIR}/libhargen.so ${LIBDIR}/libsdbfilter.so
    ${LIBDIR}/libsdbhost.so ${LIBDIR}/libsdbhost.so.1 ${LIBDIR}/libsdbhost.so.${VERSION}
    ${LIBDIR}/libtomplex.so ${LIBDIR}/pkgconfig/sdbhost.pc
    ${LIBDIR}/libsdbsqlite.so ${LIBDIR}/sdbsqlite.so
    ${LIBDIR}/libsdbdump_sqlite.so ${LIBDIR}/libsdbdump_xlsx.so ${LIBDIR}/libsdbdump_digest.so
    ${LIBDIR}/libsdbhost_uchardet.so)
  if(MAN_PAGES)
    list(APPEND expected ${MANDIR}/man1/sdbdump.1 ${MANDIR}/man1/sdbinfo.1 ${MANDIR}/man1/sdbmake.1)
  endif()
  list(SORT expected)
  list(JOIN installed "\n" installed_text)
  list(JOIN expected "\n" expected_text)
  expect_equal("installed files" "${installed_text}" "${expected_text}")

  # The names: libsdbhost versioned with its two links, the filter and the
  # host framework's two libraries unversioned and real files.
  set(lib ${PREFIX}/${LIBDIR})
  foreach(link libsdbhost.so libsdbhost.so.1)
    if(NOT IS_SYMLINK ${lib}/${link})
      message(FATAL_ERROR "${link} is not a link")
    endif()
  endforeach()
  file(REAL_PATH ${lib}/libsdbhost.so resolved)
  expect_equal("libsdbhost.so resolves to" "${resolved}" "${lib}/libsdbhost.so.${VERSION}")
  set(soname_libsdbhost.so.${VERSION} libsdbhost.so.1)
  set(soname_libsdbfilter.so libsdbfilter.so)
  set(soname_libhargen.so libhargen.so)
  set(soname_libtomplex.so libtomplex.so)
  foreach(file libsdbhost.so.${VERSION} libsdbfilter.so libhargen.so libtomplex.so)
    if(IS_SYMLINK ${lib}/${file})
      message(FATAL_ERROR "${file} is a link, not the library")
    endif()
    run(headers ${OBJDUMP} -p ${lib}/${file})
    string(REGEX MATCH "SONAME +([^\n]+)" _ "${headers}")
    expect_equal("SONAME of ${file}" "${CMAKE_MATCH_1}" "${soname_${file}}")
    set(headers_${file} "${headers}")
  endforeach()
  foreach(needed libhargen.so libtomplex.so)
    if(NOT headers_libsdbfilter.so MATCHES "NEEDED +${needed}\n")
      message(FATAL_ERROR "libsdbfilter.so does not name ${needed} as NEEDED")
    endif()
  endforeach()

  # Run paths: only $ORIGIN-relative ones, never a folder of the build.
  foreach(file ${LIBDIR}/libsdbhost.so.${VERSION} ${LIBDIR}/libsdbfilter.so ${LIBDIR}/libhargen.so
      ${LIBDIR}/libtomplex.so ${LIBDIR}/libsdbsqlite.so ${LIBDIR}/libsdbdump_sqlite.so ${LIBDIR}/libsdbdump_xlsx.so
      ${LIBDIR}/libsdbdump_digest.so ${LIBDIR}/libsdbhost_uchardet.so ${BINDIR}/sdbdump ${BINDIR}/sdbinfo ${BINDIR}/sdbmake)
    run(headers ${OBJDUMP} -p ${PREFIX}/${file})
    string(REGEX MATCHALL "R(UN)?PATH +[^\n]+" paths "${headers}")
    foreach(entry IN LISTS paths)
      string(REGEX REPLACE "^R(UN)?PATH +" "" entry "${entry}")
      string(REPLACE ":" ";" entry "${entry}")
      foreach(path IN LISTS entry)
        if(NOT path MATCHES "^\\$ORIGIN(/|$)")
          message(FATAL_ERROR "${file} has the run path ${path}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # The sample, made by the installed sdbmake.
  run(ignored ${PREFIX}/${BINDIR}/sdbmake ${sample} ${SOURCE_DIR}/sample.csv)
  if(NOT EXISTS ${sample})
    message(FATAL_ERROR "the installed sdbmake made no ${sample}")
  endif()

# ---- pkg_config ----------------------------------------------------------------
elseif(STEP STREQUAL "pkg_config")
  foreach(var PKG_CONFIG C_COMPILER)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "install_test: ${var} not given")
    endif()
  endforeach()
  # Only the prefix's .pc files, none of the system's.
  set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig PKG_CONFIG_PATH= ${PKG_CONFIG})
  run(version ${pc} --modversion sdbhost)
  string(STRIP "${version}" version)
  expect_equal("pkg-config --modversion sdbhost" "${version}" "${VERSION}")
  run(libdir ${pc} --variable=libdir sdbhost)
  string(STRIP "${libdir}" libdir)
  expect_equal("pkg-config --variable=libdir sdbhost" "${libdir}" "${PREFIX}/${LIBDIR}")
  run(flags ${pc} --cflags --libs sdbhost)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(out ${WORK}/pkg-config)
  file(REMOVE_RECURSE ${out})
  file(MAKE_DIRECTORY ${out})
  run(ignored ${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/read_records.c ${flags}
    -Wl,-rpath,${libdir} -o ${out}/read_records)
  run(output ${out}/read_records ${sample})
  check_host_output("read_records (pkg-config)" "${output}")

# ---- find_package ----------------------------------------------------------------
elseif(STEP STREQUAL "find_package")
  foreach(var C_COMPILER GENERATOR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "install_test: ${var} not given")
    endif()
  endforeach()
  set(out ${WORK}/find-package)
  file(REMOVE_RECURSE ${out})
  set(generator_options -G ${GENERATOR})
  if(MAKE_PROGRAM)
    list(APPEND generator_options -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
  endif()
  run(ignored ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${out} ${generator_options}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_C_FLAGS=-Wall\ -Wextra\ -Werror)
  run(ignored ${CMAKE_COMMAND} --build ${out})
  run(output ${out}/read_records ${sample})
  check_host_output("read_records (find_package)" "${output}")
  run(output ${out}/filter_id)
  expect_equal("filter_id" "${output}" "filter: ${PREFIX}/${LIBDIR}/libsdbfilter.so\nfile id 1200\n")

# ---- tools -------------------------------------------------------------------
elseif(STEP STREQUAL "tools")
  run(output ${PREFIX}/${BINDIR}/sdbdump --format csv ${sample})
  expect_equal("sdbdump --format csv" "${output}" [=[name,count,day,at
Käse,3,2024-02-29,08:15:00
,-1.5,,23:59:59
"Tee ""grün""",,1900-01-01,
]=])
  # The formats whose libraries sdbdump loads as modules find them in lib/.
  foreach(format sqlite xlsx)
    set(made ${PREFIX}/made.${format})
    file(REMOVE ${made})
    run(ignored ${PREFIX}/${BINDIR}/sdbdump --format ${format} --output ${made} ${sample})
    if(NOT EXISTS ${made})
      message(FATAL_ERROR "the installed sdbdump made no ${made}")
    endif()
    file(REMOVE ${made})
  endforeach()
  # --report's digest comes from the digest module, found in lib/ as well.
  set(report ${PREFIX}/made.json)
  run(ignored ${PREFIX}/${BINDIR}/sdbdump --format csv --report ${report} ${sample})
  file(READ ${report} report_text)
  file(SHA256 ${sample} sample_sha256)
  file(REMOVE ${report})
  if(NOT report_text MATCHES "\"sha256\": \"${sample_sha256}\"")
    message(FATAL_ERROR "the installed sdbdump's report lacks the SHA-256 ${sample_sha256}:\n${report_text}")
  endif()
  # sdbinfo names the filter it loaded: the installed one, from bin/.
  run(output ${PREFIX}/${BINDIR}/sdbinfo)
  string(REGEX MATCH "filter library: ([^\n]*)\n" _ "${output}")
  file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
  file(REAL_PATH "${PREFIX}/${LIBDIR}/libsdbfilter.so" installed_filter)
  expect_equal("the filter sdbinfo loaded" "${loaded}" "${installed_filter}")
  if(NOT output MATCHES "request +7 +1200 ")
    message(FATAL_ERROR "sdbinfo does not show the file id 1200:\n${output}")
  endif()
  # Each man page is the tool's --help: its usage lines the synopsis, every
  # option the help lists (man writes a '-' as "\-"), its name and version.
  if(MAN_PAGES)
    foreach(tool sdbdump sdbmake sdbinfo)
      file(READ ${PREFIX}/${MANDIR}/man1/${tool}.1 page)
      run(help ${PREFIX}/${BINDIR}/${tool} --help)
      string(TOUPPER ${tool} title)
      string(FIND "${page}" ".TH ${title} \"1\"" at_title)
      string(FIND "${page}" "\"${tool} ${VERSION}\" \"User Commands\"" at_version)
      if(at_title EQUAL -1 OR at_version EQUAL -1)
        message(FATAL_ERROR "${tool}.1 does not name ${tool} ${VERSION}:\n${page}")
      endif()
      # The usage lines: the first, and the indented ones up to a blank line.
      string(REGEX MATCH "^usage: [^\n]*(\n      +[^\n]+)*" usage "${help}")
      string(REGEX REPLACE "^usage: " "" usage "${usage}")
      string(REGEX REPLACE "[ \n]+" " " usage "${usage}")
      # The synopsis without its font changes and line breaks.
      if(NOT page MATCHES "\\.SH SYNOPSIS\n(.*)\\.SH DESCRIPTION")
        message(FATAL_ERROR "${tool}.1 has no synopsis:\n${page}")
      endif()
      set(synopsis "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "\\\\f[BIR]|\\\\[,/]" "" synopsis "${synopsis}")
      string(REGEX REPLACE "\n\\.br\n|(^|\n)\\.B " " " synopsis "${synopsis}")
      string(REPLACE "\\-" "-" synopsis "${synopsis}")
      string(REGEX REPLACE "[ \n]+" " " synopsis "${synopsis}")
      string(STRIP "${synopsis}" synopsis)
      expect_equal("${tool}.1's synopsis" "${synopsis}" "${usage}")
      string(REGEX MATCHALL "\n  (-[a-z], )?--[a-z0-9-]+" options "${help}")
      list(LENGTH options count)
      if(count LESS 2)
        message(FATAL_ERROR "${tool} --help lists ${count} options:\n${help}")
      endif()
      foreach(option IN LISTS options)
        string(REGEX REPLACE "^\n  (-[a-z], )?" "" option "${option}")
        string(REPLACE "-" "\\-" escaped "${option}")
        string(FIND "${page}" "${escaped}" at)
        if(at EQUAL -1)
          message(FATAL_ERROR "${tool}.1 lacks the option ${option} of --help")
        endif()
      endforeach()
    endforeach()
  endif()

# ---- python ------------------------------------------------------------------
elseif(STEP STREQUAL "python")
  foreach(var PYTHON REPO_DIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "install_test: ${var} not given")
    endif()
  endforeach()
  run(output SDBFILTER_LIB_DIR=${PREFIX}/${LIBDIR} PYTHONPATH=${REPO_DIR}/python PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} ${SOURCE_DIR}/read_records.py ${sample})
  check_host_output("read_records.py (SDBFILTER_LIB_DIR)" "${output}")
  run(output --unset=SDBFILTER_LIB_DIR LD_LIBRARY_PATH=${PREFIX}/${LIBDIR} PYTHONPATH=${REPO_DIR}/python
    PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${SOURCE_DIR}/read_records.py ${sample})
  check_host_output("read_records.py (LD_LIBRARY_PATH)" "${output}")
  # The installed SQLite extension, loaded by Python's sqlite3 by the name
  # sqlite3's .load takes.
  run(output ${PYTHON} ${SOURCE_DIR}/read_records_sqlite.py ${PREFIX}/${LIBDIR}/sdbsqlite ${sample})
  check_host_output("read_records_sqlite.py" "${output}")
  if(NOT output MATCHES "library: [^\n]*/libsdbsqlite.so\n")
    message(FATAL_ERROR "read_records_sqlite.py: libsdbsqlite.so was not loaded from the install:\n${output}")
  endif()

else()
  message(FATAL_ERROR "install_test: unknown STEP '${STEP}'")
endif()
