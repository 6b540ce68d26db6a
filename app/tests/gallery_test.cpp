/*
 * Tests the gallery, which renders a list of presets over one picture and writes a PNG for each.
 * The first tests call its helpers alone: reading the command's items, refusing a missing folder,
 * and forming the coverage text and the file names. The others render on the GPU: a test writes
 * its picture and presets file into a temporary folder, fills a request and runs it into an "out"
 * folder beneath. It then checks the returned result, the lines reported during the run and the
 * files left in "out".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/console.hpp"
#include "app/gallery.hpp"
#include "codec/png_encode.hpp"
#include "gpu_test_support.hpp"
#include "platform/platform.hpp"
#include "store/user_presets.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// A flag takes the item after it whatever that item looks like, so "--presets" followed by
// "--image" names a presets file called "--image". When a flag is repeated the last one counts,
// and the keys keep the order in which they were given.
TEST(GalleryItems, FlagsTakeTheNextItemAndEverythingElseIsAKey) {
  struct Case {
    std::vector<std::string> items;
    std::optional<std::string> presets;
    std::optional<std::string> image;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, {}},
      {{"stipple", "--image", "a.png", "mazes"}, std::nullopt, "a.png", {"stipple", "mazes"}},
      {{"--presets", "p.json", "--presets", "q.json"}, "q.json", std::nullopt, {}},
      // A flag as the last item unsets what an earlier one gave.
      {{"--image", "a.png", "--image"}, std::nullopt, std::nullopt, {}},
      {{"--presets", "--image"}, "--image", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const GalleryRequest request = parse_gallery_items(c.items);
    EXPECT_EQ(request.presets_file, c.presets ? std::optional<fs::path>(*c.presets) : std::nullopt);
    EXPECT_EQ(request.image_file, c.image ? std::optional<fs::path>(*c.image) : std::nullopt);
    EXPECT_EQ(request.keys, c.keys);
  }
}

// The folder comes right after "--gallery": a run that leaves it out, its first option in the
// folder's place, is refused before anything is made, with a line on standard error that says
// so, rather than rendering into a folder named after the option with the picture taken for a
// key. The mode stays the gallery's, as its other failures: "galerie : ", exit code 1.
TEST(GalleryFolder, AnOptionInTheFoldersPlaceIsRefusedWithAMessage) {
  const fs::path before = fs::current_path();
  const fs::path here = platform::temp_dir() / ("ondarine-gallery-folder-" + std::to_string(platform::process_id()));
  fs::remove_all(here);
  fs::create_directories(here);
  // The test moves into an empty folder because a folder named after an option would be made
  // relative to the current one; whatever a run makes then shows up in the emptiness check at the
  // end. The current folder belongs to the whole process, so it has to be put back for the other
  // tests, and before this one is removed.
  fs::current_path(here);
  for (const std::vector<std::string> args : {
           std::vector<std::string>{"ondarine", "--gallery", "--image", "photo.png", "woodcut"},
           std::vector<std::string>{"ondarine", "--gallery", "--presets", "mine.json"},
           std::vector<std::string>{"ondarine", "--gallery", "--"},
       }) {
    ::testing::internal::CaptureStderr();
    const std::optional<int> code = run_console_mode(args);
    const std::string error = ::testing::internal::GetCapturedStderr();
    // These checks do not end the test when they fail, so the code that restores the current
    // folder is still reached.
    EXPECT_EQ(code, std::optional<int>(1)) << args[2];
    EXPECT_EQ(error, "galerie : « " + args[2] +
                         " » n’est pas un dossier : le dossier de sortie vient juste après --gallery, avant les "
                         "options (--gallery DOSSIER [--presets FICHIER] [--image IMAGE] [clés...])\n");
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(here)) << "the refused run made something";
  fs::remove_all(here);
}

// The share of ink is first rounded to whole thousandths, then written with one decimal. 2 of 3 is
// 666.7 thousandths, so 667 and "66.7"; 1 of 2000 is exactly 0.5 and goes up to 1, "0.1"; 1 of
// 2001 is just below and gives "0.0".
TEST(GalleryCoverage, TenthsOfAPercentRoundedHalfUp) {
  struct Case {
    std::size_t ink;
    std::size_t total;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 10, "[0.0]"}, {10, 10, "[100.0]"}, {1, 3, "[33.3]"}, {2, 3, "[66.7]"}, {1, 2000, "[0.1]"}, {1, 2001, "[0.0]"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> plate(c.total, 255);
    // Ink is the value 0, so the first c.ink pixels are inked and the rest stay bare.
    std::fill_n(plate.begin(), c.ink, std::uint8_t{0});
    const std::vector<std::uint32_t> permilles = {ink_coverage_permille(plate)};
    EXPECT_EQ(coverage_list_text(permilles), c.text) << c.ink << "/" << c.total;
  }
  const std::vector<std::uint32_t> two = {120, 304};
  EXPECT_EQ(coverage_list_text(two), "[12.0, 30.4]");
}

// Keys come from presets files and may hold any text, yet each must give the name of a file
// directly inside the folder. Separators, a colon, a line break, two dots and an empty key are
// tried.
TEST(GalleryFileName, NoKeyReachesOutsideTheFolder) {
  const fs::path folder = "/out/galerie";
  const std::vector<std::string> keys = {"../../etc/passwd", "a/b", "c\\d", "..", "x:y", "con", "e\nf", ""};
  for (const std::string& key : keys) {
    const std::string name = gallery_file_name(key);
    EXPECT_EQ(name.find_first_of("/\\:\n"), std::string::npos) << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    // Joining and splitting again catches what the searches above may miss: a name that leads
    // elsewhere, or an empty one, has to leave the folder as its parent.
    EXPECT_EQ((folder / name).parent_path(), folder) << name;
  }
  // An ordinary key passes through unchanged, so the user finds the file under the preset's own
  // name.
  EXPECT_EQ(gallery_file_name("news_am"), "news_am.png");
  // The key is made safe before ".png" is added, so every name ends in ".png".
  EXPECT_EQ(gallery_file_name("."), "_.png");
  EXPECT_EQ(gallery_file_name("trailing."), "trailing_.png");
  EXPECT_EQ(gallery_file_name("a/b"), "a_b.png");
}

// "a/b" becomes "a_b", which the second key also wants. "a_b-2" is the last key's own name and
// stays reserved for it, so the second key gets "a_b-3". "A_B" differs only by case, which counts
// as the same name, and takes the next free number, 4. The names keep the order of the presets.
TEST(GalleryFileName, KeysThatCollideGetNumberedNames) {
  std::vector<FactoryPreset> presets;
  for (const char* key : {"a/b", "a_b", "same", "same", "A_B", "a_b-2"}) presets.push_back({key, {}, {}});
  EXPECT_EQ(gallery_file_names(presets),
            (std::vector<std::string>{"a_b.png", "a_b-3.png", "same.png", "same-2.png", "A_B-4.png", "a_b-2.png"}));
}

// Holds a temporary folder for the inputs with an "out" folder beneath for the results, so that a
// listing of "out" shows nothing but what the gallery wrote.
class Gallery : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    folder_ = platform::temp_dir() / ("ondarine-gallery-test-" + std::to_string(platform::process_id()));
    // Clears what an earlier process with the same number may have left, since the tests compare
    // the exact set of files.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "out");
  }
  void TearDown() override {
    fs::remove_all(folder_);
    GpuTest::TearDown();
  }

  // A gray ramp written as a PNG file.
  fs::path write_picture(const std::string& name, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> gray(std::size_t{width} * height);
    // The value depends on the column alone, so all rows are the same. It goes from 0 to just
    // under 255: with a width of 64 the last column is 63 * 255 / 64 = 251.
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>((i % width) * 255 / width);
    return write(name, encode_png(width, height, PngColor::Gray, 8, gray, std::nullopt));
  }
  fs::path write_text(const std::string& name, const std::string& text) {
    return write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder_ / name;
    EXPECT_TRUE(platform::write_file_atomic(path, bytes).has_value());
    return path;
  }
  // Returns a set because a directory is listed in no particular order.
  std::set<std::string> written_files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "out")) names.insert(entry.path().filename().string());
    return names;
  }
  // Forgets the lines of the run before, so a test may run several times and count only the latest
  // lines. The files in "out" are not cleared: a test that runs again sees the earlier ones too.
  std::expected<void, std::string> run(const GalleryRequest& request) {
    lines_.clear();
    return run_gallery_on(gpu(), folder_ / "out", request, [this](const std::string& line) { lines_.push_back(line); });
  }

  fs::path folder_;
  std::vector<std::string> lines_;
};

// Reads a four-byte number as PNG stores it, highest byte first: 00 00 2E 23 is 11811. The bytes
// are widened before the shift, as a plain int could overflow at 24 bits. The caller makes sure
// that at + 3 is inside the data.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

TEST_F(Gallery, TwoKeysRenderExactlyThosePresetsInTableOrder) {
  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 64, 48);
  // Given in the reverse of the table's order and with an unknown key between them: the output
  // must follow the table, and the unknown key must neither fail the run nor add a line.
  request.keys = {"woodcut", "no_such_preset", "news_am"};
  auto result = run(request);
  ASSERT_TRUE(result.has_value()) << result.error();

  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(lines_[0].starts_with("  news_am: am 64×48 px, encre [")) << lines_[0];
  EXPECT_TRUE(lines_[1].starts_with("  woodcut: ln 64×48 px, encre [")) << lines_[1];
  EXPECT_TRUE(lines_[1].ends_with(" ms")) << lines_[1];
  EXPECT_EQ(written_files(), (std::set<std::string>{"news_am.png", "woodcut.png"}));

  // An 8-bit RGB picture of the output size carrying the preset's 300 dpi.
  auto png = platform::read_file(folder_ / "out" / "news_am.png", std::uint64_t{1} << 30);
  ASSERT_TRUE(png.has_value());
  // 33 bytes are the PNG signature and the whole header chunk (8 + 25), and 21 are a complete pHYs
  // chunk: 4 for the length, 4 for the type, 9 of data and 4 for the checksum.
  ASSERT_GT(png->size(), 33u + 21u);
  // The header's data begins at byte 16, after the 8-byte signature and the chunk's length and
  // type: the width, the height at 20, then the bit depth and the colour type.
  EXPECT_EQ(big_endian(*png, 16), 64u);
  EXPECT_EQ(big_endian(*png, 20), 48u);
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 2);  // RGB
  const auto phys = std::search(png->begin(), png->end(), std::begin("pHYs"), std::end("pHYs") - 1);
  ASSERT_NE(phys, png->end());
  // The density follows the four letters of the chunk's type and is stored in pixels per metre:
  // 300 / 0.0254 = 11811.
  EXPECT_EQ(big_endian(*png, static_cast<std::size_t>(phys - png->begin()) + 4), 11811u);
}

TEST_F(Gallery, APresetsFileHoldingOneObjectFailsWithTheParsersMessage) {
  const std::string text = R"({"key": "solo", "pat": {"mode": "am"}, "img": {}})";
  // The expected message is taken from the parser itself, so the test does not depend on its
  // wording; the gallery may put something of its own in front.
  const auto parsed = parse_factory_preset_list(text);
  ASSERT_FALSE(parsed.has_value());

  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 16, 16);
  request.presets_file = write_text("one.json", text);
  auto result = run(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().ends_with(parsed.error())) << result.error();
  // The presets file is refused as a whole before anything is rendered, so neither a line nor a
  // file may appear.
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(written_files().empty());
}

TEST_F(Gallery, APresetThatDoesNotMergeIsAnErrorNotAStop) {
  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 16, 16);
  // The file is a valid list, but the mode has the wrong type, which shows only when the preset is
  // merged into the settings.
  request.presets_file = write_text("bad.json", R"([{"key": "bad", "pat": {"mode": 5}, "img": {}}])");
  auto result = run(request);
  ASSERT_FALSE(result.has_value());
  // The preset and the field come first, then the reader's own text.
  EXPECT_EQ(result.error(), "bad: pat.mode: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(written_files().empty());
}

// A presets file may hold texts of any length; a line or an error quotes their start only.
TEST_F(Gallery, HugeKeysAndModesAreQuotedByTheirStartOnly) {
  const std::string ellipsis = "\xE2\x80\xA6";
  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 16, 16);
  request.presets_file =
      write_text("mode.json", R"([{"key": "k", "pat": {"mode": ")" + std::string(1'000'000, 'm') + R"("}, "img": {}}])");
  auto result = run(request);
  ASSERT_FALSE(result.has_value());
  // The 200 letters quoted, the ellipsis and the words around them stay under 300 bytes, whatever
  // the length of the text in the file.
  EXPECT_LT(result.error().size(), 300u);
  EXPECT_NE(result.error().find(std::string(200, 'm') + ellipsis), std::string::npos) << result.error().substr(0, 300);

  const std::string key(1'000'000, 'k');
  request.presets_file = write_text("key.json", R"([{"key": ")" + key + R"(", "pat": {"mode": "am"}, "img": {}}])");
  result = run(request);
  // A long key is no error. The file name must have been shortened as well, since the usual file
  // systems take no name of a million bytes.
  ASSERT_TRUE(result.has_value()) << result.error().substr(0, 300);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_LT(lines_[0].size(), 300u);
  EXPECT_TRUE(lines_[0].starts_with("  " + std::string(200, 'k') + ellipsis + ": am 16×16 px")) << lines_[0].substr(0, 300);

  // A preset that does not merge names its key the same way.
  request.presets_file = write_text("bad.json", R"([{"key": ")" + key + R"(", "pat": {"mode": 5}, "img": {}}])");
  result = run(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string(200, 'k') + ellipsis + ": pat.mode: invalid type: integer `5`, expected a string");
}

TEST_F(Gallery, CollidingKeysKeepEveryPictureAndNoDensityLeavesTheUsualRange) {
  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 16, 16);
  // One density is zero and the other lies past the largest float, about 3.4e38. The keys also
  // collide once the slash is replaced, so the second picture must get a numbered name instead of
  // overwriting the first.
  request.presets_file = write_text("two.json", R"([{"key": "a/b", "pat": {"mode": "am"}, "img": {"dpi": 0}},
                                                   {"key": "a_b", "pat": {"mode": "am"}, "img": {"dpi": 3.5e38}}])");
  auto result = run(request);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(written_files(), (std::set<std::string>{"a_b.png", "a_b-2.png"}));
  // Both densities count as 1 dpi, as in the plate files: 39 pixels per metre.
  for (const char* name : {"a_b.png", "a_b-2.png"}) {
    auto png = platform::read_file(folder_ / "out" / name, std::uint64_t{1} << 30);
    ASSERT_TRUE(png.has_value());
    const auto phys = std::search(png->begin(), png->end(), std::begin("pHYs"), std::end("pHYs") - 1);
    ASSERT_NE(phys, png->end());
    // 1 / 0.0254 is 39.37, stored as the whole number 39.
    EXPECT_EQ(big_endian(*png, static_cast<std::size_t>(phys - png->begin()) + 4), 39u) << name;
  }
}

// A preset that shows one plate alone still gives the whole print, as the composite exports do.
TEST_F(Gallery, APresetShowingOnePlateAloneGivesTheWholePrint) {
  GalleryRequest request;
  request.image_file = write_picture("ramp.png", 24, 16);
  request.presets_file = write_text("views.json", R"([
    {"key": "all", "pat": {"mode": "am"}, "img": {"mode": "cmyk", "plateView": -1}},
    {"key": "cyan", "pat": {"mode": "am"}, "img": {"mode": "cmyk", "plateView": 0}}])");
  auto result = run(request);
  ASSERT_TRUE(result.has_value()) << result.error();
  auto all = platform::read_file(folder_ / "out" / "all.png", std::uint64_t{1} << 30);
  auto cyan = platform::read_file(folder_ / "out" / "cyan.png", std::uint64_t{1} << 30);
  ASSERT_TRUE(all.has_value());
  ASSERT_TRUE(cyan.has_value());
  // Compares the files byte for byte, so neither the key nor the chosen view may leave a trace in
  // the PNG.
  EXPECT_EQ(*all, *cyan);
}

TEST_F(Gallery, AFailedRenderPrintsEchecFinishesTheListAndFailsTheRun) {
  // Error diffusion works on the CPU only up to 8,000,000 output pixels, so this preset cannot
  // finish; the next one still renders.
  GalleryRequest request;
  // 2900 * 2800 is 8,120,000 pixels, just past the limit.
  request.image_file = write_picture("large.png", 2900, 2800);
  request.presets_file = write_text("two.json", R"([{"key": "big", "pat": {"mode": "ed"}, "img": {}},
                                                   {"key": "dots", "pat": {"mode": "am"}, "img": {}}])");
  auto result = run(request);
  ASSERT_FALSE(result.has_value());
  // The run as a whole reports how many presets failed, and only once the list is finished; the
  // reason for each failure stands in that preset's own line.
  EXPECT_EQ(result.error(), "1 préréglage en ECHEC");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "  big: ECHEC pas de rendu final");
  EXPECT_TRUE(lines_[1].starts_with("  dots: am 2900×2800 px")) << lines_[1];
  // The preset that failed leaves no file behind, not even an empty one.
  EXPECT_EQ(written_files(), (std::set<std::string>{"dots.png"}));
}

// A picture past the GPU's largest texture side is fitted to it, as the window fits it, with the
// window's note as a line of its own; it is never refused as if memory were short.
TEST_F(Gallery, APicturePastTheLargestTextureSideIsFittedWithANote) {
  // Asked of the device, since the limit differs from one GPU to the next.
  const std::uint32_t side = gpu().max_texture_side();
  // One case is too wide and the other too tall. The long side becomes the limit and the short one
  // shrinks in proportion, cut to a whole number: with a limit of 16384, 40 * 16384 / 16400 is
  // 39.96 and gives 39.
  const struct {
    std::uint32_t width, height;
    std::uint32_t fitted_width, fitted_height;
  } cases[] = {
      {side + 16, 40, side, static_cast<std::uint32_t>(40.0 * side / (side + 16))},
      {40, side + 16, static_cast<std::uint32_t>(40.0 * side / (side + 16)), side},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    GalleryRequest request;
    request.image_file = write_picture(name, c.width, c.height);
    request.presets_file = write_text("dots.json", R"([{"key": "dots", "pat": {"mode": "am"}, "img": {}}])");
    auto result = run(request);
    ASSERT_TRUE(result.has_value()) << name << ": " << result.error();
    // The note comes first, then the line of the one preset.
    ASSERT_EQ(lines_.size(), 2u) << name;
    EXPECT_EQ(lines_[0], platform::path_to_utf8(*request.image_file) + " : Image réduite à " + std::to_string(side) +
                             " px (limite GPU).");
    EXPECT_TRUE(lines_[1].starts_with("  dots: am " + std::to_string(c.fitted_width) + "×" +
                                      std::to_string(c.fitted_height) + " px, encre ["))
        << lines_[1];
    EXPECT_EQ(written_files(), (std::set<std::string>{"dots.png"})) << name;
    // Both cases write the same name, so the file must go before the next run, or the check above
    // would pass on the old one.
    fs::remove(folder_ / "out" / "dots.png");
  }
}

}  // namespace
}  // namespace ondarine
