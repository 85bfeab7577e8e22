# A cross-build finds no GoogleTest for its target.  Debian's libgtest-dev
# ships the sources too, so they are built here with the cross compiler.
set(LEXIFORM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, for a cross-build")
if(NOT EXISTS ${LEXIFORM_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${LEXIFORM_GOOGLETEST_SOURCE} (Debian: libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# It makes the GTest:: targets that find_package would.
add_subdirectory(${LEXIFORM_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
