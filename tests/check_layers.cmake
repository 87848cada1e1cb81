# The layers' rule: the toolkit's core, the game's unit and the shared test support include no
# SDL, X11 or Emscripten header, and the given executables (the headless tests, the benchmarks
# that need no window, the fuzz targets) link neither SDL nor X11.
# Usage: cmake -DSOURCE_DIR=... -DEXECUTABLES="a;b" -P check_layers.cmake
foreach(var SOURCE_DIR EXECUTABLES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(failures "")
file(GLOB_RECURSE core_files "${SOURCE_DIR}/toolkit/*.h" "${SOURCE_DIR}/toolkit/*.cpp"
                             "${SOURCE_DIR}/testing/*.h" "${SOURCE_DIR}/testing/*.cpp"
                             "${SOURCE_DIR}/main/*.h" "${SOURCE_DIR}/main/*.cpp")
foreach(file IN LISTS core_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|X11/|emscripten)")
  if(includes)
    list(APPEND failures "${file} includes a platform header: ${includes}")
  endif()
endforeach()

find_program(READELF readelf REQUIRED)
foreach(executable IN LISTS EXECUTABLES)
  execute_process(COMMAND "${READELF}" -d "${executable}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failures "cannot read ${executable}")
  elseif(dynamic MATCHES "\\[(libSDL2[^]]*|libX11[^]]*)\\]")
    list(APPEND failures "${executable} links ${CMAKE_MATCH_1}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH core_files n)
message(STATUS "${n} core, game and test-support files and the executables keep to the layers")
