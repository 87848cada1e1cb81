# Builds the Debian package with CPack into WORK_DIR, checks its file list and its dependencies,
# and unpacks it into WORK_DIR/root for the tests that play it and start its map editor. With
# PAGE_DIR (the build's QUARNBY_PAGE) the package holds the map editor too: the page, its
# server and a desktop entry that passes its validator.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DCPACK=...
#              -DDESKTOP_FILE_VALIDATE=... [-DPAGE_DIR=...] -P make_package.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR VERSION CPACK DESKTOP_FILE_VALIDATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake")
set(run_directory "${BUILD_DIR}")

# The page of scripts/web.sh is brought up to date first, so that the package holds the page of
# these sources.
if(PAGE_DIR STREQUAL "${SOURCE_DIR}/build-web/page")
  set(run_directory "${SOURCE_DIR}")
  run_checked(bash scripts/web.sh --build)
  set(run_directory "${BUILD_DIR}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
run_checked("${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
file(GLOB package "${WORK_DIR}/quarnby_${VERSION}_*.deb")
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package quarnby_${VERSION}_*.deb in ${WORK_DIR}, found '${package}'")
endif()

# Regular files of the package, as "mode path" lines.
run_checked(dpkg-deb -c "${package}")
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
set(listed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(-[rwx-]+) [^ ]+ +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
    list(APPEND listed "${CMAKE_MATCH_1} /${CMAKE_MATCH_2}")
  endif()
endforeach()
set(expected "-rwxr-xr-x /usr/games/quarnby"
             "-rw-r--r-- /usr/share/applications/quarnby.desktop"
             "-rw-r--r-- /usr/share/metainfo/org.quarnby.Quarnby.metainfo.xml")
foreach(size 48 64 256)
  list(APPEND expected "-rw-r--r-- /usr/share/icons/hicolor/${size}x${size}/apps/quarnby.png")
endforeach()
file(GLOB_RECURSE world_files RELATIVE "${SOURCE_DIR}/world" "${SOURCE_DIR}/world/*")
foreach(name IN LISTS world_files)
  list(APPEND expected "-rw-r--r-- /usr/share/games/quarnby/world/${name}")
endforeach()
set(needed_packages "libsdl2-2.0-0" "libsdl2-ttf-2.0-0" "fonts-dejavu-core" "libc6")
if(PAGE_DIR)
  list(APPEND expected "-rwxr-xr-x /usr/games/quarnby-editor" "-rw-r--r-- /usr/share/applications/quarnby-editor.desktop")
  file(GLOB_RECURSE page_files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
  list(FILTER page_files EXCLUDE REGEX "(^|/)\\.")
  foreach(name IN LISTS page_files)
    list(APPEND expected "-rw-r--r-- /usr/share/games/quarnby/page/${name}")
  endforeach()
  list(APPEND needed_packages python3 xdg-utils)
endif()
list(SORT listed)
list(SORT expected)
if(NOT listed STREQUAL expected)
  string(REPLACE ";" "\n  " listed_text "${listed}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "the package holds\n  ${listed_text}\nexpected\n  ${expected_text}")
endif()

# shlibdeps found the libraries the program links.
run_checked(dpkg-deb -f "${package}" Depends Section)
string(REGEX MATCH "Depends: ([^\n]*)" depends "${run_output}")
string(REGEX REPLACE " *\\([^)]*\\)" "" depends "${CMAKE_MATCH_1}")
string(REGEX REPLACE " *, *" ";" depends "${depends}")
foreach(needed IN LISTS needed_packages)
  list(FIND depends "${needed}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package's Depends lack ${needed}:\n${run_output}")
  endif()
endforeach()
if(NOT run_output MATCHES "Section: games")
  message(FATAL_ERROR "the package's section is not games:\n${run_output}")
endif()

run_checked(dpkg-deb -x "${package}" "${WORK_DIR}/root")
if(PAGE_DIR)
  run_checked("${DESKTOP_FILE_VALIDATE}" "${WORK_DIR}/root/usr/share/applications/quarnby-editor.desktop")
  if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate quarnby-editor.desktop: ${run_output}")
  endif()
endif()
list(LENGTH expected count)
message(STATUS "${package}: ${count} files as expected; unpacked into ${WORK_DIR}/root")
