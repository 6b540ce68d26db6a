// The live canvas: from a tone edit (a contrast change) to the redrawn canvas texture, at 2 and
// 12 megapixels, and one frame of panning (the view pass alone, as every frame runs it), on
// whatever Vulkan device the machine offers. The canvas is 1600 x 1000 pixels, sRGB-encoded.
// Then two commands of the window: the composite PNG export of a 12-megapixel document, and the
// undo of a reaction-diffusion seed change (its pattern grown once already).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/tick_steps.hpp"
#include "bench.hpp"
#include "doc/doc.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "export/view_export.hpp"
#include "export/write_file.hpp"
#include "gpu/textures.hpp"

namespace {

using namespace ondarine;

constexpr std::uint32_t canvas_width = 1600;
constexpr std::uint32_t canvas_height = 1000;

struct LiveDoc {
  std::shared_ptr<GpuContext> gpu;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Doc> doc;
  RenderTarget canvas;
  std::string error;
};

std::vector<std::uint8_t> gradient_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(4ull * width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[4ull * (static_cast<std::size_t>(y) * width + x)];
      p[0] = static_cast<std::uint8_t>(255 * x / width);
      p[1] = static_cast<std::uint8_t>(255 * y / height);
      p[2] = static_cast<std::uint8_t>(128 + 127 * std::sin(0.01f * static_cast<float>(x + y)));
      p[3] = 255;
    }
  }
  return pixels;
}

// Builds the document's pattern by a real job through the tick's own step, then renders it.
std::string pattern_and_render(LiveDoc& live) {
  live.doc->request_pattern_now();
  pattern_step(*live.engine, *live.doc, MonotonicClock::now());
  while (live.doc->pattern_job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    apply_drained_results(*live.engine, {live.doc.get(), 1});
  }
  if (auto failed = render_step(*live.engine, *live.doc, MonotonicClock::now())) {
    return failed->error.value_or("output over the pixel limit");
  }
  return live.doc->render.rendered ? std::string() : std::string("no render");
}

// A document of width x height in mode "am", its pattern built by a real job through the tick's
// own step and its first render done.
std::unique_ptr<LiveDoc> make_live_doc(std::uint32_t width, std::uint32_t height, const char* mode = "am") {
  auto live = std::make_unique<LiveDoc>();
  auto gpu = GpuContext::create_headless();
  if (!gpu) {
    live->error = gpu.error();
    return live;
  }
  live->gpu = *gpu;
  live->engine = std::make_unique<Engine>(Engine::create(live->gpu));
  State state;
  state.pat.mode = mode;
  live->doc = std::make_unique<Doc>(state, "bench.png");
  live->doc->image = SourceImage::create(gradient_pixels(width, height), width, height, "bench.png");
  if (auto failed = pattern_and_render(*live); !failed.empty()) live->error = failed;
  auto canvas = create_target(*live->gpu, canvas_width, canvas_height, TextureFormat::Rgba8Unorm);
  if (!canvas) {
    live->error = canvas.error();
    return live;
  }
  live->canvas = std::move(*canvas);
  return live;
}

std::string draw_canvas_texture(LiveDoc& live) {
  Doc& doc = *live.doc;
  const ViewSetup setup = view_uniforms(doc.state.img, view_sources(doc), canvas_width, canvas_height, doc.zoom,
                                        doc.pan[0], doc.pan[1], ViewKind::Plates, true, Rgb{0.1f, 0.1f, 0.1f});
  if (!setup.texture) return "nothing to show";
  auto ran = run_view_pass(*live.gpu, setup.uniforms, *setup.texture, live.canvas, TargetEncoding::Srgb);
  if (!ran) return ran.error();
  live.gpu->wait_idle();
  return {};
}

std::map<std::uint32_t, std::unique_ptr<LiveDoc>>& live_docs() {
  static std::map<std::uint32_t, std::unique_ptr<LiveDoc>> docs;
  return docs;
}

