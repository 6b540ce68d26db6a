#version 450
// PLACEHOLDER, not the real pass: the tone, effects and ink separation pass is written with its own feature. This module
// only declares the pass's bindings so that its layout and pipeline exist; it paints magenta.
layout(std140, set = 0, binding = 0) uniform Params {
  vec4 words[21];  // the pass's 336-byte block
} u;
layout(set = 0, binding = 1) uniform texture2D t1;
layout(set = 0, binding = 2) uniform texture2D t2;
layout(set = 0, binding = 3) uniform texture2D t3;
layout(set = 0, binding = 4) uniform texture2D t4;
layout(set = 0, binding = 5) uniform texture2D t5;
layout(set = 0, binding = 6) uniform sampler s6;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = vec4(1.0, 0.0, 1.0, 1.0);
}
