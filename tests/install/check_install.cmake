# Installs the build into a DESTDIR under several prefixes and checks what lands where: the
# program (it runs), the sample world byte for byte and read-only, the icons, the metainfo and
# a desktop entry whose Exec names the installed program and world, quoted where it must be;
# the entry and the metainfo pass their validators. With PAGE_DIR (the build's QUARNBY_PAGE)
# also the map editor: the page byte for byte and read-only, its server, and its desktop
# entry, whose Exec names the installed server and page.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=...
#              -DDESKTOP_FILE_VALIDATE=... -DAPPSTREAMCLI=... [-DPAGE_DIR=...] -P check_install.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR VERSION DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(failures "")
function(fail text)
  list(APPEND failures "${text}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake")

file(GLOB_RECURSE world_files RELATIVE "${SOURCE_DIR}/world" "${SOURCE_DIR}/world/*")
set(page_files "")
if(PAGE_DIR)
  file(GLOB_RECURSE page_files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
  list(FILTER page_files EXCLUDE REGEX "(^|/)\\.")
endif()

# prefix | program folder | data folder | the Exec values the game's and the editor's desktop
# entries must hold
set(editor_options "--open --end-when-closed 30 --quiet")
set(plain_exec "/usr/games/quarnby /usr/share/games/quarnby/world")
set(plain_editor_exec "/usr/games/quarnby-editor ${editor_options} /usr/share/games/quarnby/page")
set(odd_prefix "/opt/My Games/100%$\"q")
set(odd_quoted "/opt/My Games/100%%\\\\$\\\\\"q")
set(odd_exec "\"${odd_quoted}/bin/quarnby\" \"${odd_quoted}/share/quarnby/world\"")
set(odd_editor_exec "\"${odd_quoted}/bin/quarnby-editor\" ${editor_options} \"${odd_quoted}/share/quarnby/page\"")
set(cases
  "/usr|/usr/games|/usr/share/games/quarnby|${plain_exec}|${plain_editor_exec}"
  "/usr/local|/usr/local/bin|/usr/local/share/quarnby|/usr/local/bin/quarnby /usr/local/share/quarnby/world|/usr/local/bin/quarnby-editor ${editor_options} /usr/local/share/quarnby/page"
  "${odd_prefix}|${odd_prefix}/bin|${odd_prefix}/share/quarnby|${odd_exec}|${odd_editor_exec}")

set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 prefix)
  list(GET fields 1 program_dir)
  list(GET fields 2 data_dir)
  list(GET fields 3 expected_exec)
  list(GET fields 4 expected_editor_exec)
  math(EXPR index "${index} + 1")
  set(root "${WORK_DIR}/root${index}")
  file(REMOVE_RECURSE "${root}")
  run_checked("${CMAKE_COMMAND}" -E env "DESTDIR=${root}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

  # Exactly these files, nothing else.
  set(expected "${program_dir}/quarnby"
               "${prefix}/share/applications/quarnby.desktop"
               "${prefix}/share/metainfo/org.quarnby.Quarnby.metainfo.xml")
  foreach(size 48 64 256)
    list(APPEND expected "${prefix}/share/icons/hicolor/${size}x${size}/apps/quarnby.png")
  endforeach()
  foreach(name IN LISTS world_files)
    list(APPEND expected "${data_dir}/world/${name}")
  endforeach()
  if(PAGE_DIR)
    list(APPEND expected "${program_dir}/quarnby-editor" "${prefix}/share/applications/quarnby-editor.desktop")
    foreach(name IN LISTS page_files)
      list(APPEND expected "${data_dir}/page/${name}")
    endforeach()
  endif()
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(TRANSFORM installed PREPEND "/")
  list(SORT installed)
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    fail("prefix ${prefix}: installed files\n    ${installed}\n  expected\n    ${expected}")
    continue()
  endif()

  execute_process(COMMAND "${root}${program_dir}/quarnby" --version RESULT_VARIABLE result OUTPUT_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "Quarnby ${VERSION}\n")
    fail("prefix ${prefix}: the installed program says '${out}' (${result}) to --version")
  endif()

  foreach(name IN LISTS world_files)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/world/${name}"
                            "${root}${data_dir}/world/${name}" RESULT_VARIABLE differs)
    if(differs)
      fail("prefix ${prefix}: world/${name} differs from the sample world's")
    endif()
  endforeach()
  # Read-only for all but the owner, whatever the umask of the one installing.
  run_checked(stat -c "%a %n" "${root}${data_dir}/world" "${root}${data_dir}/world/Item.db"
                              "${root}${data_dir}/world/graphic" "${root}${data_dir}/world/graphic/knight.bmp")
  string(REGEX MATCHALL "[0-9]+ " modes "${run_output}")
  if(NOT modes STREQUAL "755 ;644 ;755 ;644 ")
    fail("prefix ${prefix}: world permissions are\n${run_output}")
  endif()

  set(entries "quarnby|${expected_exec}")
  if(PAGE_DIR)
    foreach(name IN LISTS page_files)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PAGE_DIR}/${name}"
                              "${root}${data_dir}/page/${name}" RESULT_VARIABLE differs)
      if(differs)
        fail("prefix ${prefix}: page/${name} differs from the built page's")
      endif()
    endforeach()
    run_checked(stat -c "%a %n" "${root}${data_dir}/page" "${root}${data_dir}/page/index.html"
                                "${root}${program_dir}/quarnby-editor")
    string(REGEX MATCHALL "[0-9]+ " modes "${run_output}")
    if(NOT modes STREQUAL "755 ;644 ;755 ")
      fail("prefix ${prefix}: the map editor's permissions are\n${run_output}")
    endif()
    list(APPEND entries "quarnby-editor|${expected_editor_exec}")
  endif()
  foreach(entry_case IN LISTS entries)
    string(REPLACE "|" ";" entry_fields "${entry_case}")
    list(GET entry_fields 0 name)
    list(GET entry_fields 1 expected_entry_exec)
    set(entry "${root}${prefix}/share/applications/${name}.desktop")
    file(STRINGS "${entry}" exec REGEX "^Exec=")
    if(NOT exec STREQUAL "Exec=${expected_entry_exec}")
      fail("prefix ${prefix}: ${name}.desktop has\n    ${exec}\n  expected\n    Exec=${expected_entry_exec}")
    endif()
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      fail("prefix ${prefix}: desktop-file-validate ${name}.desktop: ${out}${err}")
    endif()
  endforeach()

  # The metainfo on its own, and in the installed tree, which also finds its desktop entry.
  set(metainfo "${root}${prefix}/share/metainfo/org.quarnby.Quarnby.metainfo.xml")
  foreach(command "validate;${metainfo}" "validate-tree;${root}${prefix}")
    execute_process(COMMAND "${APPSTREAMCLI}" ${command} --no-net RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      fail("prefix ${prefix}: appstreamcli ${command}: ${out}${err}")
    endif()
  endforeach()
  file(READ "${metainfo}" text)
  string(REGEX MATCH "<release version=\"([^\"]*)\"" release "${text}")
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    fail("the metainfo's newest release is '${CMAKE_MATCH_1}', the project's version ${VERSION}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "${count} prefixes install as expected")
file(REMOVE_RECURSE "${WORK_DIR}")
