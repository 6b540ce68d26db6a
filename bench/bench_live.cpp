// The live canvas: from a tone edit (a contrast change) to the redrawn canvas texture, at 2 and
// 12 megapixels, and one frame of panning (the view pass alone, as every frame runs it), on
// whatever Vulkan device the machine offers. The canvas is 1600 x 1000 pixels, sRGB-encoded.
// Then two commands of the window: the composite PNG export of a 12-megapixel document, and the
// undo of a reaction-diffusion seed change (its pattern grown once already).
// Last, a change of the screen ruling on a 16-megapixel CMYK document (four plates, AM dots),
// from the edit to the frame whose canvas shows the new plates, run through the tick's own steps
// at the window's cadence, with a second run that splits that time by phase.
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
#include "engine/render_latency.hpp"
#include "engine/view_pass.hpp"
#include "export/view_export.hpp"
#include "field/threshold_tile.hpp"
#include "export/write_file.hpp"
#include "gpu/pass_timer.hpp"
#include "gpu/textures.hpp"
#include "presets/factory_presets.hpp"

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

// A document of width x height on `state`, its pattern built by a real job through the tick's
// own step and its first render done.
std::unique_ptr<LiveDoc> make_live_doc(std::uint32_t width, std::uint32_t height, const State& state) {
  auto live = std::make_unique<LiveDoc>();
  auto gpu = GpuContext::create_headless();
  if (!gpu) {
    live->error = gpu.error();
    return live;
  }
  live->gpu = *gpu;
  live->engine = std::make_unique<Engine>(Engine::create(live->gpu));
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

// The same in pattern mode `mode`, every other setting at its default.
std::unique_ptr<LiveDoc> make_live_doc(std::uint32_t width, std::uint32_t height, const char* mode = "am") {
  State state;
  state.pat.mode = mode;
  return make_live_doc(width, height, state);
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

// The ruling change. Each frame is what the window runs for the document: the tick's job
// results, pattern, plate-job and render steps, then the canvas's view pass, and the wait for the
// GPU that the window makes before it presents. The next frame comes at once while the document
// is dirty, else 50 ms after the frame while a job runs (the window's own rule); the loop ends
// with the frame after which the document is fully rendered.
struct RulingPhases {
  double total_ms = 0.0;
  int frames = 0;
  int renders = 0;
  double debounce_ms = 0.0;      // the render's own wait after the edit
  double tick_ms = 0.0;          // the tick's steps on the UI thread, the render's recording among them
  double tile_job_ms = 0.0;      // from the job's start to its answer in the channel
  double poll_wait_ms = 0.0;     // from the answer to the frame that takes it
  double install_ms = 0.0;       // taking the answer: the tile's upload
  double view_ms = 0.0;          // the canvas's view pass
  double frame_wait_ms = 0.0;    // the window's wait for the GPU at the end of each frame
  double idle_ms = 0.0;          // between frames, the window asleep
  std::array<double, pass_count> pass_ms{};
  std::array<int, pass_count> pass_runs{};
  double between_passes_ms = 0.0;
  double status_ms = 0.0;        // what the status bar then says
};

std::unique_ptr<LiveDoc>& ruling_doc() {
  static std::unique_ptr<LiveDoc> live;
  return live;
}

// The factory preset "cmyk_rosette" (AM dots, four process plates, sharpening) on a picture of
// 16.0 megapixels, seen at zoom 0.3.
std::unique_ptr<LiveDoc> make_ruling_doc() {
  const std::vector<FactoryPreset>& presets = load_factory_presets();
  const auto rosette = std::ranges::find(presets, std::string("cmyk_rosette"), &FactoryPreset::key);
  if (rosette == presets.end()) {
    auto live = std::make_unique<LiveDoc>();
    live->error = "no cmyk_rosette preset";
    return live;
  }
  std::unique_ptr<LiveDoc> live = make_live_doc(4900, 3265, apply_factory_preset(State{}, *rosette, false));
  if (live->doc) live->doc->zoom = 0.3f;
  return live;
}

double ms_since(MonotonicTime from, MonotonicTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One ruling change, frame by frame until the canvas shows it; `timed` splits it by pass.
std::string run_ruling_change(LiveDoc& live, RulingPhases& phases, bool timed) {
  Doc& doc = *live.doc;
  Engine& engine = *live.engine;
  live.gpu->wait_idle();
  doc.state.img.lpi = doc.state.img.lpi == 21.0f ? 25.0f : 21.0f;
  doc.state.img.press = "custom";
  const MonotonicTime changed = MonotonicClock::now();
  doc.mark_render_dirty(changed);
  std::optional<PassTimer> timer;
  if (timed) timer.emplace(*live.gpu);
  MonotonicTime next_frame = changed;
  std::optional<MonotonicTime> job_started;
  std::optional<MonotonicTime> job_answered;
  std::vector<JobResult> arrived;
  phases.debounce_ms = std::chrono::duration<double, std::milli>(render_debounce(doc)).count();
  for (int frame = 0; frame < 400; ++frame) {
    // The window sleeps until the frame is due; a job's answer is noted as it arrives.
    while (MonotonicClock::now() < next_frame) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const MonotonicTime start = MonotonicClock::now();
    if (frame > 0) phases.idle_ms += ms_since(next_frame, start);
    ++phases.frames;

    const MonotonicTime results_at = MonotonicClock::now();
    for (JobResult& result : engine.drain()) arrived.push_back(std::move(result));
    const bool answered = !arrived.empty();
    for (JobResult& result : arrived) {
      if (result.doc_id == doc.id) apply_job_result(engine, doc, std::move(result));
    }
    arrived.clear();
    const MonotonicTime results_done = MonotonicClock::now();
    if (answered) {
      phases.install_ms += ms_since(results_at, results_done);
      if (job_answered) phases.poll_wait_ms += ms_since(*job_answered, results_at);
      job_started.reset();
      job_answered.reset();
    }
    pattern_step(engine, doc, results_done);
    spawn_plate_jobs(engine, doc, live.gpu->max_texture_side());
    const bool renders = doc.image_dirty;
    if (auto failed = render_step(engine, doc, MonotonicClock::now())) {
      return failed->error.value_or("output over the pixel limit");
    }
    if (renders && !doc.image_dirty) ++phases.renders;
    track_render_latency(*live.gpu, {&doc, 1}, doc, fully_rendered(doc), MonotonicClock::now());
    if (doc.pattern_job && !job_started) job_started = MonotonicClock::now();
    const MonotonicTime tick_done = MonotonicClock::now();
    phases.tick_ms += ms_since(results_done, tick_done);

    const ViewSetup setup = view_uniforms(doc.state.img, view_sources(doc), canvas_width, canvas_height, doc.zoom,
                                          doc.pan[0], doc.pan[1], ViewKind::Plates, true, Rgb{0.1f, 0.1f, 0.1f});
    if (setup.texture) {
      auto ran = run_view_pass(*live.gpu, setup.uniforms, *setup.texture, live.canvas, TargetEncoding::Srgb);
      if (!ran) return ran.error();
    }
    const MonotonicTime view_done = MonotonicClock::now();
    phases.view_ms += ms_since(tick_done, view_done);
    live.gpu->wait_idle();
    const MonotonicTime frame_end = MonotonicClock::now();
    phases.frame_wait_ms += ms_since(view_done, frame_end);

    if (fully_rendered(doc)) {
      phases.total_ms = ms_since(changed, frame_end);
      // The next frame, due at once, takes the status bar's figure.
      track_render_latency(*live.gpu, {&doc, 1}, doc, true, MonotonicClock::now());
      phases.status_ms = doc.last_render_ms;
      break;
    }
    if (doc.image_dirty || doc.pattern_dirty) {
      next_frame = frame_end;
    } else {
      next_frame = frame_end + std::chrono::milliseconds(50);
      // The job's answer, noted as it lands, so that its own time and the poll's wait part.
      while (job_started && !job_answered && MonotonicClock::now() < next_frame) {
        std::vector<JobResult> got = engine.drain();
        if (!got.empty()) {
          for (JobResult& result : got) arrived.push_back(std::move(result));
          job_answered = MonotonicClock::now();
          phases.tile_job_ms += ms_since(*job_started, *job_answered);
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
    }
  }
  if (!fully_rendered(doc)) return "the canvas never showed the change";
  if (timer) {
    for (std::size_t p = 0; p < pass_count; ++p) {
      phases.pass_ms[p] += timer->pass_ms(static_cast<PassId>(p));
      phases.pass_runs[p] += timer->runs(static_cast<PassId>(p));
    }
    phases.between_passes_ms += timer->between_ms();
  }
  return {};
}

std::string ruling_change_case() {
  std::unique_ptr<LiveDoc>& live = ruling_doc();
  if (!live) live = make_ruling_doc();
  if (!live->error.empty()) return live->error;
  RulingPhases phases;
  if (auto failed = run_ruling_change(*live, phases, false); !failed.empty()) return failed;
  char note[200];
  std::snprintf(note, sizeof note, "status \"rendu %.0f ms\"; %d frames, %d render steps, tile job %.0f ms + poll wait %.0f ms",
                phases.status_ms, phases.frames, phases.renders, phases.tile_job_ms, phases.poll_wait_ms);
  return note;
}

// The same change split by phase: every pass waits for the GPU (so the passes, which the window
// overlaps with nothing else anyway, are timed one by one); the medians of five runs.
std::string ruling_phases_case() {
  std::unique_ptr<LiveDoc>& live = ruling_doc();
  if (!live) live = make_ruling_doc();
  if (!live->error.empty()) return live->error;
  RulingPhases phases;
  if (auto failed = run_ruling_change(*live, phases, true); !failed.empty()) return failed;
  static const char* const names[pass_count] = {"sim", "resample", "blur", "tone", "half", "clean", "morph",
                                                "display"};
  std::string note;
  char part[96];
  for (std::size_t p = 0; p < pass_count; ++p) {
    if (phases.pass_runs[p] == 0) continue;
    std::snprintf(part, sizeof part, "%s %.0f ms/%d, ", names[p], phases.pass_ms[p], phases.pass_runs[p]);
    note += part;
  }
  std::snprintf(part, sizeof part, "between passes %.0f, tick %.0f, tile job %.0f, poll wait %.0f, ",
                phases.between_passes_ms, phases.tick_ms, phases.tile_job_ms, phases.poll_wait_ms);
  note += part;
  std::snprintf(part, sizeof part, "install %.1f, view %.0f, frame wait %.0f, idle %.0f, debounce %.0f; %d frames",
                phases.install_ms, phases.view_ms, phases.frame_wait_ms, phases.idle_ms, phases.debounce_ms,
                phases.frames);
  note += part;
  // The tile job's own work, alone on an idle GPU: the AM pattern prepared for the new ruling.
  const Doc& doc = *live->doc;
  const float scale = doc.screen_scale(live->gpu->max_texture_side()).scale;
  ThresholdTile tile;
  const double tile_ms =
      bench::time_ms([&] { tile = prepare_threshold_tile(*doc.motif->raw, doc.state.pat, scale, false, "am"); });
  std::snprintf(part, sizeof part, "; tile alone %.0f ms (%ux%u -> %ux%u)", tile_ms, doc.motif->raw->width,
                doc.motif->raw->height, tile.width, tile.height);
  note += part;
  return note;
}

const bench::Register tone_2mpx("live", "tone edit -> canvas, 2 Mpx", [] { return tone_edit_case(1732, 1155); }, 7);
const bench::Register tone_12mpx("live", "tone edit -> canvas, 12 Mpx", [] { return tone_edit_case(4243, 2828); }, 7);
const bench::Register pan_frame("live", "pan frame (view pass)", [] { return pan_case(); }, 15);
const bench::Register composite_export("live", "composite PNG export, 12 Mpx", composite_export_case, 3);
const bench::Register rd_undo("live", "undo of an rd seed change (whole case)", rd_undo_case, 1);
const bench::Register ruling("live", "ruling change -> canvas, 16 Mpx CMYK", ruling_change_case, 5);
const bench::Register ruling_phases("live", "ruling change, by phase (passes waited)", ruling_phases_case, 1);

}  // namespace
