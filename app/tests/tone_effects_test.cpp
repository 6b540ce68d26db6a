// The image-moving effects of the tone pass, checked point by point on a real device against a
// plain CPU model of where each output pixel reads the picture.
//
// The picture encodes its own coordinates: red grows with x, green with y, blue is 0. Separated
// as process inks without black generation, the tone pass then writes 1 - red, 1 - green and 1
// into the first three channels, and 0 everywhere on blank paper, so the read-back pixel tells
// which point of the picture it shows. Only effects without random hashes are compared exactly
// (the GPU's sine of large arguments is not the CPU's); the hashed ones are checked by property.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/tone_pass.hpp"
#include "gpu/textures.hpp"
#include "presets/easing.hpp"

namespace ondarine {
namespace {

using Rgba = std::vector<std::uint8_t>;

constexpr std::uint32_t width = 40;
constexpr std::uint32_t height = 24;
constexpr float tau = 6.2831853f;

// Texel 0 to 39 gives red 10 to 244, and row 0 to 23 gives green 5 to 235. A wider or taller
// picture would overflow the byte unless the slopes shrink with it. The slopes also set the
// resolution: one code of red is a sixth of a pixel, one code of green a tenth.
float red_at(float texel_x) { return 6.0f * texel_x + 10.0f; }
float green_at(float texel_y) { return 10.0f * texel_y + 5.0f; }

Rgba coordinate_picture() {
  Rgba bytes(4 * width * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &bytes[4 * (y * width + x)];
      p[0] = static_cast<std::uint8_t>(red_at(static_cast<float>(x)));
      p[1] = static_cast<std::uint8_t>(green_at(static_cast<float>(y)));
      p[2] = 0;
      p[3] = 255;
    }
  return bytes;
}

struct V2 {
  float x = 0.0f, y = 0.0f;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
// Component by component, not a dot product; the warp rules use it to scale x by the aspect ratio
// and leave y alone.
V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
// Built on floor, so negative input wraps upward: -0.25 gives 0.75, where a truncating version
// would give -0.25.
float fract(float x) { return x - std::floor(x); }
// Meant for codes of zero and up. The cast truncates toward zero, so -1 would come out as 0 and be
// taken for the first choice.
int round_code(float x) { return static_cast<int>(x + 0.5f); }
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Where an output point reads the picture, written from the effect rules for the effects and
// settings that need no hash (cells only with a touched share of 0 or 1 and no zoom or jitter
// on touched cells; slices only with the ramp and zigzag laws outside the grid).
struct WarpModel {
  // A reference, not a copy: the uniform block must outlive the model, so callers keep it in a
  // named local.
  const ToneUniforms& u;

  float asp() const { return u.size[0] / std::max(u.size[1], 1.0f); }
  V2 centre() const { return {u.geom2[0], u.geom2[1]}; }

  // Turns the shared progress into one element's own. An element of order 0 runs ahead by the
  // stagger s, one of order 1 comes last, and at progress 1 the argument is at least 1 for both.
  // It can leave the range 0 to 1: with s = 0.8 and progress 1, order 0 passes 1.8 to ease.
  float stagger(float o) const {
    const float s = std::clamp(u.anim[1], 0.0f, 1.0f);
    return ease(u.anim[3], u.anim[0] * (1.0f + s) - s * o);
  }
  // Gives the place in the queue, 0 first and 1 last. Code 0 counts by index, so six elements get
  // 0, 0.2 up to 1, and a lone element gets 0 because the divisor is held at 1. Other codes
  // measure the distance from pos: of six around 0.5, element 2 gets 0.167 and element 0 gets
  // 0.833.
  float order_of(float idx, float count, float pos) const {
    const int k = round_code(u.anim[2]);
    if (k == 0) return std::clamp(idx / std::max(count - 1.0f, 1.0f), 0.0f, 1.0f);
    return std::clamp(std::fabs((idx + 0.5f) / std::max(count, 1.0f) - pos) * 2.0f, 0.0f, 1.0f);
  }

