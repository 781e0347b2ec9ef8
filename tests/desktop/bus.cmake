# Lumvara on a private session bus: the real program against the emulator,
# seen through GIO as a script sees it.
find_program(LUMVARA_DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_test(NAME lumvara_on_the_session_bus
    COMMAND ${LUMVARA_DBUS_RUN_SESSION} -- /usr/bin/python3
            ${CMAKE_CURRENT_SOURCE_DIR}/bus_over_emulator.py
            $<TARGET_FILE:lumvara> $<TARGET_FILE:lumvara-dongle-emu>)
set_tests_properties(lumvara_on_the_session_bus PROPERTIES
    RUN_SERIAL TRUE
    LABELS gui
    TIMEOUT 180
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/gui/lsan.supp")

# A session bus that accepts and never answers, and a running Lumvara that
# does not answer Activate: the window, the command line and a second start
# each end their wait.
add_test(NAME lumvara_with_a_stuck_bus
    COMMAND ${LUMVARA_DBUS_RUN_SESSION} -- /usr/bin/python3
            ${CMAKE_CURRENT_SOURCE_DIR}/stuck_bus.py
            $<TARGET_FILE:lumvara> $<TARGET_FILE:lumvara-dongle-emu>)
set_tests_properties(lumvara_with_a_stuck_bus PROPERTIES
    LABELS gui
    TIMEOUT 120
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/gui/lsan.supp")
