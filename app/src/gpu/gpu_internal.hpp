// Internals of the GPU layer shared by its own source files; nothing outside app/src/gpu
// includes this.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <tuple>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "gpu/vulkan_support.hpp"

namespace ondarine {

// A zeroed Vulkan structure with its type tag set.
template <typename T>
T vk_struct(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

// "vkCreateImage : VK_ERROR_OUT_OF_DEVICE_MEMORY"
std::string vulkan_error(const char* call, VkResult result);

VkFormat vk_format(TextureFormat format);

// A buffer with its own memory, mapped for the whole of its life when host-visible.
struct GpuBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  bool coherent = true;
  VkDeviceSize size = 0;
};

// Handles that the GPU may still be using, destroyed once every submission numbered below
// `tag` has finished; `release` destroys what else the list was given (release_after_use).
struct RetiredObjects {
  std::uint64_t tag = 0;
  TextureHandles texture;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
  std::function<void()> release;
};

// A texture's objects with the context they go back to when the last share goes.
struct TextureObjects {
  std::shared_ptr<GpuContext> context;
  TextureHandles handles;
  TextureObjects(std::shared_ptr<GpuContext> owner, const TextureHandles& made)
      : context(std::move(owner)), handles(made) {}
  TextureObjects(const TextureObjects&) = delete;
  TextureObjects& operator=(const TextureObjects&) = delete;
  ~TextureObjects();
};

// A submission on the queue: its fence, and whether the fence is the context's own (from
// submit_recorded), to be reused once the submission has finished.
struct InFlight {
  VkFence fence = VK_NULL_HANDLE;
  bool spare = false;
};

// One command buffer with everything its passes need until the submission has finished: its
// fence, descriptor pools and uniform slices.
struct RecordingSlot {
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  std::uint64_t pending_serial = 0;  // 0: not submitted since its last reuse
  bool fence_used = false;
  std::vector<VkDescriptorPool> descriptor_pools;
  std::size_t descriptor_pool_index = 0;
  std::vector<GpuBuffer> uniform_chunks;
  std::size_t uniform_slice = 0;  // next free slice over all chunks
};

// A command pool with its slots; used by one thread at a time (leased).
struct CommandPoolState {
  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<std::unique_ptr<RecordingSlot>> slots;
};

// The compute kernel of the many-step reaction-diffusion growth (sim_kernel.cpp), built on first use.
struct SimKernelObjects {
  VkShaderModule module = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};
void destroy_sim_kernel(VkDevice device, SimKernelObjects& kernel);

struct GpuContext::Impl {
  VulkanDevice vk;
  bool owns_device = false;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  PFN_vkDestroyDebugUtilsMessengerEXT destroy_messenger = nullptr;

  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory_properties{};
  std::uint32_t max_side = 0;

  VkShaderModule vertex_module = VK_NULL_HANDLE;
  std::array<VkShaderModule, pass_count> fragment_modules{};
  std::array<VkDescriptorSetLayout, pass_count> set_layouts{};
  std::array<VkPipelineLayout, pass_count> pipeline_layouts{};
  std::array<VkSampler, sampler_count> samplers{};
  std::array<VkRenderPass, texture_format_count> render_passes{};

  mutable std::mutex pipelines_mutex;
  bool full_shaders = false;
  std::map<std::tuple<PassId, TextureFormat, PassVariant>, VkPipeline> pipelines;

  std::mutex sim_kernel_mutex;
  SimKernelObjects sim_kernel;

  std::mutex queue_mutex;

  std::mutex flight_mutex;
  std::uint64_t next_serial = 1;
  std::map<std::uint64_t, InFlight> in_flight;
  std::vector<RetiredObjects> retired;
  std::vector<VkFence> spare_fences;  // unsignalled or finished: not tracked by anyone

  std::mutex pools_mutex;
  std::vector<std::unique_ptr<CommandPoolState>> pools;
  std::vector<CommandPoolState*> idle_pools;

  std::mutex messages_mutex;
  std::vector<std::string> validation_messages;

  ~Impl();
  void destroy_all();

  void label(VkObjectType type, std::uint64_t handle, const std::string& name);

  // Memory type with all `required` flags, preferring one that also has `preferred`.
  std::expected<std::uint32_t, std::string> memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags required,
                                                        VkMemoryPropertyFlags preferred);
  std::expected<GpuBuffer, std::string> create_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                      VkMemoryPropertyFlags preferred);
  void destroy_buffer(GpuBuffer& buffer);

  // Serial below which every submission has finished; also destroys what was waiting on them.
  std::uint64_t collect();
  void retire(RetiredObjects objects);

  CommandPoolState* lease_pool();
  void return_pool(CommandPoolState* pool);
  std::expected<RecordingSlot*, std::string> begin_recording(CommandPoolState& pool);
  std::expected<Submission, std::string> submit(RecordingSlot& slot);
  std::expected<std::pair<VkBuffer, VkDeviceSize>, std::string> uniform_slice(RecordingSlot& slot,
                                                                             std::span<const std::uint8_t> bytes);
  std::expected<VkDescriptorSet, std::string> descriptor_set(RecordingSlot& slot, PassId pass);
  std::expected<void, std::string> wait_slot(RecordingSlot& slot, std::chrono::milliseconds timeout);
};

// A leased command pool, handed back when the lease ends.
class PoolLease {
 public:
  explicit PoolLease(GpuContext::Impl& impl) : impl_(&impl), pool_(impl.lease_pool()) {}
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;
  ~PoolLease() { impl_->return_pool(pool_); }
  CommandPoolState& pool() { return *pool_; }

 private:
  GpuContext::Impl* impl_;
  CommandPoolState* pool_;
};

// Access to RenderTarget internals for the texture operations.
struct GpuAccess {
  static RenderTarget make(std::shared_ptr<GpuContext> context, const TextureHandles& handles,
                           TextureFormat format, std::uint32_t width, std::uint32_t height) {
    RenderTarget target;
    target.objects_ = std::make_shared<const TextureObjects>(std::move(context), handles);
    target.format_ = format;
    target.width_ = width;
    target.height_ = height;
    return target;
  }
  static const TextureHandles& handles(const RenderTarget& target) { return target.handles(); }
  static const GpuContext* context(const RenderTarget& target) {
    return target.objects_ ? target.objects_->context.get() : nullptr;
  }
};

// Destroys the handles that are set (the GPU must be done with them).
void destroy_handles(VkDevice device, const TextureHandles& handles);

}  // namespace ondarine