  V2 mirror(V2 in) const {
    const V2 ac{asp(), 1.0f};
    // Scaling x by the aspect ratio makes the units equal in both directions, so the turn and the
    // radius below are not distorted. The division by ac on return undoes it.
    V2 p = (in - centre()) * ac;
    const int mm = round_code(u.geom[0]);
    const float a = u.geom[2];
    if (mm > 0) {
      // Turned by -a, the fold line lies on an axis and a plain absolute value can do the fold.
      // The turn by +a afterwards puts the result back.
      V2 q{std::cos(a) * p.x + std::sin(a) * p.y, -std::sin(a) * p.x + std::cos(a) * p.y};
      if (mm == 1) {
        q.x = std::fabs(q.x);
      } else if (mm == 2) {
        q.y = std::fabs(q.y);
      } else if (mm == 3) {
        q = {std::fabs(q.x), std::fabs(q.y)};
      } else {
        // The angle of one segment, at least two of them: 6 gives 60 degrees, while 0 would divide
        // by zero and is raised to 2, giving 180.
        const float seg = tau / std::max(u.geom[1], 2.0f);
        float b = std::atan2(q.y, q.x);
        // Brings the angle into one segment, negative ones too, since atan2 returns -pi to pi. The
        // next line folds it about the segment's middle. With six segments, 100 degrees becomes 40
        // and then 10; -20 degrees also becomes 40 and then 10.
        b = b - seg * std::floor(b / seg);
        b = std::fabs(b - seg * 0.5f);
        const float r = std::hypot(q.x, q.y);
        q = {std::cos(b) * r, std::sin(b) * r};
      }
      p = {std::cos(a) * q.x - std::sin(a) * q.y, std::sin(a) * q.x + std::cos(a) * q.y};
      // The kaleidoscope can look past the picture's border, so its point is reflected back
      // inside, with period 2: 1.25 becomes 0.75 and -0.25 becomes 0.25. The plain mirrors skip
      // this, and a point they send outside shows paper.
      if (mm == 4) {
        const V2 uk = centre() + p / ac;
        const V2 m{1.0f - std::fabs(fract(uk.x * 0.5f) * 2.0f - 1.0f), 1.0f - std::fabs(fract(uk.y * 0.5f) * 2.0f - 1.0f)};
        p = (m - centre()) * ac;
      }
    }
    return centre() + p / ac;
  }

  V2 polar(V2 in) const {
    const V2 ac{asp(), 1.0f};
    const V2 p = (in - centre()) * ac;
    const int pm = round_code(u.geom[3]);
    // Angle becomes x and radius becomes y. A point straight to the right of the centre reads x =
    // 0.5, and with zoom 1 a radius of half the image height reaches y = 1; anything farther is
    // clamped to that edge.
    if (pm == 1) {
      const float r = std::hypot(p.x, p.y);
      const float b = std::atan2(p.y, p.x);
      return {fract(b / tau + 0.5f + u.geom2[2] * r), std::clamp(r * 2.0f / u.geom2[3], 0.0f, 1.0f)};
    }
    // Here x is the angle and y the radius. With no twist this undoes the branch above: x = 0.5
    // points to the right, and y = 1 lies at half the image height times the zoom.
    if (pm == 2) {
      const float b = (in.x - 0.5f) * tau + u.geom2[2] * in.y * tau;
      const float r = in.y * 0.5f * u.geom2[3];
      return centre() + V2{std::cos(b) * r, std::sin(b) * r} / ac;
    }
    return centre() + p / ac;
  }

  V2 cells(V2 in) const {
    // A column count below 1 stands for cells switched off; the divisions by n below rely on this
    // return.
    if (u.cell[0] < 1.0f) return in;
    const V2 n{u.cell[0], u.cell[1]};
    const V2 idx{std::floor(in.x * n.x), std::floor(in.y * n.y)};
    const V2 f{fract(in.x * n.x), fract(in.y * n.y)};
    const bool tile = u.cell[2] > 0.5f;
    // The two kinds of content use different units. A tile measures p inside its cell, so each
    // cell shows the whole picture; a piece keeps p in picture units. The centre c has to follow
    // the same choice, or the squeeze would pull toward the wrong point.
    V2 p = tile ? f : in;
    const V2 c = tile ? V2{0.5f, 0.5f} : V2{(idx.x + 0.5f) / n.x, (idx.y + 0.5f) / n.y};
    // Cells are numbered row by row: with 2 columns, row 1 column 1 is number 3. Ordering from the
    // centre therefore starts at the middle of this numbering, not at the cell nearest the image's
    // middle.
    const float pr = stagger(order_of(idx.y * n.x + idx.x, n.x * n.y, 0.5f));
    // Zoom and jitter are left out: the settings compared here keep them at rest.
    p.y = c.y + (p.y - c.y) * u.cell3[1];
    // The slant is zero at half the cell's height and opposite at its top and bottom. Like the
    // staircase on the next line it grows with pr, whereas the squeeze above applies in full at
    // any progress.
    p.x = p.x + u.cell3[2] * pr * (f.y - 0.5f) / (n.y * asp());
    p = p + V2{idx.y * u.cell2[0] / n.x, idx.x * u.cell2[1] / n.y} * pr;
    const int edge = round_code(u.cell3[3]);
    // Wrapping brings a stray point back from the other side. Edge 2 returns it unchanged, and
    // expected() then turns a point outside the picture into paper. The remaining case holds it
    // just inside the border, which stretches the edge.
    if (edge == 1) return {fract(p.x), fract(p.y)};
    if (edge == 2) return p;
    return {std::clamp(p.x, 0.0005f, 0.9995f), std::clamp(p.y, 0.0005f, 0.9995f)};
  }

