#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "flow/flow_lines.hpp"
#include "flow/orientation.hpp"
#include "flow/streamlines.hpp"

namespace ondarine {
namespace {

constexpr float pi = 3.14159265f;

std::vector<float> flat_image(std::uint32_t w, std::uint32_t h) { return std::vector<float>(std::size_t{w} * h, 0.5f); }

void expect_values_in_range(const FlowLines& lines, float low = -1.0f) {
  for (float v : lines.values) {
    ASSERT_GE(v, low);
    ASSERT_LE(v, 1.0f);
  }
}

TEST(FlowLines, DownsampleFactorFollowsTheLongSide) {
  EXPECT_EQ(flow_downsample_factor(1000, 700), 1u);
  EXPECT_EQ(flow_downsample_factor(1152, 300), 2u);  // 1.5 rounds up
  EXPECT_EQ(flow_downsample_factor(300, 4000), 5u);
  EXPECT_EQ(flow_downsample_factor(0, 0), 1u);
}

TEST(FlowLines, FlatImageGivesEvenlySpacedStraightLinesAtTheAngle) {
  const std::uint32_t w = 320, h = 240;
  const std::vector<float> image = flat_image(w, h);
  for (float degrees : {0.0f, 30.0f, -45.0f, 90.0f}) {
    const float alpha = -degrees * pi / 180.0f;
    const float spacing = 6.0f;
    // The same field the generator builds: a flat image has no orientation anywhere.
    const OrientationField field = orientation_field(image, w, h, 2.0f, 8.0f);
    ASSERT_TRUE(std::all_of(field.coherence.begin(), field.coherence.end(), [](float c) { return c == 0.0f; }));
    const auto lines = streamline_set(field, w, h, 1.0f, spacing, 1.0f, 600.0f, alpha, 1.0f);
    ASSERT_GT(lines.size(), 10u) << degrees;
    // Every line runs along the angle, and its offset across the lines is a whole number of
    // spacings from the first line, which starts at the image centre.
    const float nx = -std::sin(alpha), ny = std::cos(alpha);
    const float origin = (w * 0.5f) * nx + (h * 0.5f) * ny;
    std::set<long> slots;
    for (const Streamline& line : lines) {
      ASSERT_GE(line.size(), 3u);
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const float dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y;
        ASSERT_NEAR(std::abs(dx * std::cos(alpha) + dy * std::sin(alpha)), 1.0f, 1e-4f) << degrees;
      }
      const float offset = (line.front().x * nx + line.front().y * ny - origin) / spacing;
      EXPECT_NEAR(offset, std::round(offset), 0.01f) << degrees;
      slots.insert(std::lround(offset));
    }
    EXPECT_EQ(slots.size(), lines.size()) << "two lines share one slot at " << degrees;

    const FlowLines result = flow_tile(image, w, h, FlowParams{}, 1.0f, alpha);
    ASSERT_EQ(result.values.size(), std::size_t{w} * h);
    EXPECT_EQ(result.lines, lines.size());
    expect_values_in_range(result);
    EXPECT_GT(*std::max_element(result.values.begin(), result.values.end()), 0.5f);
    EXPECT_EQ(*std::min_element(result.values.begin(), result.values.end()), -1.0f);
  }
}

TEST(FlowLines, HorizontalLinesOfAFlatImageSitOnWholeSpacings) {
  const std::uint32_t w = 200, h = 100;
  FlowParams params;
  params.sep = 5.0f;
  const FlowLines result = flow_tile(flat_image(w, h), w, h, params, 2.0f, 0.0f);  // spacing 10
  // Lines at y = 0, 10, ..., 90 (50 + 10k inside the image) with points at whole x; distances
  // are measured to the points, so a pixel centre (x + 0.5, y + 0.5) is sqrt(0.25 + dy^2) from
  // the nearest one, capped at 5.
  for (std::uint32_t y = 0; y < h; ++y) {
    float dy = 1e9f;
    for (int line = 0; line < 100; line += 10) dy = std::min(dy, std::abs(static_cast<float>(y) + 0.5f - line));
    const float d = std::min(5.0f, std::sqrt(0.25f + dy * dy));
    EXPECT_NEAR(result.values[y * w + w / 2], 1.0f - 2.0f * d / 5.0f, 1e-5f) << "row " << y;
  }
}

TEST(FlowLines, WithoutCoherenceWeightLinesRunHorizontally) {
  // cohPow 0 gives the coherence weight 0^0 = 1, so the field's own direction (c = 1) wins.
  const std::uint32_t w = 160, h = 120;
  const std::vector<float> image = flat_image(w, h);
  const OrientationField field = orientation_field(image, w, h, 2.0f, 8.0f);
  const auto lines = streamline_set(field, w, h, 1.0f, 6.0f, 1.0f, 600.0f, 0.7f, 0.0f);
  ASSERT_FALSE(lines.empty());
  for (const Streamline& line : lines) {
    for (const FlowPoint& p : line) ASSERT_EQ(p.y, line.front().y);
  }
}

TEST(FlowLines, LinesFollowTheContoursOfTheImage) {
  // Vertical stripes: luminance changes along x only, so the lines run vertically even though
  // the fallback angle is horizontal.
  const std::uint32_t w = 240, h = 200;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) image[y * w + x] = 0.5f + 0.5f * std::sin(2.0f * pi * x / 40.0f);
  const OrientationField field = orientation_field(image, w, h, 2.0f, 8.0f);
  const auto lines = streamline_set(field, w, h, 1.0f, 6.0f, 1.0f, 600.0f, 0.0f, 1.0f);
  std::size_t steps = 0, vertical = 0;
  for (const Streamline& line : lines)
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      ++steps;
      vertical += std::abs(line[i + 1].y - line[i].y) > 0.99f;
    }
  ASSERT_GT(steps, 1000u);
  EXPECT_GT(static_cast<double>(vertical) / steps, 0.95);
}