std::string tone_edit_case(std::uint32_t width, std::uint32_t height) {
  std::unique_ptr<LiveDoc>& live = live_docs()[width];
  if (!live) live = make_live_doc(width, height);
  if (!live->error.empty()) return live->error;
  Doc& doc = *live->doc;
  doc.state.img.contrast = doc.state.img.contrast == 0.0f ? 10.0f : 0.0f;
  doc.mark_render_dirty();
  if (auto failed = render_step(*live->engine, doc, MonotonicClock::now())) {
    return failed->error.value_or("output over the pixel limit");
  }
  if (auto failed = draw_canvas_texture(*live); !failed.empty()) return failed;
  const PixelSize out = doc.output_size(live->gpu->max_texture_side());
  return std::to_string(out.width) + "x" + std::to_string(out.height) + " output";
}

std::string pan_case() {
  static std::unique_ptr<LiveDoc> live = make_live_doc(4243, 2828);
  if (!live->error.empty()) return live->error;
  live->doc->zoom = 0.35f;
  live->doc->pan[0] = live->doc->pan[0] > -200.0f ? live->doc->pan[0] - 7.0f : 0.0f;
  if (auto failed = draw_canvas_texture(*live); !failed.empty()) return failed;
  return "view pass 1600x1000, 12 Mpx plates at zoom 0.35";
}

// What the window's "export composite PNG" does once the document is rendered: the view at
// output size, read back, encoded and written.
std::string composite_export_case() {
  std::unique_ptr<LiveDoc>& live = live_docs()[4243];
  if (!live) live = make_live_doc(4243, 2828);
  if (!live->error.empty()) return live->error;
  auto png = render_view_png(*live->gpu, *live->doc);
  if (!png) return png.error();
  if (!*png) return "nothing rendered";
  const auto path = std::filesystem::temp_directory_path() / "ondarine-bench-composite.png";
  if (auto written = write_file(path, **png); !written) return written.error();
  return std::to_string((**png).size() / 1024) + " KiB";
}

// A seed change grows a new pattern; its undo returns to the first seed. Timed: the undo, from
// the state's return to the rendered document. The note gives the seed change's own growth,
// which is what an undo cost while patterns were grown again.
std::string rd_undo_case() {
  static std::unique_ptr<LiveDoc> live = make_live_doc(1200, 800, "rd");
  if (!live->error.empty()) return live->error;
  Doc& doc = *live->doc;
  const State before = doc.state;
  doc.push_history(before);
  doc.state.pat.seed += 1000;  // a seed not grown yet in this run
  const double change_ms = bench::time_ms([&] { live->error = pattern_and_render(*live); });
  if (!live->error.empty()) return live->error;
  doc.push_history(doc.state);
  auto undone = doc.undo_state();
  if (!undone || undone->pat.seed != before.pat.seed) return "no undo entry";
  std::string failed;
  const double undo_ms = bench::time_ms([&] {
    doc.state = *undone;
    failed = pattern_and_render(*live);
  });
  if (!failed.empty()) return failed;
  char note[160];
  std::snprintf(note, sizeof note, "seed change (growth) %.0f ms, its undo %.0f ms", change_ms, undo_ms);
  return note;
}

const bench::Register tone_2mpx("live", "tone edit -> canvas, 2 Mpx", [] { return tone_edit_case(1732, 1155); }, 7);
const bench::Register tone_12mpx("live", "tone edit -> canvas, 12 Mpx", [] { return tone_edit_case(4243, 2828); }, 7);
const bench::Register pan_frame("live", "pan frame (view pass)", [] { return pan_case(); }, 15);
const bench::Register composite_export("live", "composite PNG export, 12 Mpx", composite_export_case, 3);
const bench::Register rd_undo("live", "undo of an rd seed change (whole case)", rd_undo_case, 1);

}  // namespace
