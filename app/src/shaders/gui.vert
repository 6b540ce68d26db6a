#version 450
// Draw-list vertices of the GUI: positions in points, mapped to clip space by the push-constant
// scale and offset; colours arrive as 8-bit RGBA already in the display's encoding.
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;

layout(push_constant) uniform Transform {
  vec2 scale;
  vec2 offset;
} transform;

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;

void main() {
  color = in_color;
  uv = in_uv;
  gl_Position = vec4(in_position * transform.scale + transform.offset, 0.0, 1.0);
}