TEST(FlowLines, StreamlinesStayInsideAndKeepTheirDistance) {
  const std::uint32_t w = 300, h = 200;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = x - 150.0f, dy = y - 100.0f;
      image[y * w + x] = std::sqrt(dx * dx + dy * dy) / 180.0f;  // circles around the centre
    }
  const OrientationField field = orientation_field(image, w, h, 2.0f, 8.0f);
  const float spacing = 8.0f;
  const auto lines = streamline_set(field, w, h, 1.0f, spacing, 1.0f, 600.0f, 0.0f, 1.0f);
  ASSERT_GT(lines.size(), 5u);
  for (const Streamline& line : lines)
    for (const FlowPoint& p : line) {
      ASSERT_GE(p.x, 0.0f);
      ASSERT_LT(p.x, static_cast<float>(w));
      ASSERT_GE(p.y, 0.0f);
      ASSERT_LT(p.y, static_cast<float>(h));
    }
  // Points of different lines never come closer than half the spacing.
  for (std::size_t a = 0; a < lines.size(); ++a)
    for (std::size_t b = a + 1; b < lines.size(); ++b)
      for (const FlowPoint& p : lines[a])
        for (const FlowPoint& q : lines[b]) {
          const float dx = p.x - q.x, dy = p.y - q.y;
          ASSERT_GE(dx * dx + dy * dy, 0.25f * spacing * spacing);
        }
}

