#!/usr/bin/env bash
# Sets up, builds and starts the game on the sample world.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd world
exec ../build/Quarnby
