# The installer's round trip under wine: install, the installed program
# against the emulator, uninstall. The installer is made by cpack first, from
# the build as it is, with the makensis found here.
find_program(LUMVARA_MAKENSIS makensis)
if(TARGET lumvara AND LUMVARA_WINE AND LUMVARA_DONGLE_EMULATOR AND LUMVARA_MAKENSIS)
    find_program(LUMVARA_BASH bash REQUIRED)
    add_test(NAME lumvara_installer_package
        COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                -B ${CMAKE_BINARY_DIR} -D CPACK_NSIS_EXECUTABLE=${LUMVARA_MAKENSIS})
    set_tests_properties(lumvara_installer_package PROPERTIES
        FIXTURES_SETUP lumvara_installer LABELS gui TIMEOUT 300)
    add_test(NAME lumvara_installer_round_trip_under_wine
        COMMAND ${LUMVARA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/run-installer-wine.sh
                ${CMAKE_BINARY_DIR}/wine-installer ${LUMVARA_WINE}
                ${LUMVARA_INSTALLER} ${LUMVARA_DONGLE_EMULATOR})
    set_tests_properties(lumvara_installer_round_trip_under_wine PROPERTIES
        FIXTURES_REQUIRED lumvara_installer RUN_SERIAL TRUE LABELS gui TIMEOUT 300)
endif()
