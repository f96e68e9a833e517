# Warnings are errors for the project's own targets in development and CI builds
# (RV_WERROR, on by default). A build for users (scripts/package) turns it off: a newer or
# older compiler's new warning must not stop a user's build of a released source.
option(RV_WERROR "Treat compiler warnings as errors" ON)

function(rv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Woverloaded-virtual)
  if(RV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports impossible sizes inside libstdc++'s own string and
  # algorithm code (GCC bugs 105329 and 105651); those two checks are off for
  # Release builds with that compiler and stay on everywhere else.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release>:-Wno-restrict -Wno-stringop-overread>)
  endif()
endfunction()
