#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/png_encode.hpp"
#include "engine/pattern_cache.hpp"
#include "engine/tile_builder.hpp"
#include "gpu_test_support.hpp"
#include "input/decode.hpp"
#include "input/demo_image.hpp"
#include "params/record_json.hpp"
#include "platform/platform.hpp"
#include "thumbs/siphash.hpp"
#include "thumbs/thumb_cache.hpp"

namespace ondarine {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(SipHash, MatchesTheReferenceVectorsOfSipHash24WithTheKey00To0F) {
  // The key 00 01 .. 0f as two little-endian words, as in the reference implementation's table.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(siphash({}, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(counting_bytes(15), k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, MatchesSipHash13WithAZeroKey) {
  // Computed by CPython 3.11, whose bytes hash is SipHash-1-3 and whose key is zero under
  // PYTHONHASHSEED=0: hex(hash(bytes(range(n))) & (2**64 - 1)).
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {{1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
                        {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL},
                        {63, 0x385d3e39e5f37359ULL}};
  for (const Case& c : cases) EXPECT_EQ(siphash13(counting_bytes(c.length)), c.hash) << c.length;
  const std::string text = "{\"mode\":\"am\"}\xff";
  EXPECT_EQ(siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0x2b1159dccec125ccULL);
}

TEST(ThumbKey, PatternsThatDifferOnlyInSeedOrQuickPresetShareOneKey) {
  PatParams a;
  a.mode = "am";
  PatParams b = a;
  b.seed = 987654321;
  b.quick_preset = "dots";
  const std::string key = thumb_key(a);
  EXPECT_EQ(thumb_key(b), key);
  ASSERT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  PatParams c = a;
  c.w = 128;
  EXPECT_NE(thumb_key(c), key);
}

// The JSON text writes NaN and both infinities alike as null; the thumbnail key must not, or one
// pattern's disk copy is shown for another.
TEST(ThumbKey, NanAndBothInfinitiesGiveThreeKeysAndEqualPatternsOne) {
  using limits = std::numeric_limits<float>;
  const float values[] = {limits::quiet_NaN(), limits::infinity(), -limits::infinity()};
  const std::vector<std::pair<const char*, float PatParams::*>> top_fields = {
      {"F", &PatParams::f}, {"dotSpacing", &PatParams::dot_spacing}};
  for (const auto& [name, field] : top_fields) {
    SCOPED_TRACE(name);
    std::set<std::string> keys;
    for (const float value : values) {
      PatParams pat;
      pat.mode = "am";
      pat.*field = value;
      PatParams copy = pat;
      copy.seed = 5;
      EXPECT_EQ(thumb_key(copy), thumb_key(pat));
      keys.insert(thumb_key(pat));
    }
    EXPECT_EQ(keys.size(), 3u);
  }
  // A field of a sub-record too.
  std::set<std::string> keys;
  for (const float value : values) {
    PatParams pat;
    pat.mode = "fl";
    pat.fl.sep = value;
    keys.insert(thumb_key(pat));
    EXPECT_EQ(thumb_key(pat), thumb_key(PatParams(pat)));
  }
  EXPECT_EQ(keys.size(), 3u);
}

TEST(ThumbPattern, ClampsTheTileAndShortensTheGrowth) {
  PatParams pat;
  pat.mode = "rd";
  pat.w = 500;
  pat.h = 10;
  pat.time = 9.0f;
  pat.seed = 42;
  const PatParams small = thumb_pattern(pat);
  EXPECT_EQ(small.w, 160u);
  EXPECT_EQ(small.h, 32u);
  EXPECT_EQ(small.time, 6.0f);
  EXPECT_EQ(small.seed, 1);
  pat.mode = "am";
  EXPECT_EQ(thumb_pattern(pat).time, 9.0f);
}

bool is_ink(const RgbaImage& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = picture.pixel_offset(x, y);
  return picture.pixels[at] == 16 && picture.pixels[at + 1] == 18 && picture.pixels[at + 2] == 16;
}

TEST(ScreenRamp, AFlatTileInksFromItsThresholdOnAndTheMosaicIsAllInk) {
  const std::vector<float> flat(9, 0.3f);
  const RgbaImage ramp = screen_ramp(flat, 3, 3, 120, 72);
  for (std::uint32_t x = 0; x < 120; ++x) {
    const bool ink = (static_cast<float>(x) + 0.5f) / 120.0f > 0.3f;
    EXPECT_EQ(is_ink(ramp, x, 17), ink) << x;
    if (!ink) {
      EXPECT_EQ(ramp.pixels[ramp.pixel_offset(x, 17)], 255);
    }
  }
  EXPECT_EQ(ramp.pixels[3], 255);  // alpha
  const RgbaImage mosaic = tile_mosaic(flat, 3, 3, tile_preview_width, tile_preview_height);
  for (std::uint32_t y = 0; y < tile_preview_height; y += 7) {
    for (std::uint32_t x = 0; x < tile_preview_width; x += 5) EXPECT_TRUE(is_ink(mosaic, x, y));
  }
}

TEST(ScreenRamp, ReadsTheTileModuloItsSides) {
  // Column 0 of the tile never inks, column 1 always does.
  const std::vector<float> tile = {1.0f, 0.0f};
  const RgbaImage ramp = screen_ramp(tile, 2, 1, 10, 2);
  for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(is_ink(ramp, x, 1), x % 2 == 1) << x;
}

TEST(ThumbPictures, RgbaToRgbDropsEveryFourthByte) {
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(rgba_to_rgb(rgba), (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7}));
}

TEST(ThumbPictures, HalvingAPlateGoesFromInkToPaperThroughGray) {
  // Row pairs: all ink, half ink, all paper.
  std::vector<std::uint8_t> plate(240 * 144, 255);
  for (std::uint32_t x = 0; x < 240; ++x) {
    plate[x] = plate[240 + x] = 0;
    plate[2 * 240 + x] = 0;
  }
  const RgbaImage half = halve_plate(plate, 240, 144);
  ASSERT_EQ(half.width, 120u);
  ASSERT_EQ(half.height, 72u);
  EXPECT_TRUE(is_ink(half, 5, 0));
  const std::size_t gray = half.pixel_offset(5, 1);
  EXPECT_EQ(half.pixels[gray], 135);  // 16 + 239 x 0.5
  EXPECT_EQ(half.pixels[gray + 1], 136);
  const std::size_t paper = half.pixel_offset(5, 2);
  EXPECT_EQ(half.pixels[paper], 255);
  EXPECT_EQ(half.pixels[paper + 3], 255);
}

TEST(ThumbPictures, TheDemoCropAveragesFiveByFiveBoxesBelowRowForty) {
  const RgbaImage demo = demo_image();
  const RgbaImage crop = thumb_source_picture(demo);
  ASSERT_EQ(crop.width, 240u);
  ASSERT_EQ(crop.height, 144u);
  for (auto [c, r] : {std::pair{0u, 0u}, std::pair{17u, 33u}, std::pair{239u, 143u}}) {
    for (int k = 0; k < 3; ++k) {
      std::uint32_t sum = 0;
      for (std::uint32_t y = 40 + 5 * r; y < 45 + 5 * r; ++y) {
        for (std::uint32_t x = 5 * c; x < 5 * c + 5; ++x) sum += demo.pixels[demo.pixel_offset(x, y) + k];
      }
      EXPECT_EQ(crop.pixels[crop.pixel_offset(c, r) + k], sum / 25) << c << "," << r;
    }
  }
}

// Textures made by a pretend GUI: their ids count up, releases are recorded.
class FakeTextures : public GuiTextures {
 public:
  std::optional<ImTextureID> create(std::string_view name, const RgbaImage& picture, TextureFilter filter) override {
    names.emplace_back(name);
    sizes.emplace_back(picture.width, picture.height);
    filters.push_back(filter);
    return reinterpret_cast<ImTextureID>(++made);
  }
  void release(ImTextureID id) override { released.push_back(reinterpret_cast<std::uintptr_t>(id)); }

