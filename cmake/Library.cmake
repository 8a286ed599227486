# The message-base library varkit: everything but the programs.  Each
# subsystem only adds files to its own folder.
#
#   varkit         the archive libvarkit.a; the programs and the tests link it
#                  (the tests reach the library's internals)
#   varkit_shared  libvarkit.so.<soversion>, only the public interface visible
#   varkit::varkit the one a project that takes this tree in links: the shared
#                  library where it is built, the archive otherwise
set(VARKIT_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
set(VARKIT_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
set(VARKIT_VERSION_PATCH "${PROJECT_VERSION_PATCH}")
foreach(part MINOR PATCH)
  if("${VARKIT_VERSION_${part}}" STREQUAL "")
    set(VARKIT_VERSION_${part} 0)
  endif()
endforeach()
# Raise with every change of the binary interface: a virtual operation added,
# removed or moved, a member added to a public class, a public signature
# changed.
set(VARKIT_SOVERSION 1)

file(GLOB_RECURSE VARKIT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/streams/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/common/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/msgbase/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/formats/*.cc)

set(VARKIT_GENERATED_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/version.h.in
               ${VARKIT_GENERATED_INCLUDE}/varkit/version.h @ONLY)

function(varkit_library target kind)
  add_library(${target} ${kind} ${VARKIT_SOURCES})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${VARKIT_GENERATED_INCLUDE}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME varkit)
endfunction()

varkit_library(varkit STATIC)
set_target_properties(varkit PROPERTIES EXPORT_NAME varkit_static)
add_library(varkit::varkit_static ALIAS varkit)

if(VARKIT_SHARED)
  varkit_library(varkit_shared SHARED)
  # Hidden by default; the public headers open their declarations to the
  # outside (varkit/export.h), so the formats' classes and every helper of
  # the private headers stay inside the library.
  set_target_properties(varkit_shared PROPERTIES
    EXPORT_NAME varkit
    VERSION ${VARKIT_VERSION_MAJOR}.${VARKIT_VERSION_MINOR}.${VARKIT_VERSION_PATCH}
    SOVERSION ${VARKIT_SOVERSION}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Every symbol it needs is resolved when it is linked.  Not under the
  # sanitizers: clang leaves their run-time to the program.
  if(NOT MENDREL_SANITIZE)
    target_link_options(varkit_shared PRIVATE -Wl,--no-undefined)
  endif()
  add_library(varkit::varkit ALIAS varkit_shared)
else()
  add_library(varkit::varkit ALIAS varkit)
endif()
