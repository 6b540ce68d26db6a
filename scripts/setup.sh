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
  ffmpeg xvfb xauth poppler-utils pngcheck libxml2-utils qpdf
  imagemagick  # only the benchmark's side-by-side run of the screening chain uses it
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
