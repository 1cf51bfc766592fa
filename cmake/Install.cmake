# What `cmake --install BUILD --prefix P` puts where, in the system's layout
# (GNUInstallDirs):
#
#   bin/       sdbdump, sdbmake, sdbinfo (on Windows also every DLL)
#   lib/       libsdbfilter.so, libhargen.so, libtomplex.so,
#              libsdbdump_sqlite.so, libsdbdump_xlsx.so and libsdbdump_digest.so
#              (sdbdump's modules), libsdbhost_uchardet.so (the host library's),
#              libsdbhost.so.1.0.0 with libsdbhost.so.1 and libsdbhost.so
#   lib/pkgconfig/sdbhost.pc
#   lib/cmake/sdbfilter/   find_package(sdbfilter CONFIG): sdbfilter::sdbhost,
#                          sdbfilter::host_abi, sdbfilter_FILTER_LIBRARY
#   include/sdb/host_abi.h, include/sdb/host/session.h
#   share/man/man1/sdbdump.1, sdbmake.1, sdbinfo.1 (target sdb_man_pages; not on Windows)
#
# Library names:
# - libsdbhost is linked against by host programs, so it carries the version:
#   SONAME libsdbhost.so.<major>.
# - libhargen.so and libtomplex.so keep the SONAMEs a host framework gives
#   them, unversioned: the filter names exactly these as NEEDED.
# - libsdbfilter.so is a plug-in that a host loads by that file name
#   (dlopen("libsdbfilter.so")), never links against: it stays one unversioned
#   file, the same in the build tree and in an install.  What it can do is
#   told by its entry table and its information answers, not by a file name.
#
# An installed tool finds the filter in lib/ through the loader's fallback
# (host/loader), and the libraries it links through its RUNPATH
# $ORIGIN/../lib; the libraries find one another through $ORIGIN, and
# libsdbhost takes the filter beside itself.

include(CMakePackageConfigHelpers)

set(SDB_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sdbfilter)

# Parts left out of the build (SDB_SKIP_DIRS) install nothing.
foreach(target sdbfilter hargen tomplex sdbhost_shared sdbdump sdbmake sdbinfo)
  if(NOT TARGET ${target})
    message(STATUS "install: ${target} is not built; nothing is installed")
    return()
  endif()
endforeach()

