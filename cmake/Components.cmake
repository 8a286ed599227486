# The three packages of one build, made by cpack from the install components:
#   mendrel                  the programs and their manual pages (component
#                            mendrel, the default one)
#   libvarkit<soversion>     the shared library (component runtime)
#   libvarkit-dev            headers, archive, CMake and pkg-config files, the
#                            library's guide (component dev); needs the shared
#                            library of the same version
# The programs link the archive, so mendrel needs neither library package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL mendrel runtime dev)

set(CPACK_DEBIAN_MENDREL_PACKAGE_NAME mendrel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvarkit${VARKIT_SOVERSION})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvarkit-dev)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

set(CPACK_COMPONENT_MENDREL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"FidoNet message bases (*.MSG, JAM, Squish) for C++ programs
Varkit reads and writes FidoNet netmail and echomail areas of the three
common formats through one interface: *.MSG directories, JAM areas and
Squish areas.  It locks as other FidoNet software does, survives being
stopped at any moment and treats every byte of a base as untrusted.
This package holds the shared library.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"FidoNet message bases (*.MSG, JAM, Squish) for C++ programs (development)
Varkit reads and writes FidoNet netmail and echomail areas of the three
common formats through one interface.
This package holds the headers, the static library, the files for CMake's
find_package(varkit) and for pkg-config, and the library's guide.")

# Each package gets the dependencies its binaries need (dpkg-shlibdeps); the
# shared library's package tells its own users which version to depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})")

# Each description above starts with its own summary line; the DEB generator
# puts the project's summary before every component's description unless that
# summary is CPack's default, which it then is.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
