# The Windows packages of rezuz-ctl.exe and rezuz-sim.exe (when built), made
# in build/windows: a zip with a short README and the licence
# (`cpack -G ZIP`), and an installer that shows the licence before it
# installs (`cpack -G NSIS`, with Debian's nsis).
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rezuz-config)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_VENDOR "rezuz-config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rezuz-ctl and rezuz-sim: RS-485 temperature transmitters")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY rezuz-config)
set(CPACK_NSIS_DISPLAY_NAME "rezuz-config ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "rezuz-config ${PROJECT_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
include(CPack)
