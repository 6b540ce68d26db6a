#include "thumbs/thumb_cache.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/thread_name.hpp"
#include "platform/platform.hpp"

namespace ondarine {

// The workers' way back: finished thumbnails and the repaint request. Closed when the cache
// goes, so that a worker finishing later neither queues a picture nobody takes nor calls a
// window that may be gone.
class ThumbChannel {
 public:
  void set_repaint(ThumbCache::Repaint repaint) {
    std::lock_guard lock(mutex_);
    repaint_ = std::move(repaint);
  }

  void deliver(ThumbMessage message) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(message));
    if (repaint_) repaint_();
  }

  std::vector<ThumbMessage> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    repaint_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<ThumbMessage> queue_;
  ThumbCache::Repaint repaint_;
  bool closed_ = false;
};

// Work on the thumbnail files, told through the flag when the pool goes.
using ThumbChore = std::function<void(const std::atomic<bool>& stop)>;

// The fixed pool that draws the missing thumbnails in the order they were asked for. Its
// threads start with the first request. Going away it drops what is queued and raises the stop
// flag, which the drawings read between their steps, but waits for none of them: each thread
// holds what it works with, and counts as a GPU worker until it has let go of it, so the
// window's close waits for it within its own budget, or leaves the device to it.
class ThumbWorkers {
 public:
  ThumbWorkers(ThumbCache::CancellableRenderer renderer, std::shared_ptr<ThumbChannel> channel)
      : shared_(std::make_shared<Shared>(std::move(renderer), std::move(channel))) {}
  ThumbWorkers(const ThumbWorkers&) = delete;
  ThumbWorkers& operator=(const ThumbWorkers&) = delete;

  ~ThumbWorkers() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stop.store(true);
      shared_->queue.clear();
    }
    shared_->wake.notify_all();
  }

  // A key to draw, and the file its disk copy goes to (none: memory only).
  void submit(std::string key, PatParams pattern, std::optional<std::filesystem::path> file) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->queue.push_back({std::move(key), std::move(pattern), std::move(file), {}});
    }
    start_threads();
    shared_->wake.notify_one();
  }

  // Work on the thumbnail files that the next free thread does before any drawing.
  void submit_chore(ThumbChore chore) {
    {
      std::lock_guard lock(shared_->mutex);
      Job job;
      job.chore = std::move(chore);
      shared_->queue.push_front(std::move(job));
    }
    start_threads();
    shared_->wake.notify_one();
  }

 private:
  struct Job {
    std::string key;
    PatParams pattern;
    std::optional<std::filesystem::path> file;
    ThumbChore chore;  // set: file work instead of a drawing
  };

  // Held by the pool and by each of its threads: the last one to let go drops the renderer and
  // with it the renderer's share of the GPU context.
  struct Shared {
    Shared(ThumbCache::CancellableRenderer r, std::shared_ptr<ThumbChannel> c)
        : renderer(std::move(r)), channel(std::move(c)) {}
    ThumbCache::CancellableRenderer renderer;
    std::shared_ptr<ThumbChannel> channel;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::atomic<bool> stop{false};
  };

  void start_threads() {
    while (started_ < thumb_worker_count) {
      try {
        std::thread([shared = shared_, running = GpuWorkerScope()]() mutable {
          // Counted as a GPU worker until the pool's state, and the GPU share in it, are let go.
          const GpuWorkerScope counted = std::move(running);
          const std::shared_ptr<Shared> held = std::move(shared);
          work(*held);
        }).detach();
        ++started_;
      } catch (const std::system_error&) {
        // A thread the system refuses is not retried; with none at all the keys stay pending.
        return;
      }
    }
  }

  static void work(Shared& shared) {
    name_current_thread("ondarine-thumb");
    const std::atomic<bool>& stop = shared.stop;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(shared.mutex);
        shared.wake.wait(lock, [&] { return stop.load() || !shared.queue.empty(); });
        if (stop.load()) return;
        job = std::move(shared.queue.front());
        shared.queue.pop_front();
      }
      if (job.chore) {
        job.chore(stop);
        continue;
      }
      std::optional<RgbaImage> picture = shared.renderer(job.pattern, stop);
      // Stopped: neither the disk copy nor the delivery is wanted any more.
      if (stop.load()) return;
      // A failed key stays pending: it is not tried again in this run.
      if (!picture || picture->width != thumb_width || picture->height != thumb_height) continue;
      if (job.file) write_thumb_file(*job.file, *picture);
      shared.channel->deliver({std::move(job.key), std::move(*picture)});
    }
  }

  std::shared_ptr<Shared> shared_;
  std::size_t started_ = 0;
};

