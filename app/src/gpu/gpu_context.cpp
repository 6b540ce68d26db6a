/*
 * Owns the Vulkan objects behind the drawing passes and follows each submission until the GPU has
 * finished it. PassBatch records draws into a slot of a leased command pool, submits them under
 * queue_mutex and gets a serial; in_flight holds that serial until its fence signals. Objects
 * dropped meanwhile go through retire, and collect frees them once the earlier serials are done.
 * Where both locks are held, queue_mutex is taken before flight_mutex. The context works on a
 * device given by the caller or on one that create_headless makes.
 */
#include "gpu/gpu_context.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "gpu/gpu_internal.hpp"
#include "gpu/pass_timer.hpp"
#include "platform/vulkan_loader.hpp"
#include "shaders/shader_blobs.hpp"

namespace ondarine {

namespace {

// Each pass takes one uniform slice and one descriptor set. A recording of 70 passes thus fills
// one chunk of 64 slices and 6 slices of a second, and needs at least five descriptor pools of 16
// sets.
constexpr std::size_t slices_per_chunk = 64;
constexpr std::uint32_t sets_per_descriptor_pool = 16;

// Gives null for a code it does not list, VK_SUCCESS included, and vulkan_error then prints the
// number instead.
const char* result_name(VkResult result) {
  switch (result) {
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    // The window's own results: a session that fails names them to the user.
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_FRAGMENTATION: return "VK_ERROR_FRAGMENTATION";
    case VK_ERROR_UNKNOWN: return "VK_ERROR_UNKNOWN";
    case VK_ERROR_VALIDATION_FAILED_EXT: return "VK_ERROR_VALIDATION_FAILED_EXT";
    default: return nullptr;
  }
}

// The division drops a remainder: 10 bytes would give 2 words. SPIR-V is a stream of 32-bit words,
// so a whole module has none.
std::vector<std::uint32_t> spirv_words(const shaders::Blob& blob) {
  // The embedded bytes carry no alignment guarantee; module creation wants 32-bit words.
  std::vector<std::uint32_t> words(blob.size / 4);
  std::memcpy(words.data(), blob.data, words.size() * 4);
  return words;
}

// The switch has no default, so a compiler that checks enum switches can point out a new PassId
// without a shader. The return after it serves a value outside the cases and gives the Sim shader.
const shaders::Blob& fragment_blob(PassId pass) {
  switch (pass) {
    case PassId::Sim: return shaders::sim_frag;
    case PassId::Resample: return shaders::resample_frag;
    case PassId::Blur: return shaders::blur_frag;
    case PassId::Tone: return shaders::tone_frag;
    case PassId::Half: return shaders::half_frag;
    case PassId::Clean: return shaders::clean_frag;
    case PassId::Morph: return shaders::morph_frag;
    case PassId::Display: return shaders::display_frag;
  }
  return shaders::sim_frag;
}

// The user pointer is the Impl that create_headless registered, so that Impl must keep its address
// while the messenger exists. Vulkan may call this from whichever thread made the faulty call,
// hence the mutex. Returning VK_FALSE lets that call go on instead of being aborted.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  auto* impl = static_cast<GpuContext::Impl*>(user);
  std::lock_guard lock(impl->messages_mutex);
  impl->validation_messages.emplace_back(data->pMessage ? data->pMessage : "(no text)");
  return VK_FALSE;
}

// Colour attachments start undefined (every pass clears them) and end in the shader-read layout
// in which every texture rests between submissions. The two dependencies order a pass after
// everything earlier in the queue that wrote or read its textures, and make its result visible
// to whatever follows.
std::expected<VkRenderPass, std::string> make_render_pass(VkDevice device, VkFormat format) {
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // UNDEFINED accepts the image in whatever layout it has, a texture never drawn into included,
  // and lets the driver drop the old pixels.
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // PassBatch::add writes this layout into its image descriptors and records no barrier, so a
  // later pass can sample the target only because the render pass leaves it this way.
  attachment.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

  VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color;

  std::array<VkSubpassDependency, 2> dependencies{};
  dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[0].dstSubpass = 0;
  // Earlier sampling shows up here as the fragment shader stage but not in srcAccessMask: a write
  // after a read needs only the ordering, while earlier writes must also be made available.
  dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                 VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  dependencies[0].dstAccessMask =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
  // Covers what may follow: sampling in a later pass, a copy from or to the image, and another
  // draw into it. Without it, Vulkan's implicit closing dependency would make the drawn pixels
  // visible to none of these.
  dependencies[1].srcSubpass = 0;
  dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                                  VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;

  auto info = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
  info.pDependencies = dependencies.data();
  VkRenderPass render_pass = VK_NULL_HANDLE;
  if (VkResult r = vkCreateRenderPass(device, &info, nullptr, &render_pass); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateRenderPass", r));
  return render_pass;
}

struct SamplerSpec {
  VkSamplerAddressMode address;
  VkFilter filter;
};

// The row number is the SamplerKind value: build_objects makes sampler s from row s, and
// PassBatch::add finds it by casting the kind. Reordering one side alone would give passes the
// wrong address mode or filter.
constexpr std::array<SamplerSpec, sampler_count> sampler_specs{{
    {VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FILTER_NEAREST},
    {VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FILTER_LINEAR},
    {VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FILTER_NEAREST},
    {VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FILTER_LINEAR},
}};

// Asks once for the count and once for the entries. With a layer name, Vulkan lists the extensions
// which that layer provides, so the result says nothing about the driver's own.
bool has_instance_extension(const char* layer, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}


constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

}  // namespace

// Queries in two steps like has_instance_extension and compares whole names. create_headless loads
// the Vulkan library before it asks.
bool vulkan_layer_present(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const auto& l) { return std::strcmp(l.layerName, name) == 0; });
}

