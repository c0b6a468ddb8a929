#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the checkout's HEAD, holds it to lintian, and
# (as root, where the package is not installed already) installs it, runs the programs from
# PATH and removes it again.
#   tools/deb-check.sh [WORK_DIR]
# Non-zero on any failure; exits 3 with one line when the packaging tools cannot be installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/kiv16-deb.XXXXXX)}
mkdir -p "$work"
need=(debhelper lintian dpkg-dev fakeroot)
missing=()
for package in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null 2>&1; then
    echo "deb-check: cannot install ${missing[*]}" >&2
    exit 3
  fi
fi

rm -rf "$work/kiv16"
if git -C "$top" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  git -C "$top" archive --format=tar --prefix=kiv16/ HEAD | tar -x -C "$work"
else
  mkdir -p "$work/kiv16"
  tar -C "$top" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -x -C "$work/kiv16"
fi
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
(cd "$work/kiv16" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -40 "$work/build.log" >&2
  echo "deb-check: dpkg-buildpackage failed (log: $work/build.log)" >&2
  exit 1
}
deb=$(ls "$work"/kiv16_*.deb | head -1)
echo "deb-check: built $deb"
lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || {
  echo "deb-check: lintian reports errors or warnings" >&2
  exit 1
}
echo "deb-check: lintian: no errors or warnings"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-check: not root: the package is not installed"
  exit 0
fi
if dpkg-query -W -f='${Status}' kiv16 2>/dev/null | grep -q 'install ok installed'; then
  echo "deb-check: kiv16 is installed on this machine already: not installing over it"
  exit 0
fi
cleanup() { DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kiv16 >/dev/null 2>&1 || true; }
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
export PATH=$PATH:/usr/games
home=$work/home
mkdir -p "$home"
for program in joinapp netapp torkiv flames kiv16; do
  command -v "$program" >/dev/null || { echo "deb-check: $program is not on PATH" >&2; exit 1; }
done
joinapp --version
# The form run from the menu entry's launcher: the file lands in the user's pack folder, and the
# music is found in the installed data folder.
(cd "$work" && KIV16_HOME=$home kiv16 joinapp --frontend=headless \
  --type='Down Enter Enter Down Down Down Enter "Night.Owl" Enter Esc' --trace="$work/t.jsonl" >/dev/null 2>&1) || true
[ -f "$home/NightOwl.APP" ] || { echo "deb-check: the launcher's run left no NightOwl.APP" >&2; exit 1; }
grep -q '"call":"MODSETUP".*"status":0' "$work/t.jsonl" || {
  echo "deb-check: the installed joinapp did not find its music" >&2
  exit 1
}
cleanup
trap - EXIT
if dpkg-query -W -f='${Status}' kiv16 2>/dev/null | grep -q 'install ok installed' || [ -e /usr/games/joinapp ] \
   || [ -e /usr/share/games/kiv16 ]; then
  echo "deb-check: kiv16 did not remove cleanly" >&2
  exit 1
fi
echo "deb-check: installed, ran from PATH and removed cleanly"
