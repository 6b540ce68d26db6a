#version 450
// One direction of a Gaussian blur; with thresh 1 every channel is cut at one half, which turns
// blurred plates back into two levels with rounded outlines.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;    // offset 0: target width and height in pixels
  vec2 dir;     // offset 8: (1,0) horizontal or (0,1) vertical, in pixels
  float sigma;  // offset 16
  int r;        // offset 20: taps from -r to r
  int thresh;   // offset 24
  int pad0;     // offset 28
} u;
layout(set = 0, binding = 1) uniform texture2D plate_texture;
layout(set = 0, binding = 2) uniform sampler plate_sampler;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 uv = gl_FragCoord.xy / u.size;
  vec2 step_uv = u.dir / u.size;
  // sigma 0 would give 0/0 weights; the radius is bounded like every other loop here.
  float sigma = max(u.sigma, 0.0001);
  int r = clamp(u.r, 0, 64);
  vec4 sum = vec4(0.0);
  float total = 0.0;
  for (int i = -r; i <= r; ++i) {
    float fi = float(i);
    float w = exp(-(fi * fi) / (2.0 * sigma * sigma));
    sum += w * textureLod(sampler2D(plate_texture, plate_sampler), uv + fi * step_uv, 0.0);
    total += w;
  }
  vec4 c = sum / total;
  if (u.thresh == 1) {
    c = vec4(greaterThanEqual(c, vec4(0.5)));
  }
  out_color = c;
}
