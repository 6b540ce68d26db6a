/*
 * Checks the figures and texts of the self-test, then the exports of a rendered document. The
 * first tests need no GPU: they feed small hand-made byte lists and reports to the measuring and
 * formatting functions. The ViewExport tests build a small document, render it on a real device
 * and read it back as raw pixels, as a PNG and as plates. The render has to come first, since each
 * of the three exports gives an empty result until it has been done.
 */
#include "selftest/selftest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/png_encode.hpp"
#include "doc/doc.hpp"
#include "engine/render_driver.hpp"
#include "export/view_export.hpp"
#include "gpu_test_support.hpp"
#include "input/decode.hpp"
#include "input/source_dpi.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

TEST(SelftestMeasures, InkShareCountsOnlyZeroBytes) {
  const std::vector<std::uint8_t> plate = {0, 255, 0, 1, 127, 0, 255, 255};
  // Three of the eight bytes are 0. The 1 and the 127 count as paper, so the test for ink is
  // equality with zero, not a threshold halfway.
  EXPECT_FLOAT_EQ(ink_share(plate, 4, 2), 3.0f / 8.0f);
  // An empty plate has no pixels to divide by; its share is 0.
  EXPECT_FLOAT_EQ(ink_share({}, 0, 0), 0.0f);
  // Pixels the byte list does not hold count as paper.
  EXPECT_FLOAT_EQ(ink_share(std::vector<std::uint8_t>{0, 0}, 2, 2), 0.5f);
}

TEST(SelftestMeasures, ColouredPixelsNeedADifferenceAboveForty) {
  struct Case {
    std::uint8_t r, g, b;
    bool coloured;
  };
  const Case cases[] = {
      {100, 140, 140, false},  // red and green differ by exactly 40
      {100, 141, 141, true},   // red and green differ by 41
      {141, 100, 141, true},   // green against both
      {120, 120, 161, true},   // green and blue differ by 41
      {80, 120, 80, false},    // red and blue are never compared; both sit 40 from green
      {0, 0, 0, false},
      {255, 255, 255, false},
  };
  for (const Case& c : cases) {
    // With a single pixel the share can only be 0 or 1, so each row tests the decision itself.
    const std::vector<std::uint8_t> rgba = {c.r, c.g, c.b, 255};
    EXPECT_FLOAT_EQ(coloured_share(rgba, 1, 1), c.coloured ? 1.0f : 0.0f)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  EXPECT_FLOAT_EQ(coloured_share({}, 0, 0), 0.0f);
}

TEST(SelftestMeasures, SpotCoverageIsAWholePercentRoundedHalfAway) {
  std::vector<std::uint8_t> plate(8, 255);
  // The half is what tells the roundings apart: 12.5 gives 13 here, where rounding half to even
  // would give 12.
  plate[0] = 0;  // 12.5 %
  EXPECT_FLOAT_EQ(whole_percent_coverage(plate, 8, 1), 13.0f);
  std::vector<std::uint8_t> third(3, 255);
  third[0] = 0;  // 33.33 %
  EXPECT_FLOAT_EQ(whole_percent_coverage(third, 3, 1), 33.0f);
}

TEST(SelftestLines, CoverageListShowsOneDecimal) {
  const std::vector<float> values = {31.0f, 28.0f, 74.0f};
  EXPECT_EQ(coverage_list_text(values), "[31.0, 28.0, 74.0]");
  EXPECT_EQ(coverage_list_text(std::vector<float>{}), "[]");
  EXPECT_EQ(spot_line(3, values), "  spot+blanc: 3 plaques, encre [31.0, 28.0, 74.0] %");
}

TEST(SelftestLines, ModeLine) {
  ModeReport report;
  report.mode = "am";
  report.width = 600;
  report.height = 400;
  // The report holds a fraction and the line shows a percentage with one decimal, so 0.4321
  // becomes 43.2.
  report.ink = 0.4321f;
  report.tile = "64×64 rond";
  report.files = 2;
  report.milliseconds = 87;
  report.passed = true;
  EXPECT_EQ(mode_line(report), "  am: 600×400 px, encre 43.2 %, tuile 64×64 rond, 2 fichiers, 87 ms OK");
  report.tile = "-";
  report.ink = 0.9f;
  report.passed = false;
  EXPECT_EQ(mode_line(report), "  am: 600×400 px, encre 90.0 %, tuile -, 2 fichiers, 87 ms SUSPECT");
}

TEST(SelftestLines, CompositeAndVideoLines) {
  EXPECT_EQ(composite_line(600, 400, 0.25f), "  composite 600×400, pixels colorés 25.0 %");
  VideoInfo info;
  info.width = 600;
  info.height = 400;
  info.duration = 2.0f;
  info.fps = 12.0f;
  EXPECT_EQ(video_line(info, 12), "  vidéo: 600×400 2.0 s 12 i/s → 12 images à 6 i/s");
  // The rate is shown as a whole number, so 29.97003 reads 30, while the duration keeps one
  // decimal.
  info.fps = 29.97003f;
  EXPECT_EQ(video_line(info, 12), "  vidéo: 600×400 2.0 s 30 i/s → 12 images à 6 i/s");
}

TEST(SelftestChecks, Bounds) {
  // Both ends of the ink range are excluded: 0.15 and 0.85 already fail. The frame count below
  // includes its ends, 10 and 14.
  EXPECT_FALSE(ink_share_plausible(0.15f));
  EXPECT_TRUE(ink_share_plausible(0.16f));
  EXPECT_TRUE(ink_share_plausible(0.84f));
  EXPECT_FALSE(ink_share_plausible(0.85f));
  EXPECT_FALSE(clip_frame_count_plausible(9));
  EXPECT_TRUE(clip_frame_count_plausible(10));
  EXPECT_TRUE(clip_frame_count_plausible(14));
  EXPECT_FALSE(clip_frame_count_plausible(15));
}

TEST(SelftestClip, ArgumentsInOrderAndNoShell) {
  // A "%d" in the folder's name stays literal: the still is not read as a numbered sequence.
  const std::vector<std::string> args = clip_arguments("/tmp/50%done/demo_src.png", "/tmp/50%done/clip.mp4");
  const std::vector<std::string> expected = {
      "-y", "-v", "error", "-f", "image2", "-pattern_type", "none", "-loop", "1", "-i", "/tmp/50%done/demo_src.png",
      "-t", "2", "-r", "12", "-pix_fmt", "yuv420p", "-vf", "scale=600:400", "/tmp/50%done/clip.mp4"};
  // The order matters as much as the words: ffmpeg applies the options before "-i" to the input
  // and those after it to the output.
  EXPECT_EQ(args, expected);
  // A relative path never reaches ffmpeg as something that could read as an option.
  const std::vector<std::string> relative = clip_arguments("-x/demo_src.png", "-x/clip.mp4");
  // Index 10 is the word after "-i", the input path.
  EXPECT_EQ(relative[10], "file:-x/demo_src.png");
  EXPECT_EQ(relative.back(), "file:-x/clip.mp4");
}

// The exports of the simulated print on a document screened by error diffusion (no tile needed).
class ViewExport : public GpuTest {
 protected:
  static Doc dithered_doc(std::uint32_t w, std::uint32_t h) {
    State state;
    state.pat.mode = "ed";
    state.img.mode = "spot";
    state.img.dpi = 150.0f;
    Doc doc(state, "essai.png");
    std::vector<std::uint8_t> pixels(4u * w * h);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      // The cast keeps the value modulo 256. Red grows by 28 from one pixel to the next and green
      // by 12, so the picture is not flat; at i = 40 red is 280 - 256 = 24.
      pixels[i] = static_cast<std::uint8_t>(i * 7);
      pixels[i + 1] = static_cast<std::uint8_t>(i * 3);
      pixels[i + 2] = 90;
      pixels[i + 3] = 255;
    }
    doc.image = SourceImage::create(std::move(pixels), w, h, "essai.png");
    return doc;
  }
};