  std::uintptr_t made = 0;
  std::vector<std::string> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<TextureFilter> filters;
  std::vector<std::uintptr_t> released;
};

TEST(TilePreview, RedrawsOnANewTileObjectOrAClearedShownTileOnly) {
  FakeTextures textures;
  TilePreview preview;
  ThresholdTile flat;
  flat.thresholds.assign(4, 0.3f);
  flat.width = flat.height = 2;
  auto tile = std::make_shared<const ThresholdTile>(flat);
  EXPECT_TRUE(tile_preview(preview, &textures, tile).has_value());
  EXPECT_FALSE(tile_preview(preview, &textures, tile).has_value());
  ASSERT_EQ(textures.made, 1u);
  EXPECT_EQ(textures.names[0], "tile-preview");
  EXPECT_EQ(textures.sizes[0], (std::pair{288u, 120u}));
  EXPECT_EQ(textures.filters[0], TextureFilter::Nearest);

  auto equal = std::make_shared<const ThresholdTile>(*tile);
  EXPECT_TRUE(tile_preview(preview, &textures, equal).has_value());
  EXPECT_EQ(textures.released, (std::vector<std::uintptr_t>{1}));

  preview.mode = "mosaic";
  preview.shown.reset();
  auto mosaic = tile_preview(preview, &textures, equal);
  ASSERT_TRUE(mosaic.has_value());
  EXPECT_TRUE(is_ink(*mosaic, 200, 100));

  EXPECT_FALSE(tile_preview(preview, &textures, nullptr).has_value());
  EXPECT_FALSE(preview.texture.has_value());
  EXPECT_EQ(textures.released.size(), 3u);
}

// Waits until no thumbnail worker runs any more (each counts as a GPU worker), for at most two
// minutes; false when one still runs.
bool thumb_workers_gone() {
  for (int i = 0; i < 12000 && running_gpu_workers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return running_gpu_workers() == 0;
}

// Each test keeps its data folder (and so its "thumbs" folder) in a fresh temporary folder.
class ThumbFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("ondarine-thumbs-" + std::to_string(platform::process_id()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    // A cache lets its workers end on their own; they work in this folder until then.
    EXPECT_TRUE(thumb_workers_gone());
    std::filesystem::remove_all(folder_);
  }

  // Polls until the key is done (a worker delivered), for at most two minutes.
  static bool wait_done(ThumbCache& cache, const std::string& key) {
    for (int i = 0; i < 1200 && !cache.is_done(key); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cache.poll_thumbs();
    }
    return cache.is_done(key);
  }

  static void write_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 90);
    ASSERT_TRUE(platform::write_file_atomic(path, encode_png(w, h, PngColor::Rgb, 8, rgb, std::nullopt)));
  }

