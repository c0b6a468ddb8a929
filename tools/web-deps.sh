#!/usr/bin/env bash
# Builds the libraries the WebAssembly build links (zlib, libpng, libopenmpt) from Debian's source
# packages with emcc, into DEPS_DIR/prefix. Each library is built once: a library whose stamp is
# there is left alone, so a second run costs nothing.
#   tools/web-deps.sh DEPS_DIR
# Needs emcc and the source packages: as root it adds a deb-src entry for the apt sources it
# finds and fetches them with apt-get source.
set -euo pipefail
deps=${1:?usage: tools/web-deps.sh DEPS_DIR}
mkdir -p "$deps/src" "$deps/prefix"
deps=$(cd "$deps" && pwd)
prefix=$deps/prefix
jobs=${KIV_JOBS:-$(nproc 2>/dev/null || echo 2)}
# emcc's JavaScript step needs the packaged node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The source packages, as Debian names them.
packages=(zlib libpng1.6 libopenmpt)

have_sources() {
  local package=$1
  compgen -G "$deps/src/${package}_*.dsc" >/dev/null
}

fetch_sources() {
  local missing=()
  for package in "${packages[@]}"; do
    have_sources "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! apt-get source --print-uris "${missing[@]}" >/dev/null 2>&1; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "No source packages for ${missing[*]}: add a deb-src entry to the apt sources and run apt-get update" >&2
      return 1
    fi
    local list=/etc/apt/sources.list.d/debian.sources src=/etc/apt/sources.list.d/kiv-deb-src.sources
    if [ -f "$list" ] && [ ! -f "$src" ]; then
      sed -e 's/^Types: deb$/Types: deb-src/' "$list" >"$src"
    fi
    apt-get update -qq >/dev/null
  fi
  (cd "$deps/src" && apt-get source --download-only "${missing[@]}" >/dev/null 2>&1) || {
    echo "apt-get source ${missing[*]} failed" >&2
    return 1
  }
}

# The unpacked tree of a source package, with Debian's patches applied.
unpack() {
  local package=$1 dsc
  dsc=$(compgen -G "$deps/src/${package}_*.dsc" | head -1)
  local tree=$deps/src/$package
  if [ ! -d "$tree" ]; then
    rm -rf "$tree.tmp"
    # apt-get source has checked the files against the signed index; dpkg-source only warns
    # that it has no keyring for the uploader's own signature.
    dpkg-source -x "$dsc" "$tree.tmp" >"$deps/$package.unpack.log" 2>&1 || {
      cat "$deps/$package.unpack.log" >&2
      return 1
    }
    mv "$tree.tmp" "$tree"
  fi
  echo "$tree"
}

log() { echo "web-deps: $*" >&2; }

build_zlib() {
  local tree
  tree=$(unpack zlib) || return 1
  # Its own configure: the CMake build names the library differently.
  (cd "$tree" && emconfigure ./configure --static --prefix="$prefix" &&
    emmake make -j "$jobs" libz.a && emmake make install) >"$deps/zlib.log" 2>&1
}

build_libpng() {
  local tree
  tree=$(unpack libpng1.6) || return 1
  (cd "$tree" && CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
    emconfigure ./configure --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static \
      --disable-tools --without-binconfigs &&
    emmake make -j "$jobs" libpng16.la && emmake make install-libLTLIBRARIES install-pkgconfigDATA \
      install-nodist_pkgincludeHEADERS install-pkgincludeHEADERS install-data-hook) >"$deps/libpng.log" 2>&1
}

build_libopenmpt() {
  local tree
  tree=$(unpack libopenmpt) || return 1
  (cd "$tree" && emconfigure ./configure --host=wasm32-unknown-none --prefix="$prefix" \
      --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
      --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
      --without-vorbisfile --without-pulseaudio --without-portaudio --without-portaudiocpp \
      --without-sndfile --without-flac &&
    emmake make -j "$jobs" && emmake make install) >"$deps/libopenmpt.log" 2>&1
}

fetch_sources
for library in zlib libpng libopenmpt; do
  stamp=$deps/$library.done
  [ -f "$stamp" ] && continue
  log "building $library with emcc (log in $deps/$library.log)"
  if ! "build_$library"; then
    log "building $library failed; the end of $deps/$library.log:"
    tail -20 "$deps/$library.log" >&2
    exit 1
  fi
  touch "$stamp"
done