// Plain transcription of the tracer: every earlier point is checked one by one instead of
// through the bucket grid, and the queue and the coarse scan are spelt out.
std::vector<Streamline> plain_streamlines(const OrientationField& field, std::uint32_t w, std::uint32_t h,
                                          float spacing, float max_length, float alpha, float coh_pow) {
  struct Placed {
    FlowPoint p;
    std::int64_t line, index;
  };
  const float dsep = std::max(spacing, 2.0f), step = 1.0f;
  const std::int64_t steps = std::lround(max_length / step), look_back = std::lround(2.0f * dsep / step) + 2;
  const std::size_t stride = static_cast<std::size_t>(std::max(1L, std::lround(0.5f * dsep / step)));
  std::vector<Placed> placed;
  std::vector<Streamline> lines;
  const auto inside = [&](float x, float y) { return x >= 0.0f && x < float(w) && y >= 0.0f && y < float(h); };
  const auto crowded = [&](float x, float y, float limit, bool own, std::int64_t line, std::int64_t index) {
    for (const Placed& e : placed) {
      if (own && e.line == line && std::abs(e.index - index) < look_back) continue;
      const float dx = e.p.x - x, dy = e.p.y - y;
      if (dx * dx + dy * dy < limit * limit) return true;
    }
    return false;
  };
  const auto trace = [&](float x, float y) {
    if (!inside(x, y) || crowded(x, y, 0.95f * dsep, false, 0, 0)) return false;
    const auto line = static_cast<std::int64_t>(lines.size());
    placed.push_back({{x, y}, line, 0});
    std::vector<FlowPoint> halves[2];
    for (int pass = 0; pass < 2; ++pass) {
      const float sign = pass == 0 ? 1.0f : -1.0f;
      const FlowDirection start = sample_direction(field, 1.0f, x, y, alpha, coh_pow);
      FlowPoint pos{x, y}, heading{sign * start.x, sign * start.y};
      for (std::int64_t n = 1; n <= steps; ++n) {
        const float mx = pos.x + 0.5f * step * heading.x, my = pos.y + 0.5f * step * heading.y;
        if (!inside(mx, my)) break;
        FlowDirection d = sample_direction(field, 1.0f, mx, my, alpha, coh_pow);
        if (d.x * heading.x + d.y * heading.y < 0.0f) d = {-d.x, -d.y};
        const FlowPoint next{pos.x + step * d.x, pos.y + step * d.y};
        if (!inside(next.x, next.y)) break;
        heading = {d.x, d.y};
        const std::int64_t index = pass == 0 ? n : -n;
        if (crowded(next.x, next.y, 0.5f * dsep, true, line, index)) break;
        halves[pass].push_back(next);
        placed.push_back({next, line, index});
        pos = next;
      }
    }
    if (halves[0].size() + halves[1].size() + 1 < 3) return false;
    Streamline points(halves[1].rbegin(), halves[1].rend());
    points.push_back({x, y});
    points.insert(points.end(), halves[0].begin(), halves[0].end());
    lines.push_back(points);
    return true;
  };
  trace(w * 0.5f, h * 0.5f);
  const float coarse = 4.0f * dsep;
  const auto columns = static_cast<std::int64_t>(std::ceil(w / coarse)), rows = static_cast<std::int64_t>(std::ceil(h / coarse));
  std::size_t queue = 0;
  std::int64_t cell = 0;
  while (true) {
    for (; queue < lines.size(); ++queue) {
      for (std::size_t i = 0; i + 1 < lines[queue].size(); i += stride) {
        const FlowPoint p = lines[queue][i], q = lines[queue][i + 1];
        float dx = q.x - p.x, dy = q.y - p.y, length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) length = 1.0f;
        dx /= length;
        dy /= length;
        trace(p.x + dsep * -dy, p.y + dsep * dx);
        trace(p.x + dsep * dy, p.y + dsep * -dx);
      }
    }
    bool produced = false;
    while (!produced && cell < columns * rows) {
      const float x = (static_cast<float>(cell % columns) + 0.5f) * coarse;
      const float y = (static_cast<float>(cell / columns) + 0.5f) * coarse;
      ++cell;
      if (inside(x, y)) produced = trace(x, y);
    }
    if (!produced) return lines;
  }
}