  std::filesystem::path folder_;
};

RgbaImage flat_thumb(std::uint8_t value) {
  return RgbaImage{thumb_width, thumb_height, std::vector<std::uint8_t>(thumb_width * thumb_height * 4, value)};
}

TEST_F(ThumbFiles, AFittingDiskCopyIsShownWithoutRendering) {
  std::atomic<int> renders{0};
  ThumbCache cache([&](const PatParams&) -> std::optional<RgbaImage> { ++renders; return flat_thumb(7); });
  FakeTextures textures;
  cache.attach(&textures, {});
  PatParams pat;
  pat.mode = "am";
  write_png(thumb_path(thumb_key(pat)), 120, 72);
  const auto texture = cache.request_thumb(pat);
  ASSERT_TRUE(texture.has_value());
  EXPECT_EQ(*texture, reinterpret_cast<ImTextureID>(1));
  EXPECT_EQ(textures.names[0], "thumb-" + thumb_key(pat));
  EXPECT_EQ(textures.filters[0], TextureFilter::Linear);
  EXPECT_EQ(cache.request_thumb(pat), texture);
  EXPECT_EQ(renders.load(), 0);
}

TEST_F(ThumbFiles, AWronglySizedOrCorruptCopyIsRenderedAgainAndReplaced) {
  std::atomic<int> renders{0};
  std::atomic<int> repaints{0};
  ThumbCache cache([&](const PatParams& pat) -> std::optional<RgbaImage> {
    ++renders;
    EXPECT_EQ(pat.seed, 1);
    return flat_thumb(200);
  });
  FakeTextures textures;
  cache.attach(&textures, [&] { ++repaints; });
  PatParams wrong_size;
  wrong_size.mode = "am";
  PatParams corrupt = wrong_size;
  corrupt.w = 64;
  write_png(thumb_path(thumb_key(wrong_size)), 240, 144);
  const std::string garbage = "not a png";
  ASSERT_TRUE(platform::write_file_atomic(thumb_path(thumb_key(corrupt)), garbage));

  for (const PatParams& pat : {wrong_size, corrupt}) {
    const std::string key = thumb_key(pat);
    EXPECT_FALSE(cache.request_thumb(pat).has_value());
    EXPECT_TRUE(cache.is_pending(key));
    ASSERT_TRUE(wait_done(cache, key));
    EXPECT_FALSE(cache.is_pending(key));
    EXPECT_TRUE(cache.request_thumb(pat).has_value());
    auto copy = decode_image(thumb_path(key));
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(copy->width, 120u);
    EXPECT_EQ(copy->height, 72u);
    EXPECT_EQ(copy->pixels[0], 200);
  }
  EXPECT_EQ(renders.load(), 2);
  EXPECT_EQ(repaints.load(), 2);
}

