#!/usr/bin/env bash
# Installs what the build needs and builds the pack: shared by ./run and ./test.
#   tools/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift

missing=()
while read -r package; do
  [ -z "$package" ] && continue
  case "$package" in \#*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done < "$top/tools/packages.txt"

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "These Debian packages are missing. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# Readable diffs of the pictures (git diff shows characters and attributes).
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$top" config diff.kivart.textconv "$top/$build/tools/artdump" || true
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/$build" -G Ninja "$@" >/dev/null
cmake --build "$top/$build" -j "$jobs"
