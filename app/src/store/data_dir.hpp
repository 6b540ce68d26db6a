// The per-user data folder "Ondarine": settings, user presets, last state and thumbnails.
#pragma once

#include <filesystem>

namespace ondarine {

// Under the per-user data root (roaming application data on Windows; $XDG_DATA_HOME, else
// ~/.local/share on Linux), else under the user's profile, else under the current folder.
// Created with its parents when missing; computed afresh on every call, never fails (a folder
// that cannot be created is still returned).
std::filesystem::path data_dir();

}  // namespace ondarine