TEST_F(ThumbFiles, ACustomTileNeverGetsAThumbnailAndAFailedKeyIsNotTriedAgain) {
  std::atomic<int> renders{0};
  ThumbCache cache([&](const PatParams&) -> std::optional<RgbaImage> { ++renders; return std::nullopt; });
  PatParams custom;
  custom.mode = "cu";
  EXPECT_FALSE(cache.request_thumb(custom).has_value());
  EXPECT_FALSE(cache.is_pending(thumb_key(custom)));

  PatParams failing;
  failing.mode = "ln";
  EXPECT_FALSE(cache.request_thumb(failing).has_value());
  for (int i = 0; i < 50 && renders.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cache.poll_thumbs();
  EXPECT_FALSE(cache.request_thumb(failing).has_value());
  EXPECT_TRUE(cache.is_pending(thumb_key(failing)));
  EXPECT_EQ(renders.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(thumb_path(thumb_key(failing))));
}

TEST_F(ThumbFiles, WithoutDiskCopiesNothingIsReadOrWritten) {
  std::atomic<int> renders{0};
  ThumbCache cache([&](const PatParams&) -> std::optional<RgbaImage> { ++renders; return flat_thumb(9); });
  cache.use_disk_copies(false);
  PatParams kept;
  kept.mode = "am";
  PatParams drawn = kept;
  drawn.w = 64;
  // A copy on disk is not looked at, and a drawn thumbnail is not stored there.
  write_png(thumb_path(thumb_key(kept)), 120, 72);
  for (const PatParams& pat : {kept, drawn}) {
    EXPECT_FALSE(cache.request_thumb(pat).has_value());
    ASSERT_TRUE(wait_done(cache, thumb_key(pat)));
  }
  EXPECT_EQ(renders.load(), 2);
  EXPECT_FALSE(std::filesystem::exists(thumb_path(thumb_key(drawn))));
}

TEST(ThumbTemporary, OnlyTheNamesOfAThumbnailsAtomicWriteAreRecognised) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> process;
  } cases[] = {
      {".0123456789abcdef.png.tmp-4242-0", 4242},
      {".ffffffffffffffff.png.tmp-1-123456", 1},
      {".0123456789abcdef.png.tmp-4294967295-7", 4294967295u},
      {"0123456789abcdef.png", std::nullopt},
      {".0123456789abcdef.png", std::nullopt},
      {"0123456789abcdef.png.tmp-4242-0", std::nullopt},
      {".0123456789ABCDEF.png.tmp-4242-0", std::nullopt},
      {".0123456789abcde.png.tmp-4242-0", std::nullopt},
      {".0123456789abcdef0.png.tmp-4242-0", std::nullopt},
      {".settings.json.tmp-4242-0", std::nullopt},
      {".0123456789abcdef.png.tmp-4242", std::nullopt},
      {".0123456789abcdef.png.tmp-4242-", std::nullopt},
      {".0123456789abcdef.png.tmp--0", std::nullopt},
      {".0123456789abcdef.png.tmp-+42-0", std::nullopt},
      {".0123456789abcdef.png.tmp-42x-0", std::nullopt},
      {".0123456789abcdef.png.tmp-42-0x", std::nullopt},
      {".0123456789abcdef.png.tmp-4294967296-0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(thumb_temporary_process(c.name), c.process) << c.name;
}

TEST_F(ThumbFiles, StaleTemporaryCopiesOfOtherProcessesAreRemovedAndNothingElse) {
  namespace fs = std::filesystem;
  const fs::path thumbs = thumbs_folder();
  const fs::file_time_type now = fs::file_time_type::clock::now();
  const fs::file_time_type old = now - std::chrono::hours(2);
  const std::uint32_t own = platform::process_id();
  const std::uint32_t other = own + 1;
  const auto put = [&](const fs::path& path, fs::file_time_type time) {
    ASSERT_TRUE(platform::write_file_atomic(path, std::string("half a png")));
    fs::last_write_time(path, time);
  };
  const auto tmp_name = [](std::uint32_t process, int n) {
    return ".0123456789abcdef.png.tmp-" + std::to_string(process) + "-" + std::to_string(n);
  };

  const fs::path stale = thumbs / tmp_name(other, 0);
  const fs::path stale_too = thumbs / tmp_name(other + 1, 9);
  put(stale, old);
  put(stale_too, now - stale_thumb_temporary_age - std::chrono::seconds(1));
  const std::vector<fs::path> kept = {
      thumbs / tmp_name(own, 1),                // this process may be writing it
      thumbs / tmp_name(other, 2),              // recent: another running copy may be writing it
      thumbs / "0123456789abcdef.png",          // a thumbnail
      thumbs / ".settings.json.tmp-12345-0",    // not a thumbnail's
      thumbs / ".0123456789ABCDEF.png.tmp-12345-0",
  };
  put(kept[0], old);
  put(kept[1], now - std::chrono::seconds(5));
  for (std::size_t i = 2; i < kept.size(); ++i) put(kept[i], old);
  // A folder of that name, and a file of that name below the folder, are left alone.
  fs::create_directories(thumbs / tmp_name(other, 3));
  fs::create_directories(thumbs / "sub");
  put(thumbs / "sub" / tmp_name(other, 4), old);
  // A copy dated in the future (a clock set back) is not judged stale.
  put(thumbs / tmp_name(other, 5), now + std::chrono::hours(1));

  EXPECT_EQ(remove_stale_thumb_temporaries(thumbs, own, now), 2u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_too));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(thumbs / tmp_name(other, 3)));
  EXPECT_TRUE(fs::exists(thumbs / "sub" / tmp_name(other, 4)));
  EXPECT_TRUE(fs::exists(thumbs / tmp_name(other, 5)));
  // A missing folder removes nothing and reports nothing.
  EXPECT_EQ(remove_stale_thumb_temporaries(thumbs / "missing", own, now), 0u);
}

