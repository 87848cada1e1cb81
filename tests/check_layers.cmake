# The layers' rule: each layer includes only from itself and the layers below it, and no
# platform's header where it is not a backend:
#   toolkit/   the core: nothing from main/, commands/, png/ or a platform; inside it,
#              toolkit/files/ nothing from pictures/ or forms/, toolkit/pictures/ nothing
#              from forms/
#   main/      the game's unit: nothing from commands/, png/ or a platform
#   commands/  the program's commands: nothing from a platform
#   testing/   the shared test support: nothing from a platform
# and the given executables (the headless tests, the benchmarks that need no window, the fuzz
# targets) link neither SDL nor X11.
# Usage: cmake -DSOURCE_DIR=... -DEXECUTABLES="a;b" -P check_layers.cmake
foreach(var SOURCE_DIR EXECUTABLES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(failures "")
set(checked_files 0)
# A platform: its own headers or a backend's folder.
set(platform "SDL|X11/|emscripten|platform/")

# Adds a failure for each file of FOLDER that includes a header whose path starts with one of
# the alternatives of REFUSED (a regular expression), whether or not the path climbs up first.
function(refuse_includes folder refused)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(${refused})")
    if(includes)
      list(APPEND failures "${file} includes from a layer above it or a platform: ${includes}")
    endif()
  endforeach()
  list(LENGTH files n)
  math(EXPR n "${checked_files} + ${n}")
  set(checked_files ${n} PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(above_toolkit "main/|commands/|png/|${platform}")
refuse_includes(toolkit/files "toolkit/pictures/|toolkit/forms/|${above_toolkit}")
refuse_includes(toolkit/pictures "toolkit/forms/|${above_toolkit}")
refuse_includes(toolkit/forms "${above_toolkit}")
refuse_includes(main "commands/|png/|${platform}")
refuse_includes(commands "${platform}")
refuse_includes(testing "${platform}")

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
message(STATUS "${checked_files} files of the core, the game, the commands and the test support, "
               "and the executables keep to the layers")
