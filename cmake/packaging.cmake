# What `cmake --install` puts on a system, and the Debian package made from it
# by `cpack -G DEB`. The runtime dependencies come from dpkg-shlibdeps, so the
# package names the Qt and C++ libraries the programs were really linked with.
include(GNUInstallDirs)

if(REZUZ_HAVE_QT)
  install(FILES res/desktop/org.rezuz.config.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES res/desktop/org.rezuz.config.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES res/icons/rezuz-config-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME rezuz-config.png)
  endforeach()
  install(FILES res/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME rezuz-config.svg)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rezuz-config)
set(CPACK_PACKAGE_VENDOR "rezuz-config developers")
set(CPACK_PACKAGE_CONTACT "rezuz-config developers <maintainers@users.noreply.c-seed-e7c909d4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure RS-485 temperature transmitters over Modbus RTU")
set(CPACK_PACKAGE_DESCRIPTION
    "rezuz-config finds the transmitters on an RS-485 bus, reads and writes their\n"
    "line settings, address, input type and range, offset and lock, shows live\n"
    "values and polls every device found. rezuz-sim simulates transmitters on a\n"
    "pseudo-terminal or a serial adapter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
