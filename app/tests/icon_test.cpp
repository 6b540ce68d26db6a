/*
 * Checks the Lanczos resizing and the window icon made from an embedded picture. A deterministic
 * test picture goes both through lanczos3_resize and through a slow double-precision sum written
 * here, and the two results are compared byte by byte. The kernel's values, the same-size and
 * empty cases, and the icon's size, opacity and mean colour are checked separately.
 */
#include "ui/icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "input/decode.hpp"
#include "ui/embedded_files.hpp"

namespace ondarine {
namespace {

// A picture with edges, a gradient and partly transparent pixels.
RgbaImage known_picture(int w, int h) {
  RgbaImage p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red wraps at 256, so along the first row it climbs to 222 at x = 6 and drops to 3 at x =
      // 7: a hard edge inside a gradient.
      p.pixels.push_back(static_cast<std::uint8_t>((x * 37 + y * 11) % 256));
      p.pixels.push_back(static_cast<std::uint8_t>(x < w / 2 ? 240 : 20));
      p.pixels.push_back(static_cast<std::uint8_t>((x * y * 13) % 256));
      // Neighbours differ in alpha, so a resize that skipped premultiplying would give visibly
      // different colours.
      p.pixels.push_back(static_cast<std::uint8_t>((x + y) % 3 == 0 ? 80 : 255));
    }
  }
  return p;
}

double plain_sinc(double x) {
  // Zero needs its own case, since 0/0 would give NaN and spoil every sum it enters.
  return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// The filter written out directly: every output pixel sums every source pixel in reach in two
// dimensions at once, L(x) = sinc(x) sinc(x/3) on |x| < 3, widened by the reduction factor,
// premultiplied colours, edge pixels repeated outside the picture.
RgbaImage plain_lanczos3(const RgbaImage& src, int w, int h) {
  const int sw = static_cast<int>(src.width), sh = static_cast<int>(src.height);
  const double sx = double(sw) / w, sy = double(sh) / h;
  // Only shrinking widens the filter: 17 to 6 gives a factor of 2.83 and a reach of about 8.5
  // source pixels, while 8 to 19 stays at 1 and a reach of 3.
  const double fx = std::max(sx, 1.0), fy = std::max(sy, 1.0);
  auto kernel = [](double x) { return std::abs(x) < 3.0 ? plain_sinc(x) * plain_sinc(x / 3.0) : 0.0; };
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  for (int oy = 0; oy < h; ++oy) {
    for (int ox = 0; ox < w; ++ox) {
      // Pixel centres lie at half positions: going from 9 to 4, output 0 maps to 0.5 * 2.25 - 0.5
      // = 0.625 in source coordinates.
      const double cx = (ox + 0.5) * sx - 0.5, cy = (oy + 0.5) * sy - 0.5;
      double acc[4] = {}, total = 0.0;
      for (int y = int(std::floor(cy - 3 * fy)); y <= int(std::ceil(cy + 3 * fy)); ++y) {
        for (int x = int(std::floor(cx - 3 * fx)); x <= int(std::ceil(cx + 3 * fx)); ++x) {
          const double weight = kernel((x - cx) / fx) * kernel((y - cy) / fy);
          // Only the lookup is clamped; the weight above keeps the true distance, which is what
          // repeats the edge pixels.
          const auto* p = &src.pixels[src.pixel_offset(std::clamp(x, 0, sw - 1), std::clamp(y, 0, sh - 1))];
          const double a = p[3] / 255.0;
          for (int c = 0; c < 3; ++c) acc[c] += weight * p[c] * a;
          acc[3] += weight * p[3];
          total += weight;
        }
      }
      // Sampled weights don't add up to exactly one, hence the division by total. The negative
      // lobes can push alpha outside 0 to 255, so it is clamped before the colours are divided by
      // it.
      const double alpha = std::clamp(acc[3] / total, 0.0, 255.0);
      for (int c = 0; c < 3; ++c) {
        // Undoes the premultiplying: 200 at alpha 80 was summed as 62.75, and 62.75 * 255 / 80
        // gives 200 again. A fully transparent result gets black instead of a division by zero.
        const double v = alpha > 0 ? acc[c] / total * 255.0 / alpha : 0.0;
        out.pixels.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
      }
      out.pixels.push_back(static_cast<std::uint8_t>(std::lround(alpha)));
    }
  }
  return out;
}

TEST(Lanczos3, KernelIsOneAtZeroAndZeroAtTheOtherIntegers) {
  EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
  // Near rather than equal, because the sine of a rounded pi is not exactly zero; from 3 outwards
  // the cutoff returns a true zero.
  for (double x : {1.0, 2.0, -1.0, -2.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-15) << x;
  for (double x : {3.0, -3.0, 4.5}) EXPECT_EQ(lanczos3(x), 0.0) << x;
  // sinc(1/2) sinc(1/6) = (2/pi) (6/pi) sin(pi/6)
  EXPECT_NEAR(lanczos3(0.5), 2.0 / std::numbers::pi * 3.0 / std::numbers::pi, 1e-12);
  EXPECT_LT(lanczos3(1.5), 0.0);  // the negative lobe that keeps edges sharp
}

TEST(Lanczos3, ResizeMatchesThePlainFormula) {
  struct Case { int sw, sh, w, h; };
  // Covers shrinking on both axes, enlarging, shrinking the height alone, and an unchanged size.
  for (Case c : {Case{17, 13, 6, 5}, Case{9, 7, 4, 3}, Case{8, 6, 19, 11}, Case{12, 12, 12, 5},
                 Case{5, 4, 5, 4}}) {
    const RgbaImage src = known_picture(c.sw, c.sh);
    const RgbaImage got = lanczos3_resize(src, c.w, c.h);
    const RgbaImage want = plain_lanczos3(src, c.w, c.h);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(int(got.pixels[i]) - int(want.pixels[i])));
    }
    // One level of slack allows for different rounding in the two calculations.
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
  }
}

TEST(Lanczos3, SameSizeIsTheIdentityAndEmptyGivesEmpty) {
  RgbaImage opaque = known_picture(7, 5);
  // With full alpha, no colour has to survive a division by partial alpha, so exact equality can
  // be demanded.
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  EXPECT_EQ(lanczos3_resize(opaque, 7, 5).pixels, opaque.pixels);
  EXPECT_TRUE(lanczos3_resize(RgbaImage{}, 4, 4).pixels.empty());
  EXPECT_TRUE(lanczos3_resize(opaque, 0, 4).pixels.empty());
}

TEST(WindowIcon, IsTheEmbeddedPictureResizedTo256) {
  const auto source = decode_image_as(embedded::window_icon_png(), ImageFormat::Png);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ(source->width, 512u);
  EXPECT_EQ(source->height, 512u);

  const auto icon = window_icon_rgba(256);
  ASSERT_EQ(icon.size(), 256u * 256u * 4u);
  // Same mean colour within a level: shrinking keeps the overall tone.
  double mean_source[3] = {}, mean_icon[3] = {};
  // Dividing each sample by the pixel count makes the running sum the mean itself.
  for (std::size_t i = 0; i < source->pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) mean_source[c] += source->pixels[i + c] / (512.0 * 512.0);
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i + 3], 255);
    for (int c = 0; c < 3; ++c) mean_icon[c] += icon[i + c] / (256.0 * 256.0);
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean_icon[c], mean_source[c], 1.0) << c;
  EXPECT_EQ(window_icon_rgba(512).size(), 512u * 512u * 4u);
}

}  // namespace
}  // namespace ondarine