TEST_F(ThumbFiles, TheFirstThumbnailAskedForClearsStaleTemporaryCopies) {
  namespace fs = std::filesystem;
  const fs::path stale = thumbs_folder() / (".0123456789abcdef.png.tmp-" + std::to_string(platform::process_id() + 1) + "-0");
  ASSERT_TRUE(platform::write_file_atomic(stale, std::string("half a png")));
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

  // Without disk copies (a screenshot run) the folder is not touched.
  {
    ThumbCache memory_only([](const PatParams&) -> std::optional<RgbaImage> { return flat_thumb(3); });
    memory_only.use_disk_copies(false);
    PatParams pat;
    pat.mode = "am";
    EXPECT_FALSE(memory_only.request_thumb(pat).has_value());
    EXPECT_TRUE(fs::exists(stale));
  }
  ThumbCache cache([](const PatParams&) -> std::optional<RgbaImage> { return flat_thumb(3); });
  PatParams pat;
  pat.mode = "am";
  EXPECT_FALSE(cache.request_thumb(pat).has_value());
  EXPECT_FALSE(fs::exists(stale));
  ASSERT_TRUE(wait_done(cache, thumb_key(pat)));
  // The worker's own write left no temporary copy either.
  for (const auto& entry : fs::directory_iterator(thumbs_folder()))
    EXPECT_FALSE(thumb_temporary_process(entry.path().filename().string()).has_value()) << entry.path();
}

