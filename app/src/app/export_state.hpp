// The App's export state: the running export job, if any (a batch over picture files, the
// frames of the animation, or the frames of a video source), and the batch file list, which
// outlives jobs. A job works on its own "lot" document, found by id, whatever tab is current;
// every field of a job starts afresh when the next job is set up.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "video/frame_reader.hpp"
#include "video/mp4_assembly.hpp"

namespace ondarine {

// An input of a batch or video job that gave no files: its name and why.
struct InputFailure {
  std::string name;
  std::string reason;
  friend bool operator==(const InputFailure&, const InputFailure&) = default;
};

enum class ExportJobKind : std::uint8_t { Batch = 0, AnimationFrames = 1, VideoFrames = 2 };

struct ExportJob {
  ExportJobKind kind = ExportJobKind::Batch;
  std::filesystem::path folder;  // where its files go
  std::uint64_t lot_doc = 0;     // id of the job's own "lot" document
  std::uint64_t step = 0;        // steps done
  std::uint64_t skipped = 0;     // batch files that could not be decoded
  std::uint64_t total = 0;       // steps in all
  std::uint64_t limit = 0;       // the most frames a video job reads
  std::uint64_t anim_frames = 0; // frames of one animation cycle; 0 for other jobs
  std::uint64_t warmup = 0;      // leading animation steps rendered but not written
  std::uint64_t written = 0;     // files written
  std::optional<std::string> first_error;  // the first animation frame that could not be made or written
  std::uint64_t failed = 0;      // batch files, video frames or animation frames that gave no files
  std::optional<InputFailure> first_failure;  // the first of them
  float start_angle = 0.0f;      // the screen angle when the job started
  float fps = 0.0f;              // frame rate of the animation's MP4
  bool waiting = false;          // a step was set up and waits for its render
  std::deque<std::filesystem::path> queue;  // batch files still to do
  std::optional<FrameReader> video_reader;  // the decoder of a video job
  std::string video_stem;                   // base name of the video frames
  std::deque<std::vector<std::uint8_t>> slit_frames;  // recent RGB frames for the slit-scan
  // ffmpeg making the animation's MP4 once every frame is written; the job ends when it does.
  std::optional<Mp4Assembly> mp4;
};

struct ExportState {
  std::optional<ExportJob> job;
  std::vector<std::filesystem::path> batch_files;  // the images of the next batch

  bool running() const { return job.has_value(); }
  std::uint64_t total() const { return job ? job->total : 0; }
  std::uint64_t done() const { return job ? job->step + job->skipped : 0; }
  std::uint64_t anim_frames() const { return job ? job->anim_frames : 0; }
  bool making_mp4() const { return job && job->mp4; }
};

}  // namespace ondarine
