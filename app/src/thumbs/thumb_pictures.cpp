/*
 * Draws the small pictures of patterns and looks after their copies on disk. A pattern is first
 * reduced by thumb_pattern; thumb_picture then screens a tone ramp through its threshold tile or,
 * for modes "fl" and "ed", renders the demo picture to one plate and halves it. thumb_key names
 * the result, thumb_path turns that name into a file path, and the two folder sweeps recognise
 * their files by the shape of that name, so the naming and the two name checks must change
 * together. Drawing reads a stop flag between its steps and returns nothing once it is raised.
 */
#include "thumbs/thumb_pictures.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/blocking_render.hpp"
#include "codec/png_encode.hpp"
#include "engine/pattern_cache.hpp"
#include "engine/plate_readback.hpp"
#include "engine/tile_builder.hpp"
#include "input/decode.hpp"
#include "input/demo_image.hpp"
#include "params/record_json.hpp"
#include "params/record_key.hpp"
#include "platform/platform.hpp"
#include "presets/plates.hpp"
#include "store/data_dir.hpp"
#include "thumbs/siphash.hpp"

namespace ondarine {

namespace {

// Fills all four channels with 255, so the picture is opaque from the start; the drawing code
// below writes red, green and blue only and relies on that alpha.
RgbaImage white_picture(std::uint32_t width, std::uint32_t height) {
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 4, 255);
  return picture;
}

// Does not check its coordinates: x and y must lie inside the picture.
void set_ink(RgbaImage& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = picture.pixel_offset(x, y);
  picture.pixels[at] = thumb_ink[0];
  picture.pixels[at + 1] = thumb_ink[1];
  picture.pixels[at + 2] = thumb_ink[2];
}

// The tile's threshold under picture pixel (x, y); a tile without values reads as paper.
float threshold_at(std::span<const float> thresholds, std::uint32_t tile_width, std::uint32_t tile_height,
                   std::uint32_t x, std::uint32_t y) {
  // 1.0 reads as paper because both screens ink a pixel only when the threshold is strictly below
  // a value that does not exceed 1.
  if (tile_width == 0 || tile_height == 0) return 1.0f;
  // The remainders repeat the tile in both directions from the picture's top left corner, with
  // values stored row by row. In a tile 32 wide, pixel (33, 1) reads index 1 * 32 + 1 = 33.
  const std::size_t at = std::size_t{y % tile_height} * tile_width + x % tile_width;
  return at < thresholds.size() ? thresholds[at] : 1.0f;
}

// Source rows (or columns) [first, end) of output row r of `count`: span / count source pixels
// per output pixel from `origin`, at least one, never past `limit`.
std::pair<std::uint32_t, std::uint32_t> box_range(std::uint32_t r, std::uint32_t count, float span, float origin,
                                                  std::uint32_t limit) {
  // Computing both edges with the same formula makes the end of one box the start of the next, so
  // shrinking skips no source row. With span 288, count 144 and origin 0, row 5 covers source rows
  // 10 and 11.
  const auto first = static_cast<std::uint32_t>(std::floor(static_cast<float>(r) * span / static_cast<float>(count) + origin));
  auto end = static_cast<std::uint32_t>(std::floor(static_cast<float>(r + 1) * span / static_cast<float>(count) + origin));
  // The minimum of one row is applied last and wins over the limit. With span 72 over 144 rows,
  // row 0 gives floor(0) and floor(0.5), both 0, and becomes [0, 1); row 1 gives [0, 1) as well,
  // so a small source is enlarged by repetition.
  end = std::max(std::min(end, limit), first + 1);
  return {first, end};
}

}  // namespace

std::string thumb_key(const PatParams& pat) {
  PatParams keyed = pat;
  keyed.seed = 1;
  keyed.quick_preset.reset();
  // Keyed by exact values, like every other cache: the JSON text writes NaN and both infinities
  // as null, and would hand one pattern's thumbnail to another.
  std::string text;
  // The key covers the pattern as passed in, before thumb_pattern limits it: tile widths 200 and
  // 300 give two keys although both are drawn at 160.
  append_exact_key(keyed, text);
  text.push_back(static_cast<char>(0xFF));
  const std::uint64_t hash =
      siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Sixteen digits and the terminating zero. The padding with zeros matters: is_thumb_file_name
  // and thumb_temporary_process accept exactly 16 digits, so a shorter name would escape both
  // sweeps.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

PatParams thumb_pattern(const PatParams& pat) {
  PatParams small = pat;
  small.seed = 1;
  // A side of 12 becomes 32 and one of 400 becomes 160, which bounds the work of building the
  // tile.
  small.w = std::clamp<std::uint32_t>(pat.w, 32, 160);
  small.h = std::clamp<std::uint32_t>(pat.h, 32, 160);
  if (small.mode == "rd" && small.time > 6.0f) small.time = 6.0f;
  return small;
}

RgbaImage screen_ramp(std::span<const float> thresholds, std::uint32_t tile_width, std::uint32_t tile_height,
                      std::uint32_t width, std::uint32_t height) {
  RgbaImage picture = white_picture(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Taken at the pixel's centre, so the tone never reaches 0 or 1 at these widths: at width
      // 120 it runs from 0.5 / 120 to 119.5 / 120. A threshold of 0.25 turns to ink from x = 30
      // on, where the tone is 30.5 / 120 = 0.254.
      const float tone = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
      if (threshold_at(thresholds, tile_width, tile_height, x, y) < tone) set_ink(picture, x, y);
    }
  }
  return picture;
}

