// Pictures with alpha screened through the whole render driver on a real device: the colour a
// transparent pixel hides reaches no plate (the inks it hides in a CMYK TIFF too), the ink of a partly transparent pixel is scaled by its
// alpha, resampling and the effects do not pull hidden colour into the edges, the flow lines see
// the picture as it prints, and the canvas shows transparent areas as the paper. Opaque pictures
// keep the plates they had before pictures with alpha were screened this way.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/canvas_pass.hpp"
#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "export/view_export.hpp"
#include "gpu/textures.hpp"
#include "input/decode.hpp"
#include "picture_writers.hpp"
#include "presets/plates.hpp"

namespace ondarine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgb8 = std::array<std::uint8_t, 3>;

constexpr std::uint32_t logo_width = 64;
constexpr std::uint32_t logo_height = 48;

// The kind of picture a logo is saved as: a transparent ground, a blue square at 40 % alpha and a
// red disc at 70 %. `hidden` gives the colour that pixel i hides where it is transparent.
Bytes logo(const std::function<Rgb8(std::size_t)>& hidden) {
  Bytes rgba(4u * logo_width * logo_height);
  for (std::uint32_t y = 0; y < logo_height; ++y) {
    for (std::uint32_t x = 0; x < logo_width; ++x) {
      const std::size_t i = std::size_t{y} * logo_width + x;
      const float dx = static_cast<float>(x) - 46.0f, dy = static_cast<float>(y) - 24.0f;
      std::array<std::uint8_t, 4> p{};
      if (x >= 6 && x < 30 && y >= 10 && y < 34) {
        p = {0, 0, 255, 102};
      } else if (dx * dx + dy * dy < 12.0f * 12.0f) {
        p = {255, 0, 0, 179};
      } else {
        const Rgb8 h = hidden(i);
        p = {h[0], h[1], h[2], 0};
      }
      std::copy(p.begin(), p.end(), &rgba[4 * i]);
    }
  }
  return rgba;
}

Rgb8 hidden_black(std::size_t) { return {0, 0, 0}; }
Rgb8 hidden_white(std::size_t) { return {255, 255, 255}; }
Rgb8 hidden_noise(std::size_t i) {
  const auto v = static_cast<std::uint32_t>(i * 2654435761u);
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8)};
}

// The picture laid over an opaque colour, rounded to bytes as an image editor flattens it.
Bytes flattened(const Bytes& rgba, Rgb8 under) {
  Bytes flat(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = static_cast<float>(rgba[i + 3]) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      flat[i + c] = static_cast<std::uint8_t>(std::lround(rgba[i + c] * a + under[c] * (1.0f - a)));
    }
    flat[i + 3] = 255;
  }
  return flat;
}

struct Rendered {
  std::vector<Bytes> plates;  // 0 ink, 255 paper
  Bytes tone;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<FlowHandoff> flow;
};

class TransparentPicture : public GpuTest {
 protected:
  static Doc doc_of(const State& state, Bytes pixels, std::uint32_t w, std::uint32_t h, bool force_alpha = false) {
    Doc doc(state, "logo");
    doc.image = SourceImage::create(std::move(pixels), w, h, "logo.png");
    if (force_alpha) doc.image->has_transparency = true;
    if (state.pat.mode != "fl" && state.pat.mode != "ed") {
      ThresholdTile tile;
      tile.width = tile.height = 4;
      tile.thresholds = ranked_4x4();
      auto installed = install_motif(gpu(), doc, std::move(tile), nullptr, "am", false);
      EXPECT_TRUE(installed.has_value()) << installed.error();
    }
    return doc;
  }

  static Rendered render(const State& state, Bytes pixels, std::uint32_t w = logo_width,
                         std::uint32_t h = logo_height, bool force_alpha = false) {
    Doc doc = doc_of(state, std::move(pixels), w, h, force_alpha);
    RenderOutcome outcome = render_frame(gpu(), doc, dither_with_ed(doc.state.pat.ed, doc.state.pat.seed));
    EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
    Rendered out;
    out.flow = std::move(outcome.flow_handoff);
    if (!doc.render.rendered) return out;
    out.width = doc.render.out_w;
    out.height = doc.render.out_h;
    out.tone = read_back_texture(gpu(), doc.render.tone).value_or(Bytes{});
    auto plates = read_doc_plates(gpu(), doc);
    EXPECT_TRUE(plates && *plates);
    if (plates && *plates) out.plates = std::move((*plates)->plates);
    return out;
  }

