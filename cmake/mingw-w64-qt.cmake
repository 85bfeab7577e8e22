# The toolchain of the MinGW-w64 build for Qt's own DLLs: like the programs,
# they carry the GCC runtime and the threads library inside (-static with
# -shared links every library that has a static form statically; the
# system's .a files are import libraries, so those stay DLLs), so that nothing
# but Qt's DLLs and the system's lies beside the editor.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Qt's build runs no Windows program, and its configure checks must not wait for Wine.
unset(CMAKE_CROSSCOMPILING_EMULATOR)
