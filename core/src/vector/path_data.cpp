#include "vector/path_data.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <algorithm>
#include <limits>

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
  constexpr double kLimit = 9.0e16;
  return static_cast<std::int64_t>(tenths < -kLimit ? -kLimit : (tenths > kLimit ? kLimit : tenths));
}

// The short form counts in hundredths of a pixel: outline points fall on tenths, and only the
// points where a cut crosses a slanted line or a curve need the finer grid.
constexpr std::int64_t kUnitsPerPixel = 100;

// A point in hundredths of a pixel, small enough for the steps of a cut area.
struct FinePoint {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const FinePoint&, const FinePoint&) = default;
};
// One drawing step in hundredths; 'M', 'L', 'Q' or 'Z' as in PathStep.
struct FineStep {
  char command;
  FinePoint control;
  FinePoint end;
};

// The short form of the steps of one path element: relative commands, a letter only where the
// command changes, "h" and "v" for level and upright lines, "t" where a curve's control point
// is the mirror of the one before, numbers without trailing zeros and a space only where no
// minus sign separates them. The steps are taken between the rounded coordinates, so the text
// draws exactly what the long form draws.
class ShortPathWriter {
 public:
  explicit ShortPathWriter(std::string& out) : out_(out) {}

  struct Units {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const Units&, const Units&) = default;
  };
  // Everything the next command's text depends on.
  struct Pen {
    bool started = false;
    char implicit = 0;  // the command that numbers without a letter would continue
    char previous = 0;  // the last command drawn, for "t"
    bool after_number = false;
    Units current, start, control;
  };

  // The next element starts afresh with an absolute move.
  void restart() { pen_ = {}; }
  // For text that is taken back: the pen as it was before.
  Pen pen() const { return pen_; }
  void resume(const Pen& pen) { pen_ = pen; }

  void write(const PathSteps& steps) {
    for (const PathStep& step : steps) draw(step.command, point_of(step.control), point_of(step.end));
  }
  void write(std::span<const FineStep> steps) {
    for (const FineStep& step : steps) draw(step.command, units_of(step.control), units_of(step.end));
  }

 private:
  static Units point_of(PathPoint p) { return {tenths_of(p.x) * 10, tenths_of(p.y) * 10}; }
  static Units units_of(FinePoint p) { return {p.x, p.y}; }

  void draw(char command, Units control, Units end) {
    switch (command) {
      case 'M': move(end); break;
      case 'L': line(end); break;
      case 'Q': curve(control, end); break;
      default: close(); break;
    }
  }

  void move(Units to) {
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

  void line(Units to) {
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

  void curve(Units control, Units to) {
    const Units mirror = {2 * pen_.current.x - pen_.control.x, 2 * pen_.current.y - pen_.control.y};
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

  void number(std::int64_t units) {
    if (units >= 0 && pen_.after_number) out_.push_back(' ');
    if (units < 0) out_.push_back('-');
    const auto bits = static_cast<std::uint64_t>(units);
    const std::uint64_t magnitude = units < 0 ? 0 - bits : bits;
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude / kUnitsPerPixel);
    out_.append(buffer, r.ptr);
    const std::uint64_t fraction = magnitude % kUnitsPerPixel;
    if (fraction != 0) {
      out_.push_back('.');
      out_.push_back(static_cast<char>('0' + fraction / 10));
      if (fraction % 10 != 0) out_.push_back(static_cast<char>('0' + fraction % 10));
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

// The bounding box of some steps in hundredths, per axis (0 across, 1 down).
struct Box {
  std::int32_t lo[2] = {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
  std::int32_t hi[2] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
  void add(FinePoint p) {
    lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
    lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
  }
  void add(const Box& b) {
    for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], b.lo[a]), hi[a] = std::max(hi[a], b.hi[a]);
  }
};

// The points of a step that its drawing stays within: a curve lies inside the triangle of its
// ends and control point.
void add_step(Box& box, const FineStep& step) {
  if (step.command == 'Z') return;
  box.add(step.end);
  if (step.command == 'Q') box.add(step.control);
}

std::int32_t coord(FinePoint p, int axis) { return axis == 0 ? p.x : p.y; }

// Cut loops: closed outlines already clipped to a part of the plate, one after the other.
struct Pieces {
  std::vector<FineStep> steps;
  std::vector<std::size_t> first;  // first step of each loop
  std::vector<Box> boxes;

  std::size_t count() const { return first.size(); }
  std::span<const FineStep> loop(std::size_t i) const {
    const std::size_t end = i + 1 < first.size() ? first[i + 1] : steps.size();
    return std::span<const FineStep>(steps).subspan(first[i], end - first[i]);
  }
  void add(std::span<const FineStep> loop, const Box& box) {
    first.push_back(steps.size());
    steps.insert(steps.end(), loop.begin(), loop.end());
    boxes.push_back(box);
  }
};

// Builds the part of one loop on one side of a cut line. Parts of the loop beyond the line are
// left out and the pen goes along the line from where the loop left it to where it comes back:
// what is left out and that stretch of line together enclose nothing on this side, so the even-
// odd fill here is the loop's fill exactly, and nothing beyond the line is drawn.
class SideLoop {
 public:
  SideLoop(Pieces& out, int axis, std::int32_t line, bool low) : out_(out), axis_(axis), line_(line), low_(low) {}

  void begin(FinePoint start) {
    mark_ = out_.steps.size();
    if (!inside(coord(start, axis_))) (axis_ == 0 ? start.x : start.y) = line_;
    start_ = pen_ = start;
    area_ = false;
    out_.steps.push_back({'M', {}, start});
  }

  // A part of the loop that lies on this side (or on the line, when `on_line`).
  void part(bool curved, FinePoint control, FinePoint from, FinePoint to, bool on_line) {
    line_to(from);
    if (curved) {
      out_.steps.push_back({'Q', control, to});
      pen_ = to;
    } else {
      line_to(to);
    }
    if (!on_line) area_ = true;
  }

  // Closes the loop; a loop that only runs along the line encloses nothing and is dropped.
  void end() {
    if (!area_) {
      out_.steps.resize(mark_);
      return;
    }
    line_to(start_);
    out_.steps.push_back({'Z', {}, {}});
    Box box;
    for (std::size_t i = mark_; i < out_.steps.size(); ++i) add_step(box, out_.steps[i]);
    out_.first.push_back(mark_);
    out_.boxes.push_back(box);
  }

 private:
  bool inside(std::int32_t u) const { return low_ ? u <= line_ : u >= line_; }
  void line_to(FinePoint to) {
    if (to == pen_) return;
    out_.steps.push_back({'L', {}, to});
    pen_ = to;
  }

  Pieces& out_;
  int axis_;
  std::int32_t line_;
  bool low_;
  std::size_t mark_ = 0;
  FinePoint start_, pen_;
  bool area_ = false;
};

double bezier(double p0, double p1, double p2, double t) {
  const double u = 1.0 - t;
  return u * u * p0 + 2.0 * t * u * p1 + t * t * p2;
}

// The control point of the part of a quadratic curve between the parameters a and b.
double part_control(double p0, double p1, double p2, double a, double b) {
  return (1.0 - a) * (1.0 - b) * p0 + ((1.0 - a) * b + a * (1.0 - b)) * p1 + a * b * p2;
}

std::int32_t fine_round(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// Cuts a closed loop along the line where the coordinate `axis` is `line` (hundredths, on a
// pixel edge) into its parts on either side. Each crossing point is computed once, so the parts
// on both sides meet there exactly; only crossing points and the control points of cut curves
// are rounded, to a hundredth of a pixel.
void cut_loop(std::span<const FineStep> loop, int axis, std::int32_t line, Pieces& low, Pieces& high) {
  SideLoop sides[2] = {SideLoop(low, axis, line, true), SideLoop(high, axis, line, false)};
  const FinePoint start = loop.front().end;
  for (SideLoop& side : sides) side.begin(start);
  FinePoint pen = start;
  const auto segment = [&](bool curved, FinePoint control, FinePoint end) {
    // A line is a curve with its control point halfway, which keeps the parameter linear.
    const double x0 = pen.x, y0 = pen.y, x2 = end.x, y2 = end.y;
    const double x1 = curved ? control.x : 0.5 * (x0 + x2), y1 = curved ? control.y : 0.5 * (y0 + y2);
    const double u0 = axis == 0 ? x0 : y0, u1 = axis == 0 ? x1 : y1, u2 = axis == 0 ? x2 : y2;
    const double c = line;
    double cuts[4] = {0.0};
    int count = 1;
    if (std::min({u0, u1, u2}) < c && std::max({u0, u1, u2}) > c) {
      const double a = u0 - 2.0 * u1 + u2, b = 2.0 * (u1 - u0), d = u0 - c;
      double roots[2];
      int found = 0;
      if (!curved || std::abs(a) < 1e-9) {
        if (b != 0.0) roots[found++] = -d / b;
      } else {
        const double discriminant = b * b - 4.0 * a * d;
        if (discriminant > 0.0) {
          // The form that loses no precision when b is much larger than a.
          const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
          roots[found++] = q / a;
          if (q != 0.0) roots[found++] = d / q;
        }
      }
      std::sort(roots, roots + found);
      for (int i = 0; i < found; ++i) {
        if (roots[i] > 1e-9 && roots[i] < 1.0 - 1e-9 && roots[i] > cuts[count - 1]) cuts[count++] = roots[i];
      }
    }
    cuts[count++] = 1.0;
    FinePoint from = pen;
    for (int i = 0; i + 1 < count; ++i) {
      const double a = cuts[i], b = cuts[i + 1];
      FinePoint to = end;
      if (b != 1.0) {
        to = {fine_round(bezier(x0, x1, x2, b)), fine_round(bezier(y0, y1, y2, b))};
        (axis == 0 ? to.x : to.y) = line;
      }
      const double middle = bezier(u0, u1, u2, 0.5 * (a + b));
      FinePoint part{};
      if (curved) part = {fine_round(part_control(x0, x1, x2, a, b)), fine_round(part_control(y0, y1, y2, a, b))};
      if (middle <= c) sides[0].part(curved, part, from, to, middle == c);
      if (middle >= c) sides[1].part(curved, part, from, to, middle == c);
      from = to;
    }
    pen = end;
  };
  for (const FineStep& step : loop.subspan(1)) {
    if (step.command == 'L') {
      segment(false, {}, step.end);
    } else if (step.command == 'Q') {
      segment(true, step.control, step.end);
    } else if (step.command == 'Z') {
      if (!(pen == start)) segment(false, {}, start);
      break;
    }
  }
  for (SideLoop& side : sides) side.end();
}

// A part of a large ink area: the area's outlines that lie wholly inside it, by their number
// among the area's polygons, and the cut pieces of those that cross its edges.
struct Tile {
  std::vector<std::uint32_t> whole;
  Pieces pieces;
};

// Writes outlines as path elements, whole ink areas in each, a new element once the current one
// holds `budget` bytes. An area whose text alone exceeds twice that (one ink area can cover
// most of a dark plate) is written cut into tiles of about the budget each instead: split again
// and again across its longer side, along pixel edges, at the line that shares its outlines out
// evenly. Neighbouring tiles meet exactly on the cut, and a cut on a pixel edge leaves every
// pixel wholly in one tile, so anti-aliasing draws the seam as it draws the uncut area.
class PathElements {
 public:
  PathElements(std::string& out, const Contours& contours, PlateFrame frame, float eps, bool smooth,
               std::string_view open, std::string_view close, std::size_t budget)
      : out_(out), contours_(contours), frame_(frame), eps_(eps), smooth_(smooth), open_(open), close_(close),
        budget_(std::max<std::size_t>(budget, 1)), area_text_limit_(budget_ * 2), writer_(out) {
    out_.append(open_);
    data_start_ = out_.size();
  }

  void area(std::span<const std::size_t> polygons) {
    begin_unit();
    const std::size_t mark = out_.size();
    const ShortPathWriter::Pen pen = writer_.pen();
    loops_.clear();
    std::size_t steps = 0;
    bool fits = true;
    for (const std::size_t index : polygons) {
      outline_steps(contours_[index], frame_, eps_, smooth_, steps_);
      writer_.write(steps_);
      Loop loop{index, static_cast<std::uint32_t>(std::min<std::size_t>(steps_.size(), UINT32_MAX)), {}};
      for (const PathStep& step : steps_) {
        if (step.command == 'Z') continue;
        for (const PathPoint p : {step.end, step.command == 'Q' ? step.control : step.end}) {
          const std::int64_t x = tenths_of(p.x) * 10, y = tenths_of(p.y) * 10;
          fits = fits && std::abs(x) <= kMaxFine && std::abs(y) <= kMaxFine;
          loop.box.add(FinePoint{static_cast<std::int32_t>(std::clamp(x, -kMaxFine, kMaxFine)),
                                 static_cast<std::int32_t>(std::clamp(y, -kMaxFine, kMaxFine))});
        }
      }
      steps += steps_.size();
      loops_.push_back(loop);
    }
    const std::size_t text = out_.size() - mark;
    // Beyond 32-bit hundredths (a plate side of 20 million pixels) an area stays whole.
    if (text <= area_text_limit_ || !fits || steps == 0) return;
    out_.resize(mark);
    writer_.resume(pen);
    bytes_per_step_ = static_cast<double>(text) / static_cast<double>(steps);
    Tile all;
    all.whole.resize(loops_.size());
    for (std::uint32_t i = 0; i < all.whole.size(); ++i) all.whole[i] = i;
    write_tile(std::move(all));
  }

  void finish() { out_.append(close_); }

 private:
  static constexpr std::int64_t kMaxFine = 2'000'000'000;

  struct Loop {
    std::size_t polygon;
    std::uint32_t steps;
    Box box;
  };

  // A new element once the current one is full.
  void begin_unit() {
    const std::size_t held = out_.size() - data_start_;
    if (held < budget_) return;
    out_.append(close_);
    out_.append(open_);
    data_start_ = out_.size();
    writer_.restart();
  }

  Box box_of(const Tile& tile) const {
    Box box;
    for (const std::uint32_t i : tile.whole) box.add(loops_[i].box);
    for (const Box& b : tile.pieces.boxes) box.add(b);
    return box;
  }

  // The pixel edges strictly inside the box along an axis: lines first .. last (pixels).
  static std::pair<std::int64_t, std::int64_t> inner_lines(const Box& box, int axis) {
    const std::int64_t first = floor_div(box.lo[axis], kUnitsPerPixel) + 1;
    const std::int64_t last = ceil_div(box.hi[axis], kUnitsPerPixel) - 1;
    return {first, last};
  }
  static std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
  static std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

  void write_tile(Tile tile) {
    const Box box = box_of(tile);
    const auto x_lines = inner_lines(box, 0), y_lines = inner_lines(box, 1);
    const bool across = x_lines.first <= x_lines.second, down = y_lines.first <= y_lines.second;
    double weight = static_cast<double>(tile.pieces.steps.size());
    for (const std::uint32_t i : tile.whole) weight += loops_[i].steps;
    if ((!across && !down) || weight * bytes_per_step_ <= static_cast<double>(budget_)) {
      begin_unit();
      const std::size_t mark = out_.size();
      const ShortPathWriter::Pen pen = writer_.pen();
      for (const std::uint32_t i : tile.whole) {
        outline_steps(contours_[loops_[i].polygon], frame_, eps_, smooth_, steps_);
        writer_.write(steps_);
      }
      writer_.write(tile.pieces.steps);
      if (out_.size() - mark <= area_text_limit_ || (!across && !down)) return;
      // Denser than its share of the area: cut it further.
      out_.resize(mark);
      writer_.resume(pen);
    }
    const auto [axis, line] = choose_cut(tile, box, across ? x_lines : no_lines(), down ? y_lines : no_lines());
    const auto fine_line = static_cast<std::int32_t>(line * kUnitsPerPixel);
    Tile low, high;
    for (const std::uint32_t i : tile.whole) {
      const Box& b = loops_[i].box;
      if (b.hi[axis] <= fine_line) {
        low.whole.push_back(i);
      } else if (b.lo[axis] >= fine_line) {
        high.whole.push_back(i);
      } else {
        outline_steps(contours_[loops_[i].polygon], frame_, eps_, smooth_, steps_);
        fine_.clear();
        for (const PathStep& step : steps_) fine_.push_back({step.command, fine_point(step.control), fine_point(step.end)});
        cut_loop(fine_, axis, fine_line, low.pieces, high.pieces);
      }
    }
    for (std::size_t p = 0; p < tile.pieces.count(); ++p) {
      const Box& b = tile.pieces.boxes[p];
      if (b.hi[axis] <= fine_line) {
        low.pieces.add(tile.pieces.loop(p), b);
      } else if (b.lo[axis] >= fine_line) {
        high.pieces.add(tile.pieces.loop(p), b);
      } else {
        cut_loop(tile.pieces.loop(p), axis, fine_line, low.pieces, high.pieces);
      }
    }
    tile = {};
    write_tile(std::move(low));
    write_tile(std::move(high));
  }

  static std::pair<std::int64_t, std::int64_t> no_lines() { return {1, 0}; }

  // The axis and pixel edge of the next cut. Across the longer side, so that tiles stay near
  // square and their cuts short, unless every line there would cut an outline that runs nearly
  // along it; near the middle of the tile's outlines, at the line that cuts the fewest of them.
  std::pair<int, std::int64_t> choose_cut(const Tile& tile, const Box& box, std::pair<std::int64_t, std::int64_t> x_lines,
                                          std::pair<std::int64_t, std::int64_t> y_lines) {
    struct Choice {
      std::int64_t line = 0;
      double cost = 0.0;
      bool valid = false;
    } choices[2];
    for (int axis = 0; axis < 2; ++axis) {
      const auto [first, last] = axis == 0 ? x_lines : y_lines;
      if (first > last) continue;
      const std::int64_t middle = median_line(tile, axis, first, last);
      const std::int64_t reach = (last - first) / 4;
      const std::int64_t low = std::max(first, middle - reach), high = std::min(last, middle + reach);
      const std::vector<double>& cost = cut_costs(tile, axis, low, high);
      Choice best{middle, cost[static_cast<std::size_t>(middle - low)], true};
      for (std::int64_t line = low; line <= high; ++line) {
        const double c = cost[static_cast<std::size_t>(line - low)];
        if (c < best.cost || (c == best.cost && std::abs(line - middle) < std::abs(best.line - middle))) {
          best = {line, c, true};
        }
      }
      choices[axis] = best;
    }
    if (!choices[0].valid) return {1, choices[1].line};
    if (!choices[1].valid) return {0, choices[0].line};
    const int longer = box.hi[0] - box.lo[0] >= box.hi[1] - box.lo[1] ? 0 : 1;
    const int other = 1 - longer;
    if (choices[longer].cost >= kAlongCost && choices[other].cost < choices[longer].cost) return {other, choices[other].line};
    return {longer, choices[longer].line};
  }

  // A cut through an outline that runs nearly along the cut line: a renderer that rounds the
  // cut point to its own grid of sample rows tilts the two parts enough to shade differently.
  static constexpr double kAlongCost = 1000.0;

  // What cutting along each line from low to high (pixel edges) costs: one for each straight
  // outline segment it crosses, two for a curve, and far more for a segment that runs nearly
  // along the line when the line is upright (renderers sample rows more coarsely than columns).
  const std::vector<double>& cut_costs(const Tile& tile, int axis, std::int64_t low, std::int64_t high) {
    cost_.assign(static_cast<std::size_t>(high - low + 2), 0.0);
    const auto add = [&](std::int64_t lo_fine, std::int64_t hi_fine, double weight) {
      // The lines strictly between the two values.
      const std::int64_t a = std::max(low, floor_div(lo_fine, kUnitsPerPixel) + 1);
      const std::int64_t b = std::min(high, ceil_div(hi_fine, kUnitsPerPixel) - 1);
      if (a > b) return;
      cost_[static_cast<std::size_t>(a - low)] += weight;
      cost_[static_cast<std::size_t>(b - low + 1)] -= weight;
    };
    const auto add_loop = [&](std::span<const FineStep> loop) {
      if (loop.empty()) return;
      const FinePoint start = loop.front().end;
      FinePoint pen = start;
      for (const FineStep& step : loop.subspan(1)) {
        const bool curved = step.command == 'Q';
        const FinePoint end = step.command == 'Z' ? start : step.end;
        std::int64_t lo = std::min(coord(pen, axis), coord(end, axis)), hi = std::max(coord(pen, axis), coord(end, axis));
        std::int64_t lo_other = std::min(coord(pen, 1 - axis), coord(end, 1 - axis));
        std::int64_t hi_other = std::max(coord(pen, 1 - axis), coord(end, 1 - axis));
        if (curved) {
          lo = std::min<std::int64_t>(lo, coord(step.control, axis)), hi = std::max<std::int64_t>(hi, coord(step.control, axis));
          lo_other = std::min<std::int64_t>(lo_other, coord(step.control, 1 - axis));
          hi_other = std::max<std::int64_t>(hi_other, coord(step.control, 1 - axis));
        }
        // An upright cut line meets a segment nearly along it when the segment is slanted but
        // flat; a level one is cut at its own height, which every renderer keeps.
        const bool flat = axis == 0 && hi_other > lo_other && (hi - lo) > 16 * (hi_other - lo_other);
        add(lo, hi, flat ? kAlongCost : (curved ? 2.0 : 1.0));
        pen = end;
        if (step.command == 'Z') break;
      }
    };
    for (std::size_t p = 0; p < tile.pieces.count(); ++p) {
      const Box& b = tile.pieces.boxes[p];
      if (b.hi[axis] <= low * kUnitsPerPixel || b.lo[axis] >= high * kUnitsPerPixel) continue;
      add_loop(tile.pieces.loop(p));
    }
    for (const std::uint32_t i : tile.whole) {
      const Box& b = loops_[i].box;
      if (b.hi[axis] <= low * kUnitsPerPixel || b.lo[axis] >= high * kUnitsPerPixel) continue;
      if (b.hi[axis] - b.lo[axis] <= 8 * kUnitsPerPixel) {
        add(b.lo[axis], b.hi[axis], 2.0);  // a dot: two crossings, not worth tracing again
        continue;
      }
      outline_steps(contours_[loops_[i].polygon], frame_, eps_, smooth_, steps_);
      fine_.clear();
      for (const PathStep& step : steps_) fine_.push_back({step.command, fine_point(step.control), fine_point(step.end)});
      add_loop(fine_);
    }
    double running = 0.0;
    for (double& c : cost_) c = running += c;
    return cost_;
  }

  static FinePoint fine_point(PathPoint p) {
    return {static_cast<std::int32_t>(tenths_of(p.x) * 10), static_cast<std::int32_t>(tenths_of(p.y) * 10)};
  }

  // The pixel edge between first and last (both included) with half the tile's outline steps
  // before it: whole outlines count at their middle, cut pieces step by step.
  std::int64_t median_line(const Tile& tile, int axis, std::int64_t first, std::int64_t last) {
    const std::int64_t origin = first - 1;
    counts_.assign(static_cast<std::size_t>(last - origin + 1), 0.0);
    const auto cell = [&](std::int64_t fine) {
      const std::int64_t pixel = floor_div(fine, kUnitsPerPixel);
      return static_cast<std::size_t>(std::clamp<std::int64_t>(pixel - origin, 0, last - origin));
    };
    double total = 0.0;
    for (const std::uint32_t i : tile.whole) {
      const Box& b = loops_[i].box;
      counts_[cell((std::int64_t{b.lo[axis]} + b.hi[axis]) / 2)] += loops_[i].steps;
      total += loops_[i].steps;
    }
    for (const FineStep& step : tile.pieces.steps) {
      if (step.command == 'Z') continue;
      counts_[cell(coord(step.end, axis))] += 1.0;
      total += 1.0;
    }
    // counts_[k] holds the pixels from origin + k; the line origin + k + 1 follows them.
    double before = 0.0;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
      before += counts_[k];
      if (before * 2.0 >= total) return std::clamp<std::int64_t>(origin + static_cast<std::int64_t>(k) + 1, first, last);
    }
    return last;
  }

  std::string& out_;
  const Contours& contours_;
  PlateFrame frame_;
  float eps_;
  bool smooth_;
  std::string_view open_, close_;
  std::size_t budget_;
  std::size_t area_text_limit_;
  ShortPathWriter writer_;
  std::size_t data_start_ = 0;
  double bytes_per_step_ = 1.0;
  std::vector<Loop> loops_;  // the polygons of the area being written
  PathSteps steps_;
  std::vector<FineStep> fine_;
  std::vector<double> counts_;
  std::vector<double> cost_;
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
  PathElements elements(out, contours, frame, eps, smooth, open, close, budget);
  for (std::uint32_t area = 0; area < area_count; ++area) {
    elements.area(std::span<const std::size_t>(order).subspan(first[area], first[area + 1] - first[area]));
  }
  elements.finish();
}

}  // namespace ondarine