// Ranks adapters for create_headless, higher being preferred. An unlisted type still gets 0, which
// beats the starting rank of -1, so it is used when nothing better exists.
int adapter_preference(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

// Produces for instance "GPU : vkQueueSubmit : VK_ERROR_DEVICE_LOST"; a result without a known
// name ends in "VkResult" and its number.
std::string vulkan_error(const char* call, VkResult result) {
  const char* name = result_name(result);
  return std::string("GPU : ") + call + " : " + (name ? std::string(name) : "VkResult " + std::to_string(result));
}

// build_objects calls this for each format index up to texture_format_count, so a format added to
// the enum needs a case here or its render pass is requested with VK_FORMAT_UNDEFINED.
VkFormat vk_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
    case TextureFormat::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Frees from the outside in: framebuffers refer to views, views to the image, and the image is
// bound to the memory. Null members are skipped, so a set of handles filled only partway goes
// through as well, as does a release entry that carries no texture.
void destroy_handles(VkDevice device, const TextureHandles& h) {
  if (h.srgb_framebuffer) vkDestroyFramebuffer(device, h.srgb_framebuffer, nullptr);
  if (h.framebuffer) vkDestroyFramebuffer(device, h.framebuffer, nullptr);
  if (h.srgb_view) vkDestroyImageView(device, h.srgb_view, nullptr);
  if (h.view) vkDestroyImageView(device, h.view, nullptr);
  if (h.image) vkDestroyImage(device, h.image, nullptr);
  if (h.memory) vkFreeMemory(device, h.memory, nullptr);
}

// ---- Impl

GpuContext::Impl::~Impl() { destroy_all(); }

// Takes the context down once the device is idle, users before the things they use. The vkDestroy
// calls ignore null handles, so a context built only partway can be passed too. The device is set
// to null at the end, which makes a second run return at once; create_headless relies on this when
// it calls the method and the destructor follows.
void GpuContext::Impl::destroy_all() {
  VkDevice device = vk.device;
  if (device == VK_NULL_HANDLE) return;
  {
    // Waiting on the device uses its queue: never while another thread submits to it.
    std::lock_guard queue_lock(queue_mutex);
    vkDeviceWaitIdle(device);
  }
  {
    // Everything has finished: each submission's fence may go.
    std::lock_guard lock(flight_mutex);
    // Just the spare fences are gathered here. The others belong to recording slots and are
    // destroyed with them below, so adding them would destroy them twice.
    for (const auto& [serial, flight] : in_flight)
      if (flight.spare && flight.fence != VK_NULL_HANDLE) spare_fences.push_back(flight.fence);
    in_flight.clear();
  }
  // With in_flight empty, the floor is next_serial and no tag lies above it, so this frees
  // whatever still waits on the release list while the device exists. It takes flight_mutex
  // itself, which is why the block above has ended first.
  collect();
  for (VkFence fence : spare_fences) vkDestroyFence(device, fence, nullptr);
  spare_fences.clear();
  for (auto& pool : pools) {
    for (auto& slot : pool->slots) {
      for (auto& chunk : slot->uniform_chunks) destroy_buffer(chunk);
      for (VkDescriptorPool p : slot->descriptor_pools) vkDestroyDescriptorPool(device, p, nullptr);
      vkDestroyFence(device, slot->fence, nullptr);
    }
    vkDestroyCommandPool(device, pool->pool, nullptr);
  }
  pools.clear();
  idle_pools.clear();
  for (auto& [key, pipeline] : pipelines) vkDestroyPipeline(device, pipeline, nullptr);
  pipelines.clear();
  destroy_sim_kernel(device, sim_kernel);
  for (VkRenderPass p : render_passes) vkDestroyRenderPass(device, p, nullptr);
  for (VkSampler s : samplers) vkDestroySampler(device, s, nullptr);
  for (VkPipelineLayout l : pipeline_layouts) vkDestroyPipelineLayout(device, l, nullptr);
  for (VkDescriptorSetLayout l : set_layouts) vkDestroyDescriptorSetLayout(device, l, nullptr);
  for (VkShaderModule m : fragment_modules) vkDestroyShaderModule(device, m, nullptr);
  vkDestroyShaderModule(device, vertex_module, nullptr);
  // A device given to GpuContext::create stays with its owner. A headless context destroys its own
  // device and messenger first, because both were created from the instance.
  if (owns_device) {
    vkDestroyDevice(device, nullptr);
    if (messenger != VK_NULL_HANDLE && destroy_messenger) destroy_messenger(vk.instance, messenger, nullptr);
    vkDestroyInstance(vk.instance, nullptr);
  }
  vk.device = VK_NULL_HANDLE;
}

// Gives a Vulkan object a name that validation messages can show. create_headless looks up
// set_object_name when validation is asked for; without that function the call does nothing.
void GpuContext::Impl::label(VkObjectType type, std::uint64_t handle, const std::string& name) {
  if (!set_object_name) return;
  auto info = vk_struct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  set_object_name(vk.device, &info);
}

// Takes the first allowed type that has both the required and the preferred flags, else the first
// that has the required ones. If type_bits is 6, types 1 and 2 are allowed; when both are host
// visible and only type 2 is coherent, preferring coherent returns 2, while preferring nothing
// returns 1 at once.
std::expected<std::uint32_t, std::string> GpuContext::Impl::memory_type(std::uint32_t type_bits,
                                                                       VkMemoryPropertyFlags required,
                                                                       VkMemoryPropertyFlags preferred) {
  int fallback = -1;
  for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
    if (!(type_bits & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = memory_properties.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (fallback < 0) fallback = static_cast<int>(i);
  }
  if (fallback < 0) return std::unexpected(std::string("GPU : aucun type de mémoire adapté"));
  return static_cast<std::uint32_t>(fallback);
}

// Makes a buffer in host-visible memory and leaves it mapped for its whole life, so later writes
// go through the mapped pointer. Each failure after the first step calls destroy_buffer, which
// frees just what exists by then.
std::expected<GpuBuffer, std::string> GpuContext::Impl::create_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                                     VkMemoryPropertyFlags preferred) {
  GpuBuffer result;
  result.size = size;
  auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(vk.device, &info, nullptr, &result.buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateBuffer", r));
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(vk.device, result.buffer, &requirements);
  auto type = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, preferred);
  if (!type) {
    destroy_buffer(result);
    return std::unexpected(type.error());
  }
  // Without the coherent bit, bytes written through the mapping need an explicit flush before the
  // GPU can count on them; uniform_slice reads this flag to decide.
  result.coherent = (memory_properties.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  auto allocate = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  // The driver may ask for more than the requested size, so the allocation follows
  // requirements.size and not size.
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(vk.device, &allocate, nullptr, &result.memory); r != VK_SUCCESS) {
    destroy_buffer(result);
    return std::unexpected(vulkan_error("vkAllocateMemory", r));
  }
  if (VkResult r = vkBindBufferMemory(vk.device, result.buffer, result.memory, 0); r != VK_SUCCESS) {
    destroy_buffer(result);
    return std::unexpected(vulkan_error("vkBindBufferMemory", r));
  }
  if (VkResult r = vkMapMemory(vk.device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped); r != VK_SUCCESS) {
    destroy_buffer(result);
    return std::unexpected(vulkan_error("vkMapMemory", r));
  }
  return result;
}

// Frees at once without waiting, so the GPU must be done with the buffer. The handles are cleared
// afterwards, and a second call on the same buffer finds nothing to free.
void GpuContext::Impl::destroy_buffer(GpuBuffer& buffer) {
  if (buffer.mapped) vkUnmapMemory(vk.device, buffer.memory);
  if (buffer.buffer) vkDestroyBuffer(vk.device, buffer.buffer, nullptr);
  if (buffer.memory) vkFreeMemory(vk.device, buffer.memory, nullptr);
  buffer = GpuBuffer{};
}

// Looks for finished submissions, then frees what waited for them. The returned floor is the
// lowest serial in flight, or next_serial if there is none; serials below it are done. With 5 and
// 6 running and 7 next, an object retired now gets tag 7: it stays while the floor is 5 or 6 and
// goes when the floor is 7. If 6 ends before 5, the floor remains 5, so 6 counts as unfinished
// until 5 ends too.
std::uint64_t GpuContext::Impl::collect() {
  std::vector<RetiredObjects> ready;
  std::uint64_t floor = 0;
  {
    std::lock_guard lock(flight_mutex);
    for (auto it = in_flight.begin(); it != in_flight.end();) {
      // A null fence marks a submission still being handed to the queue.
      const InFlight& flight = it->second;
      // A status other than VK_SUCCESS, an error included, leaves the submission in flight, so its
      // objects are kept rather than freed too early.
      if (flight.fence != VK_NULL_HANDLE && vkGetFenceStatus(vk.device, flight.fence) == VK_SUCCESS) {
        // A slot's own fence is not handed over here: begin_recording resets it when the slot is
        // taken again.
        if (flight.spare) spare_fences.push_back(flight.fence);
        it = in_flight.erase(it);
      } else {
        ++it;
      }
    }
    // The first key is the lowest serial because in_flight is ordered by key; an unordered
    // container would break the floor.
    floor = in_flight.empty() ? next_serial : in_flight.begin()->first;
    // std::partition does not keep the order of the entries, so a release callback must not count
    // on running after those retired before it.
    auto keep = std::partition(retired.begin(), retired.end(), [&](const auto& r) { return r.tag > floor; });
    ready.assign(std::make_move_iterator(keep), std::make_move_iterator(retired.end()));
    retired.erase(keep, retired.end());
  }
  // The freeing happens after flight_mutex is released. A callback that retires something else
  // would otherwise wait for a lock its own thread already holds.
  for (const RetiredObjects& r : ready) {
    destroy_handles(vk.device, r.texture);
    if (r.buffer) vkDestroyBuffer(vk.device, r.buffer, nullptr);
    if (r.buffer_memory) vkFreeMemory(vk.device, r.buffer_memory, nullptr);
    if (r.release) r.release();
  }
  return floor;
}

// Puts objects on the release list, then collects at once. With nothing in flight, the tag equals
// the floor and the objects are freed before this returns, on the calling thread.
void GpuContext::Impl::retire(RetiredObjects objects) {
  {
    std::lock_guard lock(flight_mutex);
    // Every submission that may use these objects has a serial below the next one.
    objects.tag = next_serial;
    retired.push_back(std::move(objects));
  }
  collect();
}

// Hands out a command pool for one user at a time. Vulkan forbids two threads to use a command
// pool, or buffers from it, at once, so a pool per lease lets threads record without a shared
// lock. The pools vector holds owning pointers, so the raw pointer returned stays valid when the
// vector grows.
CommandPoolState* GpuContext::Impl::lease_pool() {
  std::lock_guard lock(pools_mutex);
  if (!idle_pools.empty()) {
    CommandPoolState* pool = idle_pools.back();
    idle_pools.pop_back();
    return pool;
  }
  auto pool = std::make_unique<CommandPoolState>();
  auto info = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Lets vkBeginCommandBuffer reset one command buffer by itself. begin_recording depends on it
  // when it reuses a slot while the pool's other slots may still be running.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  info.queueFamilyIndex = vk.queue_family;
  // A failed pool creation leaves pool->pool null; begin_recording reports it.
  vkCreateCommandPool(vk.device, &info, nullptr, &pool->pool);
  pools.push_back(std::move(pool));
  return pools.back().get();
}

// The pool may come back while its last submissions still run; begin_recording checks each slot's
// serial before reusing it.
void GpuContext::Impl::return_pool(CommandPoolState* pool) {
  std::lock_guard lock(pools_mutex);
  idle_pools.push_back(pool);
}

// Opens a command buffer from a slot the GPU has finished with, or from a new slot when none is
// free. An open slot also has pending_serial 0, so a second call on the same pool before submit
// would return the same slot: each recording must be submitted or closed before the next begins.
std::expected<RecordingSlot*, std::string> GpuContext::Impl::begin_recording(CommandPoolState& pool) {
  if (pool.pool == VK_NULL_HANDLE) return std::unexpected(std::string("GPU : vkCreateCommandPool"));
  const std::uint64_t floor = collect();
  RecordingSlot* slot = nullptr;
  for (auto& candidate : pool.slots) {
    // Zero means the slot has no submission to wait for; a serial below the floor means its
    // submission has finished. With a floor of 8, a slot at 7 can be reused and one at 8 cannot.
    if (candidate->pending_serial == 0 || candidate->pending_serial < floor) {
      slot = candidate.get();
      break;
    }
  }
  if (!slot) {
    auto fresh = std::make_unique<RecordingSlot>();
    auto allocate = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = pool.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (VkResult r = vkAllocateCommandBuffers(vk.device, &allocate, &fresh->command_buffer); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkAllocateCommandBuffers", r));
    auto fence_info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // The slot joins pool.slots only when both of its objects exist. Here the command buffer has
    // to be given back by hand, since nothing else will refer to it.
    if (VkResult r = vkCreateFence(vk.device, &fence_info, nullptr, &fresh->fence); r != VK_SUCCESS) {
      vkFreeCommandBuffers(vk.device, pool.pool, 1, &fresh->command_buffer);
      return std::unexpected(vulkan_error("vkCreateFence", r));
    }
    pool.slots.push_back(std::move(fresh));
    slot = pool.slots.back().get();
  }
  // A fence must be unsignalled when it goes to vkQueueSubmit. Its serial has already left
  // in_flight, so no collect on another thread is polling the fence during the reset.
  if (slot->fence_used) {
    vkResetFences(vk.device, 1, &slot->fence);
    slot->fence_used = false;
  }
  slot->pending_serial = 0;
  // Resetting a descriptor pool frees its sets, which is allowed now that the submission using
  // them has ended. The pools and uniform chunks stay with the slot, so the next recording fills
  // them again from the start.
  for (VkDescriptorPool p : slot->descriptor_pools) vkResetDescriptorPool(vk.device, p, 0);
  slot->descriptor_pool_index = 0;
  slot->uniform_slice = 0;
  auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = vkBeginCommandBuffer(slot->command_buffer, &begin); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkBeginCommandBuffer", r));
  return slot;
}

// Closes the slot's command buffer, gives the work a serial and hands it to the queue. A slot
// whose submission succeeded must not be recorded into again until collect's floor has passed that
// serial.
std::expected<Submission, std::string> GpuContext::Impl::submit(RecordingSlot& slot) {
  if (VkResult r = vkEndCommandBuffer(slot.command_buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkEndCommandBuffer", r));
  auto info = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  info.commandBufferCount = 1;
  info.pCommandBuffers = &slot.command_buffer;
  // Vulkan lets one thread at a time use a queue. Holding the lock from the numbering through
  // vkQueueSubmit also makes serials rise in the order in which the queue receives the work.
  std::lock_guard queue_lock(queue_mutex);
  std::uint64_t serial = 0;
  {
    // Numbered and registered before the submission, so that no one counts it as finished;
    // its fence is published only afterwards, since the submission itself writes the fence.
    std::lock_guard lock(flight_mutex);
    serial = next_serial++;
    in_flight.emplace(serial, InFlight{});
  }
  const VkResult r = vkQueueSubmit(vk.queue, 1, &info, slot.fence);
  {
    std::lock_guard lock(flight_mutex);
    if (r == VK_SUCCESS)
      in_flight[serial].fence = slot.fence;
    else
      in_flight.erase(serial);
  }
  // The slot still has pending_serial 0 and an unsignalled fence, so begin_recording can take it
  // again. The serial is spent, and without an entry in in_flight it counts as finished once the
  // floor passes it.
  if (r != VK_SUCCESS) return std::unexpected(vulkan_error("vkQueueSubmit", r));
  slot.pending_serial = serial;
  slot.fence_used = true;
  return Submission{serial};
}

// Copies one pass's uniform bytes into the slot's next slice and returns the buffer and offset to
// bind. Slice 63 lies at the end of chunk 0, slice 64 at offset 0 of chunk 1. The bytes must fit
// in max_uniform_block, which PassBatch::add checks first; the offsets are multiples of that size,
// so it must also suit the device's uniform offset alignment.
std::expected<std::pair<VkBuffer, VkDeviceSize>, std::string> GpuContext::Impl::uniform_slice(
    RecordingSlot& slot, std::span<const std::uint8_t> bytes) {
  const std::size_t chunk = slot.uniform_slice / slices_per_chunk;
  if (chunk == slot.uniform_chunks.size()) {
    auto buffer = create_buffer(static_cast<VkDeviceSize>(slices_per_chunk) * max_uniform_block,
                                VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!buffer) return std::unexpected(buffer.error());
    slot.uniform_chunks.push_back(*buffer);
  }
  GpuBuffer& target = slot.uniform_chunks[chunk];
  const VkDeviceSize offset = static_cast<VkDeviceSize>(slot.uniform_slice % slices_per_chunk) * max_uniform_block;
  auto* dst = static_cast<std::uint8_t*>(target.mapped) + offset;
  // The descriptor covers the full max_uniform_block, so the part beyond the given bytes is
  // zeroed; otherwise the shader could read values from the slice's previous use.
  std::memset(dst, 0, max_uniform_block);
  std::memcpy(dst, bytes.data(), bytes.size());
  if (!target.coherent) {
    auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = target.memory;
    // Flushing the whole mapping avoids rounding the range to the device's nonCoherentAtomSize,
    // which a partial flush would have to respect.
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    vkFlushMappedMemoryRanges(vk.device, 1, &range);
  }
  ++slot.uniform_slice;
  return std::pair{target.buffer, offset};
}

// Allocates a set with the pass's layout from the slot's current descriptor pool. A full pool
// moves the index on and the loop tries again, with the next pool kept from an earlier recording
// or with a new one. Errors other than a full or fragmented pool end the loop.
std::expected<VkDescriptorSet, std::string> GpuContext::Impl::descriptor_set(RecordingSlot& slot, PassId pass) {
  for (;;) {
    if (slot.descriptor_pool_index == slot.descriptor_pools.size()) {
      // The sizes are totals for the pool, not limits for one set: 16 uniform buffers, 96 images
      // and 48 samplers. Sets that average more than 6 images or 3 samplers can use up a pool
      // before its 16 sets are taken.
      std::array<VkDescriptorPoolSize, 3> sizes{{
          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, sets_per_descriptor_pool},
          {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sets_per_descriptor_pool * 6},
          {VK_DESCRIPTOR_TYPE_SAMPLER, sets_per_descriptor_pool * 3},
      }};
      auto info = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
      info.maxSets = sets_per_descriptor_pool;
      info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
      info.pPoolSizes = sizes.data();
      VkDescriptorPool pool = VK_NULL_HANDLE;
      if (VkResult r = vkCreateDescriptorPool(vk.device, &info, nullptr, &pool); r != VK_SUCCESS)
        return std::unexpected(vulkan_error("vkCreateDescriptorPool", r));
      slot.descriptor_pools.push_back(pool);
    }
    auto allocate = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocate.descriptorPool = slot.descriptor_pools[slot.descriptor_pool_index];
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layouts[static_cast<std::size_t>(pass)];
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult r = vkAllocateDescriptorSets(vk.device, &allocate, &set);
    if (r == VK_SUCCESS) return set;
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL)
      return std::unexpected(vulkan_error("vkAllocateDescriptorSets", r));
    ++slot.descriptor_pool_index;  // this pool is full: move on to the next (or a new) one
  }
}

// Blocks on the slot's own fence, so it suits the holder of the slot's pool, as begin_recording
// resets that fence when the slot is reused. The slot must have been submitted: a fence that was
// never handed to the queue just runs into the timeout.
std::expected<void, std::string> GpuContext::Impl::wait_slot(RecordingSlot& slot, std::chrono::milliseconds timeout) {
  const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
  VkResult r = vkWaitForFences(vk.device, 1, &slot.fence, VK_TRUE, ns);
  if (r == VK_TIMEOUT) return std::unexpected(std::string("GPU : délai dépassé"));
  if (r != VK_SUCCESS) return std::unexpected(vulkan_error("vkWaitForFences", r));
  collect();
  return {};
}

// ---- GpuWorkerScope

namespace {

std::atomic<std::size_t> gpu_workers{0};

// One count, given back when the last copy of the token goes.
std::shared_ptr<void> count_gpu_worker() {
  // The count goes up before the token exists. A shared_ptr runs its deleter even for a null
  // pointer, so the token needs no object of its own, and it also runs it if its own allocation
  // fails, which keeps the count balanced.
  gpu_workers.fetch_add(1);
  return std::shared_ptr<void>(nullptr, [](void*) { gpu_workers.fetch_sub(1); });
}

}  // namespace

GpuWorkerScope::GpuWorkerScope() : token_(count_gpu_worker()) {}

// The count can change as soon as it is read, because scopes on other threads start and end
// without a lock.
std::size_t running_gpu_workers() { return gpu_workers.load(); }

// ---- GpuContext

GpuContext::GpuContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GpuContext::~GpuContext() = default;

namespace {

// Creates what each pass shares: shader modules, layouts, samplers and one render pass per format.
// Pipelines are left to pipeline_for, which builds them on first use. An error returns with the
// objects made so far still in impl, and destroy_all is what frees them.
std::expected<void, std::string> build_objects(GpuContext::Impl& impl) {
  VkDevice device = impl.vk.device;
  vkGetPhysicalDeviceProperties(impl.vk.physical_device, &impl.properties);
  vkGetPhysicalDeviceMemoryProperties(impl.vk.physical_device, &impl.memory_properties);
  const VkPhysicalDeviceLimits& limits = impl.properties.limits;
  // A side that can be sampled but not drawn into is of no use to a pass target.
  impl.max_side = std::min({limits.maxImageDimension2D, limits.maxFramebufferWidth, limits.maxFramebufferHeight});

  auto make_module = [&](const shaders::Blob& blob, VkShaderModule& module) -> std::expected<void, std::string> {
    // The words need to live only until vkCreateShaderModule returns, since the module keeps its
    // own copy.
    const std::vector<std::uint32_t> words = spirv_words(blob);
    auto info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &module); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateShaderModule", r));
    return {};
  };
  if (auto r = make_module(shaders::fullscreen_vert, impl.vertex_module); !r) return r;
  impl.label(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(impl.vertex_module), "vs");

  for (std::size_t p = 0; p < pass_count; ++p) {
    const PassId pass = static_cast<PassId>(p);
    const PassLayout& layout = pass_layout(pass);
    const std::string name(layout.name);
    if (auto r = make_module(fragment_blob(pass), impl.fragment_modules[p]); !r) return r;
    impl.label(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(impl.fragment_modules[p]), name);

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Binding 0 is the uniform block, then come the textures, then the samplers. A pass with two
    // textures and one sampler has textures at 1 and 2 and its sampler at 3. The shaders and the
    // writes in PassBatch::add must use the same numbering.
    bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    std::uint32_t binding = 1;
    for (std::uint32_t t = 0; t < layout.textures; ++t)
      bindings.push_back({binding++, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    for (std::uint32_t s = 0; s < layout.samplers; ++s)
      bindings.push_back({binding++, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    auto set_info = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    if (VkResult r = vkCreateDescriptorSetLayout(device, &set_info, nullptr, &impl.set_layouts[p]); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateDescriptorSetLayout", r));
    impl.label(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(impl.set_layouts[p]), name);

    auto pipeline_info = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    pipeline_info.setLayoutCount = 1;
    pipeline_info.pSetLayouts = &impl.set_layouts[p];
    if (VkResult r = vkCreatePipelineLayout(device, &pipeline_info, nullptr, &impl.pipeline_layouts[p]);
        r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreatePipelineLayout", r));
  }

  for (std::size_t s = 0; s < sampler_count; ++s) {
    auto info = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = sampler_specs[s].filter;
    info.minFilter = sampler_specs[s].filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = sampler_specs[s].address;
    info.maxAnisotropy = 1.0f;
    info.minLod = 0.0f;
    info.maxLod = 32.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    if (VkResult r = vkCreateSampler(device, &info, nullptr, &impl.samplers[s]); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateSampler", r));
  }

  // Index f is the TextureFormat value, by which pipeline_for and PassBatch::add pick the render
  // pass. The sRGB format needs its own, because a render pass must match the format of the view
  // drawn into.
  for (std::size_t f = 0; f < texture_format_count; ++f) {
    auto render_pass = make_render_pass(device, vk_format(static_cast<TextureFormat>(f)));
    if (!render_pass) return std::unexpected(render_pass.error());
    impl.render_passes[f] = *render_pass;
  }
  return {};
}

}  // namespace

// Wraps a device the caller already has, without taking it over. If building fails, the Impl
// destructor frees the partial objects and leaves the device alone.
std::expected<std::shared_ptr<GpuContext>, std::string> GpuContext::create(const VulkanDevice& device) {
  auto impl = std::make_unique<Impl>();
  impl->vk = device;
  if (auto r = build_objects(*impl); !r) return std::unexpected(r.error());
  // Held by shared_ptr from the start, because PassBatch calls shared_from_this to keep the
  // context alive.
  return std::shared_ptr<GpuContext>(new GpuContext(std::move(impl)));
}

// Builds a context without a window: it loads Vulkan, makes an instance, picks an adapter and
// opens one graphics queue. With validation asked for, a missing layer is an error rather than a
// silent run without checks. The steps follow Vulkan's own order, and a failure after the instance
// exists must undo that instance.
std::expected<std::shared_ptr<GpuContext>, std::string> GpuContext::create_headless(HeadlessOptions options) {
  if (auto loaded = platform::load_vulkan(); !loaded) return std::unexpected(loaded.error());
  auto impl = std::make_unique<Impl>();
  impl->owns_device = true;

  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  bool validation_features = false;
  if (options.validation) {
    if (!vulkan_layer_present(validation_layer))
      return std::unexpected(std::string("GPU : couche de validation absente (") + validation_layer + ")");
    layers.push_back(validation_layer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    validation_features = has_instance_extension(validation_layer, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    if (validation_features) extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  }

  auto app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "ondarine";
  app.pEngineName = "ondarine";
  app.apiVersion = VK_API_VERSION_1_1;

  // Synchronisation checks catch missing barriers, which plain validation does not.
  const VkValidationFeatureEnableEXT enabled_features[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  auto features = vk_struct<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enabled_features;

  auto messenger_info = vk_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  messenger_info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger_info.pfnUserCallback = on_validation_message;
  // Moving the unique_ptr into the GpuContext later does not move the Impl, so this pointer stays
  // valid for the messenger's life.
  messenger_info.pUserData = impl.get();
  if (validation_features) messenger_info.pNext = &features;

  auto instance_info = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  instance_info.pApplicationInfo = &app;
  instance_info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  instance_info.ppEnabledLayerNames = layers.data();
  instance_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  instance_info.ppEnabledExtensionNames = extensions.data();
  // Chaining the messenger here also reports problems inside vkCreateInstance and
  // vkDestroyInstance, when no messenger object exists.
  if (options.validation) instance_info.pNext = &messenger_info;
  if (VkResult r = vkCreateInstance(&instance_info, nullptr, &impl->vk.instance); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateInstance", r));
  platform::load_vulkan_instance(impl->vk.instance);

  // Undoes the instance by hand, since destroy_all returns at once while the device is null and
  // would leave it alive. The messenger goes before its instance.
  auto fail = [&](std::string message) -> std::expected<std::shared_ptr<GpuContext>, std::string> {
    if (impl->vk.device) vkDestroyDevice(impl->vk.device, nullptr);
    impl->vk.device = VK_NULL_HANDLE;
    if (impl->messenger && impl->destroy_messenger)
      impl->destroy_messenger(impl->vk.instance, impl->messenger, nullptr);
    vkDestroyInstance(impl->vk.instance, nullptr);
    impl->vk.instance = VK_NULL_HANDLE;
    return std::unexpected(std::move(message));
  };

  if (options.validation) {
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->vk.instance, "vkCreateDebugUtilsMessengerEXT"));
    impl->destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->vk.instance, "vkDestroyDebugUtilsMessengerEXT"));
    impl->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(impl->vk.instance, "vkSetDebugUtilsObjectNameEXT"));
    // The validation features may be chained only to the instance creation, so they are taken off
    // before the same structure creates the messenger.
    messenger_info.pNext = nullptr;
    if (create_messenger) create_messenger(impl->vk.instance, &messenger_info, nullptr, &impl->messenger);
  }

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(impl->vk.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(impl->vk.instance, &count, devices.data());
  // Starts below the lowest preference, so an adapter with a graphics queue is accepted whatever
  // its type.
  int best_rank = -1;
  for (VkPhysicalDevice candidate : devices) {
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
    for (std::uint32_t f = 0; f < family_count; ++f) {
      // The first family that can draw is the one used, and the break below ends the search on
      // this adapter, so each adapter is ranked at most once.
      if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || families[f].queueCount == 0) continue;
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(candidate, &properties);
      const int rank = adapter_preference(properties.deviceType);
      // The strict comparison keeps the first adapter listed when two have the same rank: of two
      // discrete GPUs at 4, the earlier one stays.
      if (rank > best_rank) {
        best_rank = rank;
        impl->vk.physical_device = candidate;
        impl->vk.queue_family = f;
      }
      break;
    }
  }
  if (impl->vk.physical_device == VK_NULL_HANDLE) return fail("GPU : aucun adaptateur Vulkan");

  const float priority = 1.0f;
  auto queue_info = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queue_info.queueFamilyIndex = impl->vk.queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  auto device_info = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  if (VkResult r = vkCreateDevice(impl->vk.physical_device, &device_info, nullptr, &impl->vk.device); r != VK_SUCCESS)
    return fail(vulkan_error("vkCreateDevice", r));
  vkGetDeviceQueue(impl->vk.device, impl->vk.queue_family, 0, &impl->vk.queue);

  // From here the device exists, so destroy_all can free the partial objects along with the
  // device, messenger and instance; fail would destroy the device under those objects.
  if (auto r = build_objects(*impl); !r) {
    const std::string message = r.error();
    impl->destroy_all();
    return std::unexpected(message);
  }
  return std::shared_ptr<GpuContext>(new GpuContext(std::move(impl)));
}

// The smallest of the image and framebuffer limits: with images up to 32768 and framebuffers up to
// 16384 by 16384, this is 16384.
std::uint32_t GpuContext::max_texture_side() const { return impl_->max_side; }

std::string GpuContext::adapter_name() const { return impl_->properties.deviceName; }

const VulkanDevice& GpuContext::vulkan() const { return impl_->vk; }

// Returns the pipeline for a pass, target format and variant, building it on first use. Bit i of
// the variant turns switch i of the shader off, so variant 0 is the full shader. The cache owns
// the handle and the caller must not destroy it. A failed build is not stored, so the next call
// tries again.
std::expected<VkPipeline, std::string> GpuContext::pipeline_for(PassId pass, TextureFormat format,
                                                               PassVariant variant) {
  Impl& impl = *impl_;
  const PassLayout& layout = pass_layout(pass);
  // With three switches, variants 0 to 7 pass, and 8 is refused because 8 >> 3 is 1. Shifting a
  // 32-bit value by 32 is undefined, hence the first test. The check comes before full_shaders is
  // looked at, so that mode does not hide a bad variant.
  if (layout.switches < 32 && (variant >> layout.switches) != 0)
    return std::unexpected("GPU : " + std::string(layout.name) + " : variante " + std::to_string(variant));
  // Held while a missing pipeline is built, so two threads asking for one key build it once.
  std::lock_guard lock(impl.pipelines_mutex);
  // Changed before the key is made, so in this mode the variants of a pass and format share one
  // pipeline.
  if (impl.full_shaders) variant = 0;
  const auto key = std::tuple{pass, format, variant};
  if (auto it = impl.pipelines.find(key); it != impl.pipelines.end()) return it->second;

  const std::size_t p = static_cast<std::size_t>(pass);
  // Switch i is specialization constant i, a 32-bit boolean: true unless the variant turns it off.
  std::array<VkBool32, 32> switch_values{};
  std::array<VkSpecializationMapEntry, 32> switch_entries{};
  // Variant 5 is binary 101: with three switches, constants 0 and 2 become false and constant 1
  // stays true.
  for (std::uint32_t i = 0; i < layout.switches && i < 32; ++i) {
    switch_values[i] = ((variant >> i) & 1u) != 0 ? VK_FALSE : VK_TRUE;
    switch_entries[i] = {i, static_cast<std::uint32_t>(i * sizeof(VkBool32)), sizeof(VkBool32)};
  }
  VkSpecializationInfo specialization{};
  specialization.mapEntryCount = std::min<std::uint32_t>(layout.switches, 32);
  specialization.pMapEntries = switch_entries.data();
  specialization.dataSize = specialization.mapEntryCount * sizeof(VkBool32);
  specialization.pData = switch_values.data();
  std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = impl.vertex_module;
  stages[0].pName = "main";
  stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = impl.fragment_modules[p];
  stages[1].pName = "main";
  if (layout.switches > 0) stages[1].pSpecializationInfo = &specialization;

  // No vertex buffers: the vertex shader has to work out its positions from the vertex index, to
  // match the three-vertex draw in PassBatch::add.
  auto vertex_input = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto viewport = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto raster = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  auto multisample = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState blend_attachment{};
  blend_attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  auto blend = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_attachment;
  // Viewport and scissor are set while recording, so one pipeline serves targets of different
  // sizes and the key needs no size.
  const std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  auto dynamic = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  auto info = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = static_cast<std::uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = impl.pipeline_layouts[p];
  info.renderPass = impl.render_passes[static_cast<std::size_t>(format)];
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (VkResult r = vkCreateGraphicsPipelines(impl.vk.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
      r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateGraphicsPipelines", r));
  impl.label(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(pipeline),
             std::string(layout.name) + " " + std::string(format_name(format)) +
                 (variant != 0 ? " v" + std::to_string(variant) : std::string()));
  impl.pipelines.emplace(key, pipeline);
  return pipeline;
}

// Applies to later calls of pipeline_for. Variant pipelines already built stay in the cache and
// are found again once the mode is switched off.
void GpuContext::use_full_shaders(bool full) {
  std::lock_guard lock(impl_->pipelines_mutex);
  impl_->full_shaders = full;
}

std::size_t GpuContext::pipeline_count() const {
  std::lock_guard lock(impl_->pipelines_mutex);
  return impl_->pipelines.size();
}

// Submits command buffers recorded elsewhere and puts them under the same serials as PassBatch, so
// release_after_use and wait cover them. The caller passes the lock from lock_queue, which lets it
// join this submission with other queue work without another thread coming between. The command
// buffers and semaphores named in info remain the caller's, to be kept until the serial has
// finished.
std::expected<Submission, std::string> GpuContext::submit_recorded(const std::unique_lock<std::mutex>& queue,
                                                                   const VkSubmitInfo& info) {
  Impl& impl = *impl_;
  // Both tests are needed: a lock can refer to another mutex, or to this one without holding it.
  if (queue.mutex() != &impl.queue_mutex || !queue.owns_lock())
    return std::unexpected(std::string("GPU : file de commandes non tenue"));
  VkFence fence = VK_NULL_HANDLE;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(impl.flight_mutex);
    if (!impl.spare_fences.empty()) {
      // A spare fence is tracked by no one: it can be reset here.
      fence = impl.spare_fences.back();
      impl.spare_fences.pop_back();
      vkResetFences(impl.vk.device, 1, &fence);
    }
  }
  // A new fence is made only when no spare one is left, so their number follows the most
  // submissions of this kind that were in flight together.
  if (fence == VK_NULL_HANDLE) {
    auto fence_info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (VkResult r = vkCreateFence(impl.vk.device, &fence_info, nullptr, &fence); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateFence", r));
  }
  {
    std::lock_guard lock(impl.flight_mutex);
    serial = impl.next_serial++;
    // The true marks the fence as spare: when it signals, collect returns it to spare_fences
    // instead of leaving it with a slot.
    impl.in_flight.emplace(serial, InFlight{VK_NULL_HANDLE, true});
  }
  const VkResult r = vkQueueSubmit(impl.vk.queue, 1, &info, fence);
  {
    std::lock_guard lock(impl.flight_mutex);
    if (r == VK_SUCCESS) {
      impl.in_flight[serial].fence = fence;
    } else {
      impl.in_flight.erase(serial);
      impl.spare_fences.push_back(fence);  // never signalled, still unsignalled
    }
  }
  if (r != VK_SUCCESS) return std::unexpected(vulkan_error("vkQueueSubmit", r));
  return Submission{serial};
}

// The callback runs once the submissions numbered so far have finished. With none in flight, it
// runs inside this call; otherwise it runs on whichever thread next collects after they end, so it
// must not assume a thread.
void GpuContext::release_after_use(std::function<void()> release) {
  RetiredObjects objects;
  objects.release = std::move(release);
  impl_->retire(std::move(objects));
}

// Collects first, so the number leaves out objects whose submissions have already ended.
std::size_t GpuContext::waiting_releases() {
  impl_->collect();
  std::lock_guard lock(impl_->flight_mutex);
  return impl_->retired.size();
}

// Returns the last serial handed out. Waiting for it covers the work numbered before this call,
// even a submission another thread is just passing to the queue.
Submission GpuContext::last_submission() {
  std::lock_guard lock(impl_->flight_mutex);
  return Submission{impl_->next_serial - 1};
}

// True once this serial and the lower ones are done. With 5 still running, a completed 6 is
// reported as unfinished, since the floor is 5.
bool GpuContext::finished(Submission submission) { return submission.serial < impl_->collect(); }

std::expected<void, std::string> GpuContext::wait(Submission submission, std::chrono::milliseconds timeout) {
  // Polls instead of blocking on the fence: once finished, a fence is reset and reused by its
  // pool's next submission, and no thread may wait on it while that happens.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The pause doubles from 50 microseconds through 100, 200 and so on to a ceiling of 2000, so
  // short work is noticed soon and long work costs few wake-ups.
  auto pause = std::chrono::microseconds(50);
  while (!finished(submission)) {
    // Checked after finished, so even a zero timeout asks once before it gives up.
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(std::string("GPU : délai dépassé"));
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  return {};
}

// Waits for the queue under its lock, then lets the lock go before collecting, so release
// callbacks may use the queue themselves.
void GpuContext::wait_idle() {
  {
    std::lock_guard lock(impl_->queue_mutex);
    vkQueueWaitIdle(impl_->vk.queue);
  }
  impl_->collect();
}

// For submit_recorded and other direct use of the queue. While holding it, a thread must not call
// PassBatch::submit or wait_idle, which lock the same mutex and would wait for themselves.
std::unique_lock<std::mutex> GpuContext::lock_queue() { return std::unique_lock(impl_->queue_mutex); }

// Hands the messages over and leaves the list empty, so each message is returned once.
std::vector<std::string> GpuContext::take_validation_messages() {
  std::lock_guard lock(impl_->messages_mutex);
  return std::exchange(impl_->validation_messages, {});
}

// ---- RenderTarget

TextureObjects::~TextureObjects() {
  // Submissions made until now may still read the texture: it joins the release list.
  RetiredObjects objects;
  objects.texture = handles;
  context->impl().retire(std::move(objects));
}

namespace {
// Has static storage because RenderTarget::handles returns a reference, which must stay valid for
// a target without a texture.
const TextureHandles no_handles{};
}  // namespace

VkImageView TextureShare::view() const { return objects_ ? objects_->handles.view : VK_NULL_HANDLE; }

// The source is left with no size, so width and height do not describe a texture it no longer
// holds.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : objects_(std::move(other.objects_)),
      format_(other.format_),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

// Replacing objects_ lets go of the texture held before. Once nothing else holds it,
// ~TextureObjects puts it on the release list, so a target can be replaced while the GPU still
// reads the old one.
RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    objects_ = std::move(other.objects_);
    format_ = other.format_;
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

RenderTarget::~RenderTarget() = default;

const TextureHandles& RenderTarget::handles() const { return objects_ ? objects_->handles : no_handles; }

// ---- passes

struct PassBatch::Lease {
  explicit Lease(GpuContext::Impl& impl) : lease(impl) {}
  PoolLease lease;
  RecordingSlot* slot = nullptr;
  // The textures the recorded passes use: a target dropped before the submission must not join
  // the release list ahead of it, tagged as if only earlier submissions used it.
  std::vector<TextureShare> used;
};

// Holds the context through shared_from_this, so the context must itself be owned by a shared_ptr.
// The pool is leased now, but recording starts with the first pass that is accepted.
PassBatch::PassBatch(GpuContext& context)
    : context_(context.shared_from_this()), lease_(std::make_unique<Lease>(context.impl())) {}

// Defaulted here, where Lease is a complete type. The batch moved from has a null lease_, which
// the destructor tests for.
PassBatch::PassBatch(PassBatch&&) noexcept = default;

// This body runs before lease_ is destroyed, so the command buffer is closed before the pool goes
// to its next user.
PassBatch::~PassBatch() {
  if (lease_ && lease_->slot) {
    // Recorded but never submitted: close the command buffer so the slot can be reused.
    vkEndCommandBuffer(lease_->slot->command_buffer);
    lease_->slot->pending_serial = 0;
  }
}

// Checks the pass's inputs, then records one full-target draw. Errors come before the render pass
// begins, so a refused pass leaves the earlier ones intact and the batch can still be submitted.
// Textures and samplers must come in the order the shader declares them, because their position
// sets their binding.
std::expected<void, std::string> PassBatch::add(PassId pass, std::span<const std::uint8_t> uniforms,
                                                const std::vector<const RenderTarget*>& textures,
                                                const std::vector<SamplerKind>& samplers,
                                                const RenderTarget& target, TargetEncoding encoding,
                                                PassVariant variant) {
  GpuContext::Impl& impl = context_->impl();
  if (static_cast<std::size_t>(pass) >= pass_count) return std::unexpected(std::string("GPU : passe inconnue"));
  const PassLayout& layout = pass_layout(pass);
  const std::string name(layout.name);
  if (uniforms.size() > max_uniform_block)
    return std::unexpected("GPU : " + name + " : bloc uniforme de " + std::to_string(uniforms.size()) + " octets");
  if (textures.size() != layout.textures || samplers.size() != layout.samplers)
    return std::unexpected("GPU : " + name + " : attend " + std::to_string(layout.textures) + " textures et " +
                           std::to_string(layout.samplers) + " échantillonneurs");
  if (!target.valid() || !target.renderable() || GpuAccess::context(target) != context_.get())
    return std::unexpected("GPU : " + name + " : cible non dessinable");
  const bool srgb = encoding == TargetEncoding::Srgb;
  if (srgb && GpuAccess::handles(target).srgb_framebuffer == VK_NULL_HANDLE)
    return std::unexpected("GPU : " + name + " : pas de vue sRGB sur une cible " + std::string(format_name(target.format())));
  // Picks both the pipeline and the render pass below, which must agree with the framebuffer's
  // view. With Srgb, an Rgba8Unorm target is drawn through its sRGB view, and the GPU encodes the
  // linear colours as it writes.
  const TextureFormat drawn_format = srgb ? TextureFormat::Rgba8UnormSrgb : target.format();
  for (const RenderTarget* texture : textures) {
    if (!texture || !texture->valid() || GpuAccess::context(*texture) != context_.get())
      return std::unexpected("GPU : " + name + " : texture absente");
    // An image cannot be a colour attachment and in the shader-read layout at once, so a pass that
    // changes a texture needs a second target.
    if (texture->image() == target.image())
      return std::unexpected("GPU : " + name + " : la cible est aussi lue");
    if (layout.filterable && !is_filterable(texture->format()))
      return std::unexpected("GPU : " + name + " : texture non filtrable");
  }

  auto pipeline = context_->pipeline_for(pass, drawn_format, variant);
  if (!pipeline) return std::unexpected(pipeline.error());

  // The first accepted pass opens the recording and later ones append to it, so the passes of a
  // batch share one command buffer and one serial.
  if (!lease_->slot) {
    auto slot = impl.begin_recording(lease_->lease.pool());
    if (!slot) return std::unexpected(slot.error());
    lease_->slot = *slot;
  }
  RecordingSlot& slot = *lease_->slot;

  auto uniform = impl.uniform_slice(slot, uniforms);
  if (!uniform) return std::unexpected(uniform.error());
  auto set = impl.descriptor_set(slot, pass);
  if (!set) return std::unexpected(set.error());

  VkDescriptorBufferInfo buffer_info{uniform->first, uniform->second, max_uniform_block};
  std::vector<VkDescriptorImageInfo> image_infos;
  // The writes below keep pointers into this vector, so it is filled completely before the first
  // address is taken.
  image_infos.reserve(textures.size() + samplers.size());
  for (const RenderTarget* texture : textures)
    image_infos.push_back({VK_NULL_HANDLE, texture->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  for (SamplerKind sampler : samplers)
    image_infos.push_back({impl.samplers[static_cast<std::size_t>(sampler)], VK_NULL_HANDLE,
                           VK_IMAGE_LAYOUT_UNDEFINED});
  std::vector<VkWriteDescriptorSet> writes;
  auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = *set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &buffer_info;
  writes.push_back(write);
  for (std::size_t i = 0; i < image_infos.size(); ++i) {
    auto w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = *set;
    // Skips binding 0, the uniform block. With two textures and one sampler, i = 0 and 1 become
    // bindings 1 and 2 as images, and i = 2 becomes binding 3 as a sampler, as build_objects laid
    // them out.
    w.dstBinding = static_cast<std::uint32_t>(i + 1);
    w.descriptorCount = 1;
    w.descriptorType = i < textures.size() ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLER;
    w.pImageInfo = &image_infos[i];
    writes.push_back(w);
  }
  vkUpdateDescriptorSets(impl.vk.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

  VkCommandBuffer cb = slot.command_buffer;
  VkClearValue clear{};
  clear.color.float32[3] = 1.0f;  // opaque black
  auto begin = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  begin.renderPass = impl.render_passes[static_cast<std::size_t>(drawn_format)];
  begin.framebuffer = srgb ? GpuAccess::handles(target).srgb_framebuffer : GpuAccess::handles(target).framebuffer;
  begin.renderArea = {{0, 0}, {target.width(), target.height()}};
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, impl.pipeline_layouts[static_cast<std::size_t>(pass)],
                          0, 1, &*set, 0, nullptr);
  VkViewport viewport{0.0f, 0.0f, static_cast<float>(target.width()), static_cast<float>(target.height()), 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, {target.width(), target.height()}};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
  // Three vertices and no vertex buffer: fullscreen_vert makes the single triangle, and viewport
  // and scissor limit it to the target.
  vkCmdDraw(cb, 3, 1, 0, 0);
  vkCmdEndRenderPass(cb);
  // Shares are taken for the target as well as the inputs, so the caller may drop its RenderTarget
  // objects before submit.
  lease_->used.push_back(target.share());
  for (const RenderTarget* texture : textures) lease_->used.push_back(texture->share());
  ++recorded_;
  return {};
}

// Sends the recorded passes as one submission and returns its serial without waiting for the GPU.
// The batch can be used again afterwards, as the next pass opens a new recording.
std::expected<Submission, std::string> PassBatch::submit() {
  if (!lease_->slot) {
    // Nothing recorded: an empty submission keeps the serials meaningful for the caller.
    auto slot = context_->impl().begin_recording(lease_->lease.pool());
    if (!slot) return std::unexpected(slot.error());
    lease_->slot = *slot;
  }
  // Taken out before the call, so the destructor does not close this command buffer again, whether
  // or not the submission succeeds.
  RecordingSlot* slot = std::exchange(lease_->slot, nullptr);
  recorded_ = 0;
  // The order matters for the tags. If this submission gets serial 9, a texture dropped afterwards
  // has tag 10 and waits for it. Dropped before, it would have tag 9, and a floor of 9 would free
  // it while 9 is still running.
  auto submitted = context_->impl().submit(*slot);
  // Numbered now, the submission is among those the textures wait for once they are dropped.
  lease_->used.clear();
  return submitted;
}

// Runs one pass as a submission of its own and does not wait for it. Several calls in a row still
// execute correctly on shared textures, because each render pass carries dependencies on the work
// before it in the queue.
std::expected<void, std::string> run_pass(GpuContext& context, PassId pass, std::span<const std::uint8_t> uniforms,
                                          const std::vector<const RenderTarget*>& textures,
                                          const std::vector<SamplerKind>& samplers, const RenderTarget& target,
                                          TargetEncoding encoding, PassVariant variant) {
  // Called before anything can fail, while pass_submitted follows only a successful submission; an
  // error therefore leaves a start without a matching submission.
  PassTimer::pass_started();
  PassBatch batch(context);
  if (auto added = batch.add(pass, uniforms, textures, samplers, target, encoding, variant); !added) return added;
  auto submitted = batch.submit();
  if (!submitted) return std::unexpected(submitted.error());
  PassTimer::pass_submitted(pass, *submitted);
  return {};
}

}  // namespace ondarine
