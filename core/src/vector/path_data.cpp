#include "vector/path_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <algorithm>

#include "base/numeric.hpp"

namespace ondarine {
namespace {

float squared_distance(PathPoint a, PathPoint b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Squared distance from p to the segment a-b (to a when the segment is a single point).
float squared_segment_distance(PathPoint p, PathPoint a, PathPoint b) {
  const float vx = b.x - a.x;
  const float vy = b.y - a.y;
  const float length = vx * vx + vy * vy;
  if (length == 0.0f) return squared_distance(p, a);
  float t = ((p.x - a.x) * vx + (p.y - a.y) * vy) / length;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float ex = p.x - a.x - t * vx;
  const float ey = p.y - a.y - t * vy;
  return ex * ex + ey * ey;
}

void append_coord(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  char buffer[64];
  if (std::round(value) == value) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, sat_cast<std::int64_t>(value));
    out.append(buffer, r.ptr);
    return;
  }
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  std::string_view text(buffer, r.ptr);
  if (text.ends_with(".0")) text.remove_suffix(2);
  if (text == "-0") text = "0";
  out.append(text);
}

void append_point(std::string& out, PathPoint p) {
  append_coord(out, p.x);
  out.push_back(' ');
  append_coord(out, p.y);
}

PathPoint midpoint(PathPoint a, PathPoint b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// One drawing step of an outline, in absolute coordinates; the long and the short text are two
// spellings of the same steps.
struct PathStep {
  char command;  // 'M', 'L', 'Q' or 'Z'
  PathPoint control;
  PathPoint end;
};
using PathSteps = std::vector<PathStep>;

void polygon_steps(const std::vector<PathPoint>& points, PathSteps& steps) {
  if (points.empty()) return;
  steps.push_back({'M', {}, points[0]});
  for (std::size_t i = 1; i < points.size(); ++i) steps.push_back({'L', {}, points[i]});
  steps.push_back({'Z', {}, {}});
}

// The point a fraction t of the way from p to q; halfway is the exact midpoint, so that the
// curves of two neighbouring corners meet without a gap.
PathPoint along(PathPoint p, PathPoint q, float t) {
  if (t == 0.5f) return midpoint(p, q);
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

bool on_border(PathPoint p, PlateFrame frame) {
  if (frame.width == 0 && frame.height == 0) return false;
  return p.x == 0.0f || p.y == 0.0f || p.x == static_cast<float>(frame.width) ||
         p.y == static_cast<float>(frame.height);
}

// Where a corner's curve starts and ends, as the same fraction of its incoming and outgoing
// edges measured from the corner; 0 for a sharp corner.
float corner_leg(PathPoint previous, PathPoint corner, PathPoint next, PlateFrame frame) {
  if (on_border(corner, frame)) return 0.0f;
  // With leg t the curve's middle lies at corner + t * ((previous - corner) + (next - corner)) / 4;
  // the leg shrinks from half the edges until that point is within the tolerance of the corner.
  const float x = 0.125f * ((previous.x - corner.x) + (next.x - corner.x));
  const float y = 0.125f * ((previous.y - corner.y) + (next.y - corner.y));
  const float stray = std::sqrt(x * x + y * y);
  if (!(stray > path_corner_tolerance)) return 0.5f;
  return 0.5f * path_corner_tolerance / stray;
}

void quadratic_steps(const std::vector<PathPoint>& points, PlateFrame frame, PathSteps& steps) {
  const std::size_t n = points.size();
  if (n == 0) return;
  std::vector<float> legs(n);
  for (std::size_t i = 0; i < n; ++i) {
    legs[i] = corner_leg(points[(i + n - 1) % n], points[i], points[(i + 1) % n], frame);
  }
  const auto entry = [&](std::size_t i) { return along(points[i], points[(i + n - 1) % n], legs[i]); };
  const auto exit = [&](std::size_t i) { return along(points[i], points[(i + 1) % n], legs[i]); };
  steps.push_back({'M', {}, entry(0)});
  for (std::size_t i = 0; i < n; ++i) {
    // A sharp corner was reached by the straight segment before it (or is where the path starts).
    if (legs[i] > 0.0f) steps.push_back({'Q', points[i], exit(i)});
    // The straight part of the edge up to the next corner's curve; the last edge is closed by "Z".
    const std::size_t next = i + 1;
    if (next < n && !(exit(i) == entry(next))) steps.push_back({'L', {}, entry(next)});
  }
  steps.push_back({'Z', {}, {}});
}

// The long form: absolute commands, every letter written.
void append_absolute(std::string& out, const PathSteps& steps) {
  for (const PathStep& step : steps) {
    out.push_back(step.command);
    if (step.command == 'Q') {
      append_point(out, step.control);
      out.push_back(' ');
    }
    if (step.command != 'Z') append_point(out, step.end);
  }
}

// A coordinate as the whole number of tenths that format_coord writes: the exact value rounded
// half to even (a float times 10 is exact in a double).
std::int64_t tenths_of(float value) {
  if (!std::isfinite(value)) return 0;
  const double tenths = std::nearbyint(static_cast<double>(value) * 10.0);
  constexpr double kLimit = 9.0e17;
  return static_cast<std::int64_t>(tenths < -kLimit ? -kLimit : (tenths > kLimit ? kLimit : tenths));
}

// The short form of the steps of one path element: relative commands, a letter only where the
// command changes, "h" and "v" for level and upright lines, "t" where a curve's control point
// is the mirror of the one before, numbers without trailing zeros and a space only where no
// minus sign separates them. The steps are taken between the rounded coordinates, so the text
// draws exactly what the long form draws.
class ShortPathWriter {
 public:
  explicit ShortPathWriter(std::string& out) : out_(out) {}

  struct Tenths {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const Tenths&, const Tenths&) = default;
  };
  // Everything the next command's text depends on.
  struct Pen {
    bool started = false;
    char implicit = 0;  // the command that numbers without a letter would continue
    char previous = 0;  // the last command drawn, for "t"
    bool after_number = false;
    Tenths current, start, control;
  };

  // The next element starts afresh with an absolute move.
  void restart() { pen_ = {}; }
  // For text that is taken back: the pen as it was before.
  Pen pen() const { return pen_; }
  void resume(const Pen& pen) { pen_ = pen; }

  void write(const PathSteps& steps) {
    for (const PathStep& step : steps) {
      switch (step.command) {
        case 'M': move(point_of(step.end)); break;
        case 'L': line(point_of(step.end)); break;
        case 'Q': curve(point_of(step.control), point_of(step.end)); break;
        default: close(); break;
      }
    }
  }

 private:
  static Tenths point_of(PathPoint p) { return {tenths_of(p.x), tenths_of(p.y)}; }

  void move(Tenths to) {
    if (!pen_.started) {
      command('M', 'L');
      number(to.x);
      number(to.y);
      pen_.started = true;
    } else {
      // After "z" the pen is back at the previous outline's start.
      command('m', 'l');
      number(to.x - pen_.current.x);
      number(to.y - pen_.current.y);
    }
    pen_.current = pen_.start = to;
  }

  void line(Tenths to) {
    const std::int64_t dx = to.x - pen_.current.x, dy = to.y - pen_.current.y;
    if (dx == 0 && dy == 0) return;  // nothing to draw
    if (dy == 0) {
      command('h', 'h');
      number(dx);
    } else if (dx == 0) {
      command('v', 'v');
      number(dy);
    } else {
      command('l', 'l');
      number(dx);
      number(dy);
    }
    pen_.current = to;
  }

  void curve(Tenths control, Tenths to) {
    const Tenths mirror = {2 * pen_.current.x - pen_.control.x, 2 * pen_.current.y - pen_.control.y};
    const bool mirrored = (pen_.previous == 'q' || pen_.previous == 't') && control == mirror;
    if (mirrored) {
      command('t', 't');
    } else {
      command('q', 'q');
      number(control.x - pen_.current.x);
      number(control.y - pen_.current.y);
    }
    number(to.x - pen_.current.x);
    number(to.y - pen_.current.y);
    pen_.control = control;
    pen_.current = to;
  }

  void close() {
    command('z', 0);
    pen_.current = pen_.start;
  }

  // Writes the letter unless the numbers that follow would mean that command anyway; `repeats`
  // is the command that further numbers without a letter would mean.
  void command(char letter, char repeats) {
    if (letter != pen_.implicit) {
      out_.push_back(letter);
      pen_.after_number = false;
    }
    pen_.implicit = repeats;
    pen_.previous = letter;
  }

  void number(std::int64_t tenths) {
    if (tenths >= 0 && pen_.after_number) out_.push_back(' ');
    if (tenths < 0) out_.push_back('-');
    const auto bits = static_cast<std::uint64_t>(tenths);
    const std::uint64_t magnitude = tenths < 0 ? 0 - bits : bits;
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 10);
    out_.append(buffer, r.ptr);
    if (magnitude % 10 != 0) {
      out_.push_back('.');
      out_.push_back(static_cast<char>('0' + magnitude % 10));
    }
    pen_.after_number = true;
  }

  std::string& out_;
  Pen pen_;
};

std::vector<PathPoint> as_floats(const Polygon& polygon) {
  std::vector<PathPoint> points;
  points.reserve(polygon.size());
  for (const LatticePoint& p : polygon) {
    points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  }
  return points;
}

}  // namespace