// Each export answers in two layers: the outer one says whether it failed, the inner one whether
// there was anything to export. A document not yet rendered is no error, only an empty inner
// value.
TEST_F(ViewExport, NothingBeforeARender) {
  Doc doc = dithered_doc(5, 3);
  auto png = render_view_png(gpu(), doc);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_FALSE(png->has_value());
  auto rgba = render_view_rgba(gpu(), doc);
  ASSERT_TRUE(rgba.has_value()) << rgba.error();
  EXPECT_FALSE(rgba->has_value());
  auto plates = read_doc_plates(gpu(), doc);
  ASSERT_TRUE(plates.has_value()) << plates.error();
  EXPECT_FALSE(plates->has_value());
}

TEST_F(ViewExport, PngAndRgbaShowTheSamePrint) {
  Doc doc = dithered_doc(5, 3);
  const RenderOutcome outcome = render_frame(gpu(), doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;

  auto rgba = render_view_rgba(gpu(), doc);
  ASSERT_TRUE(rgba.has_value() && rgba->has_value());
  // The first star opens the result and the second the optional inside it; both were checked just
  // above.
  const ViewRgba& view = **rgba;
  EXPECT_EQ(view.width, 5u);
  EXPECT_EQ(view.height, 3u);
  ASSERT_EQ(view.rgba.size(), 5u * 3u * 4u);
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
  for (std::size_t i = 3; i < view.rgba.size(); i += 4) EXPECT_EQ(view.rgba[i], 255);

  auto png = render_view_png(gpu(), doc);
  ASSERT_TRUE(png.has_value() && png->has_value());
  auto decoded = decode_image_memory(**png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(decoded->pixels, view.rgba);
  const std::optional<float> dpi = source_dpi_of_bytes(**png);
  ASSERT_TRUE(dpi.has_value());
  // PNG stores its density in whole pixels per metre. 150 dpi is about 5905.5 of them, so what is
  // read back is slightly off and needs the tolerance.
  EXPECT_NEAR(*dpi, 150.0f, 0.1f);

  auto plates = read_doc_plates(gpu(), doc);
  ASSERT_TRUE(plates.has_value() && plates->has_value());
  EXPECT_EQ((*plates)->plates.size(), plate_count(doc.state.img));
  const ExportDocument document = export_document_of(doc, **plates);
  // The base name is the document's file name, "essai.png", without its extension.
  EXPECT_EQ(document.base_name, "essai");
  ASSERT_EQ(document.titles.size(), (*plates)->plates.size());
  EXPECT_EQ(document.titles[1], doc.export_title(1, 5, 3));
}

}  // namespace
}  // namespace ondarine
