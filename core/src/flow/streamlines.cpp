#include "flow/streamlines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numeric.hpp"

namespace ondarine {

namespace {

// The tracer: its spatial grid of every point placed so far (accepted or not) and the lines it
// accepted, in acceptance order, which is also the order of its work queue.
class StreamlineTracer {
 public:
  StreamlineTracer(const OrientationField& field, std::uint32_t width, std::uint32_t height, float factor,
                   float spacing, float step, float max_length, float alpha, float coh_pow)
      : sampler_(field, factor, alpha, coh_pow), width_(static_cast<float>(width)),
        height_(static_cast<float>(height)) {
    separation_ = spacing >= 2.0f ? spacing : 2.0f;  // NaN counts as the minimum too
    step_ = step >= 0.5f ? step : 0.5f;
    const float test_distance = 0.5f * separation_;
    const float seed_distance = 0.95f * separation_;
    test_distance2_ = test_distance * test_distance;
    seed_distance2_ = seed_distance * seed_distance;
    // A line can never hold more points than the image has pixels, which also bounds an
    // enormous or infinite length from the record.
    max_steps_ = std::clamp<std::int64_t>(round_to<std::int64_t>(max_length / step_), 0,
                                          std::min<std::int64_t>(std::int64_t{width} * height, INT32_MAX));
    look_back_ = round_to<std::int64_t>(2.0f * separation_ / step_) + 2;
    seed_stride_ = std::max<std::int64_t>(1, round_to<std::int64_t>(0.5f * separation_ / step_));
    columns_ = std::max<std::int64_t>(1, sat_cast<std::int64_t>(std::ceil(width_ / separation_)));
    rows_ = std::max<std::int64_t>(1, sat_cast<std::int64_t>(std::ceil(height_ / separation_)));
    heads_.assign(static_cast<std::size_t>(columns_ * rows_), -1);
  }

  std::vector<Streamline> run() {
    trace(width_ * 0.5f, height_ * 0.5f);
    const float coarse = 4.0f * separation_;
    const std::int64_t scan_columns = std::max<std::int64_t>(1, sat_cast<std::int64_t>(std::ceil(width_ / coarse)));
    const std::int64_t scan_rows = std::max<std::int64_t>(1, sat_cast<std::int64_t>(std::ceil(height_ / coarse)));
    const std::int64_t scan_cells = scan_columns * scan_rows;
    std::int64_t scan = 0;
    std::size_t next_in_queue = 0;
    while (true) {
      while (next_in_queue < lines_.size()) seed_beside(next_in_queue++);
      bool produced = false;
      while (scan < scan_cells && !produced) {
        const std::int64_t cell = scan++;
        const float x = (static_cast<float>(cell % scan_columns) + 0.5f) * coarse;
        const float y = (static_cast<float>(cell / scan_columns) + 0.5f) * coarse;
        if (inside(x, y)) produced = trace(x, y);
      }
      if (!produced) break;
    }
    return std::move(lines_);
  }

 private:
  struct Entry {
    float x;
    float y;
    std::int32_t line;
    std::int32_t index;
    std::int32_t next;
  };

  bool inside(float x, float y) const { return x >= 0.0f && x < width_ && y >= 0.0f && y < height_; }

  std::int64_t column_of(float x) const {
    return std::min(sat_cast<std::int64_t>(std::floor(x / separation_)), columns_ - 1);
  }
  std::int64_t row_of(float y) const { return std::min(sat_cast<std::int64_t>(std::floor(y / separation_)), rows_ - 1); }

  void insert(float x, float y, std::int32_t line, std::int32_t index) {
    const auto bucket = static_cast<std::size_t>(row_of(y) * columns_ + column_of(x));
    entries_.push_back({x, y, line, index, heads_[bucket]});
    heads_[bucket] = static_cast<std::int32_t>(entries_.size() - 1);
  }

