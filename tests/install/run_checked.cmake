# run_checked(COMMAND ARGS...): runs a command in ${run_directory} (when set; else the current
# folder), stops the script with the command's output when it fails, and leaves its standard
# output in run_output.
function(run_checked)
  set(directory "${CMAKE_CURRENT_BINARY_DIR}")
  if(DEFINED run_directory)
    set(directory "${run_directory}")
  endif()
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${directory}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
