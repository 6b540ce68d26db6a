// The program's small GPU layer over Vulkan: one context shared by every thread that runs
// passes, the render targets the passes draw into, and the pass runner.
//
// What a higher-level GPU API would do implicitly is done here explicitly: every texture rests
// in the shader-read layout between submissions and each submission moves it through the layouts
// it needs; resources dropped while the GPU may still use them go to one release list and are
// destroyed once every submission that could use them (the window's frames included) has
// finished; the queue is used under one lock; each
// recording thread leases its own command pool; new targets are cleared once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/pass_id.hpp"
#include "gpu/texture_format.hpp"

namespace ondarine {

class GpuContext;

// The device a window shell created (the context does not take ownership). The device must
// have been created on Vulkan 1.0 or later with one queue of a graphics-capable family.
struct VulkanDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
};

struct HeadlessOptions {
  // Loads the Khronos validation layer (with synchronisation checks) and records every warning
  // and error it reports; creation fails when the layer is not installed.
  bool validation = false;
};

// How a pass writes into an rgba8unorm target: the bytes as the shader wrote them, or encoded
// to sRGB on the way (the canvas's display texture).
enum class TargetEncoding : std::uint8_t { Stored, Srgb };

// The Vulkan objects of one texture. They are never destroyed by whoever holds them: the last
// share to go hands them to the context's release list, which destroys them once every
// submission made until then has finished (passes, uploads and the window's frames alike).
struct TextureHandles {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkImageView srgb_view = VK_NULL_HANDLE;
  VkFramebuffer srgb_framebuffer = VK_NULL_HANDLE;
};

struct TextureObjects;

// A share of a texture's Vulkan objects, for whoever draws it without owning it (the GUI
// renderer's texture ids): the texture lives on while a share does.
class TextureShare {
 public:
  TextureShare() = default;
  bool valid() const { return objects_ != nullptr; }
  VkImageView view() const;
  // True when both name the same texture.
  bool operator==(const TextureShare& other) const { return objects_ == other.objects_; }

 private:
  friend class RenderTarget;
  explicit TextureShare(std::shared_ptr<const TextureObjects> objects) : objects_(std::move(objects)) {}
  std::shared_ptr<const TextureObjects> objects_;
};

// A GPU texture with its default view: what every pass draws into, every upload returns and
// every readback reads. Move-only; dropping it releases the texture once the GPU is done with it
// and nothing else shares it.
class RenderTarget {
 public:
  using Handles = TextureHandles;

  RenderTarget() = default;
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget();

  TextureFormat format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool valid() const { return objects_ != nullptr; }
  // True when passes may draw into it (targets from create_target, not uploads).
  bool renderable() const { return handles().framebuffer != VK_NULL_HANDLE; }

  VkImage image() const { return handles().image; }
  VkImageView view() const { return handles().view; }
  // The rgba8unorm-srgb view of an rgba8unorm target (null for other formats and uploads).
  VkImageView srgb_view() const { return handles().srgb_view; }

  // A share that keeps the texture's objects for as long as it lives (none for an empty target).
  TextureShare share() const { return TextureShare(objects_); }
  bool is(const TextureShare& share) const { return objects_ != nullptr && share == this->share(); }

 private:
  friend struct GpuAccess;
  const Handles& handles() const;

  std::shared_ptr<const TextureObjects> objects_;
  TextureFormat format_ = TextureFormat::Rgba8Unorm;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// A submission to the queue, numbered in submission order.
struct Submission {
  std::uint64_t serial = 0;
};

// Several passes recorded into one command buffer and sent as one submission (for example many
// reaction-diffusion steps). Each pass gets its own copy of its uniform block, kept until the
// submission has finished, so concurrent batches never see each other's blocks. The batch holds
// a share of every texture a recorded pass uses until it has submitted them, so one dropped in
// between lasts until that submission has finished.
class PassBatch {
 public:
  explicit PassBatch(GpuContext& context);
  PassBatch(PassBatch&&) noexcept;
  PassBatch& operator=(PassBatch&&) = delete;
  ~PassBatch();