  // Channels per tone texel: one for a single plate, else four.
  static std::size_t tone_channels(const Rendered& r) {
    return r.tone.size() == std::size_t{r.width} * r.height ? 1 : 4;
  }
};

// Bytes that differ between two images of one size (all of them when the sizes differ).
std::size_t differing(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

double coverage(const Bytes& plate) {
  return plate.empty() ? 0.0 : static_cast<double>(std::ranges::count(plate, 0)) / static_cast<double>(plate.size());
}

// One ink; one spot ink over the white underbase on a dark garment; two spot inks with it;
// process inks; error diffusion; and resampling with the effects that read between pixels.
struct Setting {
  const char* name;
  std::function<void(State&)> set;
};

const std::vector<Setting>& settings() {
  static const std::vector<Setting> table{
      {"one ink", [](State&) {}},
      {"one spot ink over the underbase on a dark garment",
       [](State& s) {
         s.img.mode = "spot";
         s.img.inks = {{"Orange", "#FF7477", 45.0f}};
         s.img.paper = "#141414";
         s.img.under = true;
       }},
      {"two spot inks over the underbase",
       [](State& s) {
         s.img.mode = "spot";
         s.img.paper = "#141414";
         s.img.under = true;
       }},
      {"process inks", [](State& s) { s.img.mode = "cmyk"; }},
      {"one ink by error diffusion", [](State& s) { s.pat.mode = "ed"; }},
      {"one ink shrunk, sharpened and mirrored",
       [](State& s) {
         s.img.scale = 45.0f;
         s.img.sharpen = 80.0f;
         s.img.mirror_mode = "x";
         s.img.geom_angle = 20.0f;
       }},
      {"process inks enlarged, with flowing noise and cells",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.scale = 230.0f;
         s.img.flow_on = true;
         s.img.cells = true;
         s.img.cell_cols = 3.0f;
         s.img.cell_jitter = 30.0f;
       }},
  };
  return table;
}

// The logo as a CMYK TIFF with alpha of `bits` bits: the square cyan and magenta, the disc magenta
// and yellow, which read as the blue and red of the RGB logo, the transparent ground hiding ink on
// every plate; alpha associated (the inks multiplied by it) or not.
Bytes cmyk_logo(std::uint16_t bits, bool associated, bool separate, std::uint32_t tile_side) {
  const Bytes rgba = logo(hidden_black);
  Bytes samples;
  auto put = [&](std::uint32_t v) {
    if (bits == 8) {
      samples.push_back(static_cast<std::uint8_t>(v));
      return;
    }
    const auto sample = static_cast<std::uint16_t>(v * 257);
    samples.insert(samples.end(), reinterpret_cast<const std::uint8_t*>(&sample), reinterpret_cast<const std::uint8_t*>(&sample) + 2);
  };
  for (std::size_t i = 0; i < std::size_t{logo_width} * logo_height; ++i) {
    const std::uint32_t alpha = rgba[4 * i + 3];
    std::array<std::uint32_t, 4> inks{};
    if (rgba[4 * i + 2] == 255) inks = {255, 255, 0, 0};
    else if (rgba[4 * i] == 255) inks = {0, 255, 255, 0};
    else inks = {static_cast<std::uint32_t>(i * 37 % 256), static_cast<std::uint32_t>(i * 91 % 256), 255, 200};
    for (const std::uint32_t ink : inks) put(associated ? (ink * alpha + 127) / 255 : ink);
    put(alpha);
  }
  const picture_writers::TiffLayout layout{.width = logo_width, .height = logo_height, .samples_per_pixel = 5,
                                           .bits = bits, .photometric = PHOTOMETRIC_SEPARATED,
                                           .extras = {associated ? std::uint16_t{EXTRASAMPLE_ASSOCALPHA}
                                                                 : std::uint16_t{EXTRASAMPLE_UNASSALPHA}},
                                           .rows_per_strip = 16, .separate_planes = separate, .tile_side = tile_side};
  return picture_writers::tiff_file(layout, samples).file;
}

