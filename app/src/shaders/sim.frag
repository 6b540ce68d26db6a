#version 450
// One Gray-Scott step of the reaction-diffusion growth: the state (u in r, v in g) is read with
// plain texel loads and the grid wraps at every edge, so the grown pattern tiles seamlessly.
// One pass is one unit step; there is no time step factor.
#extension GL_EXT_samplerless_texture_functions : require

layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;  // offset 0: grid width and height
  float f;    // offset 8: feed rate
  float k;    // offset 12: kill rate
  float du;   // offset 16: diffusion of u
  float dv;   // offset 20: diffusion of v
  float p0;   // offset 24
  float p1;   // offset 28
} u;
layout(set = 0, binding = 1) uniform texture2D state_texture;
layout(location = 0) out vec4 out_color;

vec2 cell(ivec2 p, ivec2 grid) {
  ivec2 wrapped = ivec2((p.x + grid.x) % grid.x, (p.y + grid.y) % grid.y);
  return texelFetch(state_texture, wrapped, 0).rg;
}

void main() {
  // A zero side would make the modulo undefined; the growth never asks for one.
  ivec2 grid = max(ivec2(u.size), ivec2(1));
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec2 c = cell(p, grid);
  vec2 orthogonal = cell(p + ivec2(1, 0), grid) + cell(p + ivec2(-1, 0), grid) +
                    cell(p + ivec2(0, 1), grid) + cell(p + ivec2(0, -1), grid);
  vec2 diagonal = cell(p + ivec2(1, 1), grid) + cell(p + ivec2(-1, -1), grid) +
                  cell(p + ivec2(1, -1), grid) + cell(p + ivec2(-1, 1), grid);
  vec2 lap = 0.2 * orthogonal + 0.05 * diagonal - c;
  float a = c.r;
  float b = c.g;
  float r = a * b * b;
  float next_u = a + u.du * lap.r - r + u.f * (1.0 - a);
  float next_v = b + u.dv * lap.g + r - (u.f + u.k) * b;
  out_color = vec4(clamp(next_u, 0.0, 1.0), clamp(next_v, 0.0, 1.0), 0.0, 1.0);
}