TEST(FlowLines, TracerMatchesThePlainMethod) {
  const std::uint32_t w = 120, h = 90;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rings round a point just off the centre, bent by a ripple.
      const float dx = x - 63.0f, dy = y - 46.0f;
      image[y * w + x] = std::sqrt(dx * dx + dy * dy) / 100.0f + 0.02f * std::sin(x * 0.2f);
    }
  // A field of exact circles round a point off the centre: the first line runs round a small
  // circle and stops where it meets its own points beyond the look-back.
  OrientationField vortex{w, h, {}, {}, std::vector<float>(std::size_t{w} * h, 1.0f)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float theta = 2.0f * std::atan2(y + 0.5f - 47.0f, x + 0.5f - 63.0f) + pi;
      vortex.c.push_back(std::cos(theta));
      vortex.s.push_back(std::sin(theta));
    }
  const OrientationField measured = orientation_field(image, w, h, 2.0f, 8.0f);
  // Long lines leave work to the queue; short ones to the coarse scan.
  const OrientationField* const fields[] = {&measured, &vortex};
  for (const OrientationField* field : fields)
    for (const float spacing : {3.0f, 7.5f})
      for (const float max_length : {600.0f, 25.0f})
        for (const float coh_pow : {0.0f, 1.0f}) {
          const auto lines = streamline_set(*field, w, h, 1.0f, spacing, 1.0f, max_length, -0.4f, coh_pow);
          const auto plain = plain_streamlines(*field, w, h, spacing, max_length, -0.4f, coh_pow);
          ASSERT_GT(lines.size(), 5u);
          ASSERT_EQ(lines.size(), plain.size()) << spacing << " " << max_length << " " << coh_pow;
          for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].size(), plain[i].size()) << "line " << i;
            for (std::size_t j = 0; j < lines[i].size(); ++j) {
              ASSERT_EQ(lines[i][j].x, plain[i][j].x) << "line " << i << " point " << j;
              ASSERT_EQ(lines[i][j].y, plain[i][j].y) << "line " << i << " point " << j;
            }
          }
        }
}

TEST(FlowLines, SameInputsGiveTheSameField) {
  const std::uint32_t w = 180, h = 140;
  std::vector<float> image(std::size_t{w} * h);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
  FlowParams params;
  params.cross = 0.5f;
  const FlowLines a = flow_tile(image, w, h, params, 1.0f, 0.3f);
  const FlowLines b = flow_tile(image, w, h, params, 1.0f, 0.3f);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.lines, b.lines);
}

TEST(FlowLines, CrossingFamily) {
  const std::uint32_t w = 200, h = 150;
  const std::vector<float> image = flat_image(w, h);
  FlowParams plain;
  const FlowLines first = flow_tile(image, w, h, plain, 1.0f, 0.0f);
  FlowParams crossed = plain;
  crossed.cross = 1.0f;
  const FlowLines both = flow_tile(image, w, h, crossed, 1.0f, 0.0f);
  EXPECT_GT(both.lines, first.lines);
  // On the lines of the first family (f1 >= 0.3) the crossing family does not enter.
  for (std::size_t i = 0; i < first.values.size(); ++i) {
    if (first.values[i] >= 0.3f) {
      ASSERT_EQ(both.values[i], first.values[i]);
    }
  }
  // Between them it does: some value changes.
  EXPECT_NE(both.values, first.values);
  // crossRatio 0 or negative uses the first family's spacing.
  FlowParams same_spacing = crossed;
  same_spacing.cross_ratio = 0.0f;
  FlowParams negative = crossed;
  negative.cross_ratio = -2.0f;
  EXPECT_EQ(flow_tile(image, w, h, same_spacing, 1.0f, 0.0f).values, both.values);
  EXPECT_EQ(flow_tile(image, w, h, negative, 1.0f, 0.0f).values, both.values);
}

