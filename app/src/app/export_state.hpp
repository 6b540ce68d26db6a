// The running export job (batch, animation frames or video frames) and the lists it works
// through. The panels read its counts; the tick steps it once the current document is rendered.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondarine {

enum class ExportJobKind : std::uint8_t { Batch = 0, AnimationFrames = 1, VideoFrames = 2 };

struct ExportJob {
  ExportJobKind kind = ExportJobKind::Batch;
  std::filesystem::path folder;  // where its files go
  std::uint64_t done = 0;        // steps done
  std::uint64_t total = 0;       // steps in all
  std::uint64_t anim_frames = 0; // frames of an animation export, 0 otherwise
};

struct ExportState {
  std::optional<ExportJob> job;
  std::vector<std::filesystem::path> batch_files;  // the images of the next batch
  std::deque<std::filesystem::path> queue;         // files the running job has still to do
  std::string video_base;                          // base name of the video frames

  bool running() const { return job.has_value(); }
  std::uint64_t total() const { return job ? job->total : 0; }
  std::uint64_t done() const { return job ? job->done : 0; }
  std::uint64_t anim_frames() const { return job ? job->anim_frames : 0; }
};

}  // namespace ondarine
