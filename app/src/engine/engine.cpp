/*
 * Carries job results from worker threads to the UI thread through one mutex-guarded queue.
 * Senders and the receiver share ownership of the channel, so it outlives whichever end goes
 * first. Closing the receiver makes later sends return false.
 */
#include "engine/engine.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/memory.hpp"

namespace ondarine {

class JobChannel {
 public:
  bool push(JobResult result) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(result));
    return true;
  }
  std::vector<JobResult> take_all() {
    std::deque<JobResult> taken;
    {
      std::lock_guard lock(mutex_);
      // Swapping keeps the lock short; the results are moved into the vector after it is released.
      taken.swap(queue_);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
  }
  void close() {
    // Declared before the lock so that it is destroyed after it: the dropped results are freed
    // with the mutex already released.
    std::deque<JobResult> dropped;
    std::lock_guard lock(mutex_);
    // Set under the mutex that push checks it under, so no result can enter the queue after the
    // close.
    closed_ = true;
    dropped.swap(queue_);
  }

 private:
  std::mutex mutex_;
  std::deque<JobResult> queue_;
  bool closed_ = false;
};

const char* job_thread_name(JobKind kind) {
  switch (kind) {
    case JobKind::Pattern: return "ondarine-pattern";
    case JobKind::Tile: return "ondarine-tile";
    case JobKind::Flow: return "ondarine-flow";
    case JobKind::Plate: return "ondarine-plate";
  }
  return "ondarine-job";
}

bool JobSender::send(JobResult result) const {
  if (!channel_) return false;
  return channel_->push(std::move(result));
}

JobReceiver& JobReceiver::operator=(JobReceiver&& other) noexcept {
  if (this != &other) {
    // Without this, senders of the old channel would go on queueing results that nobody drains.
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

JobReceiver::~JobReceiver() { close(); }

void JobReceiver::close() {
  if (channel_) channel_->close();
  channel_.reset();
}

std::vector<JobResult> JobReceiver::drain() {
  if (!channel_) return {};
  return channel_->take_all();
}

JobChannelEnds make_job_channel() {
  auto channel = std::make_shared<JobChannel>();
  JobChannelEnds ends;
  // Copied first, because the next line moves the pointer away.
  ends.sender.channel_ = channel;
  ends.receiver.channel_ = std::move(channel);
  return ends;
}

Engine Engine::create(std::shared_ptr<GpuContext> gpu) {
  // The engine's pictures, plates and (on a software GPU) textures are the process's large
  // buffers; each should leave nothing behind once freed.
  platform::configure_allocator();
  JobChannelEnds ends = make_job_channel();
  Engine engine;
  engine.sender = std::move(ends.sender);
  engine.receiver = std::move(ends.receiver);
  engine.gpu = std::move(gpu);
  return engine;
}

void Engine::forget_document(std::uint64_t doc_id) {
  auto found = plate_jobs.find(doc_id);
  if (found == plate_jobs.end()) return;
  // Relaxed order is enough, as the flag publishes no other data. Erasing the entry drops only
  // this reference, so a flag still held by a job stays valid.
  for (PlateJobMemory& memory : found->second)
    if (memory.cancel) memory.cancel->store(true, std::memory_order_relaxed);
  plate_jobs.erase(found);
}

}  // namespace ondarine
