#!/usr/bin/env bash
# Installs only what the game needs, builds the game alone and starts it on the sample world.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh play
exec build/Quarnby world