  // The strength of the wave is 1 at its position and falls smoothly to 0 at a distance of its
  // width. With position 0.4 and width 0.3, 0.55 gets 0.5 and 0.7 gets 0. A width of 1 or more
  // means full strength everywhere.
  float wave_weight(float along) const {
    if (u.slice[3] < 1.0f) return 1.0f - smoothstep(0.0f, std::max(u.slice[3], 0.01f), std::fabs(along - u.slice[2]));
    return 1.0f;
  }

  V2 wave_zoom(V2 in) const {
    if (u.slice2[3] <= 1.001f) return in;
    const bool vertical = u.slice2[1] > 0.5f && u.slice2[1] < 1.5f;
    const float z = 1.0f + (u.slice2[3] - 1.0f) * wave_weight(vertical ? in.x : in.y);
    const V2 cb = vertical ? V2{u.slice[2], 0.5f} : V2{0.5f, u.slice[2]};
    // Dividing the distance by z enlarges: where z is 2, the point reads half as far from the
    // centre, which sits on the wave line and in the middle across it.
    return cb + (in - cb) * (1.0f / z);
  }

  V2 slices(V2 in, V2 uv0) const {
    const V2 uw = wave_zoom(in);
    // The zoom comes before the test for slices being off, so it works without them.
    if (u.slice[0] <= 0.0f) return uw;
    const int dir = round_code(u.slice2[1]);
    const int law = round_code(u.slice2[2]);
    // The strip is chosen from the output point uv0, not from the point already moved, so strips
    // stay straight whatever the earlier effects did. The shift itself is added to the moved
    // point.
    const float along = dir == 1 ? uv0.x : uv0.y;
    const float len = dir == 1 ? u.size[0] : u.size[1];
    // The count len / slice[1] given to the ordering below need not be whole: strips of 5 pixels
    // over 24 give 4.8, with indices 0 to 4 and a shorter last strip.
    const float idx = std::floor(along * len / u.slice[1]);
    const float w = wave_weight(along);
    float h = 0.0f;
    // The ramp runs from -1 to 1 through the wave's position. Since w fades to 0 at the same
    // distance, the product peaks inside the wave: with position 0.55 and width 0.25, 0.675 has h
    // = 0.5 and w = 0.5. Laws other than ramp and zigzag leave h at 0.
    if (law == 1) h = std::clamp((along - u.slice[2]) / std::max(u.slice[3], 0.02f), -1.0f, 1.0f);
    if (law == 2) h = 1.0f - 2.0f * static_cast<float>(static_cast<int>(idx) & 1);
    const float pr = stagger(order_of(idx, len / u.slice[1], u.slice[2]));
    const float off = h * u.slice[0] * w * pr;
    return dir == 1 ? V2{uw.x, uw.y + off} : V2{uw.x + off, uw.y};
  }

  // Works backward from output to picture: the first effect in the order receives the output point
  // and the last one yields the point that is read. Swapping two effects therefore changes the
  // result.
  V2 warp(V2 uv0) const {
    V2 uv = uv0;
    const float codes[5] = {u.order[0], u.order[1], u.order[2], u.order[3], u.order2[0]};
    for (float code : codes) {
      switch (round_code(code)) {
        case 0: uv = mirror(uv); break;
        case 1: uv = polar(uv); break;
        case 2: uv = cells(uv); break;
        case 3: uv = slices(uv, uv0); break;
        default: break;  // flowing noise is only compared while off
      }
    }
    return uv;
  }

