#include "platform/platform.hpp"

#include <atomic>

namespace ondarine::platform {

namespace fs = std::filesystem;

fs::path write_target(const fs::path& path) {
  // As many hops as the kernel itself follows; a longer chain or a loop is written as it is.
  constexpr int max_links = 40;
  fs::path target = path;
  for (int hop = 0; hop < max_links; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec)) || ec) return target;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec || next.empty()) return target;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return path;
}

std::string temporary_name(std::string_view final_name, std::string_view unique_suffix) {
  const std::size_t fixed = 1 + unique_suffix.size();  // the leading dot and the suffix
  std::size_t keep = final_name.size();
  if (fixed + keep > max_file_name_bytes) {
    keep = max_file_name_bytes > fixed ? max_file_name_bytes - fixed : 0;
    // Never cut a UTF-8 sequence in two: the name must stay valid text where the system wants it.
    while (keep > 0 && (static_cast<unsigned char>(final_name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = ".";
  name += final_name.substr(0, keep);
  name += unique_suffix;
  return name;
}

fs::path temporary_path(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string suffix = ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(counter.fetch_add(1));
  return folder / path_from_utf8(temporary_name(path_to_utf8(target.filename()), suffix));
}

}  // namespace ondarine::platform
