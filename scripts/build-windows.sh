#!/usr/bin/env bash
# Cross-builds the 64-bit Windows program (with the core library's tests and the Windows platform
# layer's test) on Debian with MinGW-w64.
#
#   scripts/build-windows.sh [BUILD_DIR]      (default: build-windows in the work tree)
#
# 1. Installs the cross compiler (POSIX threads), Wine and the header packages with apt-get.
# 2. Builds the libraries from Debian's own source packages (zlib, libpng, libjpeg-turbo,
#    libwebp, libtiff, giflib, glfw3, imgui, googletest), only the static libraries the program links
#    (no tools, tests, docs or shared libraries; WebP's decoder and demuxer only) and headers, into a
#    prefix outside the work tree: $ONDARINE_MINGW_CACHE (default /var/cache/ondarine-mingw)/<key>,
#    where the key sums the source versions, the header packages, the compiler and this recipe,
#    so a second run reuses them. nlohmann-json, spdlog, fmt, stb, the Vulkan headers and volk come
#    as headers from the host's packages.
# 3. Configures and builds the program with cmake/mingw-w64.cmake into BUILD_DIR.
#
# Exit code 77: the cross compiler could not be installed (the Windows check is then skipped).
# ONDARINE_JOBS sets the parallel jobs (default: every core).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build-windows}"
cache_root="${ONDARINE_MINGW_CACHE:-/var/cache/ondarine-mingw}"
jobs="${ONDARINE_JOBS:-$(nproc)}"
triplet=x86_64-w64-mingw32
cc="$triplet-gcc-posix"
cxx="$triplet-g++-posix"
ar="$triplet-ar"
toolchain="$root/cmake/mingw-w64.cmake"

source_packages=(zlib libpng1.6 libjpeg-turbo libwebp tiff giflib glfw3 imgui googletest)
header_packages=(nlohmann-json3-dev libspdlog-dev libfmt-dev libstb-dev libvulkan-dev libvulkan-volk-dev)
tool_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 dpkg-dev cmake ninja-build pkg-config glslang-tools python3 pngcheck imagemagick icoutils xvfb xauth)

