// Export jobs: a batch over picture files, the frames of the animation (assembled into an MP4 by
// ffmpeg when it is there) and the frames of a video source, each run one step per frame through
// the live pipeline on its own "lot" document. This header holds the job's arithmetic and file
// naming, which need no window, and the job's steps on the App (export_jobs_run.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_state.hpp"
#include "doc/doc_geometry.hpp"
#include "params/img_params.hpp"
#include "params/records.hpp"
#include "video/video_probe.hpp"

namespace ondarine {

inline constexpr std::uint64_t max_anim_frames = 100000;
inline constexpr std::uint64_t max_slit_warmup = 240;
// SVG tracing of anything larger takes too long and too much memory to be useful.
inline constexpr std::uint64_t max_svg_pixels = 24'000'000;

// Frames per second of an animation export: animFps, at least 1.
float anim_export_fps(const BatchParams& batch);

// Frames of one animation cycle: round(max(animDur, 0.1) x fps), within 1..100000.
std::uint64_t anim_frame_count(const BatchParams& batch);

// Leading steps rendered only to fill the slit-scan history: none without slit-scan, else
// min(4 n, clamp(round(slitSpan), 1, 240)).
std::uint64_t slit_warmup(const ImgParams& img, std::uint64_t anim_frames);

// How many frames back the slit-scan reaches: round(slitSpan), at least 1.
std::uint64_t slit_depth(float slit_span);

// Position in the cycle of a job step: the warm-up steps take the cycle's last positions, so the
// first written frame is position 0.
float anim_step_position(std::uint64_t step, std::uint64_t warmup, std::uint64_t anim_frames);

// The numbers of an `angles` text, separated by commas, semicolons or white space; pieces that
// are not finite numbers are skipped.
std::vector<float> parse_angle_list(std::string_view text);

// Screen angle of a batch or video step: entry `step` of the angle list when there is one, else
// inc x step + the angle the job started with.
float step_angle(const BatchParams& batch, std::uint64_t step, float start_angle);

// What a video import reads: the time range, the rate, the expected frame count and the most
// frames the job takes.
struct VideoFramePlan {
  float start = 0.0f;
  float end = 0.0f;
  float rate = 0.1f;
  std::uint64_t count = 1;
  std::uint64_t limit = 1;
};
VideoFramePlan plan_video_frames(const BatchParams& batch, const VideoInfo& info);

// The slit-scan frame: each pixel taken from a frame up to `depth` steps older than the newest,
// by a weight that runs along the direction ("h", "v", "radial", "luma"). Frames are RGB, oldest
// first, each width x height x 3 bytes; a list with a frame of another size gives the newest as is.
std::vector<std::uint8_t> compose_slit_frame(const std::deque<std::vector<std::uint8_t>>& frames,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint64_t depth, std::string_view direction, bool invert);

// File names. Every one is safe as a single name in a folder.
std::string anim_frame_name(std::string_view base, std::uint64_t number);      // "{}_anim_{:04}.png"
std::string anim_video_name(std::string_view base);                            // "{}_anim.mp4"
std::string video_source_name(std::string_view stem, std::uint64_t number);    // "{}_{:04}.png"
std::string composite_file_name(std::string_view base);                        // "{}_composite.png"
std::string project_file_name(std::string_view base);                          // "ondarine_{}.json"
std::string tile_file_name(std::string_view mode, std::int64_t seed, std::uint32_t width,
                           std::uint32_t height);                              // "motif_{}_{}_{}x{}.png"
// The stem of a video's frames: its file name without the extension, or "video".
std::string video_stem_of(const std::filesystem::path& video);

// The animation's MP4 in `folder`: "{}_anim.mp4".
std::filesystem::path anim_video_path(const std::filesystem::path& folder, std::string_view base);

// ffmpeg's arguments that read the `frames` frames written into `folder`, from number 1 on, and
// encode them for the MP4; the file it writes follows them, added by Mp4Assembly. ffmpeg's number
// pattern reads on until a number is missing: told where to start and how many to take, it
// leaves out an earlier, longer export's frames that follow this run's in the folder. The frame
// names go through that pattern, so a "%" elsewhere in the path is doubled.
std::vector<std::string> mp4_arguments(const std::filesystem::path& folder, std::string_view base, float fps,
                                       std::uint64_t frames);

class UiTexts;

// The message that ends a batch or video job: the count of inputs processed, or, when any input
// failed, an error with how many failed and the first one named with its reason ("no image
// processed" when every one failed).
struct JobReport {
  std::string text;
  bool error = false;
  // Every file was written but a part of the export is missing (the MP4 without ffmpeg): told
  // as an error, though a command-line run still succeeds.
  bool warning = false;
  friend bool operator==(const JobReport&, const JobReport&) = default;
};
JobReport batch_job_report(const UiTexts& texts, std::uint64_t processed, std::uint64_t failed,
                           const std::optional<InputFailure>& first);

// What became of an animation's MP4 at the end of its job.
enum class Mp4Outcome : std::uint8_t {
  NotTried,       // frames failed, or none was written
  Made,
  Failed,         // no new MP4 took the MP4's name: the job's Mp4Problem says why
  FfmpegMissing,  // no ffmpeg anywhere it is looked for
};

// The words of an MP4 that failed: ffmpeg's failure ("animMp4Fail", with its last error line when
// it gave one), ffmpeg not started with what failed (its file or ffmpeg itself), the MP4 held open
// by another program, or the new MP4 kept under another name with where it is.
std::string mp4_problem_text(const UiTexts& texts, const Mp4Problem& problem);

// The message that ends an animation job: when frames could not be made or written, an error
// with how many were saved, how many failed and the first error; else the MP4's failure, in the
// words of `problem`; else an error met during the warm-up; else, without ffmpeg, a warning that
// the frames are saved but no MP4 was made and how to get ffmpeg; else the count of steps done.
JobReport anim_job_report(const UiTexts& texts, std::uint64_t steps, std::uint64_t saved, std::uint64_t failed,
                          const std::optional<std::string>& first_error, Mp4Outcome mp4,
                          const Mp4Problem& problem = {});

// The SVG export's size limit.
bool svg_size_allowed(PixelSize output);

struct App;
struct Doc;

// Sets up a job writing into `folder`: every job field starts afresh, and a "lot" tab with a copy
// of the current document's parameters opens and becomes current. Nothing while a job runs.
ExportJob* setup_batch_job(App& app, const std::filesystem::path& folder, ExportJobKind kind);

// The folder picker of every export that writes into a folder, titled and labelled in the
// interface's language; nothing when cancelled.
std::optional<std::filesystem::path> pick_output_folder(const App& app);

// Starts a batch over the batch file list into `folder`; false with an empty list or while a
// job runs.
bool start_batch_job(App& app, const std::filesystem::path& folder);

// Starts the animation export of the current document's picture; without a folder the folder
// picker asks for one. Nothing without a picture or while a job runs.
void start_anim_export(App& app, std::optional<std::filesystem::path> folder);

// The running job's document, found by id; null when there is no job or its tab was closed.
Doc* export_lot_doc(App& app);

// True while a job runs whose "lot" tab is open but not current: only the current document
// renders, so the job goes on once its tab is shown again.
bool export_job_waits_for_its_tab(const App& app);

// One step of the running job, called by the tick: once the lot document is fully rendered,
// the step's files are written, then the next step is set up (or the job ends). Once an
// animation's frames are all written, ffmpeg makes the MP4 while the window goes on: each step
// then only asks whether it has ended, and the job ends when it has.
void export_job_step(App& app);

// Ends the job with what became of the animation's MP4 (and why it failed): the report toast
// (the first failure, or the count of steps done), and the lot tab closed while another tab is
// open.
void finish_export_job(App& app, Mp4Outcome mp4 = Mp4Outcome::NotTried, const Mp4Problem& problem = {});

// The SVG export of the current document: plates as `svgOut` says, or the composite.
void export_svg(App& app, bool composite);

}  // namespace ondarine
