# Every package carries the licence, in Debian's machine-readable copyright
# form, and the changelog, compressed with gzip -9n, in
# share/doc/<package>, as Debian's policy asks; `cmake --install` puts them
# there too.  The names follow cmake/Components.cmake.
set(debian_sources ${CMAKE_SOURCE_DIR}/cmake/debian)
if(MENDREL_GZIP)
  set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${debian_sources}/changelog ${CMAKE_BINARY_DIR}/debian/changelog
    COMMAND ${MENDREL_GZIP} -9nf ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${debian_sources}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${changelog})
else()
  set(changelog ${debian_sources}/changelog)
endif()

foreach(component_and_package mendrel:mendrel runtime:libvarkit${VARKIT_SOVERSION}
                              dev:libvarkit-dev)
  string(REPLACE ":" ";" pair ${component_and_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${debian_sources}/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# A stripped install (cpack strips) also loses the .comment and .note
# sections that strip keeps, as Debian strips its binaries: they hold only
# the compilers' identification.
find_program(MENDREL_OBJCOPY NAMES objcopy)
if(MENDREL_OBJCOPY)
  # mendrel_objcopy(<component> <installed file> <extra objcopy options>...)
  function(mendrel_objcopy component file)
    list(JOIN ARGN " " extra)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${MENDREL_OBJCOPY}\" ${extra} --remove-section=.comment
                          --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
  endfunction()
  mendrel_objcopy(mendrel ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mendrel>)
  mendrel_objcopy(mendrel ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mendrel-list>)
  if(TARGET varkit_shared)
    mendrel_objcopy(runtime ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:varkit_shared>)
  endif()
  # The archive keeps its symbols, as a static library must; its debug
  # information goes, as dh_strip takes it.
  mendrel_objcopy(dev ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:varkit>
                  --strip-debug --enable-deterministic-archives)
endif()
