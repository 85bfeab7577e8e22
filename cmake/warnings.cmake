# One place for the warning flags, so every target is built to the same standard.
function(lexiform_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(LEXIFORM_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                           -Wno-sign-conversion -Wcast-qual -Wformat=2 -Wundef)
    # GCC 12 warns falsely about std::string concatenation (its bug 105651).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(LEXIFORM_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