RgbaImage tile_mosaic(std::span<const float> thresholds, std::uint32_t tile_width, std::uint32_t tile_height,
                      std::uint32_t width, std::uint32_t height) {
  RgbaImage picture = white_picture(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // A fixed middle tone in place of the ramp, so each repeat of the tile looks the same; a
      // threshold of exactly 0.5 stays paper.
      if (threshold_at(thresholds, tile_width, tile_height, x, y) < 0.5f) set_ink(picture, x, y);
    }
  }
  return picture;
}

RgbaImage tile_preview_picture(const ThresholdTile& tile, std::string_view mode) {
  if (mode == "mosaic") {
    return tile_mosaic(tile.thresholds, tile.width, tile.height, tile_preview_width, tile_preview_height);
  }
  return screen_ramp(tile.thresholds, tile.width, tile.height, tile_preview_width, tile_preview_height);
}

std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb;
  // The extra 3 covers an incomplete last pixel: 6 bytes reserve 1 * 3 + 3 = 6, and 5 of them are
  // kept.
  rgb.reserve(rgba.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  }
  return rgb;
}

RgbaImage thumb_source_picture(const RgbaImage& picture) {
  constexpr std::uint32_t out_w = 240;
  constexpr std::uint32_t out_h = 144;
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  // Height is limited first, then width follows from it, so the crop fits inside the picture both
  // ways. A 1000 x 400 picture gives min(600, 400) = 400 high and 666.7 wide, with 166.7 cut from
  // each side; a 300 x 900 one gives 180 high and the full 300 wide, with 360 cut above and below.
  const float crop_h = std::min(w * 144.0f / 240.0f, h);
  const float crop_w = std::min(crop_h * 240.0f / 144.0f, w);
  const float x0 = (w - crop_w) * 0.5f;
  const float y0 = (h - crop_h) * 0.5f;

  RgbaImage out = white_picture(out_w, out_h);
  if (picture.width == 0 || picture.height == 0) return out;
  for (std::uint32_t r = 0; r < out_h; ++r) {
    const auto [row_first, row_end] = box_range(r, out_h, crop_h, y0, picture.height);
    for (std::uint32_t c = 0; c < out_w; ++c) {
      const auto [col_first, col_end] = box_range(c, out_w, crop_w, x0, picture.width);
      std::uint64_t sum[3] = {0, 0, 0};
      std::uint64_t count = 0;
      // The bounds are tested here too, because box_range puts "at least one" above its limit and
      // rounding may carry the first index to the edge.
      for (std::uint32_t y = row_first; y < row_end && y < picture.height; ++y) {
        for (std::uint32_t x = col_first; x < col_end && x < picture.width; ++x) {
          const std::size_t at = picture.pixel_offset(x, y);
          for (int k = 0; k < 3; ++k) sum[k] += picture.pixels[at + k];
          ++count;
        }
      }
      const std::size_t at = out.pixel_offset(c, r);
      // Integer division rounds the mean down; a box without a pixel inside the picture becomes
      // white. The source's alpha has no influence.
      for (int k = 0; k < 3; ++k) out.pixels[at + k] = static_cast<std::uint8_t>(count ? sum[k] / count : 255);
    }
  }
  return out;
}

