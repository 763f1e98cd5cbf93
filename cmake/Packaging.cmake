# What makes the programs a real installation on Linux, and the .deb package of it:
#   cmake --build --preset release --target package
# The installed programs find their language file in <prefix>/share/qx-configurator and
# keep their own files in the user's XDG folders.

# Manual pages, formatted at build time from docs/man/*.md and installed compressed.
find_program(QX_GZIP gzip REQUIRED)
set(QX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QX_MAN_PAGES)
foreach(page qxconf qxctl qxsim qxfleet)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.md)
  set(output ${QX_MAN_DIR}/${page}.1)
  add_custom_command(
    OUTPUT ${output} ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QX_MAN_DIR}
    COMMAND mkman ${source} ${output}
    COMMAND ${QX_GZIP} -9nkf ${output}
    DEPENDS mkman ${source}
    COMMENT "Making the manual page ${page}(1)"
    VERBATIM)
  list(APPEND QX_MAN_PAGES ${output}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${QX_MAN_PAGES})
install(FILES ${QX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(QX_LINUX_DATA ${PROJECT_SOURCE_DIR}/data/linux)
install(FILES ${QX_LINUX_DATA}/qx-configurator.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QX_LINUX_DATA}/qx-configurator.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Configuration files (.fcg) are a type of their own, shown with the program's icon and
# opened by the window.
install(FILES ${QX_LINUX_DATA}/qx-configurator.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${QX_LINUX_DATA}/qx-configurator.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        RENAME application-x-qx-configuration.svg)
foreach(program qxctl qxsim qxfleet)
  install(FILES ${QX_LINUX_DATA}/${program}.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
# udev reads rules from /usr/lib/udev/rules.d (the package's prefix is /usr).
install(FILES ${QX_LINUX_DATA}/70-qx-configurator.rules DESTINATION lib/udev/rules.d)
# The fleet server as a service, installed but not enabled (the package runs no maintainer
# scripts); systemd reads units from /usr/lib/systemd/system.
install(FILES ${QX_LINUX_DATA}/qxfleet.service DESTINATION lib/systemd/system)

# What Debian asks of every package: the licence in the machine-readable copyright file, and
# the changelog, made from the project's version. Its date is SOURCE_DATE_EPOCH's when set,
# so that a rebuild of a release makes the same file.
set(QX_MAINTAINER "QX Configurator developers <qx-configurator@example.org>")
set(QX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qx-configurator)
install(FILES ${QX_LINUX_DATA}/copyright DESTINATION ${QX_DOC_DIR})
string(TIMESTAMP QX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(QX_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.Debian)
file(CONFIGURE OUTPUT ${QX_CHANGELOG} CONTENT
"qx-configurator (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Release ${PROJECT_VERSION} of the QX Configurator.

 -- ${QX_MAINTAINER}  ${QX_CHANGELOG_DATE}
")
add_custom_command(
  OUTPUT ${QX_CHANGELOG}.gz
  COMMAND ${QX_GZIP} -9nkf ${QX_CHANGELOG}
  DEPENDS ${QX_CHANGELOG}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${QX_CHANGELOG}.gz)
install(FILES ${QX_CHANGELOG}.gz DESTINATION ${QX_DOC_DIR})
# The package is not uploaded to Debian, so its first changelog entry closes no bug of
# Debian's (an "intent to package"): lintian is told so.
install(FILES ${QX_LINUX_DATA}/qx-configurator.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME qx-configurator)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx-configurator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QX Configurator")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for the Kestrel QXT402 GSM/GPRS telemetry modem")
# One string: the lines of a list would be joined with ';'.
set(CPACK_PACKAGE_DESCRIPTION
    "qxconf (the window), qxctl (the same core on the command line) and qxsim
(a simulated modem) find the modem on its USB serial port, watch its live
state, read, edit and write its configuration, update its firmware, and
explain what keeps a port from being opened. qxfleet serves many modems
dialling in over GPRS and runs the jobs queued for each of them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package's own revision 1 of the project's version, as its changelog says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qx-configurator_<version>-1_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those of the libraries the programs actually link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's own Russian texts (file dialogs, message boxes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-sqlite")
# qxfleet's database drivers are plugins, which dpkg-shlibdeps cannot see: SQLite (its
# default) is recommended, PostgreSQL suggested.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
include(CPack)
