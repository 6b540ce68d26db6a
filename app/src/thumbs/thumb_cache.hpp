// Preset thumbnails: one 120 x 72 picture per distinct pattern (see thumb_key), rendered once by
// a small fixed pool of worker threads "ondarine-thumb", kept as a GUI texture for the rest of
// the run and stored as a PNG in the data folder's "thumbs" folder for the next runs (not in a
// screenshot run, which keeps them in memory only); that folder is held to a budget, oldest
// copies out first, by the pool once per run. And the tile preview: the
// current threshold tile drawn as a 288 x 120 strip, redrawn only when the tile object or the
// preview mode changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"
#include "params/pat_params.hpp"
#include "thumbs/gui_textures.hpp"
#include "thumbs/thumb_pictures.hpp"

namespace ondarine {

// A finished thumbnail on its way from a worker to the UI thread.
struct ThumbMessage {
  std::string key;
  RgbaImage picture;
};
class ThumbChannel;
class ThumbWorkers;

// Threads of the thumbnail pool: enough to keep the GPU busy, few enough that thousands of
// missing thumbnails never crowd the program.
inline constexpr std::size_t thumb_worker_count = 2;

class ThumbCache {
 public:
  using Repaint = std::function<void()>;
  // What a worker draws for a pattern passed through thumb_pattern; runs on a worker thread.
  using Renderer = std::function<std::optional<RgbaImage>(const PatParams&)>;
  // The same, told through the flag when the cache goes and the drawing should stop at its next
  // step. Runs on after the cache has gone until it returns, with all it captured.
  using CancellableRenderer = std::function<std::optional<RgbaImage>(const PatParams&, const std::atomic<bool>&)>;

  // Workers draw with thumb_picture on the shared context.
  explicit ThumbCache(std::shared_ptr<GpuContext> gpu);
  // Workers draw with `renderer` (tests).
  explicit ThumbCache(Renderer renderer);
  explicit ThumbCache(CancellableRenderer renderer);
  static ThumbCache create(std::shared_ptr<GpuContext> gpu) { return ThumbCache(std::move(gpu)); }
  ThumbCache(ThumbCache&&) noexcept;
  ThumbCache& operator=(ThumbCache&&) noexcept;
  // Drops the thumbnails not yet started and tells the running ones to stop, without waiting:
  // each ends at its next step, counted as a GPU worker until then (GpuWorkerScope), so that
  // the window's close waits for it within its own budget.
  ~ThumbCache();

  // Whether thumbnails are read from and written to the data folder (the default); without,
  // they live in memory only.
  void use_disk_copies(bool on) { disk_copies_ = on; }

  // Hooks the cache to the window once it exists: where textures are made, and the repaint
  // request (callable from any thread) that each worker sends after its thumbnail.
  void attach(GuiTextures* textures, Repaint repaint);

  // The pattern's thumbnail texture when there is one or its disk copy serves; otherwise queues
  // it for the pool and returns nothing, and the caller draws a placeholder and asks again on a
  // later frame. Mode "cu" never has a thumbnail. Every frame, for every preset in view.
  std::optional<ImTextureID> request_thumb(const PatParams& pat);

  // Turns every thumbnail the workers finished into a texture; first thing in every tick.
  void poll_thumbs();

  bool is_done(const std::string& key) const { return done_.contains(key); }
  bool is_pending(const std::string& key) const { return pending_.contains(key); }

 private:
  void store(const std::string& key, const RgbaImage& picture);

  void shut_down();

  std::shared_ptr<ThumbChannel> channel_;
  // The texture of each finished key; no texture while no GUI is attached.
  std::map<std::string, std::optional<ImTextureID>> done_;
  std::set<std::string> pending_;
  GuiTextures* textures_ = nullptr;
  bool disk_copies_ = true;
  // Whether the thumbnail folder was cleared of stale temporary copies and its trim to the
  // budget queued for the pool, once per cache.
  bool temporaries_swept_ = false;
  std::unique_ptr<ThumbWorkers> workers_;
};

// The tile preview's state, kept in the App.
struct TilePreview {
  std::optional<ImTextureID> texture;  // the 288 x 120 "tile-preview" texture
  std::string mode = "ramp";           // "mosaic" tiles the threshold tile; anything else screens a ramp
  // The tile the texture was drawn from, compared by identity; held so that a new tile can never
  // take its address while the preview still names it. Cleared to force a redraw.
  std::shared_ptr<const ThresholdTile> shown;
};

// Redraws the preview when the tile object or the mode changed (the caller clears `shown` on a
// mode change); no tile releases it. Returns the picture it drew, if any.
std::optional<RgbaImage> tile_preview(TilePreview& preview, GuiTextures* textures,
                                      std::shared_ptr<const ThresholdTile> tile);

}  // namespace ondarine
