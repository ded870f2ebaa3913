# What `cmake --install` puts where. The Debian package is made from the
# same rules by debian/ (dpkg-buildpackage), which adds the system set-up.
include(GNUInstallDirs)

install(TARGETS tolvar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go in compressed, as a Debian system keeps them.
find_program(TOLVAR_GZIP gzip)
file(GLOB tolvar_manpages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.[1-8])
set(tolvar_manpages_gz "")
foreach(page ${tolvar_manpages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  if(TOLVAR_GZIP)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${TOLVAR_GZIP} -9 -n -c ${page} > ${gz}
      DEPENDS ${page} VERBATIM)
    list(APPEND tolvar_manpages_gz ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
add_custom_target(tolvar_manpages ALL DEPENDS ${tolvar_manpages_gz})

# The example coordinator set-up, the example week and the scheduling
# examples, beside the licence.
set(tolvar_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvar)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${tolvar_docdir}/examples
  PATTERN run-week.sh EXCLUDE PATTERN .gitattributes EXCLUDE)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/run-week.sh DESTINATION ${tolvar_docdir}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${tolvar_docdir})
