// Tile, batch and video commands: the custom threshold tile in and out, the batch file list
// and its run, the animation export and the video source.
#include <array>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/commands_intake.hpp"
#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "base/numeric.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "input/decode.hpp"
#include "platform/desktop.hpp"
#include "video/find_tool.hpp"
#include "video/video_probe.hpp"

namespace ondarine {

// Reduces each RGBA pixel to one threshold by weighing red, green and blue as Rec. 709 luma does,
// then dividing by 255; alpha plays no part. A pure red pixel (255, 0, 0) gives 0.2126. The loop
// tests i + 3, so bytes that don't fill a whole pixel at the end are left out.
std::vector<float> tile_values_of(const RgbaImage& picture) {
  std::vector<float> values;
  values.reserve(std::size_t{picture.width} * picture.height);
  for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    values.push_back((0.2126f * picture.pixels[i] + 0.7152f * picture.pixels[i + 1] +
                      0.0722f * picture.pixels[i + 2]) / 255.0f);
  }
  return values;
}

// The way back to 8-bit gray. The clamp comes before the narrowing cast because a threshold
// outside 0..1 would otherwise wrap: 1.2 x 255 is 306, which as a byte would be 50 instead of 255.
std::vector<std::uint8_t> tile_bytes_of(std::span<const float> thresholds) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(thresholds.size());
  for (const float v : thresholds) bytes.push_back(static_cast<std::uint8_t>(std::clamp(round_to<int>(v * 255.0f), 0, 255)));
  return bytes;
}

// Each early return, for a cancelled picker, an unreadable picture or one too large, comes before
// the document is touched, so the tile and mode in use stay as they were.
void cmd_load_tile(App& app, const Action&) {
  const auto paths = platform::pick_image_files(false);
  if (paths.empty()) return;
  auto picture = read_picture_file(paths.front());
  if (!picture) return show_load_failure(app, picture.error(), paths.front());
  // The tile becomes a texture of its own size, which the GPU caps.
  const std::uint32_t max_side = app.gpu->max_texture_side();
  if (picture->width > max_side || picture->height > max_side) {
    const std::array args{std::to_string(picture->width) + "×" + std::to_string(picture->height),
                          std::to_string(max_side)};
    return app.show_toast(app.texts.format("tileTooBig", args), true);
  }
  Doc& doc = app.current_doc();
  const std::filesystem::path& path = paths.front();
  doc.custom_tile = CustomTileValues{tile_values_of(*picture),
                                     path.has_filename() ? platform::path_to_text(path.filename()) : std::string(),
                                     picture->width, picture->height};
  // The tile and the mode are both in place before the pattern is requested, so the request finds
  // them together.
  doc.state.pat.mode = "cu";
  doc.request_pattern_now(app.now());
}

// Saves the tile of the current motif, whatever mode made it, rather than the loaded custom tile.
// The PNG is encoded before the dialog opens, so the picture written is the one present when the
// command ran.
void cmd_save_tile(App& app, const Action&) {
  const Doc& doc = app.current_doc();
  if (!doc.motif || !doc.motif->tile) return;
  const ThresholdTile& tile = *doc.motif->tile;
  const auto png = encode_png(tile.width, tile.height, PngColor::Gray, 8, tile_bytes_of(tile.thresholds), std::nullopt);
  const auto path = platform::save_file_dialog(tile_file_name(doc.state.pat.mode, doc.state.pat.seed, tile.width, tile.height),
                                               "png", "PNG");
  if (!path) return;
  toast_write_result(app, write_file(*path, png));
}

// A new choice replaces the earlier list; cancelling keeps it.
void cmd_pick_batch_files(App& app, const Action&) {
  auto paths = platform::pick_image_files(true);
  if (!paths.empty()) app.export_state.batch_files = std::move(paths);
}

// Both conditions are tested first, so the folder picker doesn't open when no batch could start.
void cmd_run_batch(App& app, const Action&) {
  if (app.export_state.batch_files.empty() || app.export_state.running()) return;
  if (const auto folder = pick_output_folder(app)) start_batch_job(app, *folder);
}

void cmd_export_animation(App& app, const Action&) { start_anim_export(app, std::nullopt); }

void cmd_pick_video(App& app, const Action&) {
  const auto path = platform::pick_video_file();
  if (!path) return;
  // The path is kept even when the probe fails; with video_info empty, cmd_import_video then
  // probes it again.
  app.video_path = *path;
  auto info = probe_video(*path);
  if (info) {
    app.video_info = *info;
  } else {
    app.video_info.reset();
    app.show_toast(info.error(), true);
  }
}

void cmd_import_video(App& app, const Action&) {
  if (!app.video_path || app.export_state.running()) return;
  VideoInfo info;
  if (app.video_info) {
    info = *app.video_info;
  } else {
    // This result serves the present import only and isn't stored in the App.
    auto probed = probe_video(*app.video_path);
    if (!probed) return app.show_toast(std::string(app.texts.get("errVideo")), true);
    info = *probed;
  }
  const VideoFramePlan plan = plan_video_frames(app.current_doc().state.batch, info);
  // The reader opens before the folder is asked for, so a video that can't be read is reported
  // without a needless dialog.
  auto reader = open_video_frames(*app.video_path, plan.start, plan.end, plan.rate, info.width, info.height);
  if (!reader) return app.show_toast(reader.error(), true);
  const auto folder = pick_output_folder(app);
  if (!folder) return;  // the reader ends its ffmpeg as it goes
  ExportJob* job = setup_batch_job(app, *folder, ExportJobKind::VideoFrames);
  if (!job) return;
  // These fields are filled after setup_batch_job because it starts every job field afresh.
  job->video_reader = std::move(*reader);
  job->video_stem = video_stem_of(*app.video_path);
  job->total = plan.count;
  job->limit = plan.limit;
}

}  // namespace ondarine
