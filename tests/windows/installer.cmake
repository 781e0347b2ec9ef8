# The installer under wine: install, the installed program against the
# emulator, an upgrade to a newer installer while it runs, and an uninstall
# while the new version runs. The installer is made by cpack first, from the
# build as it is, with the makensis found here; the newer one from the same
# script with the version raised by one, around a lumvara.exe whose version
# information says so.
find_program(LUMVARA_MAKENSIS makensis)
if(TARGET lumvara AND LUMVARA_WINE AND LUMVARA_DONGLE_EMULATOR AND LUMVARA_MAKENSIS)
    find_program(LUMVARA_BASH bash REQUIRED)
    math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
    set(next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
    function(lumvara_next_version_rc)
        set(PROJECT_VERSION ${next_version})
        set(PROJECT_VERSION_PATCH ${next_patch})
        configure_file(${PROJECT_SOURCE_DIR}/resources/windows/lumvara.rc.in
            ${CMAKE_CURRENT_BINARY_DIR}/lumvara-next.rc @ONLY)
    endfunction()
    lumvara_next_version_rc()
    add_executable(lumvara_next WIN32 ${PROJECT_SOURCE_DIR}/app/main.cpp
        ${CMAKE_CURRENT_BINARY_DIR}/lumvara-next.rc)
    target_link_libraries(lumvara_next PRIVATE lumvara_gui)
    set_target_properties(lumvara_next PROPERTIES OUTPUT_NAME lumvara
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/next-version)
    lumvara_warnings(lumvara_next)

    set(cpack_nsis ${CMAKE_BINARY_DIR}/_CPack_Packages/win64/NSIS)
    set(next_installer ${CMAKE_BINARY_DIR}/next-version/lumvara-${next_version}-win64.exe)
    add_test(NAME lumvara_installer_package
        COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                -B ${CMAKE_BINARY_DIR} -D CPACK_NSIS_EXECUTABLE=${LUMVARA_MAKENSIS})
    set_tests_properties(lumvara_installer_package PROPERTIES
        FIXTURES_SETUP lumvara_installer LABELS gui TIMEOUT 300)
    add_test(NAME lumvara_installer_next_version_package
        COMMAND ${LUMVARA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/make-next-installer.sh
                ${LUMVARA_MAKENSIS} ${cpack_nsis}/project.nsi
                ${cpack_nsis}/lumvara-${PROJECT_VERSION}-win64 $<TARGET_FILE:lumvara_next>
                ${CMAKE_STRIP} ${next_version} ${next_installer})
    set_tests_properties(lumvara_installer_next_version_package PROPERTIES
        FIXTURES_REQUIRED lumvara_installer FIXTURES_SETUP lumvara_next_installer
        LABELS gui TIMEOUT 300)
    add_test(NAME lumvara_installer_upgrade_while_running_under_wine
        COMMAND ${LUMVARA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/run-installer-wine.sh
                ${CMAKE_BINARY_DIR}/wine-installer ${LUMVARA_WINE}
                ${LUMVARA_INSTALLER} ${next_installer} ${LUMVARA_DONGLE_EMULATOR}
                $<TARGET_FILE:lumvara_window_probe>)
    set_tests_properties(lumvara_installer_upgrade_while_running_under_wine PROPERTIES
        FIXTURES_REQUIRED "lumvara_installer;lumvara_next_installer"
        RUN_SERIAL TRUE LABELS gui TIMEOUT 300)
endif()
