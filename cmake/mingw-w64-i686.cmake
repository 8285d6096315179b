# Cross-builds the 32-bit Windows programs with Debian's mingw-w64 (posix thread model, so
# std::thread and std::mutex are there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FP_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests run the built programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