TEST_F(TransparentPicture, WhatTransparentPixelsHideReachesNoPlate) {
  const struct {
    const char* name;
    Bytes file;
  } cmyk_files[] = {
      {"8 bits, straight alpha, in strips", cmyk_logo(8, false, false, 0)},
      {"8 bits, associated alpha, in tiles", cmyk_logo(8, true, false, 16)},
      {"16 bits, straight alpha, in planes", cmyk_logo(16, false, true, 0)},
      {"16 bits, associated alpha, in planes of tiles", cmyk_logo(16, true, true, 32)},
  };
  for (const Setting& setting : settings()) {
    SCOPED_TRACE(setting.name);
    State state;
    state.pat.mode = "am";
    setting.set(state);
    const Rendered black = render(state, logo(hidden_black));
    ASSERT_FALSE(black.plates.empty());
    // Something prints: the square and the disc.
    EXPECT_GT(coverage(black.plates[0]), 0.02);
    using Hidden = Rgb8 (*)(std::size_t);
    for (const auto& [name, hidden] : {std::pair<const char*, Hidden>{"white", hidden_white},
                                       std::pair<const char*, Hidden>{"noise", hidden_noise}}) {
      const Rendered other = render(state, logo(hidden));
      ASSERT_EQ(other.plates.size(), black.plates.size()) << name;
      for (std::size_t p = 0; p < black.plates.size(); ++p) {
        EXPECT_EQ(differing(other.plates[p], black.plates[p]), 0u) << "plate " << p << ", hiding " << name;
      }
    }
    // The logo as a CMYK file hiding ink where it is transparent prints as the RGB one.
    for (const auto& [name, file] : cmyk_files) {
      const auto picture = read_picture_memory(file);
      ASSERT_TRUE(picture.has_value()) << name << ": " << picture_failure_french(picture.error());
      const Rendered cmyk = render(state, picture->pixels, picture->width, picture->height);
      ASSERT_EQ(cmyk.plates.size(), black.plates.size()) << name;
      for (std::size_t p = 0; p < black.plates.size(); ++p) {
        EXPECT_EQ(differing(cmyk.plates[p], black.plates[p]), 0u) << "plate " << p << ", CMYK of " << name;
      }
    }
  }
}

TEST_F(TransparentPicture, OneInkPrintsAsTheFlattenedPicture) {
  // Neutral settings in one ink: the density is 1 - gray, and the gray of the picture laid over
  // white is a x gray + 1 - a, so the densities agree up to the flattening's rounding.
  State state;
  state.pat.mode = "am";
  const Bytes picture = logo(hidden_black);
  const Rendered transparent = render(state, picture);
  const Rendered flat = render(state, flattened(picture, {255, 255, 255}));
  ASSERT_EQ(transparent.tone.size(), flat.tone.size());
  ASSERT_EQ(transparent.tone.size(), std::size_t{logo_width} * logo_height);
  int worst = 0;
  for (std::size_t i = 0; i < flat.tone.size(); ++i) worst = std::max(worst, std::abs(transparent.tone[i] - flat.tone[i]));
  EXPECT_LE(worst, 1);
  EXPECT_NEAR(coverage(transparent.plates[0]), coverage(flat.plates[0]), 0.01);
}

TEST_F(TransparentPicture, PartialAlphaPrintsLighterInProportion) {
  // Five columns of one colour at alpha 255, 191, 128, 64 and 0: every plate's density, the
  // underbase's too, is the opaque column's times the alpha.
  constexpr std::uint32_t w = 40, h = 8;
  constexpr std::array<std::uint8_t, 5> alphas{255, 191, 128, 64, 0};
  Bytes pixels(4u * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[4u * (y * w + x)];
      p[0] = 200;
      p[1] = 150;
      p[2] = 60;
      p[3] = alphas[x / 8];
    }
  const std::vector<std::pair<const char*, std::function<void(State&)>>> modes{
      {"one ink", [](State&) {}},
      {"one ink over the underbase", [](State& s) { s.img.under = true; }},
      {"spot inks over the underbase",
       [](State& s) {
         s.img.mode = "spot";
         s.img.under = true;
       }},
      {"process inks", [](State& s) { s.img.mode = "cmyk"; }},
  };
  for (const auto& [name, set] : modes) {
    SCOPED_TRACE(name);
    State state;
    state.pat.mode = "am";
    set(state);
    const Rendered r = render(state, pixels, w, h);
    ASSERT_EQ(r.width, w);
    const std::size_t channels = tone_channels(r);
    const std::size_t plates = plate_count(state.img);
    ASSERT_GE(channels, plates);
    bool some_ink = false;
    for (std::size_t ch = 0; ch < plates; ++ch) {
      // The middle row, the middle of each column: away from the column edges the resampling blends.
      const std::size_t row = (h / 2) * w;
      const float opaque = r.tone[(row + 4) * channels + ch];
      some_ink = some_ink || opaque > 20.0f;
      for (std::size_t k = 1; k < alphas.size(); ++k) {
        const float got = r.tone[(row + 8 * k + 4) * channels + ch];
        EXPECT_NEAR(got, opaque * alphas[k] / 255.0f, 1.5f) << "channel " << ch << ", alpha " << int(alphas[k]);
      }
    }
    EXPECT_TRUE(some_ink);
  }
}

