#version 450
// Several Gray-Scott steps per dispatch, shaped for a CPU-based GPU where every memory access of
// an invocation costs far more than arithmetic on registers.
//
// A workgroup is one subgroup of `lanes` invocations side by side; each holds `per_lane`
// neighbouring columns, so the workgroup covers a strip `width` columns wide. It walks down its
// rows once: each row is loaded from the grid once, and as soon as three rows of one step are in
// registers the next step's middle row is computed from them, so `count` steps run in one pass
// over the rows and only the last step's rows are written back. The neighbours across an
// invocation's edge come from the next invocation by a subgroup shuffle. Columns and rows near the
// strip's ends see cells outside it only through stale values; the strip overlaps its neighbours
// by `levels` columns on each side and reads `levels` rows beyond its own, so every written cell
// is exact. The arithmetic of a step is the Sim pass's, operation for operation, so the grown
// state is the same bit for bit.
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_shuffle_relative : require

// The host reads the same values (sim_kernel.hpp).
const int lanes = 8;
const int per_lane = 8;
const int width = lanes * per_lane;
const int levels = 4;
const int strip_rows = 64;

layout(local_size_x = lanes) in;

layout(std140, set = 0, binding = 0) uniform Params {
  vec2 size;  // offset 0: grid width and height
  float f;    // offset 8: feed rate
  float k;    // offset 12: kill rate
  float du;   // offset 16: diffusion of u
  float dv;   // offset 20: diffusion of v
  float p0;   // offset 24
  float p1;   // offset 28
} u;
layout(std430, set = 0, binding = 1) readonly buffer Source { vec2 cells[]; } source;
layout(std430, set = 0, binding = 2) writeonly buffer Target { vec2 cells[]; } target;
layout(push_constant) uniform Steps { int count; } steps;  // 1..levels

// One row of an invocation's columns with one neighbour on each side (entries 0 and per_lane + 1).
struct Row {
  vec2 c[per_lane + 2];
};

vec2 step_cell(vec2 c, vec2 left, vec2 right, vec2 up, vec2 down, vec2 up_left, vec2 up_right, vec2 down_left,
               vec2 down_right) {
  vec2 orthogonal = right + left + down + up;
  vec2 diagonal = down_right + up_left + up_right + down_left;
  vec2 lap = 0.2 * orthogonal + 0.05 * diagonal - c;
  float a = c.r;
  float b = c.g;
  float r = a * b * b;
  float next_u = a + u.du * lap.r - r + u.f * (1.0 - a);
  float next_v = b + u.dv * lap.g + r - (u.f + u.k) * b;
  return vec2(clamp(next_u, 0.0, 1.0), clamp(next_v, 0.0, 1.0));
}

// The edge entries from the neighbouring invocations (stale at the strip's ends).
void fill_edges(inout Row row) {
  row.c[0] = subgroupShuffleUp(row.c[per_lane], 1);
  row.c[per_lane + 1] = subgroupShuffleDown(row.c[1], 1);
}

Row step_row(Row up, Row middle, Row down) {
  Row next;
  for (int i = 1; i <= per_lane; ++i) {
    next.c[i] = step_cell(middle.c[i], middle.c[i - 1], middle.c[i + 1], up.c[i], down.c[i], up.c[i - 1],
                          up.c[i + 1], down.c[i - 1], down.c[i + 1]);
  }
  fill_edges(next);
  return next;
}

void main() {
  ivec2 grid = max(ivec2(u.size), ivec2(1));
  int lane = int(gl_SubgroupInvocationID);
  int count = clamp(steps.count, 1, levels);
  // This invocation's first column in the grid before wrapping, and the strip's first row.
  int first_column = int(gl_WorkGroupID.x) * (width - 2 * levels) - levels + lane * per_lane;
  int first_row = int(gl_WorkGroupID.y) * strip_rows;
  int last_row = min(first_row + strip_rows, grid.y);

  // The three newest rows of each step level, oldest first. Levels are written out one by one
  // (not as arrays indexed in a loop) so that every row stays in registers.
  Row zero;
  for (int i = 0; i < per_lane + 2; ++i) zero.c[i] = vec2(0.0);
  Row up0 = zero, middle0 = zero, down0 = zero;
  Row up1 = zero, middle1 = zero, down1 = zero;
  Row up2 = zero, middle2 = zero, down2 = zero;
  Row up3 = zero, middle3 = zero, down3 = zero;
  Row up4 = zero, middle4 = zero, down4 = zero;

  // The wrapped columns, worked out once: an integer division per cell and row would cost more
  // than the step. No column lies below -grid.x: a side is at least 16.
  int columns[per_lane];
  for (int i = 0; i < per_lane; ++i) columns[i] = (first_column + i + grid.x) % grid.x;

  // Row q of the grid enters at level 0 while level j receives row q - j.
  for (int q = first_row - levels; q < first_row + strip_rows + levels; ++q) {
    Row loaded;
    int row_start = ((q + grid.y) % grid.y) * grid.x;
    for (int i = 0; i < per_lane; ++i) loaded.c[i + 1] = source.cells[row_start + columns[i]];
    fill_edges(loaded);
    up0 = middle0;
    middle0 = down0;
    down0 = loaded;
#define LEVEL(J, I)                                      \
    if (count >= J) {                                    \
      Row next = step_row(up##I, middle##I, down##I);    \
      up##J = middle##J;                                 \
      middle##J = down##J;                               \
      down##J = next;                                    \
    }
    LEVEL(1, 0)
    LEVEL(2, 1)
    LEVEL(3, 2)
    LEVEL(4, 3)
#undef LEVEL

    int row = q - count;
    if (row < first_row || row >= last_row) continue;
    Row done = count == 1 ? down1 : count == 2 ? down2 : count == 3 ? down3 : down4;
    for (int i = 0; i < per_lane; ++i) {
      int column = lane * per_lane + i;
      int gx = first_column + i;
      if (column < levels || column >= width - levels || gx >= grid.x) continue;
      target.cells[row * grid.x + gx] = done.c[i + 1];
    }
  }
}
