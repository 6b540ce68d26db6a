#version 450
// The tone pass: for each output pixel, the point of the source it shows (mirror, polar mapping,
// cells, slices with their wave zoom, flowing noise, in the user's order), then the tone chain
// (levels, sharpening, brightness and contrast, gamma, curve, inversion), the separation into ink
// densities with the dot-gain correction, the white underbase and the echoes of earlier passes.
// Plate i goes to channel i; 1 is solid ink. Every plate's ink, the underbase's too, is scaled by
// the picture's alpha: a transparent pixel is bare paper, a half-transparent one prints half.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;        // offset 0: output width and height in pixels
  float bright;     // 8
  float contrast;   // 12
  float gamma;      // 16
  float sharp;      // 20
  float shadow;     // 24
  float high;       // 28
  float gcr;        // 32
  float lut_n;      // 36
  float under_lo;   // 40
  float under_hi;   // 44
  int mode;         // 48: 0 black, 1 process, 2 spot by table, 3 spot by tone bands
  int invert;       // 52
  int curve_on;     // 56
  int under_ch;     // 60: underbase channel, -1 without one
  float auto_lo;    // 64
  float auto_scale; // 68
  float auto_gamma; // 72
  int zero;         // 76: always 0 (see STEER)
  vec4 band_a;      // 80
  vec4 band_b;      // 96
  vec4 slice;       // 112: amplitude (<= 0 off), thickness in pixels, wave position, wave width
  vec4 slice2;      // 128: seed, direction, law, wave zoom
  vec4 cell;        // 144: columns, rows (< 1 off), tile content, seed
  vec4 cell2;       // 160: staircase x, staircase y, touched share, jitter
  vec4 cell3;       // 176: zoom, squeeze, skew, edge
  vec4 anim;        // 192: progress, stagger, order, easing
  vec4 geom;        // 208: mirror, kaleidoscope segments, axis angle, polar
  vec4 geom2;       // 224: centre x, centre y, polar twist, polar zoom
  vec4 flow;        // 240: amplitude (<= 0 off), scale, seed, phase
  vec4 flow2;       // 256: swirl
  vec4 echo;        // 272: echo pass flag, zoom, rotation, persistence
  vec4 echo2;       // 288: shift x, shift y, blend
  vec4 order;       // 304: operation codes 0..3
  vec4 order2;      // 320: operation code 4
  vec4 picture;     // 336: x 1 when the picture has alpha below 1; picks ALPHA, not read
} u;
layout(set = 0, binding = 1) uniform texture2D src;
layout(set = 0, binding = 2) uniform texture2D blur_tex;
layout(set = 0, binding = 3) uniform texture2D lut;
layout(set = 0, binding = 4) uniform texture2D curve_t;
layout(set = 0, binding = 5) uniform texture2D prev;
layout(set = 0, binding = 6) uniform sampler samp;
layout(location = 0) out vec4 out_color;

// Switches the driver turns off when the block takes the guarded code's "off" path anyway: a
// software GPU runs both sides of a branch, so code that is compiled out costs nothing.
layout(constant_id = 0) const bool WARPS = true;       // an image-moving effect may be on
layout(constant_id = 1) const bool SHARPEN = true;     // sharp may be above 0
layout(constant_id = 2) const bool GAMMA = true;       // gamma may not be 1
layout(constant_id = 3) const bool CURVE = true;       // curve_on may be 1
layout(constant_id = 4) const bool INVERT = true;      // invert may be 1
layout(constant_id = 5) const bool INKS = true;        // mode may not be 0
layout(constant_id = 6) const bool BANDS = true;       // mode may be 3
layout(constant_id = 7) const bool TABLE = true;       // mode may be 2
layout(constant_id = 8) const bool UNDERBASE = true;   // under_ch may be 0 or more
layout(constant_id = 9) const bool ECHO = true;        // the echo flag may be set
layout(constant_id = 10) const bool LEVELS = true;     // auto_gamma may not be 1
layout(constant_id = 11) const bool ALPHA = true;      // the picture may have alpha below 1

const float TAU = 6.2831853;

