# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# The cross-built libraries of scripts/bootstrap.
if(NOT VELMOR_DEPS_PREFIX AND DEFINED ENV{VELMOR_DEPS_PREFIX})
  set(VELMOR_DEPS_PREFIX "$ENV{VELMOR_DEPS_PREFIX}")
endif()
if(NOT VELMOR_DEPS_PREFIX)
  if(DEFINED ENV{VELMOR_DEPS})
    set(_velmor_deps "$ENV{VELMOR_DEPS}")
  else()
    set(_velmor_deps "$ENV{HOME}/.cache/velmor-deps")
  endif()
  file(GLOB _velmor_prefixes LIST_DIRECTORIES true "${_velmor_deps}/mingw64-*")
  if(_velmor_prefixes)
    list(GET _velmor_prefixes -1 VELMOR_DEPS_PREFIX)
  endif()
endif()
set(VELMOR_DEPS_PREFIX "${VELMOR_DEPS_PREFIX}" CACHE PATH "Cross-built Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VELMOR_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine through the project's harness.
get_filename_component(_velmor_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_velmor_root}/scripts/wine-exec")
