#!/usr/bin/env bash
# Installs what the build needs and builds the pack: shared by ./run and ./test.
#   tools/setup.sh [--test] [--git-diff] [BUILD_DIR] [cmake options...]
# BUILD_DIR may be anywhere, absolute or relative to the current folder; without it the build
# goes to $KIV_BUILD_DIR, else to build/ in the checkout. Nothing is written into the checkout
# unless the build folder is there.
#   --test      also install what the tests need (tools/packages-test.txt)
#   --git-diff  set this checkout's git diff driver for the pictures (diff.kivart.textconv) to
#               the build's artdump, so that `git diff` shows a picture's cells as text
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

lists=("$top/tools/packages-run.txt")
git_diff=0
while [ $# -gt 0 ]; do
  case "$1" in
    --test) lists+=("$top/tools/packages-test.txt"); shift ;;
    --git-diff) git_diff=1; shift ;;
    *) break ;;
  esac
done
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
else
  build=${KIV_BUILD_DIR:-$top/build}
fi
case "$build" in
  /*) ;;
  *) build=$PWD/$build ;;
esac

missing=()
while read -r package; do
  [ -z "$package" ] && continue
  case "$package" in \#*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done < <(cat "${lists[@]}")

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

if ! mkdir -p "$build" 2>/dev/null || [ ! -w "$build" ]; then
  echo "Cannot write the build folder $build." >&2
  echo "Name one you can write to, e.g. KIV_BUILD_DIR=~/kiv-build ./run (./test alike)," >&2
  echo "or give it to tools/setup.sh as its first argument." >&2
  exit 1
fi

jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$jobs"

# Readable diffs of the pictures, only when asked: this changes the checkout's git config.
if [ "$git_diff" = 1 ]; then
  if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$top" config diff.kivart.textconv "$build/tools/artdump"
    echo "git diff now shows pictures through $build/tools/artdump"
  else
    echo "$top is not a git checkout: no diff driver to set" >&2
    exit 1
  fi
fi
