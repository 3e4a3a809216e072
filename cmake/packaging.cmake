# What `cmake --install` puts on a system, and the Debian package made from it
# by `cpack -G DEB`. The runtime dependencies come from dpkg-shlibdeps, so the
# package names the Qt and C++ libraries the programs were really linked with.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME rezuz-config)
set(CPACK_PACKAGE_CONTACT "rezuz-config developers <maintainers@users.noreply.c-seed-e7c909d4.example>")
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

# The date of this version's release, from CHANGELOG.md: a version with no
# entry there is not ready to be packed.
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
file(STRINGS CHANGELOG.md release_heading
     REGEX "^## \\[${version_pattern}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
if(NOT release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no entry '## [${PROJECT_VERSION}] - YYYY-MM-DD'")
endif()
string(REGEX MATCH "[0-9-]+$" REZUZ_RELEASE_DATE "${release_heading}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md LICENSE)

if(REZUZ_HAVE_QT)
  install(FILES res/desktop/org.rezuz.config.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(res/desktop/org.rezuz.config.metainfo.xml.in
                 ${generated}/org.rezuz.config.metainfo.xml @ONLY)
  install(FILES ${generated}/org.rezuz.config.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES res/icons/rezuz-config-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME rezuz-config.png)
  endforeach()
  install(FILES res/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME rezuz-config.svg)
endif()

install(FILES ${packaging}/rezuz-ctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rezuz-ctl)

# Debian's machine-readable copyright file, its licence text taken from
# LICENSE: the permission notice on, each line indented, blank lines as " .".
file(READ LICENSE licence)
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence_body "${licence}")
string(STRIP "${licence_body}" licence_body)
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " REZUZ_LICENSE_BODY " ${licence_body}")
configure_file(${packaging}/copyright.in ${generated}/copyright @ONLY)
install(FILES ${generated}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog in Debian's format, made from CHANGELOG.md and compressed as
# Debian wants it.
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND ${packaging}/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_CONTACT} > ${generated}/changelog
  COMMAND gzip -9nf ${generated}/changelog
  DEPENDS ${packaging}/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages, made at build time by help2man from each program's own --help
# and --version, so they cannot drift from the programs; read as UTF-8, so the
# window's Russian names survive. Sanitizer builds are not shipped and make
# none.
if(REZUZ_SANITIZER STREQUAL "")
  find_program(HELP2MAN help2man REQUIRED)
  set(manual_pages
      "rezuz-ctl\;configure RS-485 temperature transmitters from the command line"
      "rezuz-sim\;simulate RS-485 temperature transmitters on a serial line")
  if(REZUZ_HAVE_QT)
    list(APPEND manual_pages "rezuz-config\;configure RS-485 temperature transmitters")
  endif()
  foreach(entry IN LISTS manual_pages)
    list(GET entry 0 program)
    list(GET entry 1 summary)
    set(page ${generated}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
      COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --name=${summary}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program}
      VERBATIM)
    add_custom_target(${program}_manual_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "rezuz-config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure RS-485 temperature transmitters over Modbus RTU")
set(CPACK_PACKAGE_DESCRIPTION
    "rezuz-config finds the transmitters on an RS-485 bus, reads and writes their\n"
    "line settings, address, input type and range, offset and lock, shows live\n"
    "values and polls every device found. rezuz-sim simulates transmitters on a\n"
    "pseudo-terminal or a serial adapter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and menus in Russian, like the rest of the window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
include(CPack)