  // Whether an entry of the 3 x 3 buckets around (x, y) lies closer than sqrt(limit2), skipping
  // the recent points of line `line` (index within the look-back of `index`) when asked.
  bool crowded(float x, float y, float limit2, bool skip_own, std::int32_t line, std::int64_t index) const {
    const std::int64_t bx = column_of(x);
    const std::int64_t by = row_of(y);
    for (std::int64_t ry = std::max<std::int64_t>(by - 1, 0); ry <= std::min(by + 1, rows_ - 1); ++ry) {
      for (std::int64_t rx = std::max<std::int64_t>(bx - 1, 0); rx <= std::min(bx + 1, columns_ - 1); ++rx) {
        for (std::int32_t e = heads_[static_cast<std::size_t>(ry * columns_ + rx)]; e >= 0;) {
          const Entry& entry = entries_[static_cast<std::size_t>(e)];
          e = entry.next;
          if (skip_own && entry.line == line) {
            const std::int64_t gap = entry.index - index;
            if (gap < look_back_ && -gap < look_back_) continue;
          }
          const float dx = entry.x - x;
          const float dy = entry.y - y;
          if (dx * dx + dy * dy < limit2) return true;
        }
      }
    }
    return false;
  }

  // One half-line from the seed, in direction sign; points go into the grid as they are made.
  void trace_half(float x, float y, float sign, std::int32_t line, std::vector<FlowPoint>& points) {
    const FlowDirection start = sampler_.at(x, y);
    float hx = sign * start.x;
    float hy = sign * start.y;
    float px = x;
    float py = y;
    const float half_step = 0.5f * step_;
    for (std::int64_t n = 1; n <= max_steps_; ++n) {
      const float mx = px + half_step * hx;
      const float my = py + half_step * hy;
      if (!inside(mx, my)) return;
      FlowDirection d = sampler_.at(mx, my);
      if (d.x * hx + d.y * hy < 0.0f) d = {-d.x, -d.y};
      const float nx = px + step_ * d.x;
      const float ny = py + step_ * d.y;
      if (!inside(nx, ny)) return;
      hx = d.x;
      hy = d.y;
      const std::int64_t index = sign > 0.0f ? n : -n;
      if (crowded(nx, ny, test_distance2_, true, line, index)) return;
      points.push_back({nx, ny});
      insert(nx, ny, line, static_cast<std::int32_t>(index));
      px = nx;
      py = ny;
    }
  }

  // Adds at most one line; true when a line was accepted.
  bool trace(float x, float y) {
    if (!inside(x, y)) return false;
    if (crowded(x, y, seed_distance2_, false, 0, 0)) return false;
    const auto line = static_cast<std::int32_t>(lines_.size());
    insert(x, y, line, 0);
    std::vector<FlowPoint> forward;
    std::vector<FlowPoint> backward;
    trace_half(x, y, 1.0f, line, forward);
    trace_half(x, y, -1.0f, line, backward);
    // A stub stays in the grid (under the id the next line will get) but is not a line.
    if (forward.size() + backward.size() + 1 < 3) return false;
    Streamline points;
    points.reserve(forward.size() + backward.size() + 1);
    points.insert(points.end(), backward.rbegin(), backward.rend());
    points.push_back({x, y});
    points.insert(points.end(), forward.begin(), forward.end());
    lines_.push_back(std::move(points));
    return true;
  }

  // Seeds on both sides of a queued line, every seed_stride_ points.
  void seed_beside(std::size_t line) {
    for (std::size_t i = 0; i + 1 < lines_[line].size(); i += static_cast<std::size_t>(seed_stride_)) {
      const FlowPoint p = lines_[line][i];
      const FlowPoint q = lines_[line][i + 1];
      float dx = q.x - p.x;
      float dy = q.y - p.y;
      float length = std::sqrt(dx * dx + dy * dy);
      if (length == 0.0f) length = 1.0f;
      dx = dx / length;
      dy = dy / length;
      trace(p.x + separation_ * -dy, p.y + separation_ * dx);
      trace(p.x + separation_ * dy, p.y + separation_ * -dx);
    }
  }

  DirectionSampler sampler_;
  float width_;
  float height_;
  float separation_ = 2.0f;
  float step_ = 1.0f;
  float test_distance2_ = 1.0f;
  float seed_distance2_ = 1.0f;
  std::int64_t max_steps_ = 0;
  std::int64_t look_back_ = 0;
  std::int64_t seed_stride_ = 1;
  std::int64_t columns_ = 1;
  std::int64_t rows_ = 1;
  std::vector<std::int32_t> heads_;
  std::vector<Entry> entries_;
  std::vector<Streamline> lines_;
};

}  // namespace

std::vector<Streamline> streamline_set(const OrientationField& field, std::uint32_t width, std::uint32_t height,
                                       float factor, float spacing, float step, float max_length, float alpha,
                                       float coh_pow) {
  if (width == 0 || height == 0) return {};
  return StreamlineTracer(field, width, height, factor, spacing, step, max_length, alpha, coh_pow).run();
}

}  // namespace ondarine
