# The toolchain of the MinGW-w64 build for Qt's own DLLs: like the programs,
# they carry the GCC runtime and the threads library inside, so that nothing
# but Qt's DLLs and the system's has to lie beside the editor.  The libraries
# that the compiler adds last are searched statically too (the system's .a
# files are import libraries, so those stay DLLs).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic")
# Qt's build runs no Windows program, and its configure checks must not wait for Wine.
unset(CMAKE_CROSSCOMPILING_EMULATOR)