TEST_F(TransparentPicture, ResamplingAndEffectsPullNoHiddenColourIntoTheEdges) {
  // White shapes on a transparent ground that hides black: the only colour that shows is white,
  // so in one ink (no underbase) nothing may print anywhere, at the shapes' soft edges included.
  constexpr std::uint32_t w = 50, h = 30;
  Bytes pixels(4u * w * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool shape = (x / 5 + y / 5) % 2 == 0;
      std::uint8_t* p = &pixels[4u * (y * w + x)];
      if (shape) p[0] = p[1] = p[2] = p[3] = 255;
    }
  const std::vector<std::pair<const char*, std::function<void(State&)>>> cases{
      {"same size", [](State&) {}},
      {"shrunk to a third", [](State& s) { s.img.scale = 33.0f; }},
      {"enlarged", [](State& s) { s.img.scale = 370.0f; }},
      {"sharpened", [](State& s) {
         s.img.sharpen = 100.0f;
         s.img.sharp_r = 2.0f;
       }},
      {"turned by the mirror, cells and flowing noise", [](State& s) {
         s.img.scale = 170.0f;
         s.img.mirror_mode = "xy";
         s.img.geom_angle = 33.0f;
         s.img.cells = true;
         s.img.cell_cols = 4.0f;
         s.img.cell_zoom = 1.7f;
         s.img.flow_on = true;
       }},
  };
  for (const auto& [name, set] : cases) {
    State state;
    state.pat.mode = "am";
    set(state);
    const Rendered r = render(state, pixels, w, h);
    ASSERT_FALSE(r.tone.empty()) << name;
    EXPECT_EQ(*std::ranges::max_element(r.tone), 0) << name;
  }
}

TEST_F(TransparentPicture, FlowLinesSeeThePictureAsItPrints) {
  // The luminance handed to the flow job is that of the picture laid over white: transparent is
  // white whatever it hides.
  State state;
  state.pat.mode = "fl";
  const Rendered black = render(state, logo(hidden_black));
  const Rendered white = render(state, logo(hidden_white));
  ASSERT_TRUE(black.flow && white.flow);
  EXPECT_EQ(black.flow->luminance, white.flow->luminance);
  ASSERT_EQ(black.flow->luminance.size(), std::size_t{logo_width} * logo_height);
  EXPECT_EQ(black.flow->luminance[0], 1.0f);
  // The red disc at 70 %: 0.2126 x 0.7 + 0.3 over white.
  EXPECT_NEAR(black.flow->luminance[24 * logo_width + 46], 0.2126f * 179.0f / 255.0f + 76.0f / 255.0f, 0.01f);
}

// FNV-1a over the plates and the tone image.
std::uint64_t fingerprint(const Rendered& r) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](const Bytes& bytes) {
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  };
  for (const Bytes& plate : r.plates) add(plate);
  add(r.tone);
  return hash;
}

// Colour gradients with a little grain, opaque.
Bytes opaque_picture(std::uint32_t w, std::uint32_t h) {
  Bytes pixels(4u * w * h);
  std::uint32_t grain = 7u;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = static_cast<int>(grain >> 28) - 8;
      std::uint8_t* p = &pixels[4u * (y * w + x)];
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 * x / w) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 * y / h) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 - 200 * x / w) + noise, 0, 255));
      p[3] = 255;
    }
  return pixels;
}

