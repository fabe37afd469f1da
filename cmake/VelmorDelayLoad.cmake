# Delay-import libraries for the system DLLs that are not known DLLs.
#
# Windows looks for a load-time import that is not a known DLL in the
# program's own folder first: beside a downloaded installer, inside an
# elevated process, before any code of ours runs. Linked through these
# libraries instead, such a DLL is loaded at its first call, after the entry
# has restricted the DLL search to the system directory.

find_program(VELMOR_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(VELMOR_NM NAMES x86_64-w64-mingw32-nm REQUIRED)

# velmor_delay_import(<dll base name>): defines velmor::delay_<name>, which
# links the DLL's functions as delay imports, made from mingw-w64's own
# import library of that DLL.
function(velmor_delay_import name)
  find_library(_import NAMES lib${name}.a REQUIRED NO_CACHE)
  set(dir "${CMAKE_BINARY_DIR}/delay-import")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND "${VELMOR_NM}" -g --defined-only "${_import}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list the exports of ${_import}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z0-9_@]+" functions "${symbols}")
  set(def "LIBRARY ${name}.dll\nEXPORTS\n")
  foreach(line IN LISTS functions)
    string(REGEX REPLACE "^[0-9a-f]+ T " "" function "${line}")
    string(APPEND def "${function}\n")
  endforeach()
  file(WRITE "${dir}/${name}.def" "${def}")
  execute_process(COMMAND "${VELMOR_DLLTOOL}" --input-def "${dir}/${name}.def" --dllname "${name}.dll"
                          --output-delaylib "${dir}/lib${name}_delay.a"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${name}.dll")
  endif()
  add_library(velmor::delay_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(velmor::delay_${name} PROPERTIES IMPORTED_LOCATION "${dir}/lib${name}_delay.a")
endfunction()
