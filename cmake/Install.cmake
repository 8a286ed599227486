# What the library installs for the programs that take it as a dependency:
#   include/varkit/...                 the public headers and version.h
#   lib/libvarkit.a, lib/libvarkit.so.<soversion>
#   lib/cmake/varkit/                  varkitConfig.cmake, its version file and
#                                      the targets (find_package(varkit))
#   lib/pkgconfig/varkit.pc            (pkg-config varkit)
#   share/doc/libvarkit-dev/           the library's guide
# Components: runtime (the shared library) and dev (everything else); the
# packages are made from them (Packaging.cmake).
include(CMakePackageConfigHelpers)

set(VARKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varkit)
set(varkit_installed varkit)
if(TARGET varkit_shared)
  list(APPEND varkit_installed varkit_shared)
endif()
install(TARGETS ${varkit_installed} EXPORT varkitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/varkit
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${VARKIT_GENERATED_INCLUDE}/varkit/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varkit COMPONENT dev)
install(EXPORT varkitTargets NAMESPACE varkit:: DESTINATION ${VARKIT_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/varkitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/varkitConfig.cmake INSTALL_DESTINATION ${VARKIT_CMAKE_DIR})
# Versions of one major number keep the interface: a minor version only adds.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/varkitConfigVersion.cmake
  VERSION ${VARKIT_VERSION_MAJOR}.${VARKIT_VERSION_MINOR}.${VARKIT_VERSION_PATCH}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varkitConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/varkitConfigVersion.cmake
        DESTINATION ${VARKIT_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies, so the same file
# serves an install under any prefix and the packages under /usr.
set(VARKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VARKIT_PC_PREFIX_FROM_PCDIR /root/${VARKIT_PC_DIR} /root)
string(REGEX REPLACE "/$" "" VARKIT_PC_PREFIX_FROM_PCDIR "${VARKIT_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/varkit.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/varkit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varkit.pc DESTINATION ${VARKIT_PC_DIR} COMPONENT dev)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/doc/library.md)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/library.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvarkit-dev COMPONENT dev)
endif()
