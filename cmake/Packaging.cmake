# cpack -G DEB in a build folder: one Debian package, sdbfilter, of everything
# cmake/Install.cmake installs, under /usr.
set(CPACK_PACKAGE_NAME sdbfilter)
set(CPACK_PACKAGE_VENDOR "sdbfilter developers")
set(CPACK_PACKAGE_CONTACT "sdbfilter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Document filter for Smart DataBase files, with its host library and tools")
set(CPACK_PACKAGE_DESCRIPTION "The filter plug-in libsdbfilter.so; the host library libsdbhost and
the host framework's libhargen and libtomplex; the tools sdbdump, sdbmake and
sdbinfo with their man pages; headers, sdbhost.pc and a CMake package for
building hosts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The package's run-time needs, from its binaries (dpkg-shlibdeps, Debian's
# dpkg-dev), and a shlibs file for libsdbhost.so.1.  cpack warns that the
# unversioned libraries (see cmake/Install.cmake) get no shlibs line: meant so.
find_program(SDB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SDB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libxlsxwriter4, libuchardet0")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
