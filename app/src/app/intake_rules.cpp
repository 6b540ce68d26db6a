/*
 * Settles the sizes, densities, list orders and path tests that intake needs, as plain functions
 * that keep nothing between calls. The fitted size is worked out first and decides whether any
 * resizing happens; the note is then worded from the picture that came out, not from the limit.
 */
#include "app/intake_rules.hpp"

#include <algorithm>
#include <cmath>

#include "input/resize.hpp"
#include "ui/texts.hpp"

namespace ondarine {

std::pair<std::uint32_t, std::uint32_t> size_within_texture_side(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t max_side) {
  if (width <= max_side && height <= max_side) return {width, height};
  // In doubles, so that an exact ratio (8192 / 10000) gives the exact side back.
  const double factor = std::min(static_cast<double>(max_side) / std::max(width, height), 1.0);
  const auto side = [&](std::uint32_t s) {
    // With a limit of 8192, a 10000×3 picture has the factor 0.8192 and becomes 8192×2 (2.4576
    // truncated). A height of 1 would truncate to 0, hence the floor of 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::trunc(s * factor)));
  };
  return {side(width), side(height)};
}

std::optional<RgbaImage> shrink_to_texture_side(const RgbaImage& picture, std::uint32_t max_side) {
  const auto [width, height] = size_within_texture_side(picture.width, picture.height, max_side);
  if (width == picture.width && height == picture.height) return std::nullopt;
  return resize_rgba(picture, width, height, ResizeFilter::Triangle);
}

std::string texture_fit_note(const UiTexts& texts, const RgbaImage& fitted) {
  const std::string args[] = {std::to_string(std::max(fitted.width, fitted.height))};
  return texts.format("tooLarge", args);
}

float output_dpi_from_file(std::optional<float> stored_dpi) {
  // Both bounds are accepted; a NaN fails the comparisons and gives 300.
  if (stored_dpi && *stored_dpi >= 36.0f && *stored_dpi <= 2400.0f) return *stored_dpi;
  return 300.0f;
}

void push_recent(std::vector<std::string>& list, std::string item, std::size_t limit) {
  // Erasing first lets a repeated item move forward without pushing the last entry out of a full
  // list.
  std::erase(list, item);
  list.insert(list.begin(), std::move(item));
  if (list.size() > limit) list.resize(limit);
}

bool is_project_path(const std::filesystem::path& path) {
  std::string extension = path.filename().extension().string();
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == "json";
}

}  // namespace ondarine