// The name a pattern's disk copy had before thumbnails were keyed by exact values: the hash of
// its compact JSON text. No pattern is asked for under such a name any more.
std::string json_text_key(const PatParams& pat) {
  PatParams keyed = pat;
  keyed.seed = 1;
  keyed.quick_preset.reset();
  std::string text = serialize_compact(keyed);
  text.push_back(static_cast<char>(0xFF));
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(siphash13({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})));
  return digits;
}

std::vector<PatParams> some_patterns(int n, int first_width) {
  std::vector<PatParams> list;
  for (int i = 0; i < n; ++i) {
    PatParams pat;
    pat.mode = "am";
    pat.w = static_cast<std::uint32_t>(first_width + i);
    list.push_back(pat);
  }
  return list;
}

TEST(ThumbFileName, OnlyTheNameOfADiskCopyIsOne) {
  EXPECT_TRUE(is_thumb_file_name("0123456789abcdef.png"));
  for (const char* name : {"0123456789ABCDEF.png", "0123456789abcde.png", "0123456789abcdef0.png",
                           "0123456789abcdeg.png", "0123456789abcdef.PNG", "0123456789abcdef.png.tmp-1-0",
                           ".0123456789abcdef.png", "settings.json", ""}) {
    EXPECT_FALSE(is_thumb_file_name(name)) << name;
  }
}

TEST_F(ThumbFiles, TheFolderIsHeldToItsBudgetOldestCopiesFirstAndNothingElseIsTouched) {
  namespace fs = std::filesystem;
  const fs::path thumbs = thumbs_folder();
  const fs::file_time_type now = fs::file_time_type::clock::now();
  const auto put = [&](const fs::path& path, std::uintmax_t size, fs::file_time_type time) {
    ASSERT_TRUE(platform::write_file_atomic(path, std::string("png")));
    fs::resize_file(path, size);
    fs::last_write_time(path, time);
  };
  // Copies under the keys of before, written weeks ago, and copies under today's keys.
  std::vector<fs::path> old_copies;
  std::vector<fs::path> current_copies;
  for (const PatParams& pat : some_patterns(3, 40)) {
    ASSERT_NE(json_text_key(pat), thumb_key(pat));
    old_copies.push_back(thumbs / (json_text_key(pat) + ".png"));
    current_copies.push_back(thumb_path(thumb_key(pat)));
  }
  for (std::size_t i = 0; i < old_copies.size(); ++i) put(old_copies[i], 1000, now - std::chrono::hours(24 * (30 - i)));
  for (std::size_t i = 0; i < current_copies.size(); ++i) put(current_copies[i], 1000, now - std::chrono::minutes(i));
  // Never a disk copy's: other names, a folder, and a file below the folder; all older still.
  const std::vector<fs::path> others = {thumbs / "notes.txt", thumbs / "0123456789ABCDEF.png",
                                        thumbs / ".0123456789abcdef.png.tmp-12345-0", thumbs / "sub" / "0123456789abcdef.png"};
  fs::create_directories(thumbs / "sub");
  fs::create_directories(thumbs / "fedcba9876543210.png");
  for (const fs::path& path : others) put(path, 5000, now - std::chrono::hours(24 * 365));

  // Under budget nothing goes.
  EXPECT_EQ(trim_thumb_folder(thumbs, 6000), 0u);
  for (const fs::path& path : old_copies) EXPECT_TRUE(fs::exists(path)) << path;

  // Over it the oldest copies go, just enough of them for the rest to fit.
  EXPECT_EQ(trim_thumb_folder(thumbs, 3500), 3u);
  for (const fs::path& path : old_copies) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : current_copies) EXPECT_TRUE(fs::exists(path)) << path;
  for (const fs::path& path : others) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(thumbs / "fedcba9876543210.png"));

  // The order is by age alone: a tighter budget takes the oldest of today's copies next.
  EXPECT_EQ(trim_thumb_folder(thumbs, 2000), 1u);
  EXPECT_FALSE(fs::exists(current_copies[2]));
  EXPECT_TRUE(fs::exists(current_copies[0]));
  EXPECT_TRUE(fs::exists(current_copies[1]));
  EXPECT_EQ(trim_thumb_folder(thumbs / "missing", 0), 0u);
}