  // The first three output bytes expected for the output point uv0.
  std::array<float, 3> expected(V2 uv0) const {
    const V2 uv = warp(uv0);
    // Written as a negated test so that a NaN coordinate also counts as outside. Paper gives 0 in
    // the third channel and picture gives 255, so the two cannot be confused.
    if (!(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f)) return {0.0f, 0.0f, 0.0f};
    // The clamping linear sampler on a picture linear in x and y.
    const float tx = std::clamp(uv.x * u.size[0] - 0.5f, 0.0f, u.size[0] - 1.0f);
    // Texel centres lie at half pixels, hence the -0.5: v = 0.5 over 24 rows is row 11.5, for
    // which linear filtering gives green 120, exactly green_at(11.5).
    const float ty = std::clamp(uv.y * u.size[1] - 0.5f, 0.0f, u.size[1] - 1.0f);
    return {255.0f - red_at(tx), 255.0f - green_at(ty), 255.0f};
  }
};

struct EffectSettings {
  ImgParams img;
  BatchParams batch;
  float progress = 1.0f;
};

ImgParams coordinate_record() {
  ImgParams img;
  img.mode = "cmyk";
  img.gcr = 0.0f;
  return img;
}

class ToneEffects : public GpuTest {
 protected:
  // Draws one frame and returns its bytes, or an empty vector when a step fails; callers check the
  // size before indexing. The coordinate picture fills the previous-output slot as well as the
  // three sources.
  static Rgba run(const ToneUniforms& u) {
    auto src = upload_rgba_texture(gpu(), width, height, coordinate_picture());
    EXPECT_TRUE(src.has_value()) << src.error();
    auto curve = create_target(gpu(), 256, 1, TextureFormat::R8Unorm);
    auto target = create_target(gpu(), width, height, TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(curve.has_value() && target.has_value());
    // EXPECT records a failure but carries on, so this return is what prevents dereferencing an
    // empty result.
    if (!src || !curve || !target) return {};
    auto ran = run_tone_pass(gpu(), u, *src, *src, *src, *curve, *src, *target);
    EXPECT_TRUE(ran.has_value()) << ran.error();
    auto bytes = read_back_texture(gpu(), *target);
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes.value_or(Rgba{});
  }

  static ToneUniforms uniforms_of(const EffectSettings& setup) {
    ToneFrame frame;
    frame.width = width;
    frame.height = height;
    frame.anim_progress = setup.progress;
    return make_tone_uniforms(setup.img, setup.batch, frame);
  }

  // Compares every pixel whose expected value does not jump within a hundredth of a pixel (a
  // fold, a seam or a cell border there would make the comparison a coin toss).
  static void expect_model(const std::string& name, const EffectSettings& setup) {
    // The model and the shader read the same block, so what is compared is how each interprets it.
    // The block must be declared before the model that refers to it.
    const ToneUniforms u = uniforms_of(setup);
    const WarpModel model{u};
    const Rgba got = run(u);
    ASSERT_EQ(got.size(), 4u * width * height) << name;
    // Counts the pixels really checked; more than 720 of the 960 must remain after the unsteady
    // ones are skipped.
    std::uint32_t compared = 0;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const V2 pos{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
        const V2 size{u.size[0], u.size[1]};
        const auto want = model.expected(pos / size);
        bool steady = true;
        for (const V2 d : {V2{0.01f, 0.01f}, V2{-0.01f, 0.01f}, V2{0.01f, -0.01f}, V2{-0.01f, -0.01f}}) {
          const auto near = model.expected((pos + d) / size);
          // Without a warp, a hundredth of a pixel changes red by 0.06 and green by 0.1, so a
          // difference of 2 codes points to a jump, or to a very steep stretch such as the centre
          // of a polar wrap.
          for (int c = 0; c < 3; ++c) steady = steady && std::fabs(near[c] - want[c]) < 2.0f;
        }
        if (!steady) continue;
        ++compared;
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(got[4 * (y * width + x) + c], want[c], 2.5f) << name << " at " << x << "," << y << " channel " << c;
      }
    // Most of the image is compared; a test that skips everything proves nothing.
    EXPECT_GT(compared, width * height * 3 / 4) << name;
  }
};

TEST_F(ToneEffects, EffectsMoveTheReadingPointAsTheModelSays) {
  struct Case {
    const char* name;
    std::function<void(EffectSettings&)> setup;
  };
  const std::vector<Case> cases = {
      {"all effects off", [](EffectSettings&) {}},
      {"mirror x turned 30 degrees off centre",
       [](EffectSettings& s) {
         s.img.mirror_mode = "x";
         s.img.geom_angle = 30.0f;
         s.img.geom_cx = 0.4f;
         s.img.geom_cy = 0.6f;
       }},
      {"mirror y", [](EffectSettings& s) { s.img.mirror_mode = "y"; }},
      {"mirror xy turned", [](EffectSettings& s) {
         s.img.mirror_mode = "xy";
         s.img.geom_angle = -20.0f;
       }},
      {"kaleidoscope of six", [](EffectSettings& s) {
         s.img.mirror_mode = "kaleido";
         s.img.kaleido_n = 6.0f;
         s.img.geom_angle = 10.0f;
       }},
      {"kaleidoscope of 0 segments acts as 2", [](EffectSettings& s) {
         s.img.mirror_mode = "kaleido";
         s.img.kaleido_n = 0.0f;
         s.img.geom_cx = 0.3f;
       }},
      {"polar wrap with twist", [](EffectSettings& s) {
         s.img.polar_mode = "wrap";
         s.img.polar_twist = 0.3f;
         s.img.polar_zoom = 1.5f;
       }},
      {"polar unwrap", [](EffectSettings& s) {
         s.img.polar_mode = "unwrap";
         s.img.polar_twist = 0.2f;
         s.img.polar_zoom = 0.8f;
         s.img.geom_cx = 0.45f;
       }},
      {"tiled cells with staircase, squeeze and skew, stretched edges", [](EffectSettings& s) {
         s.img.cells = true;
         s.img.cell_cols = 2.0f;
         s.img.cell_rows = 5.0f;
         s.img.cell_content = "tile";
         s.img.cell_shift_x = 30.0f;
         s.img.cell_shift_y = 20.0f;
         s.img.cell_squeeze = 0.7f;
         s.img.cell_skew = 80.0f;
         s.img.cell_share = 0.0f;
         s.img.cell_zoom = 3.0f;  // no cell is touched, so no zoom
         s.img.cell_jitter = 50.0f;
       }},
      {"cells of their own piece wrapping", [](EffectSettings& s) {
         s.img.cells = true;
         s.img.cell_cols = 2.4f;  // 2 columns
         s.img.cell_rows = 3.0f;
         s.img.cell_content = "piece";
         s.img.cell_shift_x = 45.0f;
         s.img.cell_share = 1.0f;  // every cell touched, but zoom 1 and no jitter
         s.img.cell_edge = "wrap";
       }},
      {"cells shifted onto paper", [](EffectSettings& s) {
         s.img.cells = true;
         s.img.cell_cols = 1.0f;
         s.img.cell_rows = 6.0f;
         s.img.cell_content = "piece";
         s.img.cell_shift_x = 12.0f;
         s.img.cell_edge = "paper";
       }},
      {"zigzag slices inside a wave", [](EffectSettings& s) {
         s.img.slices = true;
         // The height of 24 is no multiple of 5, so a cut-off last strip is covered too.
         s.img.slice_size = 5.0f;
         s.img.slice_amp = 10.0f;
         s.img.slice_law = "zigzag";
         s.img.slice_pos = 0.4f;
         s.img.slice_width = 0.3f;
       }},
      {"vertical ramp slices", [](EffectSettings& s) {
         s.img.slices = true;
         s.img.slice_dir = "v";
         s.img.slice_size = 3.0f;
         s.img.slice_amp = 8.0f;
         s.img.slice_law = "ramp";
         s.img.slice_pos = 0.55f;
         s.img.slice_width = 0.25f;
       }},
      {"wave zoom with the slices off", [](EffectSettings& s) {
         // The slices stay off here, which exercises the early return in slices() that still
         // applies the zoom.
         s.img.slice_zoom = 2.0f;
         s.img.slice_pos = 0.6f;
         s.img.slice_width = 0.5f;
       }},
      {"vertical wave zoom", [](EffectSettings& s) {
         s.img.slice_zoom = 1.8f;
         s.img.slice_dir = "v";
         s.img.slice_pos = 0.3f;
       }},
      {"cells, then mirror, then polar", [](EffectSettings& s) {
         s.img.warp_order = {"cells", "mirror", "polar"};
         s.img.cells = true;
         s.img.cell_rows = 3.0f;
         s.img.cell_content = "piece";
         s.img.cell_shift_x = 20.0f;
         s.img.cell_share = 0.0f;
         s.img.mirror_mode = "x";
         s.img.polar_mode = "unwrap";
       }},
      {"polar, then mirror", [](EffectSettings& s) {
         s.img.warp_order = {"polar", "mirror"};
         s.img.mirror_mode = "y";
         s.img.polar_mode = "unwrap";
       }},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so nothing set by one leaks into the next.
    EffectSettings setup;
    setup.img = coordinate_record();
    c.setup(setup);
    expect_model(c.name, setup);
  }
}

TEST_F(ToneEffects, StaggeredProgressFollowsEveryEasingCurve) {
  const char* curves[] = {"linear", "in", "out", "inout", "overshoot", "elastic", "bounce", "steps"};
  for (const char* curve : curves)
    for (const char* order : {"index", "center"}) {
      EffectSettings setup;
      setup.img = coordinate_record();
      setup.img.cells = true;
      // One column of six rows and ten vertical strips of 4 pixels are staggered in the same
      // image, so both users of the ordering are checked for each of the 16 combinations.
      setup.img.cell_cols = 1.0f;
      setup.img.cell_rows = 6.0f;
      setup.img.cell_content = "piece";
      setup.img.cell_shift_x = 30.0f;
      setup.img.cell_share = 0.0f;
      setup.img.slices = true;
      setup.img.slice_dir = "v";
      setup.img.slice_size = 4.0f;
      setup.img.slice_law = "zigzag";
      setup.img.slice_width = 1.0f;
      setup.batch.anim_ease = curve;
      setup.batch.anim_order = order;
      setup.batch.anim_stagger = 0.8f;
      // Chosen with the stagger of 0.8, this spreads the rows over the whole curve: in index order
      // they pass 0.81, 0.65, 0.49, 0.33, 0.17 and 0.01 to ease.
      setup.progress = 0.45f;
      expect_model(std::string(curve) + " " + order, setup);
    }
}

TEST_F(ToneEffects, HashedEffectsStayWithinTheirReach) {
  // Flowing noise shifts by at most the amplitude (a share of the width in x, as many pixels in
  // y; the swirl's turn can lengthen one component by up to the square root of 2), and moves
  // something; with amplitude 0 it moves nothing.
  EffectSettings setup;
  setup.img = coordinate_record();
  setup.img.flow_on = true;
  setup.img.flow_amp = 5.0f;
  setup.img.flow_scale = 6.0f;
  setup.img.flow_swirl = 0.5f;
  const ToneUniforms u = uniforms_of(setup);
  const Rgba got = run(u);
  ASSERT_EQ(got.size(), 4u * width * height);
  // The model ignores flowing noise, so it tells what each pixel would show unmoved.
  const WarpModel still{u};
  int moved = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &got[4 * (y * width + x)];
      if (p[2] == 0) continue;  // pushed off the image
      // Inverts the ink and then red_at: a byte of 185 gives 70, less 10 is 60, over 6 is texel
      // 10.
      const float tx = (255.0f - p[0] - 10.0f) / 6.0f;
      const float ty = (255.0f - p[1] - 5.0f) / 10.0f;
      // 5 percent of 40 pixels is 2, times 1.415 is 2.83, plus half a pixel of slack gives about
      // 3.33 pixels.
      const float reach = 0.05f * width * 1.415f + 0.5f;
      EXPECT_LE(std::fabs(tx - std::clamp(static_cast<float>(x), 0.0f, width - 1.0f)), reach) << x << "," << y;
      EXPECT_LE(std::fabs(ty - static_cast<float>(y)), reach) << x << "," << y;
      const auto plain = still.expected({(x + 0.5f) / width, (y + 0.5f) / height});
      // More than 3 codes lies beyond the 2.5 tolerated elsewhere, so rounding does not count as
      // movement. It equals half a pixel in x or 0.3 in y.
      if (std::fabs(plain[0] - p[0]) > 3.0f || std::fabs(plain[1] - p[1]) > 3.0f) ++moved;
    }
  EXPECT_GT(moved, static_cast<int>(width * height / 4));