TEST(FlowLines, CrossingFamilyIsBlendedBetweenTheFirstLines) {
  // Rebuilds the field from its parts: the first family, and a second one traced on the turned
  // field at the turned angle with its own spacing, weighted in only away from the first lines.
  const std::uint32_t w = 140, h = 100;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) image[y * w + x] = 0.5f + 0.4f * std::sin(x * 0.05f + y * 0.03f);
  FlowParams params;
  params.sep = 5.0f;
  params.cross = 0.8f;
  params.cross_ratio = 1.6f;
  const float scale = 1.25f, alpha = 0.35f;
  const FlowLines result = flow_tile(image, w, h, params, scale, alpha);

  const OrientationField field = orientation_field(image, w, h, params.blur * scale, params.smooth * scale);
  OrientationField turned = field;
  for (float& c : turned.c) c = -c;
  for (float& s : turned.s) s = -s;
  const float sep1 = params.sep * scale, sep2 = sep1 * params.cross_ratio;
  const float length = params.max_len * scale;
  const auto first = streamline_set(field, w, h, 1.0f, sep1, 1.0f, length, alpha, params.coh_pow);
  const auto second = streamline_set(turned, w, h, 1.0f, sep2, 1.0f, length, alpha + 1.5707964f, params.coh_pow);
  const std::vector<float> d1 = distance_raster(first, w, h, 0.5f * sep1);
  const std::vector<float> d2 = distance_raster(second, w, h, 0.5f * sep2);
  EXPECT_EQ(result.lines, first.size() + second.size());
  ASSERT_EQ(result.values.size(), d1.size());
  for (std::size_t i = 0; i < d1.size(); ++i) {
    const float f1 = 1.0f - 2.0f * d1[i] / (0.5f * sep1);
    const float weight = std::clamp((0.3f - f1) / 0.6f, 0.0f, 1.0f);
    const float v = params.cross * weight * (1.0f - 2.0f * d2[i] / (0.5f * sep2)) + f1 - 0.5f * params.cross * weight;
    ASSERT_EQ(result.values[i], v) << i;
  }
}

TEST(FlowLines, MinimumSpacingGivesTwoPixelLines) {
  // sep 1 at scale 1 spaces lines 2 pixels apart: 1 ... -1 from a pixel away.
  FlowParams params;
  params.sep = 1.0f;
  const FlowLines result = flow_tile(flat_image(64, 40), 64, 40, params, 1.0f, 0.0f);
  expect_values_in_range(result);
  // Lines at y = 0, 2, ..., 38 with points at whole x: every pixel centre down to row 38 is
  // sqrt(0.5) from a point, under the cap of 1; row 39 is 1.5 from the last line.
  for (std::uint32_t y = 0; y < 39; ++y) {
    EXPECT_NEAR(result.values[y * 64 + 32], 1.0f - 2.0f * std::sqrt(0.5f), 1e-6f) << y;
  }
  EXPECT_EQ(result.values[39 * 64 + 32], -1.0f);
}

TEST(FlowLines, TooNarrowImagesHaveNoLines) {
  for (auto [w, h] : {std::pair{4000u, 3u}, std::pair{3u, 4000u}, std::pair{1u, 1u}, std::pair{2000u, 2u}}) {
    const FlowLines result = flow_tile(flat_image(w, h), w, h, FlowParams{}, 1.0f, 0.0f);
    ASSERT_EQ(result.values.size(), std::size_t{w} * h);
    EXPECT_EQ(result.lines, 0u);
    EXPECT_TRUE(std::all_of(result.values.begin(), result.values.end(), [](float v) { return v == -1.0f; }));
  }
  // 4000 x 10 keeps a grid of 800 x 2 cells and is traced.
  const FlowLines thin = flow_tile(flat_image(4000, 10), 4000, 10, FlowParams{}, 1.0f, 0.0f);
  EXPECT_GT(thin.lines, 0u);
  EXPECT_TRUE(flow_tile({}, 0, 10, FlowParams{}, 1.0f, 0.0f).values.empty());
}

