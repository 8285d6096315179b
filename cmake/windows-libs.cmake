# The libraries the Windows programs link statically, expat and liblzma, cross-built from
# Debian's source packages by scripts/windows-libs into build-win/libs the first time a Windows
# build is configured (or taken from FP_WINDOWS_LIBS, a prefix that holds both).
set(FP_WINDOWS_LIBS "${PROJECT_SOURCE_DIR}/build-win/libs"
    CACHE PATH "Prefix of the static expat and liblzma for Windows")
if(NOT EXISTS "${FP_WINDOWS_LIBS}/.built")
  message(STATUS "Cross-building expat and liblzma from Debian's sources into ${FP_WINDOWS_LIBS}")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-libs" "${FP_WINDOWS_LIBS}"
                  RESULT_VARIABLE fp_libs_status OUTPUT_QUIET)
  if(NOT fp_libs_status EQUAL 0)
    message(FATAL_ERROR "scripts/windows-libs failed (${fp_libs_status})")
  endif()
endif()
list(APPEND CMAKE_PREFIX_PATH "${FP_WINDOWS_LIBS}")
find_package(expat CONFIG REQUIRED)
find_package(liblzma CONFIG REQUIRED)
# The target names of CMake's own modules, which the Linux build uses; liblzma's package makes
# LibLZMA::LibLZMA itself.
add_library(EXPAT::EXPAT INTERFACE IMPORTED)
target_link_libraries(EXPAT::EXPAT INTERFACE expat::expat)
