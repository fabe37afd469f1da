# Third-party libraries as imported targets named velmor::<lib>. Native builds
# take Debian's -dev packages; Windows builds take the static libraries that
# scripts/bootstrap cross-built into VELMOR_DEPS_PREFIX.

find_package(GTest REQUIRED CONFIG)

if(WIN32)
  # Header-only: take Debian's headers, but only their own directory, never
  # the rest of the host's /usr/include.
  find_path(VELMOR_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
  set(_velmor_json_include "${CMAKE_BINARY_DIR}/third-party-include")
  file(MAKE_DIRECTORY "${_velmor_json_include}")
  file(CREATE_LINK "${VELMOR_NLOHMANN_DIR}/nlohmann" "${_velmor_json_include}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_velmor_json_include}")
else()
  find_package(nlohmann_json 3.11 REQUIRED CONFIG)
endif()

function(_velmor_static_lib name)
  cmake_parse_arguments(ARG "" "" "NAMES;DEFINES;LINK" ${ARGN})
  find_library(_velmor_${name}_lib NAMES ${ARG_NAMES} REQUIRED NO_CACHE)
  add_library(velmor::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(velmor::${name} PROPERTIES IMPORTED_LOCATION "${_velmor_${name}_lib}")
  get_filename_component(_dir "${_velmor_${name}_lib}" DIRECTORY)
  get_filename_component(_dir "${_dir}/../include" ABSOLUTE)
  target_include_directories(velmor::${name} SYSTEM INTERFACE "${_dir}")
  if(ARG_DEFINES)
    target_compile_definitions(velmor::${name} INTERFACE ${ARG_DEFINES})
  endif()
  if(ARG_LINK)
    target_link_libraries(velmor::${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

if(WIN32)
  if(NOT VELMOR_DEPS_PREFIX OR NOT EXISTS "${VELMOR_DEPS_PREFIX}/lib")
    message(FATAL_ERROR "Windows libraries not found (VELMOR_DEPS_PREFIX='${VELMOR_DEPS_PREFIX}'); run scripts/bootstrap")
  endif()
  include(VelmorDelayLoad)
  velmor_delay_import(bcrypt)
  velmor_delay_import(rstrtmgr)
  # Accessible objects: loaded when an assistive program first asks.
  velmor_delay_import(oleacc)
  # Known DLLs themselves, but their own load-time imports are not all known
  # DLLs: loaded at the first call, they and what they import come from the
  # system directory.
  velmor_delay_import(shell32)
  velmor_delay_import(ole32)
  velmor_delay_import(oleaut32)
  # libcurl's TLS and certificate DLLs and its network-interface queries.
  velmor_delay_import(crypt32)
  velmor_delay_import(secur32)
  velmor_delay_import(iphlpapi)
  _velmor_static_lib(zlib NAMES libz.a)
  _velmor_static_lib(zstd NAMES libzstd.a)
  _velmor_static_lib(png NAMES libpng16.a libpng.a LINK velmor::zlib)
  _velmor_static_lib(nghttp2 NAMES libnghttp2.a DEFINES NGHTTP2_STATICLIB)
  # normaliz before the default kernel32: its IdnToAscii is the one Windows 7 exports.
  _velmor_static_lib(curl NAMES libcurl.a DEFINES CURL_STATICLIB
                     LINK velmor::nghttp2 ws2_32 velmor::delay_crypt32 velmor::delay_secur32 velmor::delay_bcrypt
                          advapi32 velmor::delay_iphlpapi normaliz)
  _velmor_static_lib(archive NAMES libarchive_static.a DEFINES LIBARCHIVE_STATIC LINK velmor::delay_bcrypt)
  _velmor_static_lib(utf8proc NAMES libutf8proc.a DEFINES UTF8PROC_STATIC)
  _velmor_static_lib(nettle NAMES libnettle.a)
  # Built with mini-gmp, which it carries inside.
  _velmor_static_lib(hogweed NAMES libhogweed.a LINK velmor::nettle)
  _velmor_static_lib(divsufsort NAMES libdivsufsort.a)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(velmor_pc_zstd REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  pkg_check_modules(velmor_pc_png REQUIRED IMPORTED_TARGET GLOBAL libpng)
  pkg_check_modules(velmor_pc_curl REQUIRED IMPORTED_TARGET GLOBAL libcurl)
  pkg_check_modules(velmor_pc_archive REQUIRED IMPORTED_TARGET GLOBAL libarchive)
  pkg_check_modules(velmor_pc_utf8proc REQUIRED IMPORTED_TARGET GLOBAL libutf8proc)
  pkg_check_modules(velmor_pc_nettle REQUIRED IMPORTED_TARGET GLOBAL nettle)
  pkg_check_modules(velmor_pc_hogweed REQUIRED IMPORTED_TARGET GLOBAL hogweed)
  pkg_check_modules(velmor_pc_divsufsort REQUIRED IMPORTED_TARGET GLOBAL libdivsufsort)
  foreach(lib zstd png curl archive utf8proc nettle hogweed divsufsort)
    add_library(velmor::${lib} ALIAS PkgConfig::velmor_pc_${lib})
  endforeach()
endif()
