#version 450
// The view: the screened plates printed on paper (inks filter the light and overprints
// multiply, in linear light), one plate alone as black on white, the tone image or the source,
// at any zoom and pan. Zoomed out, a screen pixel is the box mean of up to 8 x 8 samples. A source
// picture with alpha is shown over the paper, as it would print.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 canvas;     // offset 0: not read
  vec2 img;        // offset 8: size of the shown texture
  vec2 pan;        // offset 16: canvas position of the image's top-left corner
  float zoom;      // offset 24: canvas pixels per image pixel
  int samples;     // offset 28: sub-samples per axis
  int kind;        // offset 32: 0 plates, 1 source, 2 tone
  int plate_view;  // offset 36: 0..3 one plate alone, else the composite
  int n_inks;      // offset 40
  int under_ch;    // offset 44: underbase channel, -1 without one
  int srgb_out;    // offset 48: 1 when the target encodes sRGB itself
  int source_alpha;  // offset 52: 1 when the source has alpha below 1; picks SOURCE_ALPHA, not read
  int pad1;        // offset 56
  int pad2;        // offset 60
  vec4 bg;         // offset 64: colours sRGB-encoded
  vec4 paper;      // offset 80
  vec4 ink0;       // offset 96
  vec4 ink1;       // offset 112
  vec4 ink2;       // offset 128
  vec4 ink3;       // offset 144
  vec4 press;      // offset 160: paper grain, uneven ink, seed
  vec4 off12;      // offset 176: misregistration of plates 2 and 3 in image pixels
  vec4 off3;       // offset 192: misregistration of plate 4
} u;
layout(set = 0, binding = 1) uniform texture2D shown;
layout(set = 0, binding = 2) uniform sampler shown_sampler;
layout(location = 0) out vec4 out_color;

// Switches the driver turns off when the block takes the guarded code's "off" path anyway: a
// software GPU runs both sides of a branch, so code that is compiled out costs nothing.
layout(constant_id = 0) const bool MULTISAMPLE = true;  // samples may be above 1
layout(constant_id = 1) const bool MORE_INKS = true;    // n_inks may be above 1
layout(constant_id = 2) const bool MISREG = true;       // a plate may be offset
layout(constant_id = 3) const bool UNEVEN = true;       // press.y may be above 0
layout(constant_id = 4) const bool GRAIN = true;        // press.x may be above 0
layout(constant_id = 5) const bool UNDERBASE = true;    // under_ch may be 0 or more
layout(constant_id = 6) const bool OTHER_VIEWS = true;  // the view may be other than the composite
layout(constant_id = 7) const bool SRGB_TARGET = true;  // srgb_out may be 1
layout(constant_id = 8) const bool POWER_OUT = true;    // srgb_out may be other than 1
layout(constant_id = 9) const bool SOURCE_ALPHA = true; // the source shown may have alpha below 1

vec3 to_linear(vec3 c) {
  return pow(max(c, vec3(0.0)), vec3(2.2));
}

float hash(vec2 p) {
  return fract(sin(p.x * 127.1 + p.y * 311.7 + u.press.z * 17.0) * 43758.5453);
}

// Value noise with cells of `cell` image pixels, between -0.5 and 0.5.
float grain(vec2 q, float cell) {
  vec2 p = q / cell;
  vec2 c = floor(p);
  vec2 f = p - c;
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = hash(c);
  float b = hash(c + vec2(1.0, 0.0));
  float d = hash(c + vec2(0.0, 1.0));
  float e = hash(c + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(d, e, w.x), w.y) - 0.5;
}

vec4 fetch(vec2 uv) {
  return textureLod(sampler2D(shown, shown_sampler), uv, 0.0);
}

// A plate view outside 0..3 has no channel to show and falls back to the composite.
bool composite() {
  return !OTHER_VIEWS || (u.kind == 0 && (u.plate_view < 0 || u.plate_view > 3));
}