  // With no amplitude the noise must leave the image alone, so the exact comparison with the model
  // becomes possible.
  setup.img.flow_amp = 0.0f;
  expect_model("flowing noise of amplitude 0", setup);
}

TEST_F(ToneEffects, EchoReadsThePreviousOutputThroughZoomTurnAndShift) {
  // White paper in ink mode "k" has density 0 before the echo, so with "max" and full
  // persistence each pixel shows the previous output at the point the echo looks at.
  struct Case {
    const char* name;
    float zoom, turn_degrees, dx, dy, cx, cy;
  };
  const Case cases[] = {
      {"half size around the centre", 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f},
      {"turned a quarter", 1.0f, 90.0f, 0.0f, 0.0f, 0.5f, 0.5f},
      {"enlarged, turned and shifted off centre", 1.6f, -25.0f, 10.0f, -5.0f, 0.35f, 0.6f},
  };
  auto white = upload_rgba_texture(gpu(), width, height, Rgba(4 * width * height, 255));
  auto earlier = upload_rgba_texture(gpu(), width, height, coordinate_picture());
  auto curve = create_target(gpu(), 256, 1, TextureFormat::R8Unorm);
  ASSERT_TRUE(white && earlier && curve);
  for (const Case& c : cases) {
    ImgParams img;
    img.echo_on = true;
    img.echo_mode = "max";
    img.echo_decay = 1.0f;
    img.echo_zoom = c.zoom;
    img.echo_rot = c.turn_degrees;
    img.echo_dx = c.dx;
    img.echo_dy = c.dy;
    img.geom_cx = c.cx;
    img.geom_cy = c.cy;
    ToneFrame frame;
    frame.width = width;
    frame.height = height;
    frame.echo_pass = true;
    const ToneUniforms u = make_tone_uniforms(img, BatchParams{}, frame);
    auto target = create_target(gpu(), width, height, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(run_tone_pass(gpu(), u, *white, *white, *white, *curve, *earlier, *target).has_value());
    const auto got = read_back_texture(gpu(), *target);
    ASSERT_TRUE(got.has_value() && got->size() == 4u * width * height);

    const float asp = static_cast<float>(width) / static_cast<float>(height);
    const float turn = c.turn_degrees * 0.017453292f;
    // Undoes the echo's placement: takes off centre and shift, divides by the zoom, turns back,
    // and returns to picture units. At half size, px = 10.5 gives qx = 0.025 and red 13, while px
    // = 9.5 gives -0.025, outside, and 0. The values are not inverted, because the previous output
    // is carried over as it is.
    auto seen = [&](float px, float py) -> std::array<float, 2> {
      const float x0 = (px / width - c.cx - c.dx / 100.0f) * asp / c.zoom;
      const float y0 = (py / height - c.cy - c.dy / 100.0f) / c.zoom;
      const float qx = c.cx + (std::cos(turn) * x0 + std::sin(turn) * y0) / asp;
      const float qy = c.cy + (-std::sin(turn) * x0 + std::cos(turn) * y0);
      if (!(qx >= 0.0f && qx <= 1.0f && qy >= 0.0f && qy <= 1.0f)) return {0.0f, 0.0f};
      return {red_at(std::clamp(qx * width - 0.5f, 0.0f, width - 1.0f)),
              green_at(std::clamp(qy * height - 0.5f, 0.0f, height - 1.0f))};
    };
    std::uint32_t compared = 0;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        const auto want = seen(px, py);
        bool steady = true;
        for (float d : {-0.01f, 0.01f}) {
          const auto near = seen(px + d, py + d);
          steady = steady && std::fabs(near[0] - want[0]) < 2.0f && std::fabs(near[1] - want[1]) < 2.0f;
        }
        if (!steady) continue;
        ++compared;
        // The third channel is left out: the earlier picture holds 0 there, the same as outside
        // it, so it would tell nothing.
        for (int ch = 0; ch < 2; ++ch)
          EXPECT_NEAR((*got)[4 * (y * width + x) + ch], want[ch], 2.5f) << c.name << " at " << x << "," << y;
      }
    EXPECT_GT(compared, width * height * 3 / 4) << c.name;
  }
}

}  // namespace
}  // namespace ondarine