TEST(FlowLines, ShortLuminanceAndWildSettingsAreBounded) {
  const std::vector<float> short_image(100, 0.5f);
  const FlowLines refused = flow_tile(short_image, 50, 50, FlowParams{}, 1.0f, 0.0f);
  EXPECT_EQ(refused.lines, 0u);
  EXPECT_EQ(refused.values.size(), 2500u);

  const std::vector<float> image = flat_image(120, 90);
  for (float wild : {1e30f, -5.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    FlowParams params;
    params.sep = wild;
    params.blur = wild;
    params.smooth = wild;
    params.max_len = wild;
    const FlowLines result = flow_tile(image, 120, 90, params, 1.0f, 0.0f);
    ASSERT_EQ(result.values.size(), 120u * 90u);
    for (float v : result.values) ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << wild;
  }
  const FlowLines nan_scale = flow_tile(image, 120, 90, FlowParams{}, std::nanf(""), 0.0f);
  EXPECT_EQ(nan_scale.values.size(), 120u * 90u);
}

TEST(FlowLines, BoxDownsampleAndClampedBlur) {
  const std::vector<float> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // 5 x 3
  const FlowGrid grid = downsample_box(values, 5, 3, 2);
  ASSERT_EQ(grid.width, 2u);
  ASSERT_EQ(grid.height, 1u);
  EXPECT_EQ(grid.values, (std::vector<float>{(1 + 2 + 6 + 7) / 4.0f, (3 + 4 + 8 + 9) / 4.0f}));
  EXPECT_EQ(downsample_box(values, 5, 3, 1).values, values);

  EXPECT_EQ(blur_clamp(values, 5, 3, 0.01f), values);
  // A constant image stays constant under a clamped blur; a ramp keeps its mean in the middle.
  const std::vector<float> constant(30, 0.25f);
  for (float v : blur_clamp(constant, 6, 5, 3.0f)) EXPECT_NEAR(v, 0.25f, 1e-6f);
  const std::vector<float> ramp{0, 1, 2, 3, 4, 5, 6};
  EXPECT_NEAR(blur_clamp(ramp, 7, 1, 1.0f)[3], 3.0f, 1e-5f);
}

TEST(FlowLines, DistanceRasterMeasuresToPointsWithACap) {
  const std::vector<Streamline> lines{{{2.5f, 2.5f}}};
  const std::vector<float> d = distance_raster(lines, 6, 5, 2.0f);
  EXPECT_EQ(d[2 * 6 + 2], 0.0f);
  EXPECT_EQ(d[2 * 6 + 3], 1.0f);
  EXPECT_NEAR(d[3 * 6 + 3], std::sqrt(2.0f), 1e-6f);
  EXPECT_EQ(d[0], 2.0f);
  EXPECT_EQ(d[4 * 6 + 5], 2.0f);
}

TEST(FlowLines, WideSpacingsKeepSpreadingTheLines) {
  // A 1200-pixel picture at scale 24 (a reference width of 50): spacings of 11, 17.5 and 30 are
  // 264, 420 and 720 output pixels, all beyond what used to be the largest spacing. Vertical
  // lines of a flat image sit at the centre and whole spacings from it.
  const std::uint32_t w = 1200, h = 300;
  const std::vector<float> image = flat_image(w, h);
  const float vertical = -90.0f * pi / 180.0f;
  std::vector<std::uint32_t> counts;
  for (const float sep : {11.0f, 17.5f, 30.0f}) {
    FlowParams params;
    params.sep = sep;
    counts.push_back(flow_tile(image, w, h, params, 24.0f, vertical).lines);
  }
  // 600 +- 264 k, 600 +- 420 k and 600 alone inside 0 .. 1200.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{5, 3, 1}));
}

TEST(FlowLines, WideSmoothingKeepsChangingTheField) {
  // Rings around an off-centre point: orientation smoothing of 100 and 200 grid cells (both
  // beyond the old bound of 64) give different fields.
  const std::uint32_t w = 300, h = 200;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      image[y * w + x] = 0.5f + 0.5f * std::sin(std::hypot(x - 80.0f, y - 60.0f) / 6.0f);
  std::vector<std::vector<float>> fields;
  for (const float smooth : {100.0f, 200.0f}) {
    FlowParams params;
    params.smooth = smooth;
    fields.push_back(flow_tile(image, w, h, params, 1.0f, 0.0f).values);
  }
  EXPECT_NE(fields[0], fields[1]);
}

TEST(FlowLines, BlurWiderThanTheImageFoldsOntoItsEdges) {
  // The folded kernel against the plain clamped sum, for kernels narrower and wider than the image.
  const std::uint32_t w = 7, h = 5;
  std::vector<float> values(std::size_t{w} * h);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 37) % 11);
  for (const float sigma : {1.0f, 2.0f, 5.0f, 40.0f}) {
    const int r = static_cast<int>(std::ceil(3.0f * sigma));
    std::vector<double> kernel;
    double sum = 0.0;
    for (int i = -r; i <= r; ++i) sum += kernel.emplace_back(std::exp(-double(i) * i / (2.0 * sigma * sigma)));
    const auto clamp = [](int v, int last) { return std::clamp(v, 0, last); };
    std::vector<double> across(values.size()), expected(values.size());
    for (int y = 0; y < int(h); ++y)
      for (int x = 0; x < int(w); ++x)
        for (int i = -r; i <= r; ++i) across[y * w + x] += kernel[i + r] / sum * values[y * w + clamp(x + i, w - 1)];
    for (int y = 0; y < int(h); ++y)
      for (int x = 0; x < int(w); ++x)
        for (int i = -r; i <= r; ++i) expected[y * w + x] += kernel[i + r] / sum * across[clamp(y + i, h - 1) * w + x];
    const std::vector<float> blurred = blur_clamp(values, w, h, sigma);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(blurred[i], expected[i], 1e-4) << sigma << " at " << i;
  }
}

