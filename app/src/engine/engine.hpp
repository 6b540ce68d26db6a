// The render engine's job machinery on the UI thread: the job counter, the result channel that
// every worker answers on, and what it keeps about plate jobs between frames. Workers never
// touch a document; each sends exactly one JobResult, which the UI thread drains without
// blocking and applies by document id and job id (see jobs.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_slots.hpp"
#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

enum class JobKind : std::uint8_t { Pattern = 0, Tile = 1, Flow = 2, Plate = 3 };

// The thread each kind runs on.
const char* job_thread_name(JobKind kind);

// One worker's answer, moved to the UI thread.
struct JobResult {
  JobKind kind = JobKind::Pattern;
  std::uint64_t plate = 0;  // plate jobs: the slot index 0..4
  std::string mode;         // the mode the tile was prepared for; empty when the job failed
  std::string key;          // flow jobs: the flow key; plate jobs: the plate key
  std::optional<ThresholdTile> tile;
  std::optional<std::string> error;  // pattern and plate jobs that failed
  std::uint64_t doc_id = 0;
  std::uint64_t job_id = 0;
  std::shared_ptr<const PatternTile> raw;  // null for blue noise and failed jobs
};

// An unbounded multi-producer channel of results. Senders are copied into every job; the one
// receiver belongs to the engine. Once the receiver is gone, sends fail quietly.
class JobChannel;
struct JobChannelEnds;
JobChannelEnds make_job_channel();

class JobSender {
 public:
  JobSender() = default;
  // False when the receiving end is gone (the program is closing); the result is dropped.
  bool send(JobResult result) const;

 private:
  friend JobChannelEnds make_job_channel();
  std::shared_ptr<JobChannel> channel_;
};

class JobReceiver {
 public:
  JobReceiver() = default;
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&& other) noexcept;
  JobReceiver(const JobReceiver&) = delete;
  JobReceiver& operator=(const JobReceiver&) = delete;
  ~JobReceiver();

  // Every waiting result in arrival order, without blocking.
  std::vector<JobResult> drain();

 private:
  friend JobChannelEnds make_job_channel();
  void close();
  std::shared_ptr<JobChannel> channel_;
};

struct JobChannelEnds {
  JobSender sender;
  JobReceiver receiver;
};
JobChannelEnds make_job_channel();

// What the engine remembers of one plate slot's jobs beyond the document's own slot record: the
// running job's cancel flag, so that a superseded job stops its growth, and the plate key whose
// job failed, so that the same job is not started again every frame.
struct PlateJobMemory {
  CancelFlag cancel;
  std::optional<std::string> failed_key;
};

struct Engine {
  JobSender sender;
  JobReceiver receiver;
  std::shared_ptr<GpuContext> gpu;
  // Every started job first increments it, so the first id of a run is 2.
  std::uint64_t next_job_id = 1;
  // By document id.
  std::map<std::uint64_t, std::array<PlateJobMemory, plate_slot_count>> plate_jobs;

  static Engine create(std::shared_ptr<GpuContext> gpu);

  std::uint64_t take_job_id() { return ++next_job_id; }
  std::vector<JobResult> drain() { return receiver.drain(); }

  // A closed document: its running plate jobs are cancelled and their memory dropped. Its
  // results are dropped anyway when they arrive, since no document has that id.
  void forget_document(std::uint64_t doc_id);
};

}  // namespace ondarine
