# Runs make_world into OUTPUT and checks that it wrote exactly the files of EXPECTED, byte for
# byte. Usage: cmake -DMAKE_WORLD=... -DEXPECTED=... -DOUTPUT=... -P test_make_world.cmake
foreach(var MAKE_WORLD EXPECTED OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND "${MAKE_WORLD}" "${OUTPUT}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_world failed: ${result}")
endif()

file(GLOB_RECURSE expected RELATIVE "${EXPECTED}" "${EXPECTED}/*")
file(GLOB_RECURSE written RELATIVE "${OUTPUT}" "${OUTPUT}/*")
list(SORT expected)
list(SORT written)
if(NOT expected STREQUAL written)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${written})
  set(extra ${written})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "the committed world and the generator's differ in files:\n"
                      "  only committed: ${missing}\n  only generated: ${extra}")
endif()

set(differing "")
foreach(name IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}/${name}" "${OUTPUT}/${name}"
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing "${name}")
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "committed files differ from the generator's output: ${differing}\n"
                      "Run make_world and commit world/.")
endif()
list(LENGTH expected count)
message(STATUS "${count} files match")
file(REMOVE_RECURSE "${OUTPUT}")
