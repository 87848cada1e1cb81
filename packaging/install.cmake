# Installing the game like a Linux game, and its Debian package.
#
# Where things go is decided when the install runs, from the prefix it runs with, so that
# `cmake --install build --prefix P` and DESTDIR both hold: see install_files.cmake. CPack
# installs with the prefix /usr below its own DESTDIR, so the package gets the Debian games
# layout (/usr/games/quarnby, /usr/share/games/quarnby/world).
#
# The map editor (the browser page, its server and a desktop entry) comes along when
# QUARNBY_PAGE names a built page: bash scripts/web.sh --build makes build-web/page, and
# scripts/setup.sh builds it and names it.
set(QUARNBY_PAGE "" CACHE PATH "A built browser page (build-web/page) for the install to hold with the map editor")
install(CODE "
  set(QUARNBY_PAGE \"${QUARNBY_PAGE}\")
  set(QUARNBY_PROGRAM \"$<TARGET_FILE:Quarnby>\")
  set(QUARNBY_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(QUARNBY_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
  set(QUARNBY_STRIP \"${CMAKE_STRIP}\")
  include(\"${PROJECT_SOURCE_DIR}/packaging/install_files.cmake\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "walk a knight across a map of tiles")
set(CPACK_PACKAGE_CONTACT "Quarnby developers <quarnby@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs into a DESTDIR with the real prefix, so the desktop entry names the real paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The message boxes' font, which no library link names; the map editor's server and the
# opener of the default browser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
if(QUARNBY_PAGE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, python3, xdg-utils")
endif()
set(CPACK_PACKAGE_DESCRIPTION "An 11 x 11 map of 64-pixel tiles and a knight that you walk across it \
with the arrow keys. Worlds are folders of plain files that any map maker can edit: a tile \
catalogue, a map and BMP pictures. A sample world comes with the game.")
if(QUARNBY_PAGE)
  string(APPEND CPACK_PACKAGE_DESCRIPTION " The map editor runs in the web browser, served on this \
computer alone.")
endif()
include(CPack)