  // Records one run of the pass into the target: the textures at bindings 1.. in list order,
  // then the samplers right after the last texture. The target is cleared to opaque black and
  // then covered by the full-screen triangle. Wrong counts, a uniform block above 512 bytes, a
  // target that is also read, or a target that cannot be drawn into are errors. Srgb encoding
  // needs an rgba8unorm target. The variant picks the compiled form of the shader (see PassVariant).
  std::expected<void, std::string> add(PassId pass, std::span<const std::uint8_t> uniforms,
                                       const std::vector<const RenderTarget*>& textures,
                                       const std::vector<SamplerKind>& samplers, const RenderTarget& target,
                                       TargetEncoding encoding = TargetEncoding::Stored, PassVariant variant = 0);

  std::size_t size() const { return recorded_; }

  // Sends the recorded passes; the batch is empty afterwards and can record again.
  std::expected<Submission, std::string> submit();

 private:
  struct Lease;
  std::shared_ptr<GpuContext> context_;
  std::unique_ptr<Lease> lease_;
  std::size_t recorded_ = 0;
};

class GpuContext : public std::enable_shared_from_this<GpuContext> {
 public:
  // Builds the context on a device the window shell made.
  static std::expected<std::shared_ptr<GpuContext>, std::string> create(const VulkanDevice& device);
  // Starts Vulkan without a window and builds the context; an error text when no usable
  // adapter or device can be had (console modes then report that no compatible GPU was found).
  static std::expected<std::shared_ptr<GpuContext>, std::string> create_headless(HeadlessOptions options = {});

  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Largest side of a texture that can also be drawn into (the device's 2-D limit).
  std::uint32_t max_texture_side() const;
  std::string adapter_name() const;
  const VulkanDevice& vulkan() const;

  // The cached pipeline of the pass and variant for targets of this format, created on first
  // use. A variant naming a switch the pass does not have is an error.
  std::expected<VkPipeline, std::string> pipeline_for(PassId pass, TextureFormat format, PassVariant variant = 0);
  std::size_t pipeline_count() const;
  // Builds every pass in its full form whatever variant is asked, to check that the variants
  // change nothing.
  void use_full_shaders(bool full);

  // Hands work recorded elsewhere (the window's frame) to the queue, whose lock the caller
  // holds (lock_queue), numbered and tracked like the passes: what it reads is released only
  // once it has finished. The context supplies the fence; wait for it with finished or wait.
  std::expected<Submission, std::string> submit_recorded(const std::unique_lock<std::mutex>& queue,
                                                         const VkSubmitInfo& info);
  // Runs `release` (destroying objects that submissions may read) once every submission made
  // so far has finished, on whichever thread finds them finished.
  void release_after_use(std::function<void()> release);
  // Releases waiting on the list for their submissions.
  std::size_t waiting_releases();

  // The latest submission made so far (serial 0 when none): once it has finished, so has every
  // submission made before it.
  Submission last_submission();

  bool finished(Submission submission);
  // Waits until the submission has finished; an error when it did not within the timeout.
  std::expected<void, std::string> wait(Submission submission,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for everything submitted so far and releases what was waiting on it.
  void wait_idle();

  // Whoever else submits to the same queue (the window's GUI renderer) must hold this lock.
  std::unique_lock<std::mutex> lock_queue();

  // Validation messages recorded since the last call (only with HeadlessOptions::validation).
  std::vector<std::string> take_validation_messages();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit GpuContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Held by every thread other than the UI thread that may use a GpuContext (render jobs,
// thumbnail workers) from the moment it is started until it has dropped everything it holds
// of the GPU. Copies share one count; the window releases the device only when none is left.
class GpuWorkerScope {
 public:
  GpuWorkerScope();

 private:
  std::shared_ptr<void> token_;
};

// The worker threads of the process that hold a GpuWorkerScope now.
std::size_t running_gpu_workers();

// Runs one pass into the target and submits it, without waiting for the GPU. Passes run one
// after the other by any threads execute in submission order; a later pass may read what an
// earlier one wrote.
std::expected<void, std::string> run_pass(GpuContext& context, PassId pass, std::span<const std::uint8_t> uniforms,
                                          const std::vector<const RenderTarget*>& textures,
                                          const std::vector<SamplerKind>& samplers, const RenderTarget& target,
                                          TargetEncoding encoding = TargetEncoding::Stored, PassVariant variant = 0);

// The bytes of a uniform block struct, for run_pass.
template <typename Block>
std::span<const std::uint8_t> uniform_bytes(const Block& block) {
  static_assert(std::is_trivially_copyable_v<Block> && sizeof(Block) <= max_uniform_block);
  return {reinterpret_cast<const std::uint8_t*>(&block), sizeof(Block)};
}

}  // namespace ondarine
