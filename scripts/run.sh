#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Its
# catalogue and settings live in ~/.local/share/Kelvatrone; a second start
# while one runs ends at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DKELVATRONE_TESTS=OFF
cmake --build "$top/build/release" -j "$(nproc)"
exec "$top/build/release/app/Kelvatrone"