std::vector<PathPoint> simplify_rdp(const std::vector<PathPoint>& points, float eps) {
  const std::size_t n = points.size();
  if (n <= 2) return points;
  std::vector<std::uint8_t> kept(n, 0);
  kept[0] = kept[n - 1] = 1;
  const float limit = eps * eps;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [i, j] = spans.back();
    if (j <= i + 1) {
      spans.pop_back();
      continue;
    }
    float farthest = -1.0f;
    std::size_t m = i + 1;
    for (std::size_t k = i + 1; k < j; ++k) {
      const float d = squared_segment_distance(points[k], points[i], points[j]);
      if (d > farthest) farthest = d, m = k;
    }
    if (farthest > limit) {
      kept[m] = 1;
      spans.back() = {i, m};
      spans.push_back({m, j});  // handled next
    } else {
      spans.pop_back();
    }
  }
  std::vector<PathPoint> result;
  for (std::size_t k = 0; k < n; ++k) {
    if (kept[k]) result.push_back(points[k]);
  }
  return result;
}

std::vector<PathPoint> simplify_closed(const Polygon& polygon, float eps) {
  std::vector<PathPoint> points = as_floats(polygon);
  if (!(eps > 0.0f) || points.size() <= 3) return points;
  std::size_t k = 1;
  float farthest = squared_distance(points[1], points[0]);
  for (std::size_t i = 2; i < points.size(); ++i) {
    const float d = squared_distance(points[i], points[0]);
    if (d > farthest) farthest = d, k = i;
  }
  const std::vector<PathPoint> first(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  std::vector<PathPoint> second(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
  second.push_back(points[0]);
  const std::vector<PathPoint> a = simplify_rdp(first, eps);
  const std::vector<PathPoint> b = simplify_rdp(second, eps);
  std::vector<PathPoint> result(a.begin(), a.end() - 1);
  result.insert(result.end(), b.begin(), b.end() - 1);
  if (result.size() < 3) return points;
  return result;
}

std::string polygon_path(const std::vector<PathPoint>& points) {
  PathSteps steps;
  polygon_steps(points, steps);
  std::string out;
  append_absolute(out, steps);
  return out;
}

std::string quadratic_path(const std::vector<PathPoint>& points, PlateFrame frame) {
  PathSteps steps;
  quadratic_steps(points, frame, steps);
  std::string out;
  append_absolute(out, steps);
  return out;
}

std::string format_point(float x, float y) {
  std::string out;
  append_point(out, {x, y});
  return out;
}

std::string format_coord(float value) {
  std::string out;
  append_coord(out, value);
  return out;
}

namespace {

// The steps of one polygon after simplification, replacing those of the one before.
void outline_steps(const Polygon& polygon, PlateFrame frame, float eps, bool smooth, PathSteps& steps) {
  steps.clear();
  const std::vector<PathPoint> points = simplify_closed(polygon, eps);
  if (smooth) {
    quadratic_steps(points, frame, steps);
  } else {
    polygon_steps(points, steps);
  }
}

}  // namespace

std::string contours_path_data(const Contours& contours, PlateFrame frame, float eps, bool smooth) {
  std::string out;
  PathSteps steps;
  for (const Polygon& polygon : contours) {
    outline_steps(polygon, frame, eps, smooth, steps);
    append_absolute(out, steps);
  }
  return out;
}

std::string short_path_data(const Contours& contours, PlateFrame frame, float eps, bool smooth) {
  std::string out;
  ShortPathWriter writer(out);
  PathSteps steps;
  for (const Polygon& polygon : contours) {
    outline_steps(polygon, frame, eps, smooth, steps);
    writer.write(steps);
  }
  return out;
}

namespace {

// The outlines of one ink area as steps, loop after loop, with the rows each loop reaches.
struct AreaSteps {
  PathSteps steps;
  std::vector<std::size_t> loop_first;  // first step of each loop, then the step count
  std::vector<float> loop_top, loop_bottom;
};

PathPoint quadratic_at(PathPoint p0, PathPoint p1, PathPoint p2, double t) {
  const double u = 1.0 - t;
  return {static_cast<float>(u * u * p0.x + 2.0 * t * u * p1.x + t * t * p2.x),
          static_cast<float>(u * u * p0.y + 2.0 * t * u * p1.y + t * t * p2.y)};
}

// The steps of one loop cut to the rows between `low` and `high`: every line or curve is split
// where it crosses either, the parts inside are kept, and the parts outside are pressed flat
// onto the line they left by. The even-odd fill of the result is the loop's fill within the
// band (the flat parts enclose nothing), which is what a scan line inside the band sees.
void clip_loop(std::span<const PathStep> loop, float low, float high, PathSteps& out) {
  const auto clamp_y = [&](PathPoint p) { return PathPoint{p.x, std::clamp(p.y, low, high)}; };
  const PathPoint start = loop.front().end;
  PathPoint pen = start;
  out.push_back({'M', {}, clamp_y(start)});
  const auto segment = [&](bool curved, PathPoint control, PathPoint end) {
    // Line as a degenerate curve: its control point halfway keeps the parameter linear.
    const PathPoint p1 = curved ? control : midpoint(pen, end);
    struct Cut {
      double t;
      float y;
    };
    Cut cuts[6];
    int count = 0;
    const double a = double(pen.y) - 2.0 * p1.y + end.y, b = 2.0 * (double(p1.y) - pen.y);
    for (const float line : {low, high}) {
      const double c = double(pen.y) - line;
      double roots[2];
      int found = 0;
      if (std::abs(a) < 1e-12) {
        if (b != 0.0) roots[found++] = -c / b;
      } else {
        const double discriminant = b * b - 4.0 * a * c;
        if (discriminant >= 0.0) {
          const double root = std::sqrt(discriminant);
          roots[found++] = (-b - root) / (2.0 * a);
          roots[found++] = (-b + root) / (2.0 * a);
        }
      }
      for (int i = 0; i < found; ++i) {
        if (!(roots[i] > 1e-9 && roots[i] < 1.0 - 1e-9)) continue;
        // At most four cuts: kept in order of the parameter as they come.
        int at = count++;
        for (; at > 0 && cuts[at - 1].t > roots[i]; --at) cuts[at] = cuts[at - 1];
        cuts[at] = {roots[i], line};
      }
    }
    cuts[count++] = {1.0, end.y};
    double from = 0.0;
    for (int i = 0; i < count; ++i) {
      const double to = cuts[i].t;
      PathPoint part_end = i + 1 == count ? end : quadratic_at(pen, p1, end, to);
      if (i + 1 < count) part_end.y = cuts[i].y;
      const float middle = quadratic_at(pen, p1, end, 0.5 * (from + to)).y;
      if (middle > low && middle < high && curved) {
        // The control point of the curve's part between the parameters from and to.
        const PathPoint part_start = quadratic_at(pen, p1, end, from);
        const double span = to - from, u = 1.0 - from;
        const PathPoint part_control = {
            static_cast<float>(part_start.x + span * (u * (double(p1.x) - pen.x) + from * (double(end.x) - p1.x))),
            static_cast<float>(part_start.y + span * (u * (double(p1.y) - pen.y) + from * (double(end.y) - p1.y)))};
        out.push_back({'Q', part_control, clamp_y(part_end)});
      } else {
        out.push_back({'L', {}, clamp_y(part_end)});
      }
      from = to;
    }
    pen = end;
  };
  for (const PathStep& step : loop.subspan(1)) {
    if (step.command == 'L') {
      segment(false, {}, step.end);
    } else if (step.command == 'Q') {
      segment(true, step.control, step.end);
    } else if (step.command == 'Z') {
      segment(false, {}, start);
      out.push_back({'Z', {}, {}});
    }
  }
}

// Writes outlines as path elements, whole ink areas in each, a new element once the current one
// holds `budget` bytes. An area whose text alone exceeds twice that (one ink area
// can cover most of a dark plate) is written again cut into bands of rows instead, each band
// overlapping its neighbours by a row so that no seam opens between them when drawn smoothly,
// and each in an element of its own.
class PathElements {
 public:
  PathElements(std::string& out, PlateFrame frame, float eps, bool smooth, std::string_view open,
               std::string_view close, std::size_t budget)
      : out_(out), frame_(frame), eps_(eps), smooth_(smooth), open_(open), close_(close),
        budget_(std::max<std::size_t>(budget, 1)), area_text_limit_(budget_ * 2), writer_(out) {
    out_.append(open_);
    data_start_ = out_.size();
  }

  void area(const Contours& contours, std::span<const std::size_t> polygons) {
    begin_unit();
    const std::size_t mark = out_.size();
    const ShortPathWriter::Pen pen = writer_.pen();
    area_.steps.clear();
    area_.loop_first.clear();
    area_.loop_top.clear();
    area_.loop_bottom.clear();
    for (const std::size_t index : polygons) {
      outline_steps(contours[index], frame_, eps_, smooth_, steps_);
      writer_.write(steps_);
      keep_loop(steps_);
    }
    if (out_.size() - mark <= area_text_limit_) return;
    const std::size_t text = out_.size() - mark;
    out_.resize(mark);
    writer_.resume(pen);
    write_in_bands(text);
  }

  void finish() { out_.append(close_); }

 private:
  // A new element once the current one is full, or when `own_element` asks for one (and the
  // current one holds anything).
  void begin_unit(bool own_element = false) {
    const std::size_t held = out_.size() - data_start_;
    if (held == 0 || (held < budget_ && !own_element)) return;
    out_.append(close_);
    out_.append(open_);
    data_start_ = out_.size();
    writer_.restart();
    band_in_element_ = false;
  }

  void keep_loop(const PathSteps& steps) {
    if (steps.empty()) return;
    float top = steps.front().end.y, bottom = top;
    for (const PathStep& step : steps) {
      if (step.command == 'Z') continue;
      for (const float y : {step.end.y, step.command == 'Q' ? step.control.y : step.end.y}) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    area_.loop_first.push_back(area_.steps.size());
    area_.steps.insert(area_.steps.end(), steps.begin(), steps.end());
    area_.loop_top.push_back(top);
    area_.loop_bottom.push_back(bottom);
  }

  void write_in_bands(std::size_t text) {
    band_in_element_ = false;  // other areas in the element do not overlap this one
    area_.loop_first.push_back(area_.steps.size());
    float top = area_.loop_top.front(), bottom = area_.loop_bottom.front();
    for (std::size_t i = 0; i < area_.loop_top.size(); ++i) {
      top = std::min(top, area_.loop_top[i]);
      bottom = std::max(bottom, area_.loop_bottom[i]);
    }
    const auto first_row = static_cast<std::int64_t>(std::floor(top));
    const auto end_row = static_cast<std::int64_t>(std::ceil(bottom));
    const std::int64_t rows = std::max<std::int64_t>(end_row - first_row, 1);
    // Bands of about the budget each, cut further where the text is denser.
    const auto bands = std::clamp<std::int64_t>(static_cast<std::int64_t>(text / budget_) + 1, 1, rows);
    for (std::int64_t band = 0; band < bands; ++band) {
      band_rows(first_row + rows * band / bands, first_row + rows * (band + 1) / bands);
    }
  }

  // Two bands of an area never share an element: where they overlap, one even-odd fill would
  // count the area twice and leave it blank.
  void band_rows(std::int64_t first, std::int64_t end) {
    begin_unit(band_in_element_);
    const std::size_t mark = out_.size();
    const ShortPathWriter::Pen pen = writer_.pen();
    const float low = static_cast<float>(first - 1), high = static_cast<float>(end + 1);
    for (std::size_t loop = 0; loop + 1 < area_.loop_first.size(); ++loop) {
      if (area_.loop_bottom[loop] <= low || area_.loop_top[loop] >= high) continue;
      const std::span<const PathStep> steps(area_.steps.data() + area_.loop_first[loop],
                                            area_.loop_first[loop + 1] - area_.loop_first[loop]);
      steps_.clear();
      if (area_.loop_top[loop] >= low && area_.loop_bottom[loop] <= high) {
        steps_.assign(steps.begin(), steps.end());
      } else {
        clip_loop(steps, low, high, steps_);
      }
      writer_.write(steps_);
    }
    if (out_.size() - mark <= area_text_limit_ || end - first < 2) {
      band_in_element_ = true;
      return;
    }
    out_.resize(mark);
    writer_.resume(pen);
    const std::int64_t middle = first + (end - first) / 2;
    band_rows(first, middle);
    band_rows(middle, end);
  }

  std::string& out_;
  PlateFrame frame_;
  float eps_;
  bool smooth_;
  std::string_view open_, close_;
  std::size_t budget_;
  std::size_t area_text_limit_;
  ShortPathWriter writer_;
  std::size_t data_start_ = 0;
  bool band_in_element_ = false;  // the current element holds a band of the area being cut
  PathSteps steps_;
  AreaSteps area_;
};

}  // namespace

void append_path_elements(std::string& out, const Contours& contours, std::span<const std::uint32_t> areas,
                          PlateFrame frame, float eps, bool smooth, std::string_view open, std::string_view close,
                          std::size_t budget) {
  // Polygons by area, in their own order within an area (a counting sort); without a number for
  // every polygon they all count as one area.
  const bool numbered = areas.size() == contours.size();
  std::uint32_t area_count = contours.empty() ? 0 : 1;
  if (numbered) {
    for (const std::uint32_t area : areas) area_count = std::max(area_count, area + 1);
  }
  std::vector<std::size_t> first(std::size_t{area_count} + 1, 0);
  for (std::size_t i = 0; i < contours.size(); ++i) ++first[(numbered ? areas[i] : 0) + std::size_t{1}];
  for (std::size_t a = 1; a < first.size(); ++a) first[a] += first[a - 1];
  std::vector<std::size_t> order(contours.size());
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < contours.size(); ++i) order[next[numbered ? areas[i] : 0]++] = i;
  }
  PathElements elements(out, frame, eps, smooth, open, close, budget);
  for (std::uint32_t area = 0; area < area_count; ++area) {
    elements.area(contours, std::span<const std::size_t>(order).subspan(first[area], first[area + 1] - first[area]));
  }
  elements.finish();
}

}  // namespace ondarine
