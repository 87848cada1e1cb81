#!/bin/sh
# Runs a test program as the user nobody when run as root, where a file made unreadable stays
# readable: the tests of refused files then test something. Exits 77 (skipped) when that user
# cannot run it here (no setpriv, or a build folder nobody may enter).
set -u
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
command -v setpriv >/dev/null 2>&1 || exit 77
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_nobody sh -c '[ "$(id -u)" != 0 ] && [ -x "$1" ] && [ -w "${TMPDIR:-/tmp}" ]' check "$1" || exit 77
as_nobody "$@"
