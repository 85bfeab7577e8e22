# What the Windows build adds to the programs.

# The MinGW libbz2 and expat that scripts/windows-deps.sh builds are static
# libraries, but their headers declare DLL imports (bzlib.h even pointers
# into a DLL) unless told otherwise; every user of a header needs the word.
function(lexiform_staticwindowslib target)
  if(NOT WIN32)
    return()
  endif()
  if(target STREQUAL "BZip2::BZip2")
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS BZ_EXPORT)
  elseif(target STREQUAL "EXPAT::EXPAT")
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
  endif()
endfunction()
