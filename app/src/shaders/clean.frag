#version 450
// Removes isolated plate pixels: a pixel keeps its value only when more than n + 0.5 pixels of
// the (2n+1)^2 square around it (itself included) share that value; each channel on its own.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;  // offset 0: output width and height in pixels
  int n;      // offset 8: square radius
  int pad0;   // offset 12
} u;
layout(set = 0, binding = 1) uniform texture2D plate_texture;
layout(set = 0, binding = 2) uniform sampler plate_sampler;
layout(location = 0) out vec4 out_color;

void main() {
  // The panel offers radii 0 to 3; anything else from a file is held to that range.
  int n = clamp(u.n, 0, 3);
  vec2 p = gl_FragCoord.xy;
  vec4 c = textureLod(sampler2D(plate_texture, plate_sampler), p / u.size, 0.0);
  vec4 count = vec4(0.0);
  for (int y = -n; y <= n; ++y) {
    for (int x = -n; x <= n; ++x) {
      vec4 s = textureLod(sampler2D(plate_texture, plate_sampler), (p + vec2(float(x), float(y))) / u.size, 0.0);
      count += vec4(1.0) - abs(s - c);
    }
  }
  float limit = float(n) + 0.5;
  vec4 result = c;
  for (int ch = 0; ch < 4; ++ch) {
    if (count[ch] <= limit) result[ch] = 1.0 - c[ch];
  }
  out_color = result;
}
