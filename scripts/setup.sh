#!/usr/bin/env bash
# Installs everything the program and its tests need on Debian 12. Safe to run again:
# it only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  glslang-tools glslang-dev spirv-tools
  libglfw3-dev libimgui-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libpng-dev zlib1g-dev libstb-dev libjpeg-dev libwebp-dev libtiff-dev libgif-dev
  libgtk-3-dev libgtest-dev libgmock-dev
  ffmpeg xvfb xauth x11-utils poppler-utils pngcheck libxml2-utils qpdf
  librsvg2-bin  # rsvg-convert: the SVG export and marks tests draw the files with it
  fonts-urw-base35  # the marks checks measure the PDF label against Helvetica's metrics
  python3-xlib  # the window checks close and ping the window as a window manager does
  libx11-dev xdotool  # the window's button times come from Xlib; xdotool drives the window check
  openbox  # the close check clicks a real window manager's title-bar button
  xclip  # the window check reads the image the window offers on the clipboard
  imagemagick  # the benchmark's side-by-side run; the dialog checks read the screen's pixels
  libtiff-tools libvips-tools python3-pil  # the TIFF reader's tests read what tiffcp, vips and Pillow write
  libimage-exiftool-perl  # the orientation tests read JPEG files whose Exif orientation exiftool set
  libjpeg-turbo-progs  # the orientation tests mark a picture that cjpeg wrote
  gdb  # the dialog check holds the program where its write starts
  tmux  # the terminal check closes a real terminal that the program runs in
  bindfs  # the file-writing tests replace files in a folder that refuses chmod (a FUSE mount)
  dbus-x11  # as on users' desktops: the file chooser autolaunches a session bus where none runs
  fonts-inter fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm fetches two fonts below; a machine with Node.js already has it (often not from Debian's
# npm package, which would conflict with it).
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Space Mono and Instrument Serif are not packaged by Debian: their TTF files come from the npm
# registry's font packages, cached outside the build (cmake/Embed.cmake reads the same folder).
font_dir="${ONDARINE_FONT_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ondarine/fonts}"
fonts=(
  # package@version  file in the package  name in the cache
  "@expo-google-fonts/space-mono@0.4.2 400Regular/SpaceMono_400Regular.ttf SpaceMono-Regular.ttf"
  "@expo-google-fonts/space-mono@0.4.2 700Bold/SpaceMono_700Bold.ttf SpaceMono-Bold.ttf"
  "@expo-google-fonts/instrument-serif@0.4.1 400Regular/InstrumentSerif_400Regular.ttf InstrumentSerif-Regular.ttf"
  "@expo-google-fonts/instrument-serif@0.4.1 400Regular_Italic/InstrumentSerif_400Regular_Italic.ttf InstrumentSerif-Italic.ttf"
)
mkdir -p "$font_dir"
for entry in "${fonts[@]}"; do
  read -r package member name <<<"$entry"
  [ -s "$font_dir/$name" ] && continue
  work=$(mktemp -d)
  tarball=$(cd "$work" && npm pack --silent "$package" | tail -n 1)
  tar -xzf "$work/$tarball" -C "$work" "package/$member"
  # Licences travel with the fonts.
  tar -xzf "$work/$tarball" -C "$work" package/LICENSE_FONT 2>/dev/null &&
    cp "$work/package/LICENSE_FONT" "$font_dir/${name%%-*}-OFL.txt"
  mv "$work/package/$member" "$font_dir/$name"
  rm -rf "$work"
done