TEST(FlowLines, DistanceRasterOfFarApartLinesMatchesThePlainMinimum) {
  // Few points with a long reach (measured row by row) and many with a short one (point by
  // point): both must give the plain minimum over all points, capped.
  const std::uint32_t w = 97, h = 61;
  std::vector<Streamline> sparse{{{10.3f, 5.7f}, {11.3f, 5.7f}, {12.2f, 6.1f}}, {{80.0f, 50.5f}, {80.0f, 51.5f}},
                                 {{40.25f, 30.0f}}, {{40.25f, 33.0f}}};
  std::vector<Streamline> dense;
  for (int k = 0; k < 30; ++k) dense.push_back({{k * 3.3f, k * 2.0f}, {k * 3.3f + 0.7f, k * 2.0f + 0.7f}});
  for (const auto& [lines, cap] : {std::pair{sparse, 500.0f}, std::pair{sparse, 20.0f}, std::pair{dense, 2.5f}}) {
    const std::vector<float> d = distance_raster(lines, w, h, cap);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        float best = cap * cap;
        for (const Streamline& line : lines)
          for (const FlowPoint& p : line) {
            const float dx = x + 0.5f - p.x, dy = y + 0.5f - p.y;
            best = std::min(best, dx * dx + dy * dy);
          }
        ASSERT_NEAR(d[y * w + x], std::sqrt(best), 1e-4f) << x << "," << y << " cap " << cap;
      }
    }
  }
}

TEST(FlowLines, PatternTileCarriesTheLineCount) {
  FlowLines lines;
  lines.values = std::vector<float>(12, 0.0f);
  lines.lines = 37;
  const PatternTile tile = flow_pattern_tile(lines, 4, 3);
  EXPECT_EQ(tile.info, "37 lignes");
  EXPECT_EQ(tile.width, 4u);
  EXPECT_EQ(tile.height, 3u);
  EXPECT_EQ(tile.values.size(), 12u);
  EXPECT_EQ(tile.scale, 1.0f);
}

TEST(FlowLines, RankedIntoAThresholdTileOfTheImageSize) {
  const std::uint32_t w = 90, h = 70;
  std::vector<float> image(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) image[y * w + x] = static_cast<float>(x * x + 3 * y) / 9000.0f;
  PatParams pat;
  pat.mode = "fl";
  const RankedFlowLines ranked = rank_flow_lines(image, w, h, pat, 1.0f, 0.2f);
  const FlowLines direct = flow_tile(image, w, h, pat.fl, 1.0f, 0.2f);
  EXPECT_EQ(ranked.raw.values, direct.values);
  EXPECT_EQ(ranked.raw.info, std::to_string(direct.lines) + " lignes");
  ASSERT_EQ(ranked.tile.width, w);
  ASSERT_EQ(ranked.tile.height, h);
  EXPECT_EQ(ranked.tile.scale_ratio, 1.0f);
  EXPECT_EQ(ranked.tile.requested_scale, 1.0f);
  std::vector<float> sorted = ranked.tile.thresholds;
  ASSERT_EQ(sorted.size(), std::size_t{w} * h);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    ASSERT_EQ(sorted[i], (static_cast<float>(i) + 0.5f) / static_cast<float>(sorted.size()));
  }
}

}  // namespace
}  // namespace ondarine
