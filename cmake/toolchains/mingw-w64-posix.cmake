# Cross build for 64-bit Windows with Debian's mingw-w64 GCC in its posix thread variant
# (the win32 variant has no std::mutex or std::thread in GCC 12). Programs are linked
# statically, so the .exe files need no compiler DLLs beside them. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(RV_WINE NAMES wine wine64)
if(RV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RV_WINE})
endif()
