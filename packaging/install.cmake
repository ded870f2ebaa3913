# What `cmake --install` puts where, and the Debian package CPack makes of
# it (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

set(TOLVAR_MAINTAINER "tolvar developers <tolvar@nodelist.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")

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
# examples, beside the package's changelog and copyright.
set(tolvar_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tolvar)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${tolvar_docdir}/examples
  PATTERN run-week.sh EXCLUDE PATTERN .gitattributes EXCLUDE)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/run-week.sh DESTINATION ${tolvar_docdir}/examples)
if(TOLVAR_GZIP)
  set(tolvar_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${tolvar_changelog_gz}
    COMMAND ${TOLVAR_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${tolvar_changelog_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(tolvar_changelog ALL DEPENDS ${tolvar_changelog_gz})
  install(FILES ${tolvar_changelog_gz} DESTINATION ${tolvar_docdir})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${tolvar_docdir})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tolvar)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VERSION ${TOLVAR_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOLVAR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOLVAR_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, unzip, arj")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "crashmail, binkd")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nodelist segment maker for zone:net/node networks")
# The extended description; CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tolvar does a coordinator's side of the weekly nodelist of a
store-and-forward mail network whose systems are addressed zone:net/node.
It takes in the segments members send (plain, day-numbered, archived or as
difference files), tests their CRC, every line and every flag, files them
and answers each sender by netmail; on the processing day it compiles the
coordinator's segment and publishes it, full or as a difference file,
archived when large, as a file attach to the coordinator above.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