say() { echo "build-windows: $*"; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

# ---- 1. packages
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q || true
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

if ! install_packages "${tool_packages[@]}" "${header_packages[@]}" || ! command -v "$cxx" >/dev/null; then
  say "the MinGW-w64 cross compiler could not be installed"
  exit 77
fi

# ---- 2. Debian's source packages
# deb-src entries with the same URIs, suites and components as this machine's own deb entries.
apt_src_file=/etc/apt/sources.list.d/ondarine-deb-src.sources
apt_src_list=/etc/apt/sources.list.d/ondarine-deb-src.list
derive_deb_src() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$apt_src_file" ] || continue
    # One deb822 stanza per paragraph: every field but Types is kept, Types becomes deb-src;
    # disabled stanzas and those that already carry deb-src are left out.
    awk '
      function flush() {
        if (n > 0 && has_deb && !has_src && enabled) {
          print "Types: deb-src"
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; has_deb = 0; has_src = 0; enabled = 1
      }
      BEGIN { n = 0; enabled = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ {
        for (i = 2; i <= NF; i++) { if ($i == "deb") has_deb = 1; if ($i == "deb-src") has_src = 1 }
        next
      }
      /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
      { lines[++n] = $0 }
      END { flush() }
    ' "$f"
  done >"$1"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && [ "$f" != "$apt_src_list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done >"$2"
}

source_versions() {  # every version apt knows of a source package, newest first
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -V -r
}

if [ -z "$(source_versions zlib)" ]; then
  say "adding deb-src entries derived from the apt configuration"
  tmp_sources=$(mktemp) tmp_list=$(mktemp)
  derive_deb_src "$tmp_sources" "$tmp_list"
  [ -s "$tmp_sources" ] && "${as_root[@]}" install -m 0644 "$tmp_sources" "$apt_src_file"
  [ -s "$tmp_list" ] && "${as_root[@]}" install -m 0644 "$tmp_list" "$apt_src_list"
  rm -f "$tmp_sources" "$tmp_list"
  "${as_root[@]}" apt-get update -q
fi


build_libraries() {
  local work="$cache_root/work-$key"
  rm -rf "$work" "$prefix"
  mkdir -p "$work/src" "$prefix/include" "$prefix/lib/pkgconfig"
  chmod 0777 "$work/src"  # apt-get downloads as its own unprivileged user

  # Each package at the newest version the archive still serves (a mirror may lag behind its own
  # index), all fetched at once, each into a folder of its own.
  fetch_source() {
    local v
    mkdir -p -m 0777 "$work/src/$1"
    for v in $(source_versions "$1"); do
      rm -rf "$work/src/$1"/*
      if (cd "$work/src/$1" && apt-get source -q --download-only "$1=$v" >/dev/null 2>&1 &&
        dpkg-source --no-check -q -x ./*.dsc >/dev/null 2>&1); then
        echo "$v" >"$work/src/$1.version"
        return 0
      fi
    done
  }
  local p
  for p in "${source_packages[@]}"; do fetch_source "$p" & done
  wait
  for p in "${source_packages[@]}"; do
    [ -e "$work/src/$p.version" ] || { say "no source of $p could be fetched"; return 1; }
    say "source $p $(cat "$work/src/$p.version")"
  done
  src() { find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

  export CFLAGS="-O2" CXXFLAGS="-O2"
  cmake_build() {  # name source-dir target... -- cmake options...
    local name="$1" dir="$2"; shift 2
    local targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
    [ $# -gt 0 ] && shift
    cmake -S "$dir" -B "$work/build-$name" -G Ninja -Wno-dev --log-level=WARNING \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DONDARINE_MINGW_PREFIX="$prefix" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$work/build-$name" -j "$jobs" "${targets[@]}" >/dev/null
  }
  timed() {  # name command...: runs one step and says how long it took
    local name="$1" t0=$SECONDS; shift
    "$@"
    say "$name built in $((SECONDS - t0)) s"
  }

  build_zlib() {
    # Its library is a plain list of C files: compiled directly, no configure step needed.
    local zlib_dir
    zlib_dir="$(src zlib)"
    mkdir -p "$work/build-zlib"
    printf '%s\n' adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
      inftrees trees uncompr zutil |
      xargs -P "$jobs" -I{} "$cc" -O2 -I"$zlib_dir" -c "$zlib_dir/{}.c" -o "$work/build-zlib/{}.o"
    "$ar" rcs "$prefix/lib/libz.a" "$work"/build-zlib/*.o
    cp "$zlib_dir/zlib.h" "$zlib_dir/zconf.h" "$prefix/include/"
  }

  build_headers() {  # nlohmann-json, spdlog, fmt, stb, Vulkan, volk
    cp -r /usr/include/nlohmann /usr/include/spdlog /usr/include/fmt /usr/include/stb \
      /usr/include/vulkan /usr/include/vk_video /usr/include/volk.h "$prefix/include/"
    # Debian's imgui uses stb's font rasteriser and rectangle packer from libstb: the same here.
    printf '%s\n' '#define STB_RECT_PACK_IMPLEMENTATION' '#include <stb/stb_rect_pack.h>' \
      '#define STB_TRUETYPE_IMPLEMENTATION' '#include <stb/stb_truetype.h>' >"$work/stb.c"
    "$cc" -O2 -I"$prefix/include" -c "$work/stb.c" -o "$work/stb.o"
    "$ar" rcs "$prefix/lib/libstb.a" "$work/stb.o"
    printf '%s\n' "prefix=$prefix" 'includedir=${prefix}/include/stb' 'libdir=${prefix}/lib' '' 'Name: stb' \
      'Description: single-file libraries' 'Version: 0.0' 'Libs: -L${libdir} -lstb' 'Cflags: -I${includedir}' \
      >"$prefix/lib/pkgconfig/stb.pc"
    "$cc" -O2 -I"$prefix/include" -DVK_NO_PROTOTYPES -c /usr/include/volk.c -o "$work/volk.o"
    "$ar" rcs "$prefix/lib/libvolk.a" "$work/volk.o"
  }

  build_png() {
    cmake_build png "$(src libpng1.6)" png_static -- -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
    cmake --install "$work/build-png" >/dev/null
  }

  build_jpeg() {
    cmake_build jpeg "$(src libjpeg-turbo)" jpeg-static -- -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/"
    cp "$work/build-jpeg/jconfig.h" "$(src libjpeg-turbo)"/{jerror.h,jmorecfg.h,jpeglib.h} "$prefix/include/"
  }

  build_webp() {
    # The program only decodes WebP (stills, and animations through the demuxer): the
    # decoder-only library stands for libwebp, and the encoder is not built.
    local webp_dir webp_off=() v
    webp_dir="$(src libwebp)"
    for v in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO LIBWEBPMUX WEBPMUX EXTRAS; do
      webp_off+=("-DWEBP_BUILD_$v=OFF")
    done
    cmake_build webp "$webp_dir" webpdecoder -- "${webp_off[@]}"
    cp "$work/build-webp/libwebpdecoder.a" "$prefix/lib/libwebp.a"
    # Its CMake target would pull in the whole encoding library: the demuxer's two files directly.
    "$cc" -O2 -I"$webp_dir" -c "$webp_dir/src/demux/demux.c" -o "$work/build-webp/demux.o"
    "$cc" -O2 -I"$webp_dir" -c "$webp_dir/src/demux/anim_decode.c" -o "$work/build-webp/anim_decode.o"
    "$ar" rcs "$prefix/lib/libwebpdemux.a" "$work/build-webp/demux.o" "$work/build-webp/anim_decode.o"
    mkdir -p "$prefix/include/webp"
    cp "$webp_dir"/src/webp/{decode.h,demux.h,mux_types.h,types.h} "$prefix/include/webp/"
    printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: libwebp' \
      'Description: WebP decoder' 'Version: 0' 'Libs: -L${libdir} -lwebp' 'Cflags: -I${includedir}' \
      >"$prefix/lib/pkgconfig/libwebp.pc"
    printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: libwebpdemux' \
      'Description: WebP demuxer' 'Version: 0' 'Requires: libwebp' 'Libs: -L${libdir} -lwebpdemux' \
      'Cflags: -I${includedir}' >"$prefix/lib/pkgconfig/libwebpdemux.pc"
  }

  build_tiff() {  # after zlib and libjpeg
    cmake_build tiff "$(src tiff)" tiff -- -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
      -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dwebp=OFF -Dpixarlog=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF \
      -Dlibdeflate=OFF -Dtiff-opengl=OFF
    cmake --install "$work/build-tiff" >/dev/null
  }

  build_gif() {
    make -s -C "$(src giflib)" CC="$cc" AR="$ar" OFLAGS=-O2 libgif.a >/dev/null
    cp "$(src giflib)/libgif.a" "$prefix/lib/"
    cp "$(src giflib)/gif_lib.h" "$prefix/include/"
  }

  build_glfw() {
    cmake_build glfw "$(src glfw3)" glfw -- -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
    cmake --install "$work/build-glfw" >/dev/null
  }

  build_gtest() {
    cmake_build gtest "$(src googletest)" gtest gtest_main -- -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    cmake --install "$work/build-gtest" >/dev/null
  }

  build_imgui() {  # after the headers (stb)
    # Debian's own makefile, without the demo window and the backends: the program shows no demo
    # and has its own GLFW glue and Vulkan renderer.
    CPPFLAGS="-I$prefix/include" make -s -C "$(src imgui)" CXX="$cxx" AR="$ar" PKG_CONFIG=true \
      MULTIARCH= LIBDIR=lib PREFIX="$prefix" VERSION=1.86 \
      SRCS="imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp misc/cpp/imgui_stdlib.cpp" \
      -j "$jobs" install >/dev/null
  }

  # The configure steps are serial and long: independent libraries build side by side, so one's
  # configure step overlaps another's compilation.
  timed zlib build_zlib
  timed headers build_headers
  local pids=() group
  for group in "png" "jpeg tiff" "webp" "gif glfw" "gtest" "imgui"; do
    (for p in $group; do timed "$p" "build_$p"; done) &
    pids+=($!)
  done
  local failed=0 pid
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || { say "a library failed to build"; return 1; }

  rm -rf "$work"
  touch "$prefix/.complete"
}

# The cache key: what the prefix is built from, the recipe above included.
key_text=$(
  for p in "${source_packages[@]}"; do echo "$p $(source_versions "$p" | tr '\n' ' ')"; done
  for p in "${header_packages[@]}"; do dpkg-query -W -f='${Package} ${Version}\n' "$p"; done
  "$cxx" --version | head -n 1
  declare -f build_libraries
  cat "$toolchain"
)
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache_root/$key"

mkdir -p "$cache_root"
(
  # Two builds on one machine share the cache: one builds, the other waits for it.
  flock 9
  if [ ! -e "$prefix/.complete" ]; then
    say "building the libraries into $prefix"
    start=$SECONDS
    build_libraries
    say "libraries built in $((SECONDS - start)) s"
  fi
) 9>"$cache_root/.lock"

# ---- 3. the program
say "building the program in $build_dir"
start=$SECONDS
# A build folder configured against another prefix keeps that prefix's libraries in its cache:
# it is configured afresh.
fresh=()
if [ -f "$build_dir/CMakeCache.txt" ] && [ "$(cat "$build_dir/ondarine-prefix" 2>/dev/null)" != "$prefix" ]; then
  fresh=(--fresh)
fi
# -O2 and no debug information: -O3 costs compile time the checks under Wine do not win back.
cmake "${fresh[@]}" -S "$root" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DONDARINE_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
echo "$prefix" >"$build_dir/ondarine-prefix"
cmake --build "$build_dir" -j "$jobs" --target ondarine core_tests app_platform_windows_test
say "program built in $((SECONDS - start)) s"
