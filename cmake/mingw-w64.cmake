# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread flavour, which has std::thread). Programs are linked statically so
# that wine, when present, runs them without the toolchain's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The libraries cross-built by scripts/build-windows-deps.sh live in one
# prefix of their own; wx-config is found there too.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(LUMVARA_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${LUMVARA_WINDOWS_DEPS})
    set(wxWidgets_CONFIG_EXECUTABLE ${LUMVARA_WINDOWS_DEPS}/bin/wx-config CACHE FILEPATH "")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMVARA_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# wine gets a prefix of its own in the build tree, the same one whether ctest
# lists the test cases or runs them.
find_program(LUMVARA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
# Programs with a window get another prefix, used on an Xvfb of their own.
if(LUMVARA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine ${LUMVARA_WINE})
    set(LUMVARA_WINE_GUI_LAUNCHER
        ${CMAKE_CURRENT_LIST_DIR}/wine-gui-run.sh ${CMAKE_BINARY_DIR}/wine-gui ${LUMVARA_WINE})
endif()