TEST_F(TransparentPicture, OpaquePicturesKeepTheirPlates) {
  // Fingerprints of plates and tone taken before pictures with alpha were screened with it, at
  // the picture's size and shrunk. At its own size the path for alpha, forced on, must give the
  // very same bytes.
  struct Case {
    const char* name;
    float scale;
    std::function<void(State&)> set;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      {"one ink", 100.0f, [](State&) {}, 2976220233997042030ull},
      {"one ink over the underbase, tone stages on", 60.0f,
       [](State& s) {
         s.img.under = true;
         s.img.auto_tone = true;
         s.img.gamma = 1.3f;
         s.img.contrast = 15.0f;
         s.img.sharpen = 50.0f;
       },
       3851714974391363017ull},
      {"spot inks by the table", 100.0f,
       [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "color";
       },
       14701615737582273496ull},
      {"spot inks by bands over the underbase", 60.0f,
       [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "tone";
         s.img.under = true;
         s.img.paper = "#141414";
       },
       8627907914995663977ull},
      {"process inks with mirror, cells and echoes", 100.0f,
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.mirror_mode = "x";
         s.img.cells = true;
         s.img.cell_cols = 3.0f;
         s.img.echo_on = true;
         s.img.echo_n = 1.0f;
       },
       5340676290874928590ull},
      {"one ink by error diffusion", 60.0f, [](State& s) { s.pat.mode = "ed"; }, 13542581470515449102ull},
  };
  constexpr std::uint32_t w = 53, h = 37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.pat.mode = "am";
    state.img.scale = c.scale;
    c.set(state);
    const Rendered opaque = render(state, opaque_picture(w, h), w, h);
    ASSERT_FALSE(opaque.plates.empty());
    EXPECT_EQ(fingerprint(opaque), c.fingerprint);
    if (c.scale != 100.0f) continue;
    const Rendered forced = render(state, opaque_picture(w, h), w, h, true);
    ASSERT_EQ(forced.plates.size(), opaque.plates.size());
    for (std::size_t p = 0; p < opaque.plates.size(); ++p) EXPECT_EQ(differing(forced.plates[p], opaque.plates[p]), 0u) << p;
    EXPECT_EQ(differing(forced.tone, opaque.tone), 0u);
  }
}

// The canvas of the document at zoom 1, as the window draws it.
Bytes canvas_of(GpuContext& gpu, const Doc& doc) {
  auto target = create_target(gpu, logo_width, logo_height, TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(target.has_value());
  if (!target) return {};
  auto ran = run_canvas_pass(gpu, doc, *target, Rgb{0.1f, 0.2f, 0.3f});
  EXPECT_TRUE(ran.has_value()) << ran.error();
  return read_back_texture(gpu, *target).value_or(Bytes{});
}

int largest_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST_F(TransparentPicture, TheCanvasShowsTransparentAreasAsThePaper) {
  State state;
  state.pat.mode = "am";
  state.img.paper = "#F4EFE4";
  const Bytes picture = logo(hidden_black);
  // The source view, before the first render and after it: the picture laid over the paper.
  Doc transparent = doc_of(state, picture, logo_width, logo_height);
  Doc over_paper = doc_of(state, flattened(picture, {0xF4, 0xEF, 0xE4}), logo_width, logo_height);
  for (Doc* doc : {&transparent, &over_paper}) ASSERT_TRUE(sync_source_texture(gpu(), *doc).has_value());
  EXPECT_LE(largest_difference(canvas_of(gpu(), transparent), canvas_of(gpu(), over_paper)), 1);
  for (Doc* doc : {&transparent, &over_paper}) {
    render_frame(gpu(), *doc, dither_with_ed(doc->state.pat.ed, doc->state.pat.seed));
    ASSERT_TRUE(doc->render.rendered);
    doc->view = view_source;
  }
  EXPECT_LE(largest_difference(canvas_of(gpu(), transparent), canvas_of(gpu(), over_paper)), 1);

  // The print: where the picture is transparent, the paper alone, as a white picture shows it.
  Doc blank = doc_of(state, Bytes(4u * logo_width * logo_height, 255), logo_width, logo_height);
  for (Doc* doc : {&transparent, &blank}) {
    doc->view = view_plates;
    render_frame(gpu(), *doc, dither_with_ed(doc->state.pat.ed, doc->state.pat.seed));
    ASSERT_TRUE(doc->render.rendered);
  }
  const Bytes print = canvas_of(gpu(), transparent);
  const Bytes paper = canvas_of(gpu(), blank);
  ASSERT_EQ(print.size(), paper.size());
  std::size_t ground = 0, differ = 0;
  for (std::size_t i = 0; i < std::size_t{logo_width} * logo_height; ++i) {
    if (picture[4 * i + 3] != 0) continue;
    ++ground;
    if (!std::equal(&print[4 * i], &print[4 * i + 4], &paper[4 * i])) ++differ;
  }
  EXPECT_GT(ground, 1000u);
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace ondarine