// A data folder whose "thumbs" folder grew past the budget with copies under the keys of
// before: the first thumbnail asked for has the pool bring it back within the budget, and the
// copy in use stays.
TEST_F(ThumbFiles, TheFirstThumbnailAskedForBringsTheFolderBackWithinItsBudget) {
  namespace fs = std::filesystem;
  const fs::file_time_type now = fs::file_time_type::clock::now();
  std::vector<fs::path> old_copies;
  const std::uintmax_t each = thumb_folder_budget / 3 + 1;
  for (const PatParams& pat : some_patterns(4, 40)) {
    const fs::path path = thumbs_folder() / (json_text_key(pat) + ".png");
    ASSERT_TRUE(platform::write_file_atomic(path, std::string("png")));
    fs::resize_file(path, each);
    fs::last_write_time(path, now - std::chrono::hours(24 * 90));
    old_copies.push_back(path);
  }
  PatParams pat;
  pat.mode = "am";
  write_png(thumb_path(thumb_key(pat)), 120, 72);

  std::atomic<int> renders{0};
  ThumbCache cache([&](const PatParams&) -> std::optional<RgbaImage> { ++renders; return flat_thumb(7); });
  // Without a GUI the disk copy gives no texture, but it is done at once.
  (void)cache.request_thumb(pat);
  EXPECT_TRUE(cache.is_done(thumb_key(pat)));
  const auto folder_bytes = [] {
    // The pool may remove a file between the listing and its size.
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(thumbs_folder())) {
      std::error_code gone;
      const std::uintmax_t size = entry.file_size(gone);
      if (!gone) total += size;
    }
    return total;
  };
  for (int i = 0; i < 1200 && folder_bytes() > thumb_folder_budget; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(folder_bytes(), thumb_folder_budget);
  std::size_t left = 0;
  for (const fs::path& path : old_copies) left += fs::exists(path) ? 1 : 0;
  EXPECT_EQ(left, 2u);
  EXPECT_TRUE(fs::exists(thumb_path(thumb_key(pat))));
  EXPECT_EQ(renders.load(), 0);
}

TEST(ThumbPool, AFewThreadsDrawAndLeavingCancelsTheRest) {
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    ThumbCache cache(ThumbCache::CancellableRenderer(
        [&](const PatParams&, const std::atomic<bool>& cancel) -> std::optional<RgbaImage> {
          ++started;
          const int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          // Draws until told to stop: only the cache going away ends it.
          while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          --running;
          return flat_thumb(1);
        }));
    cache.use_disk_copies(false);
    for (int i = 0; i < 200; ++i) {
      PatParams pat;
      pat.mode = "am";
      pat.w = 10 + i;
      EXPECT_FALSE(cache.request_thumb(pat).has_value());
      EXPECT_TRUE(cache.is_pending(thumb_key(pat)));
    }
    for (int i = 0; i < 1000 && started.load() < static_cast<int>(thumb_worker_count); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(started.load(), static_cast<int>(thumb_worker_count));
  }
  // Gone with the cache: the queued keys were never drawn, and the drawings under way stopped.
  ASSERT_TRUE(thumb_workers_gone());
  EXPECT_EQ(started.load(), static_cast<int>(thumb_worker_count));
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(most.load(), static_cast<int>(thumb_worker_count));
}

// The window's close releases the App, and with it the cache, within a budget shared with the
// GPU: a drawing under way must not hold the release up. The cache goes while a worker is inside
// a long step that does not look at the flag (the step waits for the test's word); once that
// step ends, the worker sees the stop and skips what is left: no disk copy is written.
// Until then it still counts as a GPU worker, as the close needs to see it.
TEST_F(ThumbFiles, TheCacheGoesWithoutWaitingForADrawingWhichThenSkipsItsRemainingSteps) {
  const std::size_t workers_before = running_gpu_workers();
  auto entered = std::make_shared<std::promise<void>>();
  auto finish = std::make_shared<std::promise<void>>();
  auto saw_stop = std::make_shared<std::atomic<bool>>(false);
  auto cache = std::make_unique<ThumbCache>(ThumbCache::CancellableRenderer(
      [entered, finished = finish->get_future().share(), saw_stop](
          const PatParams&, const std::atomic<bool>& stop) -> std::optional<RgbaImage> {
        entered->set_value();
        finished.wait();
        saw_stop->store(stop.load());
        return flat_thumb(5);
      }));
  PatParams pat;
  pat.mode = "am";
  EXPECT_FALSE(cache->request_thumb(pat).has_value());
  ASSERT_EQ(entered->get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);

  // Released on a thread of its own, so that a release that waited for the step shows as a
  // failure here instead of a hang; the limit only ends such a wait.
  auto released = std::async(std::launch::async, [&cache] { cache.reset(); });
  const bool returned = released.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the release waited for the drawing's step";
  if (returned) {
    EXPECT_GT(running_gpu_workers(), workers_before);
  }
  finish->set_value();
  released.wait();
  ASSERT_TRUE(thumb_workers_gone());
  EXPECT_TRUE(saw_stop->load());
  EXPECT_FALSE(std::filesystem::exists(thumb_path(thumb_key(pat))));
}

