#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DKELVATRONE_TESTS=OFF
cmake --build "$top/build/release" -j "$(nproc)"
app="$top/build/release/app/Kelvatrone"
if [ ! -x "$app" ]; then
    echo "The application itself is not built yet: only its libraries and tests exist so far."
    exit 1
fi
exec "$app"