// Component i of the block's vector m, for the tests that choose the effects' code paths. Every
// draw of an animation changes the block; a software driver (lavapipe) builds the shader again
// for each draw, and keeps every build, as long as some branch or loop of it tests only values
// read from fixed places of the block. Read at an index known only when the shader runs (zero
// holds 0), those values are never such a test. The values and the arithmetic stay the same.
#define STEER(m, i) u.m[(i) + u.zero]

// Codes are small whole numbers stored as floats: x + 0.5 truncated, bounded first so that the
// conversion is always defined.
int code_of(float x) { return int(clamp(x + 0.5, -1.0e6, 1.0e6)); }

float lerp(float a, float b, float f) { return a + (b - a) * f; }
vec4 lerp(vec4 a, vec4 b, float f) { return a + (b - a) * f; }

// Equal edges would divide 0 by 0; there the step is taken at the edge.
float smooth_step(float e0, float e1, float x) {
  float d = e1 - e0;
  float t = d == 0.0 ? (x < e0 ? 0.0 : 1.0) : clamp((x - e0) / d, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The angle of the centre itself is not defined; 0 keeps the result finite there.
float angle_of(vec2 p) { return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan(p.y, p.x); }

float aspect() { return u.size.x / max(u.size.y, 1.0); }

float hash1(float n) { return fract(sin(n * 127.1 + 311.7) * 43758.5453); }
float hash2(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 s = f * f * (3.0 - 2.0 * f);
  float a = hash2(i);
  float b = hash2(i + vec2(1.0, 0.0));
  float c = hash2(i + vec2(0.0, 1.0));
  float d = hash2(i + vec2(1.0, 1.0));
  return lerp(lerp(a, b, s.x), lerp(c, d, s.x), s.y);
}

float fbm(vec2 p) {
  return 0.57 * vnoise(p) + 0.29 * vnoise(p * 2.03 + vec2(5.2, 1.3)) + 0.14 * vnoise(p * 4.11 + vec2(9.7, 3.1));
}

// ---- Per-element animation of cells and slices ----

float ease(float id, float t0) {
  float t = clamp(t0, 0.0, 1.0);
  int k = code_of(id);
  if (k == 0) return t;
  if (k == 1) return t * t * t;
  if (k == 2) {
    float s = 1.0 - t;
    return 1.0 - s * s * s;
  }
  if (k == 4) {
    float s = t - 1.0;
    return 1.0 + 2.70158 * (s * s * s) + 1.70158 * (s * s);
  }
  if (k == 5) {
    if (t <= 0.0 || t >= 1.0) return t;
    return exp2(-10.0 * t) * sin((10.0 * t - 0.75) * 2.0943951) + 1.0;
  }
  if (k == 6) {
    const float B = 7.5625;
    const float D = 2.75;
    if (t < 1.0 / D) return B * t * t;
    if (t < 2.0 / D) {
      float s = t - 1.5 / D;
      return B * s * s + 0.75;
    }
    if (t < 2.5 / D) {
      float s = t - 2.25 / D;
      return B * s * s + 0.9375;
    }
    float s = t - 2.625 / D;
    return B * s * s + 0.984375;
  }
  if (k == 7) return min(floor(6.0 * t), 5.0) / 5.0;
  if (t < 0.5) return 4.0 * t * t * t;
  float s = 2.0 - 2.0 * t;
  return 1.0 - (s * s * s) / 2.0;
}

// Progress of an element whose place in the sequence is o (0 first, 1 last).
float stagger(float o) {
  float s = clamp(u.anim.y, 0.0, 1.0);
  return ease(STEER(anim, 3), u.anim.x * (1.0 + s) - s * o);
}

float order_of(float idx, float count, float pos, float seed) {
  int k = code_of(STEER(anim, 2));
  if (k == 0) return clamp(idx / max(count - 1.0, 1.0), 0.0, 1.0);
  if (k == 2) return fract(sin(idx * 91.7 + seed * 13.1) * 43758.5453);
  return clamp(abs((idx + 0.5) / max(count, 1.0) - pos) * 2.0, 0.0, 1.0);
}

// ---- The image-moving effects; each leaves its input unchanged when off ----

vec2 mirror_op(vec2 uv) {
  vec2 centre = u.geom2.xy;
  vec2 ac = vec2(aspect(), 1.0);
  vec2 p = (uv - centre) * ac;
  int mm = code_of(STEER(geom, 0));
  float a = u.geom.z;
  if (mm > 0) {
    float ca = cos(a);
    float sa = sin(a);
    vec2 q = vec2(ca * p.x + sa * p.y, -sa * p.x + ca * p.y);
    if (mm == 1) {
      q.x = abs(q.x);
    } else if (mm == 2) {
      q.y = abs(q.y);
    } else if (mm == 3) {
      q = abs(q);
    } else {
      float n = max(u.geom.y, 2.0);
      float seg = TAU / n;
      float b = angle_of(q);
      b = b - seg * floor(b / seg);
      b = abs(b - seg * 0.5);
      q = vec2(cos(b), sin(b)) * length(q);
    }
    p = vec2(ca * q.x - sa * q.y, sa * q.x + ca * q.y);
    if (mm == 4) {
      // Fold at the image's own edges too, so the pattern fills the frame.
      vec2 uk = centre + p / ac;
      vec2 m = 1.0 - abs(fract(uk * 0.5) * 2.0 - 1.0);
      p = (m - centre) * ac;
    }
  }
  return centre + p / ac;
}

vec2 polar_op(vec2 uv) {
  vec2 centre = u.geom2.xy;
  vec2 ac = vec2(aspect(), 1.0);
  vec2 p = (uv - centre) * ac;
  int pm = code_of(STEER(geom, 3));
  if (pm == 1) {
    float r = length(p);
    float b = angle_of(p);
    return vec2(fract(b / TAU + 0.5 + u.geom2.z * r), clamp(r * 2.0 / u.geom2.w, 0.0, 1.0));
  }
  if (pm == 2) {
    float b = (uv.x - 0.5) * TAU + u.geom2.z * uv.y * TAU;
    float r = uv.y * 0.5 * u.geom2.w;
    return centre + vec2(cos(b), sin(b)) * r / ac;
  }
  return centre + p / ac;
}

vec2 cells_op(vec2 uv) {
  if (STEER(cell, 0) < 1.0) return uv;
  vec2 n = u.cell.xy;
  vec2 idx = floor(uv * n);
  vec2 f = fract(uv * n);
  float seed = u.cell.w;
  float asp = aspect();
  vec2 p;
  vec2 c;
  if (STEER(cell, 2) > 0.5) {
    p = f;
    c = vec2(0.5);
  } else {
    p = uv;
    c = (idx + 0.5) / n;
  }
  float touched = step(hash2(idx + vec2(seed * 3.1, seed * 1.7)), u.cell2.z);
  float pr = stagger(order_of(idx.y * n.x + idx.x, n.x * n.y, 0.5, seed));
  float z = 1.0 + (u.cell3.x - 1.0) * hash2(idx + vec2(seed * 5.3, 2.0)) * touched * pr;
  p = c + (p - c) / z;
  p.y = c.y + (p.y - c.y) * u.cell3.y;
  p.x = p.x + u.cell3.z * pr * (f.y - 0.5) / (n.y * asp);
  p = p + vec2(idx.y * u.cell2.x / n.x, idx.x * u.cell2.y / n.y) * pr;
  vec2 j = (vec2(hash2(idx + vec2(seed, 9.0)), hash2(idx + vec2(7.0, seed))) * 2.0 - 1.0) * u.cell2.w * touched * pr;
  p = p + j / n;
  int edge = code_of(STEER(cell3, 3));
  if (edge == 1) return fract(p);
  if (edge == 2) return p;
  return clamp(p, 0.0005, 0.9995);
}

float wave_weight(float along) {
  if (STEER(slice, 3) < 1.0) return 1.0 - smooth_step(0.0, max(u.slice.w, 0.01), abs(along - u.slice.z));
  return 1.0;
}

vec2 wave_zoom(vec2 uv) {
  if (STEER(slice2, 3) <= 1.001) return uv;
  bool vertical = STEER(slice2, 1) > 0.5 && STEER(slice2, 1) < 1.5;
  float along = vertical ? uv.x : uv.y;
  float z = 1.0 + (u.slice2.w - 1.0) * wave_weight(along);
  vec2 cb = vertical ? vec2(u.slice.z, 0.5) : vec2(0.5, u.slice.z);
  return cb + (uv - cb) / z;
}

// The slices are counted on the screen (uv0); their shift moves the point from the effect before.
vec2 slices_op(vec2 uv, vec2 uv0) {
  vec2 uw = wave_zoom(uv);
  if (STEER(slice, 0) <= 0.0) return uw;
  int dir = code_of(STEER(slice2, 1));
  int law = code_of(STEER(slice2, 2));
  float along = uv0.y;
  float len = u.size.y;
  float across = uv0.x;
  float len2 = u.size.x;
  if (dir == 1) {
    along = uv0.x;
    len = u.size.x;
    across = uv0.y;
    len2 = u.size.y;
  }
  float idx = floor(along * len / u.slice.y);
  float idx2 = dir == 2 ? floor(across * len2 / u.slice.y) : 0.0;
  float w = wave_weight(along);
  float h;
  if (law == 1) {
    h = clamp((along - u.slice.z) / max(u.slice.w, 0.02), -1.0, 1.0);
  } else if (law == 2) {
    int parity = int(clamp(idx + idx2, -1.0e9, 1.0e9)) & 1;
    h = 1.0 - 2.0 * float(parity);
  } else {
    h = hash1(idx + idx2 * 57.0 + u.slice2.x * 7.0) * 2.0 - 1.0;
  }
  float pr = stagger(order_of(idx, len / u.slice.y, u.slice.z, u.slice2.x));
  float off = h * u.slice.x * w * pr;
  if (dir == 1) return vec2(uw.x, uw.y + off);
  if (dir == 2) {
    float h2 = hash1(idx2 * 31.0 + idx * 3.0 + u.slice2.x * 11.0) * 2.0 - 1.0;
    return uw + vec2(off, h2 * u.slice.x * w * pr);
  }
  return vec2(uw.x + off, uw.y);
}

vec2 flow_warp(vec2 uv) {
  if (STEER(flow, 0) <= 0.0) return uv;
  vec2 q = uv * u.size / u.flow.y + vec2(u.flow.z * 17.3, u.flow.z * 5.9) + vec2(u.flow.w * 3.0, u.flow.w * 1.3);
  vec2 d = vec2(fbm(q), fbm(q + vec2(19.1, 7.7))) * 2.0 - 1.0;
  if (STEER(flow2, 0) > 0.0) {
    float b = u.flow2.x * TAU * fbm(q * 0.5 + vec2(3.3, 8.8));
    d = vec2(cos(b) * d.x - sin(b) * d.y, sin(b) * d.x + cos(b) * d.y);
  }
  return uv + d * u.flow.x * vec2(1.0, aspect());
}

// What the mirror and the polar mapping do when they are off: the point goes into
// aspect-corrected coordinates and back, which may move it by a rounding.
vec2 round_trip(vec2 uv) {
  vec2 centre = u.geom2.xy;
  vec2 ac = vec2(aspect(), 1.0);
  vec2 p = (uv - centre) * ac;
  return centre + p / ac;
}

// The mirror (0) and the polar mapping (1) round-trip a point when they are off.
bool is_round_trip(float code) {
  int op = code_of(code);
  return op == 0 || op == 1;
}

// True when every effect takes its own "off" path below (the same tests, so the same answer for
// any value, NaN included).
bool effects_off() {
  int pm = code_of(STEER(geom, 3));
  return !(code_of(STEER(geom, 0)) > 0) && pm != 1 && pm != 2 && STEER(cell, 0) < 1.0 &&
         STEER(slice2, 3) <= 1.001 && STEER(slice, 0) <= 0.0 && STEER(flow, 0) <= 0.0;
}

vec2 warp(vec2 uv0) {
  vec2 uv = uv0;
  // The usual case, taken alone: a software GPU otherwise pays for every effect's code on every
  // pixel, even for effects that are off.
  if (!WARPS || effects_off()) {
    // The order's codes are read by name, not by a loop index, which would cost a lookup per pixel.
    int trips = int(is_round_trip(STEER(order, 0))) + int(is_round_trip(STEER(order, 1))) +
                int(is_round_trip(STEER(order, 2))) + int(is_round_trip(STEER(order, 3))) +
                int(is_round_trip(STEER(order2, 0)));
    for (int k = 0; k < trips; ++k) uv = round_trip(uv);
    return uv;
  }
  for (int k = 0; k < 5; ++k) {
    int op = code_of(k < 4 ? STEER(order, k) : STEER(order2, 0));
    if (op == 0) {
      uv = mirror_op(uv);
    } else if (op == 1) {
      uv = polar_op(uv);
    } else if (op == 2) {
      uv = cells_op(uv);
    } else if (op == 3) {
      uv = slices_op(uv, uv0);
    } else if (op == 4) {
      uv = flow_warp(uv);
    }
  }
  return uv;
}

// ---- Tone and separation ----

vec3 levels(vec3 x) {
  vec3 y = clamp((x - u.auto_lo) * u.auto_scale, 0.0, 1.0);
  return (!LEVELS || u.auto_gamma == 1.0) ? y : pow(y, vec3(1.0 / u.auto_gamma));
}

// The colour of a premultiplied texel. A texel of alpha 1 is returned as it is (an opaque picture
// must give the very same bytes); a fully transparent one takes white, a fixed colour, since its
// ink is scaled to nothing anyway and the colour it hid must not show.
vec3 straight(vec4 t) {
  if (!ALPHA) return t.rgb;
  return t.a < 1.0 ? (t.a > 0.0 ? t.rgb / t.a : vec3(1.0)) : t.rgb;
}

float curve_of(float x) { return textureLod(sampler2D(curve_t, samp), vec2(x, 0.5), 0.0).r; }

// Dot-gain correction of a lightness t (1 paper, 0 solid ink). The divisors are kept positive so
// that shadows of 100 % or more, or highlights of -100 % or less, stay finite.
float dot_gain(float t) {
  float s = u.shadow;
  float h = u.high;
  if (s > 0.0) t = max(0.0, t - s) / max(1.0 - s, 1.0e-6);
  if (h < 0.0) t = min(1.0, t / max(1.0 + h, 1.0e-6));
  float lo = s < 0.0 ? -s : 0.0;
  float hi = h > 0.0 ? 1.0 - h : 1.0;
  return lo + t * (hi - lo);
}

// Coverage of ink i after dot gain.
float ink_density(float ink) { return clamp(1.0 - dot_gain(1.0 - ink), 0.0, 1.0); }

float luminance(vec3 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// The separation table holds blue blocks of n x n texels side by side: the sampler blends red
// and green within a block, the mix blends the two nearest blue blocks.
vec4 lut_lookup(vec3 c) {
  float n = max(u.lut_n, 1.0);
  vec3 p = clamp(c, 0.0, 1.0) * (n - 1.0);
  float sl = floor(p.b);
  float f = p.b - sl;
  float sl2 = min(sl + 1.0, n - 1.0);
  float y = (p.g + 0.5) / n;
  vec2 uv1 = vec2((sl * n + p.r + 0.5) / (n * n), y);
  vec2 uv2 = vec2((sl2 * n + p.r + 0.5) / (n * n), y);
  vec4 a = textureLod(sampler2D(lut, samp), uv1, 0.0);
  vec4 b = textureLod(sampler2D(lut, samp), uv2, 0.0);
  return lerp(a, b, f);
}

vec4 smoothstep_bands(float d) {
  return vec4(smooth_step(u.band_a.x, u.band_b.x, d), smooth_step(u.band_a.y, u.band_b.y, d),
              smooth_step(u.band_a.z, u.band_b.z, d), smooth_step(u.band_a.w, u.band_b.w, d));
}

// The tests of the block below choose among values instead of guarding stores or returns: a
// software driver (lavapipe) otherwise builds the shader again for the block at every draw and
// keeps each build, so memory grows with every render. The switches still drop unused code.
vec4 separate(vec3 c) {
  vec4 black = vec4(1.0 - dot_gain(c.r), 0.0, 0.0, 0.0);
  if (!INKS) return black;
  vec3 cmy = 1.0 - c;
  float k = min(min(cmy.r, cmy.g), cmy.b) * u.gcr;
  vec3 rest = clamp((cmy - k) / max(0.0001, 1.0 - k), 0.0, 1.0);
  vec4 ink = vec4(rest, k);
  if (TABLE) ink = mix(ink, lut_lookup(c), bvec4(u.mode == 2));
  if (BANDS) {
    float d = 1.0 - luminance(c);
    ink = mix(ink, smoothstep_bands(d), bvec4(u.mode == 3));
  }
  vec4 inks = vec4(ink_density(ink.x), ink_density(ink.y), ink_density(ink.z), ink_density(ink.w));
  return mix(inks, black, bvec4(u.mode == 0));
}

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec2 uv0 = pos / u.size;
  vec2 uv = warp(uv0);

  // The resampled image is premultiplied, so the linear sampler blends neighbours by their alpha.
  vec4 texel = textureLod(sampler2D(src, samp), uv, 0.0);
  vec3 c = levels(straight(texel));
  // A point moved off the image (or to no point at all) shows blank paper.
  bool on_image = uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
  if (!on_image) c = vec3(1.0);
  float alpha = on_image ? texel.a : 1.0;

  // As in separate: each test of the block chooses a value (see there why).
  if (SHARPEN) {
    vec3 b = levels(straight(textureLod(sampler2D(blur_tex, samp), uv, 0.0)));
    c = mix(c, c + u.sharp * (c - b), bvec3(u.sharp > 0.0));
  }
  c = clamp((c - 0.5) * u.contrast + 0.5 + u.bright, 0.0, 1.0);
  if (GAMMA) c = mix(c, pow(c, vec3(1.0 / u.gamma)), bvec3(u.gamma != 1.0));
  if (CURVE) c = mix(c, vec3(curve_of(c.r), curve_of(c.g), curve_of(c.b)), bvec3(u.curve_on == 1));
  if (INVERT) c = mix(c, 1.0 - c, bvec3(u.invert == 1));

  vec4 r4 = separate(c);

  if (UNDERBASE) {
    float lum = mix(luminance(c), c.r, u.mode == 0);
    bvec4 under = equal(ivec4(0, 1, 2, 3), ivec4(min(u.under_ch, 3)));
    r4 = mix(r4, vec4(smooth_step(u.under_lo, u.under_hi, lum)), under);
  }

  // The pixel's own ink, before the echoes bring in earlier passes (already scaled by theirs).
  if (ALPHA) r4 = alpha < 1.0 ? r4 * alpha : r4;

  if (ECHO) {
    vec2 centre = u.geom2.xy;
    vec2 ac = vec2(aspect(), 1.0);
    vec2 p0 = (pos / u.size - centre - u.echo2.xy) * ac / u.echo.y;
    float ca = cos(u.echo.z);
    float sa = sin(u.echo.z);
    vec2 p1 = vec2(ca * p0.x + sa * p0.y, -sa * p0.x + ca * p0.y);
    vec2 q = centre + p1 / ac;
    bool inside = q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0;
    int blend = code_of(u.echo2.z);
    vec4 earlier = textureLod(sampler2D(prev, samp), q, 0.0);
    vec4 pv = mix(vec4(0.0), earlier * u.echo.w, bvec4(inside));
    vec4 layered = mix(max(r4, pv), 1.0 - (1.0 - r4) * (1.0 - pv), bvec4(blend == 1));
    vec4 blended = mix(r4, lerp(r4, earlier, u.echo.w), bvec4(inside));
    r4 = mix(r4, mix(layered, blended, bvec4(blend == 2)), bvec4(u.echo.x > 0.5));
  }
  out_color = r4;
}
