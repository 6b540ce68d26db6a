#version 450
// Brings the source picture to the output size: one bilinear sample per pixel when enlarging,
// the mean of n x n bilinear samples spread over the pixel's footprint when shrinking.
layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;     // offset 0: output width and height in pixels
  vec2 src;      // offset 8: source size (not read here)
  int gray;      // offset 16: 1 turns the colour into its luminance
  int samples;   // offset 20: samples per axis
  int pad0;      // offset 24
  int pad1;      // offset 28
} u;
layout(set = 0, binding = 1) uniform texture2D source_texture;
layout(set = 0, binding = 2) uniform sampler source_sampler;
layout(location = 0) out vec4 out_color;

// Switches the driver turns off when the block takes the guarded code's "off" path anyway.
layout(constant_id = 0) const bool MULTISAMPLE = true;  // samples may be above 1
layout(constant_id = 1) const bool GRAY = true;         // gray may be 1

void main() {
  // Bounded so that a bad block can never turn into minutes of GPU work.
  int n = MULTISAMPLE ? clamp(u.samples, 1, 8) : 1;
  float nf = float(n);
  vec2 start = (gl_FragCoord.xy - 0.5) / u.size;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      vec2 at = start + (vec2(float(i), float(j)) + 0.5) / (u.size * nf);
      sum += textureLod(sampler2D(source_texture, source_sampler), at, 0.0).rgb;
    }
  }
  vec3 c = sum / (nf * nf);
  if (GRAY && u.gray == 1) {
    float y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    c = vec3(y);
  }
  out_color = vec4(c, 1.0);
}
