# Installation and the Debian package: `make package` (cpack -G DEB).
#
#   bin/            tessaly and its tools
#   share/tessaly/  the Tessaly application as shipped: tessaly/ (definition
#                   files, help pages) and data/ (starting parameter files);
#                   the program copies them into the user's data folder on
#                   its first start and never writes here
#   share/applications, share/icons, share/man, share/doc/tessaly

include(GNUInstallDirs)

install(TARGETS tessaly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool tessaly-dump tessaly-check tessaly-demodata)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(TESSALY_SHARE ${CMAKE_INSTALL_DATADIR}/tessaly)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/apps/tessaly/ DESTINATION ${TESSALY_SHARE}/tessaly
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        PATTERN "data" EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/apps/tessaly/data/ DESTINATION ${TESSALY_SHARE}/data
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaly.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessaly.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages, compressed as Debian ships them (-n: no time stamp, so the
# package is the same from one build to the next).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages tessaly tessaly-dump tessaly-check tessaly-demodata)
set(man_outputs)
foreach(page IN LISTS man_pages)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
    VERBATIM)
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(tessaly_man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian changelog, compressed the same way.
set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian
  VERBATIM)
add_custom_target(tessaly_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR "The Tessaly developers")
set(CPACK_PACKAGE_CONTACT "Tessaly developers <dev@tessaly.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "point-of-sale and invoicing for small shops and offices")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessaly runs business applications written in its definition language\n\
and comes with the Tessaly application built in: a Spanish point-of-sale\n\
and invoicing program for small shops and offices, with customers,\n\
articles, budgets, orders, delivery notes, invoices, the VAT registry and\n\
payment schedules, kept in indexed data files on the shop's own disk.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its window-system plugins at run time, where the library
# dependencies cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
