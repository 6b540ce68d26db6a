// Batch and video: the images of a batch run and how its screen angle moves from one image to
// the next, the video source with its frame rate, frame limit and time range, the run buttons
// and the progress of a running export job. These settings mark nothing: they are saved with
// the document's state.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/right_sections.hpp"
#include "platform/platform.hpp"
#include "ui/kit/buttons.hpp"
#include "video/find_tool.hpp"

namespace ondarine {
namespace {

bool batch_running(const ExportState& exports) {
  return exports.running() && exports.job->kind == ExportJobKind::Batch;
}

// The muted note beside a button, or on its own row under it when the room beside the button
// cannot hold it (French texts and long file names), wrapped there at spaces.
void muted_label_after(const UiPalette& p, const std::string& text, float row_height) {
  const TextRun run{text, TextFamily::Monospace, 10.0f, p.text_faint};
  ImGui::SameLine(0.0f, 6.0f);
  const float beside = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (text_width(run) > beside) {
    ImGui::NewLine();  // ends the button's row
    text_label(run, true);
    return;
  }
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(beside, row_height));
  paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + row_height * 0.5f), Anchor::LeftCenter, run);
}

void progress(const UiPalette& p, const ExportState& exports, const std::string& note) {
  add_space(6.0f);
  const auto total = static_cast<double>(std::max<std::uint64_t>(exports.total(), 1));
  ui_progress_bar(p, static_cast<float>(static_cast<double>(exports.done()) / total));
  ui_note(p.text_faint, note);
}

}  // namespace

std::string video_source_label(const std::filesystem::path& path, const std::optional<VideoInfo>& info) {
  // Shown, so made valid text: a name with bytes that are not UTF-8 gets replacement characters.
  std::string name = path.has_filename() ? platform::path_to_text(path.filename()) : std::string();
  if (!info) return name;
  char seconds[48];
  std::snprintf(seconds, sizeof seconds, " · %.1f s", static_cast<double>(info->duration));
  return name + seconds;
}

void batch_section(std::string_view title, const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions,
                   const ExportState& exports, ImgParams& img, BatchParams& batch) {
  SectionStart start(p, title);
  const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (ui_button(p, texts.get("batchFiles"), false, true, ImVec2(std::max(available - 90.0f, 1.0f), 28.0f)).clicked) {
    actions.push_back(Action::plain(ActionKind::PickBatchFiles));
  }
  const std::string count[] = {std::to_string(exports.batch_files.size())};
  muted_label_after(p, texts.format("batchFilesSel", count), 28.0f);

  ui_slider_row(p, texts.get("batchIncrement"), batch.inc, -45.0f, 45.0f, 0.5, "°", 0.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(available, 18.0f));
  paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + 9.0f), Anchor::LeftCenter,
                      {std::string(texts.get("batchAngles")), TextFamily::Proportional, 12.0f, p.text_muted});
  ui_text_field(p, batch.angles, "15, 45, 75", available);
  const std::vector<CodeLabel> outputs{{"plates", std::string(texts.get("batchOutPlates"))},
                                       {"composite", std::string(texts.get("batchOutComposite"))}};
  ui_row(p, texts.get("batchOut"), img.batch_out, outputs);

  add_space(6.0f);
  const bool can_run = !exports.batch_files.empty() && !exports.running();
  if (ui_button(p, texts.get("batchRun"), true, can_run, ImVec2(available, 30.0f)).clicked) {
    actions.push_back(Action::plain(ActionKind::RunBatch));
  }
  if (batch_running(exports) && exports.total() > 0) {
    progress(p, exports, std::to_string(exports.done()) + " / " + std::to_string(exports.total()));
  }
  ui_caption(p, texts.get("batchNote"));
}

void video_section(std::string_view title, const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions,
                   const VideoSource& source, BatchParams& batch, const ExportState& exports, bool ffmpeg_found) {
  SectionStart start(p, title);
  if (!ffmpeg_found) ui_caption(p, texts.get("ffmpegMissing"));
  const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  if (ui_button(p, texts.get("videoFile"), false, ffmpeg_found, ImVec2(std::max(available - 120.0f, 1.0f), 28.0f))
          .clicked) {
    actions.push_back(Action::plain(ActionKind::PickVideo));
  }
  if (source.path) muted_label_after(p, video_source_label(*source.path, source.info), 28.0f);

  two_columns([&] { ui_labelled_field_row(p, texts.get("videoFps"), batch.fps, 1.0f, 60.0f, 1.0, ""); },
                [&] {
                  // One address for the copy: the kit names a field after it.
                  static float frames;
                  frames = static_cast<float>(batch.max_frames);
                  if (ui_labelled_field_row(p, texts.get("videoMax"), frames, 1.0f, 100000.0f, 1.0, "")) {
                    batch.max_frames = static_cast<std::uint32_t>(std::lround(frames));
                  }
                });
  two_columns([&] { ui_labelled_field_row(p, texts.get("videoStart"), batch.start, 0.0f, 100000.0f, 0.5, "s"); },
                [&] { ui_labelled_field_row(p, texts.get("videoEnd"), batch.end, 0.0f, 100000.0f, 0.5, "s"); });

  add_space(6.0f);
  const bool can_run = ffmpeg_found && !exports.running() && source.path.has_value();
  if (ui_button(p, texts.get("videoRun"), true, can_run, ImVec2(available, 30.0f)).clicked) {
    actions.push_back(Action::plain(ActionKind::ImportVideo));
  }
  if (exports.running() && !batch_running(exports) && exports.total() > 0) {
    const std::string done[] = {std::to_string(exports.done())};
    progress(p, exports, texts.format("videoFrames", done));
  }
  ui_caption(p, texts.get("videoTitle"));
}

}  // namespace ondarine