namespace {

std::string texture_name(const std::string& key) { return "thumb-" + key; }

}  // namespace

ThumbCache::ThumbCache(std::shared_ptr<GpuContext> gpu)
    : ThumbCache(CancellableRenderer(
          [gpu = std::move(gpu)](const PatParams& pat, const std::atomic<bool>& cancel) -> std::optional<RgbaImage> {
            if (!gpu) return std::nullopt;
            return thumb_picture(*gpu, pat, cancel);
          })) {}

ThumbCache::ThumbCache(Renderer renderer)
    : ThumbCache(CancellableRenderer(
          [renderer = std::move(renderer)](const PatParams& pat, const std::atomic<bool>&) { return renderer(pat); })) {}

ThumbCache::ThumbCache(CancellableRenderer renderer)
    : channel_(std::make_shared<ThumbChannel>()),
      workers_(std::make_unique<ThumbWorkers>(std::move(renderer), channel_)) {}

ThumbCache::ThumbCache(ThumbCache&&) noexcept = default;

ThumbCache& ThumbCache::operator=(ThumbCache&& other) noexcept {
  if (this != &other) {
    shut_down();
    channel_ = std::move(other.channel_);
    done_ = std::move(other.done_);
    pending_ = std::move(other.pending_);
    textures_ = other.textures_;
    disk_copies_ = other.disk_copies_;
    temporaries_swept_ = other.temporaries_swept_;
    workers_ = std::move(other.workers_);
  }
  return *this;
}

ThumbCache::~ThumbCache() { shut_down(); }

void ThumbCache::shut_down() {
  // Closed first, so that a drawing that still finishes neither queues a picture nor asks a
  // window that may be gone for a repaint.
  if (channel_) channel_->close();
  workers_.reset();
}

void ThumbCache::attach(GuiTextures* textures, Repaint repaint) {
  textures_ = textures;
  channel_->set_repaint(std::move(repaint));
}

void ThumbCache::store(const std::string& key, const RgbaImage& picture) {
  std::optional<ImTextureID> texture;
  if (textures_) texture = textures_->create(texture_name(key), picture, TextureFilter::Linear);
  auto [entry, inserted] = done_.try_emplace(key, texture);
  if (!inserted) {
    if (entry->second && textures_) textures_->release(*entry->second);
    entry->second = texture;
  }
}

std::optional<ImTextureID> ThumbCache::request_thumb(const PatParams& pat) {
  const std::string key = thumb_key(pat);
  if (auto found = done_.find(key); found != done_.end()) return found->second;
  if (pat.mode == "cu" || pending_.contains(key) || !workers_) return std::nullopt;

  std::optional<std::filesystem::path> file;
  if (disk_copies_) {
    if (!temporaries_swept_) {
      // A run that ended inside a worker's write leaves its temporary copy behind for good.
      temporaries_swept_ = true;
      std::filesystem::path folder = thumbs_folder();
      remove_stale_thumb_temporaries(folder, platform::process_id(), std::filesystem::file_time_type::clock::now());
      // The copies of keys no pattern gives any more would stay for good too: the folder is
      // held to its budget, on a worker since it may list and remove thousands of files.
      workers_->submit_chore([folder = std::move(folder)](const std::atomic<bool>& stop) {
        trim_thumb_folder(folder, thumb_folder_budget, &stop);
      });
    }
    file = thumb_path(key);
    if (auto copy = read_thumb_file(*file)) {
      store(key, *copy);
      return done_.at(key);
    }
  }
  pending_.insert(key);
  workers_->submit(key, thumb_pattern(pat), std::move(file));
  return std::nullopt;
}

void ThumbCache::poll_thumbs() {
  for (ThumbMessage& message : channel_->take_all()) {
    pending_.erase(message.key);
    store(message.key, message.picture);
  }
}

std::optional<RgbaImage> tile_preview(TilePreview& preview, GuiTextures* textures,
                                      std::shared_ptr<const ThresholdTile> tile) {
  if (!tile) {
    if (preview.texture && textures) textures->release(*preview.texture);
    preview.texture.reset();
    preview.shown.reset();
    return std::nullopt;
  }
  // Without a GUI no texture can ever exist, so the drawn tile alone counts.
  if (preview.shown == tile && (preview.texture || !textures)) return std::nullopt;

  RgbaImage picture = tile_preview_picture(*tile, preview.mode);
  if (textures) {
    std::optional<ImTextureID> made = textures->create("tile-preview", picture, TextureFilter::Nearest);
    if (preview.texture) textures->release(*preview.texture);
    preview.texture = made;
  }
  preview.shown = std::move(tile);
  return picture;
}

}  // namespace ondarine
