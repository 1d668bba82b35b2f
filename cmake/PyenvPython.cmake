# Points find_package(Python) at pyenv's CPython 3.10 unless the caller already
# chose an interpreter. The pyenv shim on PATH cannot run 3.10, so ask pyenv for
# the real prefix, or fall back to the versions folder.
if(DEFINED Python_EXECUTABLE OR DEFINED Python_ROOT_DIR)
  return()
endif()

set(_ziwei_tried "")
find_program(_ziwei_pyenv pyenv HINTS "$ENV{PYENV_ROOT}/bin" "$ENV{HOME}/.pyenv/bin")
if(_ziwei_pyenv)
  execute_process(COMMAND ${_ziwei_pyenv} prefix 3.10
                  OUTPUT_VARIABLE _ziwei_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _ziwei_result ERROR_QUIET)
  list(APPEND _ziwei_tried "${_ziwei_pyenv} prefix 3.10")
  if(_ziwei_result EQUAL 0 AND EXISTS "${_ziwei_prefix}/bin/python3.10")
    set(Python_EXECUTABLE "${_ziwei_prefix}/bin/python3.10" CACHE FILEPATH "CPython 3.10")
    return()
  endif()
endif()

set(_ziwei_root "$ENV{PYENV_ROOT}")
if(NOT _ziwei_root AND DEFINED ENV{HOME})
  set(_ziwei_root "$ENV{HOME}/.pyenv")
endif()
if(NOT _ziwei_root)
  set(_ziwei_root "/root/.pyenv")
endif()
file(GLOB _ziwei_candidates "${_ziwei_root}/versions/3.10*/bin/python3.10")
list(APPEND _ziwei_tried "${_ziwei_root}/versions/3.10*/bin/python3.10")
if(_ziwei_candidates)
  list(SORT _ziwei_candidates)
  list(GET _ziwei_candidates -1 _ziwei_python)
  set(Python_EXECUTABLE "${_ziwei_python}" CACHE FILEPATH "CPython 3.10")
  return()
endif()

message(FATAL_ERROR "CPython 3.10 not found. Tried: ${_ziwei_tried}. "
                    "Pass -DPython_EXECUTABLE=/path/to/python3.10.")
