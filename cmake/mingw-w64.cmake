# Cross-build for 64-bit Windows with Debian's MinGW-w64.  The posix-threads
# variant of the compiler is used because the win32 variant has no std::thread.
# Everything is linked statically, so the programs run on a plain Windows
# installation without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Libraries and headers only from the MinGW tree and from the install folders
# that scripts/windows-deps.sh made (LEXIFORM_WINDOWS_PREFIXES: libbz2, expat,
# Qt), programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix} ${LEXIFORM_WINDOWS_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LEXIFORM_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A static build wants the .a, never the DLL's import library (which ends
# in .a too, as .dll.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run the .exe files under Wine; scripts/wine-run.sh gives each run the
# prefix that `make test-windows` prepared.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
# The test programs are asked for their tests when ctest runs, not while they
# are linked: a busy build would make Wine miss the listing's time limit.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
