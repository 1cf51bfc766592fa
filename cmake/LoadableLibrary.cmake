# sdb_loadable_library(TARGET [STATIC_LINK]): a shared library of the project
# made as hosts load it.  On Windows: named without the lib prefix, with no
# name left undefined, and with the GCC and C++ runtimes linked in so that no
# mingw DLL has to lie beside it (STATIC_LINK: every library it can take
# statically).  Elsewhere: no name left undefined (but under the sanitizers,
# whose runtime the program brings), and the libraries beside it found there.
function(sdb_loadable_library target)
  cmake_parse_arguments(arg "STATIC_LINK" "" "" ${ARGN})
  if(WIN32)
    set(everything)
    if(arg_STATIC_LINK)
      set(everything -static)
    endif()
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ ${everything} -Wl,--no-undefined)
  else()
    if(NOT SDB_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
    set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()
