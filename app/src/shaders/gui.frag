#version 450
// The texture's bytes are shown as stored (sRGB-encoded pictures go through a unorm view), so
// no colour is converted on the way to the screen.
layout(set = 0, binding = 0) uniform sampler2D shown;

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = color * texture(shown, uv);
}
