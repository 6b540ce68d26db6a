#version 450
// Brings the source picture to the output size: one bilinear sample per pixel when enlarging,
// the mean of n x n bilinear samples spread over the pixel's footprint when shrinking.
// A picture with alpha is filtered with premultiplied alpha (each texel weighs by its alpha), so
// the colour a transparent texel hides never reaches its neighbours; the output then holds the
// premultiplied colour and the alpha, and a fully transparent pixel is (0, 0, 0, 0).
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;     // offset 0: output width and height in pixels
  vec2 src;      // offset 8: source size (not read here)
  int gray;      // offset 16: 1 turns the colour into its luminance
  int samples;   // offset 20: samples per axis
  int alpha;     // offset 24: 1 when the picture has alpha below 1
  int pad1;      // offset 28
} u;
layout(set = 0, binding = 1) uniform texture2D source_texture;
layout(set = 0, binding = 2) uniform sampler source_sampler;
layout(location = 0) out vec4 out_color;

// Switches the driver turns off when the block takes the guarded code's "off" path anyway.
layout(constant_id = 0) const bool MULTISAMPLE = true;  // samples may be above 1
layout(constant_id = 1) const bool GRAY = true;         // gray may be 1
layout(constant_id = 2) const bool ALPHA = true;        // alpha may be 1

vec4 premultiplied_texel(ivec2 at, ivec2 last) {
  vec4 t = texelFetch(sampler2D(source_texture, source_sampler), clamp(at, ivec2(0), last), 0);
  return vec4(t.rgb * t.a, t.a);
}

// The bilinear sample of the clamping sampler, taken from the four premultiplied texels.
vec4 premultiplied_sample(vec2 at) {
  ivec2 texels = textureSize(sampler2D(source_texture, source_sampler), 0);
  vec2 p = at * vec2(texels) - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  // Bounded before the conversion, so a point far off the picture stays defined.
  ivec2 i = ivec2(clamp(base, vec2(-1.0), vec2(texels)));
  ivec2 last = texels - 1;
  vec4 top = mix(premultiplied_texel(i, last), premultiplied_texel(i + ivec2(1, 0), last), f.x);
  vec4 bottom = mix(premultiplied_texel(i + ivec2(0, 1), last), premultiplied_texel(i + ivec2(1, 1), last), f.x);
  return mix(top, bottom, f.y);
}

void main() {
  // Bounded so that a bad block can never turn into minutes of GPU work.
  int n = MULTISAMPLE ? clamp(u.samples, 1, 8) : 1;
  float nf = float(n);
  vec2 start = (gl_FragCoord.xy - 0.5) / u.size;
  bool premultiply = ALPHA && u.alpha == 1;
  vec4 sum = vec4(0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      vec2 at = start + (vec2(float(i), float(j)) + 0.5) / (u.size * nf);
      if (premultiply) {
        sum += premultiplied_sample(at);
      } else {
        sum.rgb += textureLod(sampler2D(source_texture, source_sampler), at, 0.0).rgb;
      }
    }
  }
  vec3 c = sum.rgb / (nf * nf);
  if (GRAY && u.gray == 1) {
    float y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    c = vec3(y);
  }
  out_color = vec4(c, premultiply ? sum.a / (nf * nf) : 1.0);
}
