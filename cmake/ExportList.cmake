# sdb_export_names(TARGET NAME...): the shared library TARGET makes exactly
# these names visible and no others: through a .def file on Windows and a
# linker version script elsewhere, both written into the binary folder of the
# CMakeLists.txt that calls this.
function(sdb_export_names target)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/generated)
  if(WIN32)
    list(JOIN ARGN "\n    " names)
    file(CONFIGURE OUTPUT ${folder}/${target}.def CONTENT "EXPORTS\n    ${names}\n")
    target_sources(${target} PRIVATE ${folder}/${target}.def)
  else()
    list(JOIN ARGN ";\n    " names)
    file(CONFIGURE OUTPUT ${folder}/${target}.map CONTENT "{\n  global:\n    ${names};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${folder}/${target}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${folder}/${target}.map)
  endif()
endfunction()