class ThumbGpu : public GpuTest {};

// A stop raised before a drawing, or the folder's trim, begins: nothing is drawn or removed.
TEST_F(ThumbGpu, ARaisedStopEndsEveryKindOfDrawingAndTheTrimBeforeTheirWork) {
  const std::atomic<bool> stop{true};
  for (const char* mode : {"am", "rd", "fl", "ed"}) {
    PatParams pat;
    pat.mode = mode;
    EXPECT_FALSE(thumb_picture(gpu(), thumb_pattern(pat), stop).has_value()) << mode;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("ondarine-thumbs-stop-" + std::to_string(platform::process_id()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* name : {"0000000000000001.png", "0000000000000002.png"}) {
    ASSERT_TRUE(platform::write_file_atomic(folder / name, std::string(100, 'x')));
  }
  EXPECT_EQ(trim_thumb_folder(folder, 0, &stop), 0u);
  EXPECT_EQ(trim_thumb_folder(folder, 0), 2u);
  fs::remove_all(folder);
}

TEST_F(ThumbGpu, ATiledPatternAndAnErrorDiffusionPatternGiveInkAndPaper) {
  for (const char* mode : {"am", "ed"}) {
    PatParams pat;
    pat.mode = mode;
    const std::atomic<bool> never{false};
    auto picture = thumb_picture(gpu(), thumb_pattern(pat), never);
    ASSERT_TRUE(picture.has_value()) << mode;
    ASSERT_EQ(picture->width, 120u);
    ASSERT_EQ(picture->height, 72u);
    std::size_t ink = 0;
    std::size_t paper = 0;
    for (std::size_t at = 0; at < picture->pixels.size(); at += 4) {
      ink += picture->pixels[at] == 16;
      paper += picture->pixels[at] == 255;
    }
    EXPECT_GT(ink, 500u) << mode;
    EXPECT_GT(paper, 500u) << mode;
  }
}

// A first visit to the presets draws more grown patterns than the documents keep: the pattern a
// document grew is still kept afterwards, prepared tile and all, so an undo to it grows nothing.
TEST_F(ThumbGpu, ThumbnailsNeverPushOutTheDocumentsPatterns) {
  auto growth = [](std::int64_t seed) {
    PatParams pat;
    pat.mode = "rd";
    pat.w = 32;
    pat.h = 32;
    pat.size = 1.0f;
    pat.time = 0.0f;
    pat.seed = seed;
    return pat;
  };
  const std::atomic<bool> never{false};
  std::atomic<std::uint32_t> progress{0};
  const PatParams document = growth(424242);
  auto built = build_motif(gpu(), document, std::nullopt, 1.0f, never, progress);
  ASSERT_TRUE(built.has_value()) << built.error();
  const RdGrowthKey key = rd_growth_key(rd_plan(document), document);
  ASSERT_NE(grown_pattern_cache().find(key), nullptr);

  for (std::size_t i = 0; i <= grown_pattern_capacity; ++i) {
    PatParams preset = growth(0);
    preset.f = 0.03f + 0.001f * static_cast<float>(i);  // a growth of its own for each preset
    ASSERT_TRUE(thumb_picture(gpu(), thumb_pattern(preset), never).has_value()) << i;
  }
  EXPECT_EQ(grown_pattern_cache().find(key), built->raw);
  EXPECT_NE(prepared_motif_cache().find(prepared_motif_key(document, 1.0f)), nullptr);
}

}  // namespace
}  // namespace ondarine
