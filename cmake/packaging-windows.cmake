# The Windows packages of the programs, made in build/windows: a zip with a
# short README and the licence (`cpack -G ZIP`), and an installer made with
# Debian's nsis (`cpack -G NSIS`) that shows the licence, installs into
# Program Files, adds a Start-menu folder and an uninstaller, and is listed
# under Windows' installed programs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rezuz-config)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_VENDOR "rezuz-config developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rezuz-config, rezuz-ctl and rezuz-sim: RS-485 temperature transmitters")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY rezuz-config)

# The installer is a 64-bit program like the ones it installs: makensis
# builds a 32-bit one unless told otherwise, which wine64 alone cannot run.
# The target goes into the script ahead of anything compressed (CPack splits
# makensis's own arguments at spaces, so -XTarget cannot carry it).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "rezuz-config ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "rezuz-config ${PROJECT_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The Start-menu folder: the window, a command prompt in the programs'
# folder for the two command-line programs, the README and the uninstaller.
set(CPACK_PACKAGE_EXECUTABLES rezuz-config rezuz-config)
set(CPACK_NSIS_MENU_LINKS README.txt "README")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\rezuz-ctl command prompt.lnk' '$SYSDIR\\\\cmd.exe' '/K rezuz-ctl.exe help'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
    "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\rezuz-ctl command prompt.lnk'")
include(CPack)
