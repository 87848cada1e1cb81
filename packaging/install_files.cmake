# Installs the game, run by `cmake --install` and CPack with CMAKE_INSTALL_PREFIX as it is then.
# Set by the caller: QUARNBY_PROGRAM (the built program), QUARNBY_SOURCE_DIR, QUARNBY_BINARY_DIR,
# QUARNBY_STRIP (the strip program, used with --strip and by CPack), QUARNBY_PAGE (a built
# browser page, or empty: then the map editor is left out).
#
# Layout below the prefix P:
#   P/bin/quarnby, P/share/quarnby/world/                 any prefix but /usr
#   /usr/games/quarnby, /usr/share/games/quarnby/world/   the prefix /usr, as Debian has games
#   P/share/applications/quarnby.desktop                  starts the game on the installed world
#   P/share/icons/hicolor/NxN/apps/quarnby.png            48, 64 and 256 pixels
#   P/share/metainfo/org.quarnby.Quarnby.metainfo.xml
# and with QUARNBY_PAGE, the map editor:
#   P/bin/quarnby-editor or /usr/games/quarnby-editor      the page's server (page_server.py)
#   DATA/page/                                             the page, DATA the world's parent
#   P/share/applications/quarnby-editor.desktop            serves the page, opens the browser
# The world and the page are read-only data: files 644, folders 755, whoever installs.

# The prefix without a trailing slash, so that "/usr/" is /usr too.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(program_dir "${prefix}/games")
  set(data_dir "${prefix}/share/games/quarnby")
else()
  set(program_dir "${prefix}/bin")
  set(data_dir "${prefix}/share/quarnby")
endif()
set(world_dir "${data_dir}/world")

# One argument of a desktop entry's Exec key: quoted when it holds more than plain path
# characters, with the escapes that quoting and the key's string value each need.
function(desktop_exec_argument path out)
  if(path MATCHES "^[A-Za-z0-9_./+,:@-]+$")
    set(quoted "${path}")
  else()
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${path}")
    set(quoted "\"${quoted}\"")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
  endif()
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

file(INSTALL DESTINATION "${program_dir}" TYPE PROGRAM FILES "${QUARNBY_PROGRAM}" RENAME quarnby)
if(CMAKE_INSTALL_DO_STRIP AND QUARNBY_STRIP)
  execute_process(COMMAND "${QUARNBY_STRIP}" "$ENV{DESTDIR}${program_dir}/quarnby" COMMAND_ERROR_IS_FATAL ANY)
endif()

set(data_permissions
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL DESTINATION "${data_dir}" TYPE DIRECTORY FILES "${QUARNBY_SOURCE_DIR}/world" ${data_permissions})

foreach(size 48 64 256)
  file(INSTALL DESTINATION "${prefix}/share/icons/hicolor/${size}x${size}/apps" TYPE FILE
       FILES "${QUARNBY_SOURCE_DIR}/packaging/icons/quarnby-${size}.png" RENAME quarnby.png)
endforeach()

file(INSTALL DESTINATION "${prefix}/share/metainfo" TYPE FILE
     FILES "${QUARNBY_SOURCE_DIR}/packaging/org.quarnby.Quarnby.metainfo.xml")

# The desktop entry names the installed program and world; made here, since only now the
# prefix is known. The file made for it is removed again, so that an install run as root
# leaves nothing in the build folder that a later one could not overwrite.
# Usage: install_desktop_entry(NAME EXEC): NAME.desktop from packaging/NAME.desktop.in.
function(install_desktop_entry name exec)
  set(QUARNBY_DESKTOP_EXEC "${exec}")
  file(READ "${QUARNBY_SOURCE_DIR}/packaging/${name}.desktop.in" entry)
  string(CONFIGURE "${entry}" entry @ONLY)
  string(RANDOM LENGTH 8 unique)
  set(made "${QUARNBY_BINARY_DIR}/${name}-${unique}.desktop")
  file(WRITE "${made}" "${entry}")
  file(INSTALL DESTINATION "${prefix}/share/applications" TYPE FILE FILES "${made}" RENAME ${name}.desktop)
  file(REMOVE "${made}")
endfunction()
desktop_exec_argument("${program_dir}/quarnby" exec_program)
desktop_exec_argument("${world_dir}" exec_world)
install_desktop_entry(quarnby "${exec_program} ${exec_world}")

if(NOT QUARNBY_PAGE)
  return()
endif()
# The map editor. The page's build makes these; a folder without them is no built page.
set(page_dir "${data_dir}/page")
foreach(name index.html editor_server.js Quarnby.js Quarnby.wasm Quarnby.data)
  if(NOT EXISTS "${QUARNBY_PAGE}/${name}")
    message(FATAL_ERROR "QUARNBY_PAGE is ${QUARNBY_PAGE}, which holds no ${name}: build the page with "
                        "bash scripts/web.sh --build, or configure with -DQUARNBY_PAGE= to leave the map editor out")
  endif()
endforeach()
# The server serves no dot files, so none is installed.
file(INSTALL DESTINATION "${page_dir}" TYPE DIRECTORY FILES "${QUARNBY_PAGE}/" ${data_permissions}
     PATTERN ".*" EXCLUDE)
file(INSTALL DESTINATION "${program_dir}" TYPE PROGRAM FILES "${QUARNBY_SOURCE_DIR}/platform/web/page_server.py"
     RENAME quarnby-editor)
# Opens the default browser, and ends half a minute after the last page was closed.
desktop_exec_argument("${program_dir}/quarnby-editor" exec_editor)
desktop_exec_argument("${page_dir}" exec_page)
install_desktop_entry(quarnby-editor "${exec_editor} --open --end-when-closed 30 --quiet ${exec_page}")
