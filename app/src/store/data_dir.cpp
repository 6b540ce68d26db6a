#include "store/data_dir.hpp"

#include "platform/platform.hpp"

namespace ondarine {

std::filesystem::path data_dir() {
  std::filesystem::path root = ".";
  if (auto data_root = platform::user_data_root()) {
    root = *data_root;
  } else if (auto profile = platform::user_profile_dir()) {
    root = *profile;
  }
  std::filesystem::path folder = root / "Ondarine";
  // Concurrent callers (thumbnail threads) may race to create it; every error is harmless here.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace ondarine