// The target encodes sRGB itself.
bool srgb_target() {
  return !POWER_OUT || (SRGB_TARGET && u.srgb_out == 1);
}

vec4 press_sample(vec2 uv, vec2 q) {
  vec4 s = fetch(uv);
  if (composite()) {
    // Plate 1 is the register the others drift from.
    if (MISREG && MORE_INKS) {
      if (u.n_inks > 1) s.g = fetch(clamp(uv + u.off12.xy / u.img, 0.0, 1.0)).g;
      if (u.n_inks > 2) s.b = fetch(clamp(uv + u.off12.zw / u.img, 0.0, 1.0)).b;
      if (u.n_inks > 3) s.a = fetch(clamp(uv + u.off3.xy / u.img, 0.0, 1.0)).a;
    }
    if (UNEVEN && u.press.y > 0.0) s *= 1.0 - u.press.y * max(0.0, grain(q, 6.0) + 0.2);
  }
  return s;
}

// The source picture laid over the paper; an opaque texel keeps its own bytes.
vec3 over_paper(vec4 s) {
  if (!SOURCE_ALPHA) return s.rgb;
  return s.a < 1.0 ? s.rgb * s.a + u.paper.rgb * (1.0 - s.a) : s.rgb;
}

vec3 shade(vec4 s) {
  if (OTHER_VIEWS) {
    if (u.kind == 1) return to_linear(over_paper(s));
    if (u.kind == 2) return to_linear(vec3(1.0 - s.r));
    if (!composite()) return vec3(1.0 - s[u.plate_view]);
  }
  vec3 col = to_linear(u.paper.rgb);
  if (UNDERBASE && u.under_ch >= 0) {
    float w = u.under_ch == 1 ? s.g : (u.under_ch == 2 ? s.b : s.a);
    col = col * (1.0 - w) + w;
  }
  col *= 1.0 - s.r * (1.0 - to_linear(u.ink0.rgb));
  if (MORE_INKS) {
    if (u.n_inks > 1) col *= 1.0 - s.g * (1.0 - to_linear(u.ink1.rgb));
    if (u.n_inks > 2) col *= 1.0 - s.b * (1.0 - to_linear(u.ink2.rgb));
    if (u.n_inks > 3) col *= 1.0 - s.a * (1.0 - to_linear(u.ink3.rgb));
  }
  return col;
}

void main() {
  vec2 ip = (gl_FragCoord.xy - u.pan) / u.zoom;
  // Written so that a NaN position (zoom 0) also counts as outside.
  bool inside = all(greaterThanEqual(ip, vec2(0.0))) && all(lessThan(ip, u.img));
  if (!inside) {
    out_color = srgb_target() ? vec4(to_linear(u.bg.rgb), 1.0) : vec4(u.bg.rgb, 1.0);
    return;
  }
  // Bounded so that a bad block can never turn into minutes of GPU work.
  int n = MULTISAMPLE ? clamp(u.samples, 1, 8) : 1;
  float nf = float(n);
  float sub = 1.0 / u.zoom / nf;
  vec2 start = ip - 0.5 / u.zoom;
  bool grainy = GRAIN && composite() && u.press.x > 0.0;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      vec2 q = start + (vec2(float(i), float(j)) + 0.5) * sub;
      vec2 uv = clamp(q, vec2(0.0), u.img - 0.001) / u.img;
      vec3 col = shade(press_sample(uv, q));
      if (grainy) col *= 1.0 + u.press.x * (grain(q, 1.5) * 0.7 + grain(q, 12.0) * 0.5);
      sum += col;
    }
  }
  vec3 col = sum / (nf * nf);
  // A strong grain can push a channel below 0, where the power is undefined.
  out_color = srgb_target() ? vec4(col, 1.0) : vec4(pow(max(col, vec3(0.0)), vec3(1.0 / 2.2)), 1.0);
}
