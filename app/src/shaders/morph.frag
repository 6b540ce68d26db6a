#version 450
// Per-channel dilation (r > 0) or erosion (r < 0) on a disc of radius |r|; r 0 keeps the channel.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;  // offset 0: output width and height in pixels
  vec2 pad0;  // offset 8
  ivec4 r;    // offset 16: one radius per channel
} u;
layout(set = 0, binding = 1) uniform texture2D plate_texture;
layout(set = 0, binding = 2) uniform sampler plate_sampler;
layout(location = 0) out vec4 out_color;

void main() {
  // The panels offer choke -6..6 and underbase choke 0..10; radii are held to that reach.
  ivec4 r = clamp(u.r, ivec4(-10), ivec4(10));
  ivec4 reach = abs(r);
  int big = max(max(reach.x, reach.y), max(reach.z, reach.w));
  ivec4 r2 = r * r;
  vec2 p = gl_FragCoord.xy;
  vec4 c = textureLod(sampler2D(plate_texture, plate_sampler), p / u.size, 0.0);
  vec4 hi = c;
  vec4 lo = c;
  for (int y = -big; y <= big; ++y) {
    for (int x = -big; x <= big; ++x) {
      vec4 s = textureLod(sampler2D(plate_texture, plate_sampler), (p + vec2(float(x), float(y))) / u.size, 0.0);
      int d = x * x + y * y;
      for (int ch = 0; ch < 4; ++ch) {
        if (d <= r2[ch]) {
          hi[ch] = max(hi[ch], s[ch]);
          lo[ch] = min(lo[ch], s[ch]);
        }
      }
    }
  }
  vec4 result = c;
  for (int ch = 0; ch < 4; ++ch) {
    if (r[ch] > 0) result[ch] = hi[ch];
    else if (r[ch] < 0) result[ch] = lo[ch];
  }
  out_color = result;
}
