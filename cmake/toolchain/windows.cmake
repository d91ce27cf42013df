# Cross build for 64-bit Windows with mingw-w64. The "-posix" compilers: the "-win32" flavour of
# GCC 12 has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CW_MINGW_TRIPLE}-windres)

# Libraries come from the mingw sysroot and from the prefix the dependency script fills; build
# tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide-character Win32 functions, Windows 10 as the oldest system; every executable links its
# runtime statically, so it needs only the system's own DLLs.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
