# The Windows zip: rezuz-ctl.exe and rezuz-sim.exe (when built) with a
# short README, made by `cpack -G ZIP` in build/windows.
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rezuz-config)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_PACKAGE_VENDOR "rezuz-config developers")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
