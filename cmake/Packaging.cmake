# The installed program and its Debian package.
#
# <prefix>/lib/lumvara/ holds the executable with every file it reads beside
# it; <prefix>/bin/lumvara is a symlink to it (the program finds its files
# from the resolved executable). The desktop entry, icons and AppStream data
# go where desktops look for them, and the udev rule where udev reads it.

set(LUMVARA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH
    "Where the dongle's udev rule is installed (relative: under the prefix)")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(link_ca_default ON)
else()
    set(link_ca_default OFF)
endif()
option(LUMVARA_INSTALL_CA_LINK
    "Install cacert.pem as a link to LUMVARA_CA_BUNDLE, so that it follows the system's updates"
    ${link_ca_default})

if(WIN32)
    set(app_dir .)
else()
    set(app_dir lib/lumvara)
endif()
set(desktop_id com.tarnwick.Lumvara)
set(desktop ${PROJECT_SOURCE_DIR}/resources/desktop)

install(TARGETS lumvara RUNTIME DESTINATION ${app_dir})
if(TARGET lumvara_window)
    install(TARGETS lumvara_window RUNTIME DESTINATION ${app_dir})
endif()
if(TARGET lumvara_version_query)
    install(TARGETS lumvara_version_query RUNTIME DESTINATION ${app_dir})
endif()
install(FILES
    ${CMAKE_BINARY_DIR}/LumvaraApp.ico
    ${CMAKE_BINARY_DIR}/onS.png
    ${CMAKE_BINARY_DIR}/offS.png
    ${CMAKE_BINARY_DIR}/LumvaraHeader.png
    ${CMAKE_BINARY_DIR}/onS@1.5x.png
    ${CMAKE_BINARY_DIR}/offS@1.5x.png
    ${CMAKE_BINARY_DIR}/LumvaraHeader@1.5x.png
    ${CMAKE_BINARY_DIR}/onS@2x.png
    ${CMAKE_BINARY_DIR}/offS@2x.png
    ${CMAKE_BINARY_DIR}/LumvaraHeader@2x.png
    DESTINATION ${app_dir})
install(DIRECTORY ${CMAKE_BINARY_DIR}/locales DESTINATION ${app_dir})
if(UNIX AND NOT APPLE)
    install(DIRECTORY ${CMAKE_BINARY_DIR}/icons DESTINATION ${app_dir})
endif()

if(LUMVARA_INSTALL_CA_LINK)
    install(CODE "file(CREATE_LINK \"${LUMVARA_CA_BUNDLE}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${app_dir}/cacert.pem\" SYMBOLIC)
        message(STATUS \"Linking: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${app_dir}/cacert.pem\")")
else()
    install(FILES ${CMAKE_BINARY_DIR}/cacert.pem DESTINATION ${app_dir})
endif()

if(UNIX AND NOT APPLE)
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(CREATE_LINK ../${app_dir}/lumvara
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/lumvara\" SYMBOLIC)
        message(STATUS \"Linking: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/lumvara\")")

    set(LUMVARA_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/${desktop_id}.metainfo.xml)
    configure_file(${desktop}/${desktop_id}.metainfo.xml.in ${LUMVARA_METAINFO} @ONLY)
    install(FILES ${LUMVARA_METAINFO} DESTINATION share/metainfo)
    install(FILES ${desktop}/${desktop_id}.desktop DESTINATION share/applications)
    foreach(size 16 22 24 32 48 64 128 256)
        install(FILES ${desktop}/icons/${size}x${size}/${desktop_id}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/art/LumvaraApp.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${desktop_id}.svg)
    install(FILES ${desktop}/70-lumvara.rules DESTINATION ${LUMVARA_UDEV_RULES_DIR})
    install(FILES ${desktop}/icons/symbolic/${desktop_id}-symbolic.svg
        ${desktop}/icons/symbolic/${desktop_id}-disconnected-symbolic.svg
        DESTINATION share/icons/hicolor/symbolic/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/dbus/com.tarnwick.Lumvara1.xml
        DESTINATION share/dbus-1/interfaces)
    install(FILES ${desktop}/lumvara.bash-completion
        DESTINATION share/bash-completion/completions RENAME lumvara)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/lumvara RENAME copyright)

    # Debian keeps manual pages and changelogs compressed, reproducibly.
    find_program(LUMVARA_GZIP gzip REQUIRED)
    set(compressed)
    foreach(file lumvara.1 changelog)
        add_custom_command(
            OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
            COMMAND ${LUMVARA_GZIP} -9 -n -c ${desktop}/${file} > ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
            DEPENDS ${desktop}/${file}
            VERBATIM)
        list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
    endforeach()
    add_custom_target(lumvara_compressed_docs ALL DEPENDS ${compressed})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumvara.1.gz DESTINATION share/man/man1)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION share/doc/lumvara)
endif()

set(CPACK_PACKAGE_NAME lumvara)
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "Lumvara developers <lumvara@tarnwick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the Tarnwick QNV208 Bluetooth LE Audio dongle")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LUMVARA_VENDOR_BASE_URL}/Dongle/QNV208.html")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumvara finds the dongle on its USB serial port and shows its whole state\n"
    "in one window: audio mode, link state, codec, LE broadcast settings, the\n"
    "devices used last and the feature switches. Every change is sent to the\n"
    "dongle, which keeps it. It also tells when newer firmware is available.\n"
    "A udev rule gives the logged-in user access to the dongle.")
# The libraries it links are found by dpkg-shlibdeps; libcurl is loaded at
# run time, and the CA bundle is the system's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${desktop}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# On Windows the package is an NSIS installer into Program Files, with a
# Start-menu entry and an uninstaller listed in Apps & features, from a script
# of our own (resources/windows/NSIS.template.in): an upgrade goes over the
# installed version in place, closing a running Lumvara first. The vendor's
# HidDfu.dll is not shipped: the README says where to put it.
if(WIN32)
    set(CPACK_GENERATOR NSIS)
    set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/resources/windows)
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE CPACK_NSIS_LUMVARA_COPYRIGHT
        REGEX "^Copyright" LIMIT_COUNT 1)
    # The files go straight under the chosen directory, not under a Unix prefix.
    unset(CPACK_PACKAGING_INSTALL_PREFIX)
    set(CPACK_PACKAGE_FILE_NAME lumvara-${PROJECT_VERSION}-win64)
    # For the tests, since include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to
    # the source package's name.
    set(LUMVARA_INSTALLER ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.exe)
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
    # A 64-bit installer: it runs where there is no 32-bit layer (wine64), and
    # $PROGRAMFILES64 and the registry are the program's own view of them.
    # cpack splits makensis's command line at unescaped spaces.
    set(CPACK_VERBATIM_VARIABLES ON)
    set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS [[-XTarget\ amd64-unicode]])
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY Lumvara)
    # Without a version, so that a newer installer finds the installed one.
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Lumvara)
    set(CPACK_NSIS_PACKAGE_NAME Lumvara)
    set(CPACK_NSIS_DISPLAY_NAME Lumvara)
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/LumvaraApp.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/LumvaraApp.ico)
    set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
    set(CPACK_NSIS_CONTACT "${CPACK_PACKAGE_CONTACT}")
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WindowsChecksums.cmake)
endif()
include(CPack)
