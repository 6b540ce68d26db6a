// The export jobs on the App: set-up, the step the tick runs each frame, and the end of a job.
#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "app/app.hpp"
#include "app/commands_intake.hpp"
#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "app/intake_rules.hpp"
#include "app/playback.hpp"
#include "app/screenshot.hpp"
#include "app/tick_steps.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "export/export_plates.hpp"
#include "export/view_export.hpp"
#include "export/write_file.hpp"
#include "input/decode.hpp"
#include "input/source_dpi.hpp"
#include "platform/desktop.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "video/find_tool.hpp"
#include "video/mp4_assembly.hpp"
#include "video/video_probe.hpp"

namespace ondarine {
namespace {

std::optional<std::size_t> doc_index(const App& app, std::uint64_t id) {
  for (std::size_t i = 0; i < app.docs.size(); ++i) {
    if (app.docs[i].id == id) return i;
  }
  return std::nullopt;
}

void note_error(ExportJob& job, std::string error) {
  if (!job.first_error) job.first_error = std::move(error);
}

// An animation frame that could not be made or written; the end message counts it and names the
// first error. A warm-up step writes no file: its error is kept, but no frame is counted.
void note_frame_failure(ExportJob& job, std::string error) {
  if (job.step >= job.warmup) ++job.failed;
  note_error(job, std::move(error));
}

// A batch file or video frame that gave no files; the end message counts it and names the first.
void note_input_failure(ExportJob& job, std::string name, std::string reason) {
  ++job.failed;
  if (!job.first_failure) job.first_failure = InputFailure{std::move(name), std::move(reason)};
}

// The name a step's input goes by in the end message: its picture's name.
std::string input_name(const Doc& lot) { return lot.image ? lot.image->name : lot.name; }

// Writes the step's files into the job's folder, counting what was written. The first error, or
// nothing when every file was written.
std::optional<std::string> write_step_files(ExportJob& job, std::span<const ExportFile> files) {
  const std::vector<std::string> errors = write_files_to_folder(job.folder, files);
  job.written += files.size() - errors.size();
  if (errors.empty()) return std::nullopt;
  return errors.front();
}

void write_anim_frame(App& app, ExportJob& job, Doc& lot) {
  auto view = render_print_rgb(*app.gpu, lot);
  if (!view) {
    note_frame_failure(job, view.error());
    return;
  }
  if (!*view) {
    // Left uncounted, the frame would be a gap that ffmpeg stops at: a short MP4 told as whole.
    const std::string frame_name = job.step >= job.warmup ? anim_frame_name(lot.doc_base_name(), job.step - job.warmup + 1)
                                                          : lot.doc_base_name();
    const std::array args{frame_name};
    note_frame_failure(job, app.texts.format("animNoView", args));
    return;
  }
  ViewRgb& frame = **view;
  std::vector<std::uint8_t> rgb = std::move(frame.rgb);
  const ImgParams& img = lot.state.img;
  if (img.slit_on) {
    const std::uint64_t depth = slit_depth(img.slit_span);
    job.slit_frames.push_back(std::move(rgb));
    while (job.slit_frames.size() > depth + 1) job.slit_frames.pop_front();
    rgb = compose_slit_frame(job.slit_frames, frame.width, frame.height, depth, img.slit_dir, img.slit_invert);
  }
  if (job.step < job.warmup) return;
  const std::array files{ExportFile{anim_frame_name(lot.doc_base_name(), job.step - job.warmup + 1),
                                    encode_view_png(frame.width, frame.height, rgb, img.dpi)}};
  if (auto error = write_step_files(job, files)) note_frame_failure(job, std::move(*error));
}

// The files of a batch or video step; the error that kept any of them from being written.
std::optional<std::string> write_picture_files(App& app, ExportJob& job, Doc& lot) {
  if (lot.state.img.batch_out == "composite") {
    auto png = render_view_png(*app.gpu, lot);
    if (!png) return png.error();
    if (!*png) return std::nullopt;
    const std::array files{ExportFile{composite_file_name(lot.doc_base_name()), std::move(**png)}};
    return write_step_files(job, files);
  }
  auto plates = read_doc_plates(*app.gpu, lot);
  if (!plates) return plates.error();
  if (!*plates) return std::nullopt;
  auto files = export_png_plates(**plates, lot.state.img, export_document_of(lot, **plates));
  if (!files) return files.error();
  return write_step_files(job, *files);
}

// Takes batch files from the queue until one decodes; undecodable ones are skipped with the
// load error. False when the queue ran out.
bool set_up_batch_step(App& app, ExportJob& job, Doc& lot) {
  while (!job.queue.empty()) {
    const std::filesystem::path path = std::move(job.queue.front());
    job.queue.pop_front();
    auto picture = read_picture_file(path);
    if (!picture) {
      ++job.skipped;
      show_load_failure(app, picture.error(), path);
      note_input_failure(job, path.has_filename() ? platform::path_to_text(path.filename()) : platform::path_to_text(path),
                         picture_failure_text(picture.error(), app.texts));
      continue;
    }
    lot.state.img.angle = step_angle(lot.state.batch, job.step, job.start_angle);
    std::string name = path.has_filename() ? platform::path_to_text(path.filename()) : std::string("image");
    RgbaImage fitted = set_doc_image(app, std::move(*picture));
    put_picture_in_doc(app, lot, SourceImage::create(std::move(fitted.pixels), fitted.width, fitted.height, std::move(name)));
    if (!app.active_preset) {
      const float dpi = output_dpi_from_file(probe_source_dpi(path));
      if (std::abs(lot.state.img.dpi - dpi) > 0.01f) {
        lot.state.img.dpi = dpi;
        lot.state.img.press = "custom";
      }
    }
    push_recent_file(app, path);
    job.waiting = true;
    return true;
  }
  return false;
}

bool set_up_video_step(App& app, ExportJob& job, Doc& lot) {
  if (job.step >= job.limit || !job.video_reader) return false;
  auto frame = read_video_frame(*job.video_reader);
  if (!frame) return false;
  lot.state.img.angle = step_angle(lot.state.batch, job.step, job.start_angle);
  RgbaImage fitted = set_doc_image(app, RgbaImage{job.video_reader->width(), job.video_reader->height(), std::move(*frame)});
  put_picture_in_doc(app, lot, SourceImage::create(std::move(fitted.pixels), fitted.width, fitted.height,
                                                   video_source_name(job.video_stem, job.step + 1)));
  job.total = std::max(job.total, job.step + 1);
  job.waiting = true;
  return true;
}

// Starts ffmpeg over the written frames; the tick waits for it without holding the window. The
// job ends at once when there is nothing to wait for. Without ffmpeg the frames stay alone, which
// the end message says: a missing MP4 is not a finished export.
void start_mp4(App& app, ExportJob& job, std::string_view base) {
  const auto ffmpeg = find_tool("ffmpeg");
  if (!ffmpeg) return finish_export_job(app, Mp4Outcome::FfmpegMissing);
  auto assembly = Mp4Assembly::start(*ffmpeg, mp4_arguments(job.folder, base, job.fps, job.anim_frames),
                                     anim_video_path(job.folder, base));
  if (!assembly) return finish_export_job(app, Mp4Outcome::Failed, assembly.error());
  job.mp4 = std::move(*assembly);
}

// Every frame is done: the MP4 is made, or the job ends at once.
void end_of_frames(App& app, ExportJob& job, const Doc& lot) {
  // ffmpeg reads the frames up to the first missing number: over a failed frame it would make a
  // short MP4 that looks whole, and over none at all nothing.
  if (job.failed > 0 || job.written == 0) return finish_export_job(app, Mp4Outcome::NotTried);
  start_mp4(app, job, lot.doc_base_name());
}

}  // namespace

Doc* export_lot_doc(App& app) {
  if (!app.export_state.job) return nullptr;
  const auto index = doc_index(app, app.export_state.job->lot_doc);
  return index ? &app.docs[*index] : nullptr;
}

bool export_job_waits_for_its_tab(const App& app) {
  // ffmpeg makes the MP4 from the files: it needs no tab.
  if (!app.export_state.job || app.export_state.job->mp4) return false;
  const std::uint64_t lot = app.export_state.job->lot_doc;
  return app.current_doc().id != lot && doc_index(app, lot).has_value();
}

ExportJob* setup_batch_job(App& app, const std::filesystem::path& folder, ExportJobKind kind) {
  if (app.export_state.running()) return nullptr;
  const State state = app.current_doc().state;
  const float angle = state.img.angle;
  Doc lot(state, "lot", app.now());
  ExportJob& job = app.export_state.job.emplace();
  job.kind = kind;
  // An absolute folder keeps ffmpeg from reading a relative one as an option.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  job.folder = error ? folder : absolute;
  // A folder named on the command line may not exist yet; a failure shows with the first write.
  std::filesystem::create_directories(job.folder, error);
  job.start_angle = angle;
  job.lot_doc = lot.id;
  app.docs.push_back(std::move(lot));
  app.current = app.docs.size() - 1;
  return &job;
}

bool start_batch_job(App& app, const std::filesystem::path& folder) {
  if (app.export_state.batch_files.empty()) return false;
  ExportJob* job = setup_batch_job(app, folder, ExportJobKind::Batch);
  if (!job) return false;
  job->queue.assign(app.export_state.batch_files.begin(), app.export_state.batch_files.end());
  job->total = job->queue.size();
  job->limit = std::numeric_limits<std::uint64_t>::max();
  return true;
}

std::optional<std::filesystem::path> pick_output_folder(const App& app) {
  return platform::pick_folder(std::string(app.texts.get("chooseFolder")), std::string(app.texts.get("folderAccept")));
}

void start_anim_export(App& app, std::optional<std::filesystem::path> folder) {
  if (app.export_state.running()) return;
  app.playback_start.reset();
  const Doc& source = app.current_doc();
  const std::uint64_t n = anim_frame_count(source.state.batch);
  const float fps = anim_export_fps(source.state.batch);
  if (!source.image) return;
  if (!folder) folder = pick_output_folder(app);
  if (!folder) return;
  const SourceImage picture = *source.image;
  ExportJob* job = setup_batch_job(app, *folder, ExportJobKind::AnimationFrames);
  if (!job) return;
  Doc& lot = app.docs.back();
  put_picture_in_doc(app, lot, picture);
  job->warmup = slit_warmup(lot.state.img, n);
  job->anim_frames = n;
  job->fps = fps;
  job->total = job->limit = n + job->warmup;
}

void finish_export_job(App& app, Mp4Outcome mp4, const Mp4Problem& problem) {
  if (!app.export_state.job) return;
  ExportJob job = std::move(*app.export_state.job);
  app.export_state.job.reset();
  job.video_reader.reset();
  const auto index = doc_index(app, job.lot_doc);
  if (index) app.docs[*index].stagger_phase() = 1.0f;
  if (job.kind == ExportJobKind::VideoFrames && job.step == 0 && job.failed == 0) {
    // The decoder gave not a single frame: nothing was processed, which is no success.
    note_input_failure(job, job.video_stem, std::string(app.texts.get("videoNoFrame")));
  }
  JobReport report;
  if (job.kind == ExportJobKind::AnimationFrames) {
    report = anim_job_report(app.texts, job.step, job.written, job.failed, job.first_error, mp4, problem);
  } else {
    // Every input taken, decoded or not, less those that gave no files.
    const std::uint64_t inputs = job.step + job.skipped;
    report = batch_job_report(app.texts, inputs - std::min(job.failed, inputs), job.failed, job.first_failure);
  }
  app.show_toast(report.text, report.error || report.warning);
  if (report.error) report_failed_export(app, report.text);
  if (report.warning) report_export_warning(app, report.text);
  // The lot tab closes; the user stays on the tab they are on.
  if (index && app.docs.size() >= 2) {
    const std::size_t current = std::min(app.current, app.docs.size() - 1);
    app.docs.erase(app.docs.begin() + static_cast<std::ptrdiff_t>(*index));
    if (*index == current) {
      app.current = app.docs.size() - 1;
    } else if (*index < current) {
      app.current = current - 1;
    }
    app.current_doc().mark_render_dirty(app.now());
  }
  platform::release_free_memory();  // the job's frames and plates are freed: nothing stays kept aside
}

void export_job_step(App& app) {
  if (!app.export_state.job) return;
  ExportJob& job = *app.export_state.job;
  if (job.mp4) {
    switch (job.mp4->poll()) {
      case AssemblyState::Running: return;
      case AssemblyState::Made: return finish_export_job(app, Mp4Outcome::Made);
      case AssemblyState::Failed:
        return finish_export_job(app, Mp4Outcome::Failed, job.mp4->problem().value_or(Mp4Problem{}));
    }
  }
  Doc* lot = export_lot_doc(app);
  // The lot tab was closed by the user: the job ends with what it wrote.
  if (!lot) return finish_export_job(app);
  if (job.waiting) {
    if (!render_settled(*lot)) return;
    if (job.kind == ExportJobKind::AnimationFrames) {
      // No pattern to screen with (or a failed render): say so instead of reporting success.
      if (!lot->render.rendered) {
        note_frame_failure(job, std::string(app.texts.get("errNoResult")));
      } else {
        write_anim_frame(app, job, *lot);
      }
    } else if (!lot->render.rendered) {
      note_input_failure(job, input_name(*lot), std::string(app.texts.get("errNoResult")));
    } else if (auto error = write_picture_files(app, job, *lot)) {
      note_input_failure(job, input_name(*lot), std::move(*error));
    }
    ++job.step;
    job.waiting = false;
  }
  switch (job.kind) {
    case ExportJobKind::AnimationFrames: {
      if (job.step >= job.warmup + job.anim_frames) return end_of_frames(app, job, *lot);
      const float t = anim_step_position(job.step, job.warmup, job.anim_frames);
      app.playhead = t;
      apply_anim_position(*lot, t, app.now());
      job.waiting = true;
      return;
    }
    case ExportJobKind::Batch:
      if (!set_up_batch_step(app, job, *lot)) finish_export_job(app);
      return;
    case ExportJobKind::VideoFrames:
      if (!set_up_video_step(app, job, *lot)) finish_export_job(app);
      return;
  }
}

void export_svg(App& app, bool composite) {
  Doc& doc = app.current_doc();
  if (!doc.render.rendered) return;
  if (doc.image && !svg_size_allowed(doc.output_size(app.gpu->max_texture_side()))) {
    app.show_toast(std::string(app.texts.get("svgTooBig")), true);
    return;
  }
  const auto plates = plates_for_export(app, doc);
  if (!plates) return;
  const ExportDocument document = export_document_of(doc, *plates);
  std::vector<ExportFile> files;
  if (composite) {
    if (auto file = export_svg_composite(*plates, doc.state.img, document)) files.push_back(std::move(*file));
  } else {
    files = export_svg_plates(*plates, doc.state.img, document);
  }
  save_export_files(app, std::move(files), "svg", "SVG");
}

}  // namespace ondarine
