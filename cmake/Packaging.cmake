# A Debian package of what `cmake --install` installs, under /usr:
#   cpack            (in the build directory; scripts/package.sh does it all)
# gives mendrel_<version>_<arch>.deb.  The dependencies are read from the
# built programs by dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mendrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Mendrel developers <mendrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mend the netmail of a FidoNet file-request robot in place")
set(CPACK_PACKAGE_DESCRIPTION
"Mendrel works in place on the netmail base of a FidoNet node that runs a
file-request robot: it gives the robot's replies the current date as their
written date, and splits a request whose subject names several files into
one message per file.  It reads and writes *.MSG directories, JAM areas and
Squish areas and leaves them readable by other FidoNet software.
mendrel-list prints the messages of such a base.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(${CMAKE_CURRENT_LIST_DIR}/Components.cmake)
include(CPack)
