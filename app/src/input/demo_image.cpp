/*
 * Paints a fixed picture in code, layer by layer, into an RGBA buffer that starts as opaque white.
 * The order of the painters matters: the shadow darkens the background already there, and later
 * shapes overwrite the sphere where they overlap it. They write red, green and blue only, so alpha
 * keeps its starting 255.
 */
#include "input/demo_image.hpp"

#include <algorithm>
#include <cmath>

namespace ondarine {

namespace {

// Every value is computed in 32-bit floats, clamped to 0..255 and truncated, never rounded.
std::uint8_t to_byte(float value) {
  // The negated test sends NaN to 0 as well; converting NaN or an out-of-range float to a byte
  // would be undefined behaviour.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

// Writes through a reference, so the image must outlive the canvas and have its size and pixels
// set before the first write. Coordinates are not checked here: the painters keep to the picture
// themselves.
class Canvas {
 public:
  explicit Canvas(RgbaImage& image) : image_(image) {}

  std::uint8_t* at(int x, int y) { return image_.pixels.data() + image_.pixel_offset(x, y); }

  void set_gray(int x, int y, float value) {
    const std::uint8_t v = to_byte(value);
    std::uint8_t* p = at(x, y);
    p[0] = v;
    p[1] = v;
    p[2] = v;
  }

  void set_rgb(int x, int y, float r, float g, float b) {
    std::uint8_t* p = at(x, y);
    p[0] = to_byte(r);
    p[1] = to_byte(g);
    p[2] = to_byte(b);
  }

 private:
  RgbaImage& image_;
};

constexpr int width = static_cast<int>(demo_image_width);
constexpr int height = static_cast<int>(demo_image_height);

void paint_background(Canvas& canvas) {
  for (int y = 0; y < height; ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < width; ++x) {
      const float t = static_cast<float>(x) / 1199.0f;
      float base;
      // Two straight pieces that meet at 0.6 in the middle: base falls from 1.0 at the left edge
      // to 0.6, then to 0.11 at the right.
      if (t < 0.5f) {
        base = 1.0f - (t + t) * 0.4f;
      } else {
        const float u = t - 0.5f;
        base = 0.6f - (u + u) * 0.49f;
      }
      // The first term dims by a quarter towards the bottom, the second adds up to 0.105 at the
      // top. The top left reaches 1.105 and needs the clamp; the top right gives 0.11 + 0.105 =
      // 0.215, which is stored as 54.
      float v = base * (1.0f - 0.25f * fy / 799.0f) + (1.0f - fy / 799.0f) * 0.35f * 0.3f;
      v = std::clamp(v, 0.0f, 1.0f);
      canvas.set_gray(x, y, v * 255.0f);
    }
  }
}

void paint_shadow(Canvas& canvas) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x - 470);
      // Dividing by 0.1333 stretches vertical distance 7.5 times, so the circle test of radius 270
      // (270 squared is 72900) marks an ellipse reaching 270 pixels sideways but only 36 up and
      // down.
      const float dy = static_cast<float>(y - 650) / 0.13333334f;
      if (dx * dx + dy * dy < 72900.0f) {
        std::uint8_t* p = canvas.at(x, y);
        for (int c = 0; c < 3; ++c) p[c] = to_byte(static_cast<float>(p[c]) * 0.78f);
      }
    }
  }
}

void paint_sphere(Canvas& canvas) {
  // The loops cover the box around a circle of radius 250 centred on (450, 380); the strict
  // comparison below leaves out points at exactly 250.
  for (int y = 130; y <= 629; ++y) {
    for (int x = 200; x <= 699; ++x) {
      const float ox = static_cast<float>(x - 450);
      const float oy = static_cast<float>(y - 380);
      if (!(std::sqrt(ox * ox + oy * oy) < 250.0f)) continue;
      // The light comes from the upper left: shading is measured from (400, 300).
      const float lx = static_cast<float>(x - 400);
      const float ly = static_cast<float>(y - 300);
      // The far side of the sphere lies up to about 344 pixels from the light's point, so the
      // ratio is capped at 1 to keep the darkest tone from going negative.
      const float d = std::min(std::sqrt(lx * lx + ly * ly) / 250.0f, 1.0f);
      float g;
      // Three linear pieces joined end to end: 1.0 to 0.63 at d = 0.5, on to 0.16 at 0.85, then to
      // 0.04 at 1.
      if (d < 0.5f) {
        g = 1.0f - 0.74f * d;
      } else if (d < 0.85f) {
        g = (d - 0.5f) / -0.35f * 0.47f + 0.63f;
      } else {
        g = (d - 0.85f) / -0.15f * 0.12f + 0.16f;
      }
      canvas.set_gray(x, y, g * 255.0f);
    }
  }
}

