# Helpers that give every component the same shape: one static library with
# include/, src/ and tests/, and one GoogleTest executable beside it.

add_library(velmor_project_options INTERFACE)
target_compile_options(velmor_project_options INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string copies as overlapping at -O3 (GCC bug 105329).
  target_compile_options(velmor_project_options INTERFACE -Wno-restrict)
endif()
if(VELMOR_WERROR)
  target_compile_options(velmor_project_options INTERFACE -Werror)
endif()
if(WIN32)
  # Unicode Win32 entry points only; nothing from <windows.h> that we do not ask for.
  target_compile_definitions(velmor_project_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_link_options(velmor_project_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(VELMOR_FUZZ OR VELMOR_SANITIZE)
  # Every finding halts the process: undefined behaviour that only printed a
  # line would leave the run's exit code 0.
  target_compile_options(velmor_project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(velmor_project_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELMOR_FUZZ)
  # Coverage for libFuzzer in every project library; the fuzz executables
  # add the fuzzer's main when they link.
  target_compile_options(velmor_project_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# velmor_component(<dir-name> NAMESPACE <ns> SOURCES ... [WIN_SOURCES ...] [POSIX_SOURCES ...]
#                  [DEPS ...] [PRIVATE_DEPS ...])
function(velmor_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;WIN_SOURCES;POSIX_SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${ARG_WIN_SOURCES})
  else()
    list(APPEND sources ${ARG_POSIX_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velmor_project_options ${ARG_PRIVATE_DEPS})
endfunction()

# velmor_test(<target> SOURCES ... DEPS ...)
# Native: every GoogleTest case becomes a CTest test. Windows: the whole
# binary is one CTest test, so Wine starts once per binary, not per case.
function(velmor_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(VELMOR_FUZZ)
    return()  # the fuzz build builds the fuzz targets only
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # Every test executable gets the shared helpers (temporary directories, files, registry, links).
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} velmor-test-support GTest::gtest GTest::gmock
                        GTest::gtest_main velmor_project_options)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS windows TIMEOUT 900)
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native)
  endif()
endfunction()

# velmor_network_test(<target> SOURCES ... DEPS ...)
# A GoogleTest executable run as one CTest test inside a private network
# namespace with the project's test servers (tests/fixtures/net); under Wine
# on the Windows build.
function(velmor_network_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(VELMOR_FUZZ)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} velmor-test-support GTest::gtest GTest::gmock
                        GTest::gtest_main velmor_project_options)
  set(harness "${PROJECT_SOURCE_DIR}/tests/fixtures/net/in_test_network.sh")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND bash "${harness}" ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
                                    --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS windows TIMEOUT 900)
  else()
    add_test(NAME ${target} COMMAND bash "${harness}" $<TARGET_FILE:${target}> --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS native TIMEOUT 900)
  endif()
endfunction()

# velmor_embed_file(<target> INPUT <file> SYMBOL <name> NAMESPACE <ns>)
# Compiles the exact bytes of <file> into <target> as a std::string_view.
function(velmor_embed_file target)
  cmake_parse_arguments(ARG "" "INPUT;SYMBOL;NAMESPACE" "" ${ARGN})
  get_filename_component(input "${ARG_INPUT}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${ARG_SYMBOL}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${ARG_SYMBOL}
            -DNAMESPACE=${ARG_NAMESPACE} -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

# velmor_embed_tree(<target> ROOT <dir> SYMBOL <name> NAMESPACE <ns> [FRAME_SEQUENCES])
# Compiles every file below <dir> into <target> as an asset tree returned by
# <ns>::<name>(); with FRAME_SEQUENCES, directories of numbered frames are
# compiled as frame sequences (cmake/frame_sequence.py, the zstd program).
function(velmor_embed_tree target)
  cmake_parse_arguments(ARG "FRAME_SEQUENCES" "ROOT;SYMBOL;NAMESPACE" "" ${ARGN})
  get_filename_component(root "${ARG_ROOT}" ABSOLUTE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${root}/*")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${ARG_SYMBOL}.cpp")
  set(sequences)
  set(blob)
  if(ARG_FRAME_SEQUENCES)
    find_program(VELMOR_ZSTD_PROGRAM zstd REQUIRED)
    set(sequences --sequences "${VELMOR_ZSTD_PROGRAM}")
    set(blob "${output}.bin")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    BYPRODUCTS ${blob}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/embed_tree.py" "${root}" "${output}"
            "${ARG_NAMESPACE}" "${ARG_SYMBOL}" ${sequences}
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/embed_tree.py" "${PROJECT_SOURCE_DIR}/cmake/frame_sequence.py"
    COMMENT "Embedding ${ARG_ROOT}"
    VERBATIM)
  # The assembler reads the files itself; rebuild when any of them changes.
  set_source_files_properties("${output}" PROPERTIES OBJECT_DEPENDS "${inputs};${blob}")
  target_sources(${target} PRIVATE "${output}")
endfunction()
