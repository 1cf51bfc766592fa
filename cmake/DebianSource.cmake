# sdb_debian_source(PACKAGE OUT_VAR): sets OUT_VAR to the unpacked tree of
# Debian's source package PACKAGE, fetched once into the build folder by
# scripts/debian_source.sh.  For a library that Debian packages for Linux but
# not for mingw: the Windows configuration builds it from that tree.
function(sdb_debian_source package out_var)
  set(dir "${CMAKE_BINARY_DIR}/debian-source")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/debian_source.sh" "${package}" "${dir}"
    OUTPUT_VARIABLE tree
    ERROR_VARIABLE problem
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT IS_DIRECTORY "${tree}")
    message(FATAL_ERROR "the Debian source package ${package} could not be had:\n${problem}")
  endif()
  message(STATUS "Debian source of ${package}: ${tree}")
  set(${out_var} "${tree}" PARENT_SCOPE)
endfunction()
