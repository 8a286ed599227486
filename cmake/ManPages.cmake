# The manual pages are installed compressed with gzip -9n, as Debian's policy
# asks (-n keeps the name and time out, so the same page gives the same bytes).
set(MENDREL_MAN_PAGES mendrel.1 mendrel-list.1)

find_program(MENDREL_GZIP gzip)
set(man_outputs)
foreach(page ${MENDREL_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/doc/${page})
  if(MENDREL_GZIP)
    set(copy ${CMAKE_BINARY_DIR}/doc/${page})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${MENDREL_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing manual page ${page}"
      VERBATIM)
    list(APPEND man_outputs ${copy}.gz)
  else()
    list(APPEND man_outputs ${source})
  endif()
endforeach()
add_custom_target(man-pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
