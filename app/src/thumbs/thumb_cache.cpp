#include "thumbs/thumb_cache.hpp"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/thread_name.hpp"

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

namespace {

std::string texture_name(const std::string& key) { return "thumb-" + key; }

}  // namespace

ThumbCache::ThumbCache(std::shared_ptr<GpuContext> gpu)
    : ThumbCache(Renderer([gpu = std::move(gpu)](const PatParams& pat) -> std::optional<RgbaImage> {
        if (!gpu) return std::nullopt;
        return thumb_picture(*gpu, pat);
      })) {}

ThumbCache::ThumbCache(Renderer renderer)
    : channel_(std::make_shared<ThumbChannel>()), renderer_(std::move(renderer)) {}

ThumbCache::~ThumbCache() {
  if (channel_) channel_->close();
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
  if (pat.mode == "cu" || pending_.contains(key)) return std::nullopt;

  if (auto copy = read_thumb_file(thumb_path(key))) {
    store(key, *copy);
    return done_.at(key);
  }

  pending_.insert(key);
  try {
    std::thread worker([channel = channel_, renderer = renderer_, pattern = thumb_pattern(pat), key] {
      name_current_thread("ondarine-thumb");
      std::optional<RgbaImage> picture = renderer(pattern);
      if (!picture || picture->width != thumb_width || picture->height != thumb_height) return;
      write_thumb_file(thumb_path(key), *picture);
      channel->deliver({key, std::move(*picture)});
    });
    worker.detach();
  } catch (const std::system_error&) {
    // A thread the system refuses is not retried: the key stays pending for this run.
  }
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
