#!/usr/bin/env bash
# The WebAssembly build: the libraries from Debian's sources (tools/web-deps.sh, once), then the
# pack with emcc into BUILD/wasm, taking the build-time tools from the native build in BUILD, and
# the site into BUILD/web, and the site as an archive, BUILD/kiv16-web.tar.gz.
#   tools/web-build.sh BUILD
# BUILD is a configured and built native build (tools/setup.sh). Exits 3 with one line saying why
# when emscripten is not there and cannot be installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/web-build.sh BUILD}
build=$(cd "$build" && pwd)
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! command -v emcc >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    emscripten >/dev/null 2>&1 && command -v emcc >/dev/null 2>&1; then
    :
  else
    echo "emscripten (emcc) is not installed and cannot be installed here" >&2
    exit 3
  fi
fi
# emcc's JavaScript step needs the packaged node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

"$top/tools/web-deps.sh" "$build/web-deps"
prefix=$build/web-deps/prefix
wasm=$build/wasm
if [ ! -f "$wasm/CMakeCache.txt" ]; then
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= emcmake cmake -S "$top" -B "$wasm" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DKIV_WERROR=ON -DKIV_HOST_TOOLS="$build" \
    -DKIV_FRONTEND_SDL=OFF -DKIV_FRONTEND_TERM=OFF -DCMAKE_CXX_FLAGS=-fexceptions \
    -DCMAKE_EXE_LINKER_FLAGS="-fexceptions -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DKIV_WEB_SITE="$build/web" >/dev/null
fi
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig cmake --build "$wasm" -j "$jobs"
# The site as one archive for a web server: kiv16-web.tar.gz unpacks to a folder kiv16-web/.
tar -C "$build" --transform 's,^web,kiv16-web,' --sort=name --owner=0 --group=0 --numeric-owner \
  -czf "$build/kiv16-web.tar.gz.part" web
mv "$build/kiv16-web.tar.gz.part" "$build/kiv16-web.tar.gz"