install(TARGETS sdbdump sdbmake sdbinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- man pages: sdbdump(1), sdbmake(1), sdbinfo(1) --------------------------
# Made at build time by help2man (Debian: help2man) from each built tool's own
# --help and --version, so that the page and --help are one text.  help2man
# takes a synopsis from a GNU "Usage:" line with "or:" lines after it; the
# tools write "usage:" and indent the lines after it, which the tool's page
# reads through a filter that relabels them, and nothing else.  Not when
# cross-building for Windows (the tools cannot run here, and Windows has no
# man).  SDB_MAN_PAGES says whether the build makes them.
set(SDB_MAN_PAGES OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(SDB_HELP2MAN help2man)
  if(SDB_HELP2MAN)
    set(SDB_MAN_PAGES ON)
  else()
    message(STATUS "man pages: no help2man (Debian: help2man); no man pages are made or installed")
  endif()
endif()
if(SDB_MAN_PAGES)
  set(sdb_man_summaries
    "sdbdump=show what the Smart DataBase filter reads from a database file"
    "sdbmake=make a Smart DataBase file from CSV"
    "sdbinfo=print the entry table and information answers of the Smart DataBase filter")
  # What help2man runs for a tool: the tool, its usage lines relabelled.
  set(sdb_man_help_filter [=[#!/bin/sh
"$<TARGET_FILE:@tool@>" "$@" | sed -e '1s/^usage:/Usage:/' -e '2,/^$/s/^       \([^ ]\)/   or: \1/'
]=])
  set(sdb_man_pages)
  foreach(entry ${sdb_man_summaries})
    string(REGEX REPLACE "=.*" "" tool "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" summary "${entry}")
    set(help ${CMAKE_BINARY_DIR}/man/${tool}-help)
    string(CONFIGURE "${sdb_man_help_filter}" script @ONLY)
    file(GENERATE OUTPUT ${help} CONTENT "${script}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${SDB_HELP2MAN} --no-info --name=${summary} --output=${page} ${help}
      DEPENDS ${tool} ${help}
      COMMENT "help2man: ${tool}.1"
      VERBATIM)
    list(APPEND sdb_man_pages ${page})
  endforeach()
  add_custom_target(sdb_man_pages ALL DEPENDS ${sdb_man_pages})
  install(FILES ${sdb_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The filter: where the loader looks from an installed tool (on Windows the
# DLLs lie beside the executables).
if(WIN32)
  set(SDB_FILTER_DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(SDB_FILTER_DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS sdbfilter LIBRARY DESTINATION ${SDB_FILTER_DESTINATION} RUNTIME DESTINATION ${SDB_FILTER_DESTINATION})

# sdbdump's modules, which it loads for --format sqlite, --format xlsx and
# --report's digest, and the host library's for libuchardet (beside it,
# else in the library folder, as the filter).
foreach(module sdbdump_sqlite sdbdump_xlsx sdbdump_digest sdbhost_uchardet)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${SDB_FILTER_DESTINATION})
  endif()
endforeach()

# The SQLite extension beside the host library it loads, with the link
# sdbsqlite.so that sqlite3's .load PATH/sdbsqlite finds (made in the build).
if(TARGET sdbsqlite)
  install(TARGETS sdbsqlite LIBRARY DESTINATION ${SDB_FILTER_DESTINATION})
  if(NOT WIN32)
    install(FILES $<TARGET_FILE_DIR:sdbsqlite>/sdbsqlite.so DESTINATION ${SDB_FILTER_DESTINATION})
  endif()
endif()

# tomplex, which the filter needs at run time.
install(TARGETS tomplex
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The exported targets; hargen among them because libsdbhost links it (a
# program linking sdbfilter::sdbhost needs it found at link time).  Its
# header is the reference host's own and is not installed.
install(TARGETS sdbhost_shared sdb_host_abi hargen EXPORT sdbfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(sdb_host_abi PROPERTIES EXPORT_NAME host_abi)
install(FILES ${PROJECT_SOURCE_DIR}/include/sdb/host_abi.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sdb)
install(FILES ${PROJECT_SOURCE_DIR}/host/session/include/sdb/host/session.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sdb/host)

# ---- find_package(sdbfilter CONFIG) -----------------------------------------
install(EXPORT sdbfilterTargets NAMESPACE sdbfilter:: DESTINATION ${SDB_CMAKE_PACKAGE_DIR})
set(SDB_FILTER_FILE_NAME $<TARGET_FILE_NAME:sdbfilter>)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/sdbfilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdbfilterConfig.cmake.in.configured
  INSTALL_DESTINATION ${SDB_CMAKE_PACKAGE_DIR}
  PATH_VARS SDB_FILTER_DESTINATION)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/sdbfilterConfig.cmake
  INPUT ${CMAKE_BINARY_DIR}/sdbfilterConfig.cmake.in.configured)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdbfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdbfilterConfig.cmake ${CMAKE_BINARY_DIR}/sdbfilterConfigVersion.cmake
  DESTINATION ${SDB_CMAKE_PACKAGE_DIR})

# ---- pkg-config: sdbhost.pc ------------------------------------------------
# Written at install time, so that it names the prefix installed into
# (cmake --install --prefix P, or /usr in the Debian package); a relative
# prefix is taken from the folder cmake --install runs in, as the install does.
# Each prefix gets a file of its own in the build folder, so installs into two
# prefixes at once do not meet.
install(CODE "
  get_filename_component(SDB_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(SDB_PC_VERSION \"${PROJECT_VERSION}\")
  set(SDB_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(SDB_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  foreach(dir SDB_PC_LIBDIR SDB_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${dir}}\")
      set(\${dir} \"\\\${prefix}/\${\${dir}}\")
    endif()
  endforeach()
  string(MD5 key \"\$ENV{DESTDIR}\${SDB_PC_PREFIX}\")
  set(pc \"${CMAKE_BINARY_DIR}/pkgconfig/\${key}/sdbhost.pc\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/sdbhost.pc.in\" \"\${pc}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE FILES \"\${pc}\")
")
