#version 450
// Halftone screening: each plate's ink density against a threshold from its tile, laid over the
// image at the plate's angle, scale and offset and repeated by the sampler. Ink where the density
// is strictly greater. The zones effect switches all four plates of a pixel together to the
// thresholds of pattern B, with the probability that the zone rule gives, so that soft zone
// edges stay one-bit screens and the plates keep their register.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;         // offset 0: output width and height in pixels
  vec2 sz0;          // offset 8: tile sizes in texels, plates 0..3
  vec2 sz1;          // offset 16
  vec2 sz2;          // offset 24
  vec2 sz3;          // offset 32
  int plates;        // offset 40: 1 for one-channel targets, else 4
  int plate_count;   // offset 44: the document's plates, 1..4
  vec4 scale;        // offset 48: output pixels per tile texel
  vec4 ang;          // offset 64: rotation in radians
  vec4 offx;         // offset 80: offsets in tile texels
  vec4 offy;         // offset 96
  ivec4 interp;      // offset 112: 1 bilinear, 0 nearest
  vec2 szb;          // offset 128: pattern B's tile size
  int zone_mode;     // offset 136: 0 off, 1 slices, 2 bands, 3 tones, 4 split, 5 radial, 6 wave
  int pad_z;         // offset 140
  vec4 zone;         // offset 144: ratio, soft, seed, band size
  vec4 zone2;        // offset 160: centre x, centre y, scale of B, B bilinear
  ivec4 zflags;      // offset 176: across (1: bands side by side), invert
  vec4 zone3;        // offset 192: wave width
} u;
layout(set = 0, binding = 1) uniform texture2D tone;
layout(set = 0, binding = 2) uniform texture2D pat0;
layout(set = 0, binding = 3) uniform texture2D pat1;
layout(set = 0, binding = 4) uniform texture2D pat2;
layout(set = 0, binding = 5) uniform texture2D pat3;
layout(set = 0, binding = 6) uniform texture2D patb;
layout(set = 0, binding = 7) uniform sampler s_nearest;
layout(set = 0, binding = 8) uniform sampler s_linear;
layout(set = 0, binding = 9) uniform sampler s_tone;
layout(location = 0) out vec4 out_color;

// Switches the driver turns off when the block takes the guarded code's "off" path anyway: a
// software GPU runs both sides of a branch, so code that is compiled out costs nothing.
layout(constant_id = 0) const bool PLATES = true;         // plates may be above 1
layout(constant_id = 1) const bool ZONES = true;          // zone_mode may be above 0
layout(constant_id = 2) const bool LINEAR_TILES = true;   // a tile read may be bilinear
layout(constant_id = 3) const bool NEAREST_TILES = true;  // a tile read may be nearest

float hash(vec2 v) {
  return fract(sin(dot(v, vec2(127.1, 311.7))) * 43758.5453);
}

// Written out so that equal edges give a hard step instead of 0/0.
float smooth_edge(float e0, float e1, float x) {
  if (e1 == e0) return x < e0 ? 0.0 : 1.0;
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float sample_tile(texture2D tile, vec2 uv, bool linear) {
  if (!NEAREST_TILES || (LINEAR_TILES && linear)) return textureLod(sampler2D(tile, s_linear), uv, 0.0).r;
  return textureLod(sampler2D(tile, s_nearest), uv, 0.0).r;
}

// Tile texel coordinates of the centred point p for a plate's angle, scale and offsets.
vec2 tile_point(vec2 p, float angle, float scale, float ox, float oy) {
  float c = cos(angle);
  float s = sin(angle);
  vec2 r = vec2(c * p.x - s * p.y, s * p.x + c * p.y);
  return r / scale + vec2(ox, oy);
}

vec4 plate_thresholds(vec2 p) {
  vec4 th;
  th.x = sample_tile(pat0, tile_point(p, u.ang.x, u.scale.x, u.offx.x, u.offy.x) / u.sz0, u.interp.x == 1);
  // One plate: the other channels are not written.
  th.yzw = vec3(0.0);
  if (PLATES) {
    th.y = sample_tile(pat1, tile_point(p, u.ang.y, u.scale.y, u.offx.y, u.offy.y) / u.sz1, u.interp.y == 1);
    th.z = sample_tile(pat2, tile_point(p, u.ang.z, u.scale.z, u.offx.z, u.offy.z) / u.sz2, u.interp.z == 1);
    th.w = sample_tile(pat3, tile_point(p, u.ang.w, u.scale.w, u.offx.w, u.offy.w) / u.sz3, u.interp.w == 1);
  }
  return th;
}

// Pattern B under each plate's angle and offsets, at B's own scale.
vec4 second_thresholds(vec2 p) {
  bool linear = u.zone2.w > 0.5;
  vec4 th = vec4(0.0);
  for (int i = 0; i < (PLATES ? 4 : 1); ++i) {
    vec2 q = tile_point(p, u.ang[i], u.zone2.z, u.offx[i], u.offy[i]);
    th[i] = sample_tile(patb, q / u.szb, linear);
  }
  return th;
}

// Only the document's own plates count: the channels past them hold nothing of it (a
// one-channel tone texture reads alpha as 1).
float densest(vec4 d) {
  int n = clamp(u.plate_count, 1, 4);
  float m = d.x;
  for (int i = 1; i < n; ++i) m = max(m, d[i]);
  return m;
}

// Share of pattern B at this pixel.
float zone_mix(vec2 pos, vec4 d) {
  vec2 uv = pos / u.size;
  float along = uv.y;
  float len = u.size.y;
  if (u.zflags.x == 1) {
    along = uv.x;
    len = u.size.x;
  }
  float ratio = u.zone.x;
  float soft = max(u.zone.y, 0.001);
  float m = 0.0;
  if (u.zone_mode == 1) {
    float idx = floor(along * len / u.zone.w);
    m = ratio >= hash(vec2(idx, u.zone.z * 7.0)) ? 1.0 : 0.0;
  } else if (u.zone_mode == 2) {
    float ph = fract(along * len / (2.0 * u.zone.w));
    m = ratio >= ph ? 1.0 : 0.0;
  } else if (u.zone_mode == 3) {
    m = smooth_edge(ratio - soft, ratio + soft, densest(d));
  } else if (u.zone_mode == 4) {
    m = smooth_edge(ratio - soft, ratio + soft, along);
  } else if (u.zone_mode == 6) {
    float half_width = max(u.zone3.x, 0.01) * 0.5;
    m = 1.0 - smooth_edge(half_width - soft, half_width + soft, abs(along - ratio));
  } else if (u.zone_mode == 5) {
    vec2 dv = (uv - u.zone2.xy) * vec2(u.size.x / max(u.size.y, 1.0), 1.0);
    m = smooth_edge(ratio - soft, ratio + soft, length(dv));
  }
  if (u.zflags.y == 1) m = 1.0 - m;
  return m;
}

void main() {
  vec2 pos = gl_FragCoord.xy;
  // Centred, y up.
  vec2 p = vec2(pos.x - u.size.x / 2.0, u.size.y / 2.0 - pos.y);
  vec4 d = textureLod(sampler2D(tone, s_tone), pos / u.size, 0.0);
  vec4 th = plate_thresholds(p);
  if (ZONES && u.zone_mode > 0) {
    float m = zone_mix(pos, d);
    if (hash(floor(pos) + vec2(0.37, 0.11)) < m) th = second_thresholds(p);
  }
  vec4 ink = vec4(greaterThan(d, th));
  out_color = (!PLATES || u.plates == 1) ? vec4(ink.x, 0.0, 0.0, 1.0) : ink;
}