RgbaImage halve_plate(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height) {
  RgbaImage out = white_picture(thumb_width, thumb_height);
  for (std::uint32_t j = 0; j < thumb_height; ++j) {
    for (std::uint32_t i = 0; i < thumb_width; ++i) {
      float sum = 0.0f;
      int count = 0;
      for (std::uint32_t dy = 0; dy < 2; ++dy) {
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
          const std::uint32_t x = 2 * i + dx;
          const std::uint32_t y = 2 * j + dy;
          const std::size_t at = std::size_t{y} * width + x;
          // Blocks that overhang the plate average only the pixels present, so a missing neighbour
          // does not lighten or darken the edge.
          if (x < width && y < height && at < plate.size()) {
            sum += plate[at];
            ++count;
          }
        }
      }
      // Plate value 0 is full ink and 255 bare paper; a block wholly outside the plate counts as
      // paper.
      const float v = count ? sum / static_cast<float>(count) / 255.0f : 1.0f;
      const std::size_t at = out.pixel_offset(i, j);
      const auto channel = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); };
      // Blends linearly from thumb_ink at 0 to 255 at 1; the constants repeat thumb_ink and must
      // follow it if it changes. Two white pixels out of four give v = 0.5 and the colour (135,
      // 136, 135), fractions cut off.
      out.pixels[at] = channel(16.0f + 239.0f * v);
      out.pixels[at + 1] = channel(18.0f + 237.0f * v);
      out.pixels[at + 2] = channel(16.0f + 239.0f * v);
    }
  }
  return out;
}

std::optional<RgbaImage> render_thumb(GpuContext& context, const PatParams& pat, const std::atomic<bool>& stop) {
  RgbaImage source = thumb_source_picture(demo_image());
  if (stop.load()) return std::nullopt;
  State state;
  state.pat = pat;
  // One plate: the thumbnail shows the pattern alone, in black.
  state.img.mode.assign(1, 'k');
  state.img.scale = 100.0f;
  Doc doc = Doc::create(state, "thumb");
  // Only the pixel buffer is moved out, so width and height can still be read in the same call.
  doc.image = SourceImage::create(std::move(source.pixels), source.width, source.height, "thumb");
  if (!render_blocking(context, doc, &stop) || stop.load()) return std::nullopt;
  auto plates = read_back_plates(context, doc.render.current_plates(), plate_count(doc.state.img));
  // The outer result must be tested before the inner one it holds, and the plate list before
  // front() is called on it below.
  if (!plates || !*plates || (*plates)->plates.empty() || stop.load()) return std::nullopt;
  const PlateBitmaps& bitmaps = **plates;
  return halve_plate(bitmaps.plates.front(), bitmaps.width, bitmaps.height);
}

std::optional<RgbaImage> thumb_picture(GpuContext& context, const PatParams& pat, const std::atomic<bool>& stop) {
  if (stop.load()) return std::nullopt;
  if (pat.mode == "fl" || pat.mode == "ed") return render_thumb(context, pat, stop);
  // Nobody reads a thumbnail's progress.
  std::atomic<std::uint32_t> progress{0};
  auto motif = build_motif(context, pat, std::nullopt, 1.0f, stop, progress, thumb_pattern_caches());
  // The flag is read again after building, so a tile finished just as the stop arrived is
  // discarded too.
  if (!motif || stop.load()) return std::nullopt;
  // The tile is not scaled to fit: one 160 wide shows its first 120 columns, one 32 wide repeats
  // 3.75 times across.
  return screen_ramp(motif->tile.thresholds, motif->tile.width, motif->tile.height, thumb_width, thumb_height);
}

std::filesystem::path thumbs_folder() {
  const std::filesystem::path folder = data_dir() / "thumbs";
  std::error_code ignored;
  // The error_code overload keeps a failure from throwing. Because thumb_path comes through here
  // each time, a folder deleted during the run is made again at the next use.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path thumb_path(const std::string& key) { return thumbs_folder() / (key + ".png"); }

// Checks the name from left to right, cutting off each part once it matches:
// ".0123456789abcdef.png.tmp-4120-7" yields 4120. The trailing number must be digits but is
// otherwise unused.
std::optional<std::uint32_t> thumb_temporary_process(std::string_view name) {
  constexpr std::size_t key_digits = 16;
  constexpr std::string_view marker = ".png.tmp-";
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The length must be tested first, since the next check reads 17 characters without looking at
  // the size.
  if (name.size() < 1 + key_digits + marker.size() || name.front() != '.') return std::nullopt;
  if (!std::all_of(name.begin() + 1, name.begin() + 1 + key_digits, is_hex)) return std::nullopt;
  name.remove_prefix(1 + key_digits);
  if (!name.starts_with(marker)) return std::nullopt;
  name.remove_prefix(marker.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view process = name.substr(0, dash);
  const std::string_view number = name.substr(dash + 1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), is_digit)) return std::nullopt;
  std::uint32_t id = 0;
  // The number must fill the whole part up to the dash: "12x" stops early and 4294967296 does not
  // fit 32 bits, so both are refused.
  const auto [end, ec] = std::from_chars(process.data(), process.data() + process.size(), id);
  if (ec != std::errc() || end != process.data() + process.size() || process.empty() || !is_digit(process.front()))
    return std::nullopt;
  return id;
}