void paint_step_wedge(Canvas& canvas) {
  for (int j = 0; j <= 10; ++j) {
    // The division is done in integers, so step 1 is 25 and step 5 is 127, while the ends are
    // exactly 0 and 255.
    const float value = static_cast<float>(255 * j / 10);
    for (int y = 70; y <= 179; ++y) {
      for (int x = 790 + 36 * j; x < 790 + 36 * (j + 1); ++x) canvas.set_gray(x, y, value);
    }
  }
}

void paint_colour_ramp(Canvas& canvas) {
  // Cyan to magenta to yellow to near black; at a shared boundary the later band wins.
  constexpr float first_edge = 0.33f;
  constexpr float second_edge = 0.66f;
  const float last_span = 1.0f - second_edge;
  for (int y = 215; y <= 284; ++y) {
    for (int x = 290; x <= 685; ++x) {
      const float f = static_cast<float>(x - 290) / 396.0f;
      float r, g, b;
      if (f >= second_edge) {
        const float s = (f - second_edge) / last_span;
        r = 255.0f - 229.0f * s;
        g = 241.0f - 215.0f * s;
        b = 26.0f * s;
      } else if (f >= first_edge) {
        // The middle band is as wide as the first, 0.33, so dividing by first_edge takes s from 0
        // to 1 here too.
        const float s = (f - first_edge) / first_edge;
        r = 228.0f + 27.0f * s;
        g = 241.0f * s;
        b = 127.0f - 127.0f * s;
      } else {
        const float s = f / first_edge;
        r = 228.0f * s;
        g = 160.0f - 160.0f * s;
        b = 233.0f - 106.0f * s;
      }
      canvas.set_rgb(x, y, r, g, b);
    }
  }
}

void paint_gray_ramp(Canvas& canvas) {
  for (int y = 320; y <= 759; ++y) {
    // Falls from 255 at row 320 through 127 at row 540 to 0 at row 759, where the value is about
    // 0.58 before truncation.
    const float value = (static_cast<float>(y - 320) / -440.0f + 1.0f) * 255.0f;
    for (int x = 620; x <= 685; ++x) canvas.set_gray(x, y, value);
  }
}

void paint_lines(Canvas& canvas) {
  for (int k = 0; k <= 11; ++k) {
    const float fk = static_cast<float>(k);
    const float half_width = (0.6f * fk + 0.5f) * 0.5f;
    for (int y = 560; y <= 759; ++y) {
      const float centre =
          780.0f + 28.0f * fk + static_cast<float>(y - 560) / 200.0f * 20.0f;
      // Rounding outwards keeps the thinnest line visible: for k = 0 at row 560 the span 779.75 to
      // 780.25 paints columns 779 to 781.
      const int first = std::max(0, static_cast<int>(std::floor(centre - half_width)));
      const int last = std::min(width - 1, static_cast<int>(std::ceil(centre + half_width)));
      for (int x = first; x <= last; ++x) canvas.set_gray(x, y, 0.0f);
    }
  }
}

}  // namespace

RgbaImage demo_image() {
  RgbaImage image;
  image.width = demo_image_width;
  image.height = demo_image_height;
  image.pixels.assign(static_cast<std::size_t>(demo_image_width) * demo_image_height * 4, 255);
  Canvas canvas(image);
  paint_background(canvas);
  paint_shadow(canvas);
  paint_sphere(canvas);
  paint_step_wedge(canvas);
  paint_colour_ramp(canvas);
  paint_gray_ramp(canvas);
  paint_lines(canvas);
  return image;
}

}  // namespace ondarine