std::size_t remove_stale_thumb_temporaries(const std::filesystem::path& folder, std::uint32_t own_process,
                                           std::filesystem::file_time_type now) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return 0;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const fs::path& path = entries->path();
    const std::optional<std::uint32_t> process = thumb_temporary_process(platform::path_to_utf8(path.filename()));
    // This process's own copies may be under way in another cache's workers.
    if (!process || *process == own_process) continue;
    // Kept apart from the iterator's error, so a file that vanishes or cannot be read is skipped
    // and the walk goes on.
    std::error_code file_ec;
    // symlink_status looks at the entry itself, so a link is left alone whatever it points to.
    if (!fs::is_regular_file(fs::symlink_status(path, file_ec)) || file_ec) continue;
    const fs::file_time_type written = fs::last_write_time(path, file_ec);
    // A recent one may belong to another copy of the program that is writing it right now.
    if (file_ec || written > now || now - written < stale_thumb_temporary_age) continue;
    if (fs::remove(path, file_ec)) ++removed;
  }
  return removed;
}

bool is_thumb_file_name(std::string_view name) {
  constexpr std::size_t key_digits = 16;
  constexpr std::string_view extension = ".png";
  // Exactly 20 characters, which also makes the 16-digit range below valid. Temporary copies are
  // longer and start with a dot, so they never count towards the budget.
  if (name.size() != key_digits + extension.size() || !name.ends_with(extension)) return false;
  return std::all_of(name.begin(), name.begin() + key_digits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::size_t trim_thumb_folder(const std::filesystem::path& folder, std::uintmax_t budget,
                              const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(); };
  namespace fs = std::filesystem;
  struct Copy {
    fs::file_time_type written;
    fs::path path;
    std::uintmax_t size = 0;
  };
  std::vector<Copy> copies;
  std::uintmax_t total = 0;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return 0;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    // Nothing is removed until the whole folder has been listed, so stopping here leaves it
    // untouched.
    if (stopped()) return 0;
    const fs::path& path = entries->path();
    if (!is_thumb_file_name(platform::path_to_utf8(path.filename()))) continue;
    std::error_code file_ec;
    if (!fs::is_regular_file(fs::symlink_status(path, file_ec)) || file_ec) continue;
    const std::uintmax_t size = fs::file_size(path, file_ec);
    if (file_ec) continue;
    const fs::file_time_type written = fs::last_write_time(path, file_ec);
    if (file_ec) continue;
    copies.push_back({written, path, size});
    total += size;
  }
  if (total <= budget) return 0;
  // Age is the time of writing, not of last use. The path settles equal times, so the order does
  // not depend on how the folder was listed.
  std::ranges::sort(copies, [](const Copy& a, const Copy& b) {
    return a.written != b.written ? a.written < b.written : a.path < b.path;
  });
  std::size_t removed = 0;
  for (const Copy& copy : copies) {
    // Checked before each removal, so no more goes than needed: with a budget of 100 and copies of
    // 40, 50 and 30 from oldest to newest, removing the first brings 120 down to 80 and ends the
    // loop.
    if (total <= budget || stopped()) break;
    std::error_code file_ec;
    // A copy that could not be removed still counts in the total, and the next oldest is tried
    // instead.
    if (fs::remove(copy.path, file_ec)) {
      total -= copy.size;
      ++removed;
    }
  }
  return removed;
}

std::optional<RgbaImage> read_thumb_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, max_picture_file_bytes);
  if (!bytes) return std::nullopt;
  auto picture = decode_image_memory(*bytes);
  // A decodable picture of another size is treated like a missing copy, so callers can rely on the
  // thumbnail's measurements.
  if (!picture || picture->width != thumb_width || picture->height != thumb_height) return std::nullopt;
  // The explicit move is needed because the dereferenced result is an lvalue and would otherwise
  // be copied.
  return std::move(*picture);
}

void write_thumb_file(const std::filesystem::path& path, const RgbaImage& picture) {
  // Dropping alpha loses nothing for thumbnails drawn here, which are opaque throughout.
  const std::vector<std::uint8_t> rgb = rgba_to_rgb(picture.pixels);
  const std::vector<std::uint8_t> png = encode_png(picture.width, picture.height, PngColor::Rgb, 8, rgb, std::nullopt);
  (void)platform::write_file_atomic(path, png);
}

}  // namespace ondarine
