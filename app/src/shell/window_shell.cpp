#include "shell/window_shell.hpp"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "gpu/gpu_context.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/vulkan_loader.hpp"
#include "shell/gui_renderer.hpp"
#include "shell/store_file.hpp"
#include "shell/swapchain.hpp"
#include "shell/window_input.hpp"
#include "gpu/vulkan_support.hpp"

namespace ondarine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// How long a close waits for worker threads to end before it leaves the device to them.
constexpr std::chrono::milliseconds worker_grace{100};
// The window's frame queues behind whatever renders on the GPU, which at a large output can take
// minutes on a software GPU: the frame is waited for in slices so that a close is seen meanwhile,
// and a close waits this long for it before leaving the queue to that work.
constexpr std::uint64_t frame_wait_slice_ns = 20'000'000;
constexpr std::uint64_t frame_close_wait_ns = 250'000'000;

// GLFW reports errors through a callback; the last text explains a failed call.
std::string last_glfw_error;

void on_glfw_error(int, const char* description) { last_glfw_error = description ? description : "?"; }

std::string glfw_failure(const char* what) {
  return std::string(window_failure_prefix) + what + (last_glfw_error.empty() ? "" : " (" + last_glfw_error + ")");
}

void wake_loop() { glfwPostEmptyEvent(); }

// A fingerprint of everything a frame drew: two frames with the same one look the same.
std::uint64_t draw_data_hash(const ImDrawData& data) {
  std::uint64_t hash = 0;
  const auto mix = [&](const void* bytes, std::size_t size) {
    const std::size_t part = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
    hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  };
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      const unsigned int counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
      mix(counts, sizeof counts);
    }
  }
  return hash;
}

const char* get_clipboard(void* window) { return glfwGetClipboardString(static_cast<GLFWwindow*>(window)); }
void set_clipboard(void* window, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(window), text); }

void map_toolkit_keys(ImGuiIO& io) {
  auto map = [&](ImGuiKey_ which, Key key) { io.KeyMap[which] = static_cast<int>(key); };
  map(ImGuiKey_Tab, Key::Tab);
  map(ImGuiKey_LeftArrow, Key::Left);
  map(ImGuiKey_RightArrow, Key::Right);
  map(ImGuiKey_UpArrow, Key::Up);
  map(ImGuiKey_DownArrow, Key::Down);
  map(ImGuiKey_PageUp, Key::PageUp);
  map(ImGuiKey_PageDown, Key::PageDown);
  map(ImGuiKey_Home, Key::Home);
  map(ImGuiKey_End, Key::End);
  map(ImGuiKey_Insert, Key::Insert);
  map(ImGuiKey_Delete, Key::Delete);
  map(ImGuiKey_Backspace, Key::Backspace);
  map(ImGuiKey_Space, Key::Space);
  map(ImGuiKey_Enter, Key::Enter);
  map(ImGuiKey_Escape, Key::Escape);
  map(ImGuiKey_KeyPadEnter, Key::Enter);
  map(ImGuiKey_A, Key::A);
  map(ImGuiKey_C, Key::C);
  map(ImGuiKey_V, Key::V);
  map(ImGuiKey_X, Key::X);
  map(ImGuiKey_Y, Key::Y);
  map(ImGuiKey_Z, Key::Z);
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  auto* messages = static_cast<std::vector<std::string>*>(user);
  messages->emplace_back(data && data->pMessage ? data->pMessage : "(no text)");
  return VK_FALSE;
}

bool has_device_extension(VkPhysicalDevice device, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Everything the shell creates, released in reverse order whatever step failed.
struct ShellResources {
  bool glfw = false;
  GLFWwindow* window = nullptr;
  VulkanDevice vk;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  PFN_vkDestroyDebugUtilsMessengerEXT destroy_messenger = nullptr;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  std::shared_ptr<GpuContext> gpu;
  std::unique_ptr<GuiRenderer> renderer;
  Swapchain swapchain;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  VkFence frame_fence = VK_NULL_HANDLE;
  bool frame_submitted = false;
  VkSemaphore acquired = VK_NULL_HANDLE;
  ImGuiContext* gui = nullptr;
  std::vector<std::string> messages;  // validation messages (written by the layer's callback)
  bool workers_running = false;       // the device was left to workers still using it
  bool frame_unfinished = false;      // the last frame still waits behind other GPU work at close
  bool released = false;

  ~ShellResources() { release(); }

  // Called once the application is gone and its last frame has finished, or was given up on
  // (`frame_unfinished`).
  void release() {
    if (released) return;
    released = true;
    // The workers themselves are counted, not the context's shares: the renderer and its
    // textures hold shares too. A worker that ends within the grace sees everything released in
    // order after it; one that runs on keeps the device, and the process ends at once.
    if (gpu && !frame_unfinished) {
      const Clock::time_point give_up = Clock::now() + worker_grace;
      while (running_gpu_workers() > 0 && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The renderer waits for the queue under its lock: workers may still submit. Behind a render
    // that goes on, that wait could last minutes: it is left, with its share of the device.
    if (frame_unfinished) (void)renderer.release();
    renderer.reset();
    bool device_free = true;
    if (gpu) {
      device_free = running_gpu_workers() == 0;
      const std::weak_ptr<GpuContext> context = gpu;
      gpu.reset();
      // Once no worker runs, the window's share was the last one: anything else still holding
      // the context could use the device after it is gone.
      device_free = device_free && context.expired();
    }
    workers_running = !device_free;
    if (gui) ImGui::DestroyContext(gui);
    gui = nullptr;
    // The window's objects are still in use by its last frame, which the GPU has yet to reach.
    if (frame_unfinished) return;
    // The window's own objects: its last frame has finished and no worker ever touches them.
    if (vk.device) {
      destroy_swapchain(vk.device, swapchain);
      if (acquired) vkDestroySemaphore(vk.device, acquired, nullptr);
      if (frame_fence) vkDestroyFence(vk.device, frame_fence, nullptr);
      if (command_pool) vkDestroyCommandPool(vk.device, command_pool, nullptr);
    }
    if (surface) vkDestroySurfaceKHR(vk.instance, surface, nullptr);
    if (vk.device && device_free) vkDestroyDevice(vk.device, nullptr);
    // The layer's messages go to this object, which ends here whoever goes on using the device.
    if (messenger && destroy_messenger) destroy_messenger(vk.instance, messenger, nullptr);
    if (vk.instance && device_free) vkDestroyInstance(vk.instance, nullptr);
    vk = VulkanDevice{};
    if (window) glfwDestroyWindow(window);
    window = nullptr;
    if (glfw) glfwTerminate();
    glfw = false;
  }
};

// Waits for the window's last frame in slices, taking the window's events between them; false
// when a close is asked for first.
bool wait_for_frame(ShellResources& res, WindowInput& input) {
  while (vkWaitForFences(res.vk.device, 1, &res.frame_fence, VK_TRUE, frame_wait_slice_ns) == VK_TIMEOUT) {
    input.poll();
    if (glfwWindowShouldClose(res.window)) return false;
  }
  return true;
}

std::expected<void, std::string> create_vulkan(ShellResources& res, bool validation) {
  if (!glfwVulkanSupported()) return std::unexpected(glfw_failure("Vulkan introuvable"));
  std::uint32_t glfw_count = 0;
  const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&glfw_count);
  if (glfw_extensions == nullptr) return std::unexpected(glfw_failure("aucune surface Vulkan pour cette fenêtre"));
  std::vector<const char*> extensions(glfw_extensions, glfw_extensions + glfw_count);
  if (auto loaded = platform::load_vulkan(); !loaded) return std::unexpected(loaded.error());
  std::vector<const char*> layers;
  if (validation) {
    if (!vulkan_layer_present(validation_layer))
      return std::unexpected(std::string("GPU : couche de validation absente (") + validation_layer + ")");
    layers.push_back(validation_layer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "ondarine";
  app.pEngineName = "ondarine";
  app.apiVersion = VK_API_VERSION_1_1;
  VkDebugUtilsMessengerCreateInfoEXT messenger_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger_info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger_info.pfnUserCallback = on_validation;
  messenger_info.pUserData = &res.messages;
  // Synchronisation checks catch missing barriers between the passes and the window's drawing.
  const VkValidationFeatureEnableEXT enabled[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enabled;
  messenger_info.pNext = &features;

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (validation) info.pNext = &messenger_info;
  if (VkResult r = vkCreateInstance(&info, nullptr, &res.vk.instance); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateInstance", r));
  platform::load_vulkan_instance(res.vk.instance);
  if (validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(res.vk.instance, "vkCreateDebugUtilsMessengerEXT"));
    res.destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(res.vk.instance, "vkDestroyDebugUtilsMessengerEXT"));
    messenger_info.pNext = nullptr;
    if (create) create(res.vk.instance, &messenger_info, nullptr, &res.messenger);
  }
  if (VkResult r = glfwCreateWindowSurface(res.vk.instance, res.window, nullptr, &res.surface); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("glfwCreateWindowSurface", r));

  // The adapter: one with a graphics queue that can present to this window and draw swapchains,
  // the high-performance kind first.
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(res.vk.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(res.vk.instance, &count, devices.data());
  int best = -1;
  for (VkPhysicalDevice candidate : devices) {
    if (!has_device_extension(candidate, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
    for (std::uint32_t f = 0; f < family_count; ++f) {
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, res.surface, &present);
      if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(candidate, &properties);
      if (const int rank = adapter_preference(properties.deviceType); rank > best) {
        best = rank;
        res.vk.physical_device = candidate;
        res.vk.queue_family = f;
      }
      break;
    }
  }
  if (res.vk.physical_device == VK_NULL_HANDLE)
    return std::unexpected(std::string("GPU : aucun adaptateur Vulkan ne peut dessiner dans la fenêtre"));

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = res.vk.queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = 1;
  device_info.ppEnabledExtensionNames = device_extensions;
  if (VkResult r = vkCreateDevice(res.vk.physical_device, &device_info, nullptr, &res.vk.device); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateDevice", r));
  vkGetDeviceQueue(res.vk.device, res.vk.queue_family, 0, &res.vk.queue);

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = res.vk.queue_family;
  if (VkResult r = vkCreateCommandPool(res.vk.device, &pool_info, nullptr, &res.command_pool); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateCommandPool", r));
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = res.command_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (VkResult r = vkAllocateCommandBuffers(res.vk.device, &allocate, &res.command_buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkAllocateCommandBuffers", r));
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (VkResult r = vkCreateFence(res.vk.device, &fence_info, nullptr, &res.frame_fence); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateFence", r));
  VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (VkResult r = vkCreateSemaphore(res.vk.device, &semaphore_info, nullptr, &res.acquired); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateSemaphore", r));
  return {};
}

// A host-visible buffer that receives one copy of a swapchain image.
struct CaptureBuffer {
  VkDevice device = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkExtent2D extent{};
  VkFormat format = VK_FORMAT_UNDEFINED;

  CaptureBuffer() = default;
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;
  ~CaptureBuffer() {
    if (buffer) vkDestroyBuffer(device, buffer, nullptr);
    if (memory) vkFreeMemory(device, memory, nullptr);
  }
};

std::expected<std::unique_ptr<CaptureBuffer>, std::string> make_capture_buffer(const VulkanDevice& vk,
                                                                               VkExtent2D extent, VkFormat format) {
  auto capture = std::make_unique<CaptureBuffer>();
  capture->device = vk.device;
  capture->extent = extent;
  capture->format = format;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(vk.device, &info, nullptr, &capture->buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateBuffer", r));
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(vk.device, capture->buffer, &requirements);
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory);
  const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  int chosen = -1;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount && chosen < 0; ++i)
    if ((requirements.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
      chosen = static_cast<int>(i);
  if (chosen < 0) return std::unexpected(std::string("GPU : aucune mémoire lisible pour la capture"));
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(chosen);
  if (VkResult r = vkAllocateMemory(vk.device, &allocate, nullptr, &capture->memory); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkAllocateMemory", r));
  vkBindBufferMemory(vk.device, capture->buffer, capture->memory, 0);
  return capture;
}

// Copies the drawn image into the capture buffer; the image returns to the present layout.
void record_capture(VkCommandBuffer cmd, VkImage image, const CaptureBuffer& capture) {
  VkImageMemoryBarrier to_copy{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  to_copy.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  to_copy.srcQueueFamilyIndex = to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.image = image;
  to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &to_copy);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {capture.extent.width, capture.extent.height, 1};
  vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture.buffer, 1, &region);
  VkImageMemoryBarrier to_present = to_copy;
  to_present.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = capture.buffer;
  to_host.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &to_present);
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                       0, nullptr);
}

CapturedImage read_capture(const CaptureBuffer& capture) {
  CapturedImage image;
  image.width = capture.extent.width;
  image.height = capture.extent.height;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  void* mapped = nullptr;
  if (vkMapMemory(capture.device, capture.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return image;
  std::memcpy(image.rgba.data(), mapped, image.rgba.size());
  vkUnmapMemory(capture.device, capture.memory);
  const bool bgra = capture.format == VK_FORMAT_B8G8R8A8_UNORM;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    if (bgra) std::swap(image.rgba[i], image.rgba[i + 2]);
    image.rgba[i + 3] = 255;  // the window is opaque whatever the alpha drawn
  }
  return image;
}

struct WindowSize {
  int fb_width = 0;
  int fb_height = 0;
  int win_width = 0;
  int win_height = 0;
};

WindowSize window_size(GLFWwindow* window) {
  WindowSize size;
  glfwGetFramebufferSize(window, &size.fb_width, &size.fb_height);
  glfwGetWindowSize(window, &size.win_width, &size.win_height);
  return size;
}

}  // namespace

// A minimised window keeps its input queued until it is shown again: it sleeps meanwhile.
bool loop_polls(const LoopState& state) {
  return !state.minimised && (state.settling || state.input_waiting || state.capture_in_flight);
}

bool loop_draws(const LoopState& state, bool repaint_due) {
  return repaint_due || state.input_waiting || state.settling || state.capture_in_flight;
}

std::expected<ShellReport, std::string> run_shell(const ShellOptions& options, const AppCreator& create_app) {
  ShellResources res;
  last_glfw_error.clear();
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return std::unexpected(glfw_failure("initialisation impossible"));
  res.glfw = true;

  // Sizes are in points: the primary monitor's content scale gives the pixels per point.
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &scale_x, &scale_y);
  const float ppp_guess = std::max(scale_x, 0.25f);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  const ShellStore initial_store = options.store.empty() ? ShellStore{} : read_store(options.store);
  res.window = glfwCreateWindow(static_cast<int>(std::lround(options.width * ppp_guess)),
                                static_cast<int>(std::lround(options.height * ppp_guess)), options.title.c_str(),
                                nullptr, nullptr);
  if (res.window == nullptr) return std::unexpected(glfw_failure("la fenêtre n'a pas pu être créée"));
  glfwSetWindowSizeLimits(res.window, static_cast<int>(std::lround(options.min_width * ppp_guess)),
                          static_cast<int>(std::lround(options.min_height * ppp_guess)), GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  if (initial_store.window_x && initial_store.window_y)
    glfwSetWindowPos(res.window, *initial_store.window_x, *initial_store.window_y);
  if (options.icon && options.icon->side > 0 &&
      options.icon->rgba.size() >= static_cast<std::size_t>(options.icon->side) * options.icon->side * 4) {
    GLFWimage image{options.icon->side, options.icon->side, const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(res.window, 1, &image);
  }

  if (auto vulkan = create_vulkan(res, options.validation); !vulkan) return std::unexpected(vulkan.error());
  auto gpu = GpuContext::create(res.vk);
  if (!gpu) return std::unexpected(gpu.error());
  res.gpu = std::move(*gpu);  // the window's only share: the close counts on it
  auto format = choose_surface_format(res.vk.physical_device, res.surface);
  if (!format) return std::unexpected(format.error());
  auto renderer = GuiRenderer::create(res.gpu, *format);
  if (!renderer) return std::unexpected(renderer.error());
  res.renderer = std::move(*renderer);

  auto rebuild_swapchain = [&]() -> std::expected<void, std::string> {
    res.gpu->wait_idle();  // the old images' last uses, waited for under the queue lock
    const WindowSize size = window_size(res.window);
    Swapchain old = std::move(res.swapchain);
    res.swapchain = Swapchain{};
    auto made = create_swapchain(res.vk.physical_device, res.vk.device, res.surface, *format,
                                 res.renderer->render_pass(),
                                 {static_cast<std::uint32_t>(std::max(size.fb_width, 0)),
                                  static_cast<std::uint32_t>(std::max(size.fb_height, 0))},
                                 old.handle);
    destroy_swapchain(res.vk.device, old);
    if (!made) return std::unexpected(made.error());
    res.swapchain = std::move(*made);
    return {};
  };
  glfwShowWindow(res.window);
  if (auto made = rebuild_swapchain(); !made) return std::unexpected(made.error());

  // The toolkit: our own platform glue (logical keys) and renderer.
  IMGUI_CHECKVERSION();
  res.gui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // its memory lives in the shell's store
  io.BackendPlatformName = "ondarine-glfw";
  io.BackendRendererName = "ondarine-vulkan";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ClipboardUserData = res.window;
  io.GetClipboardTextFn = get_clipboard;
  io.SetClipboardTextFn = set_clipboard;
  map_toolkit_keys(io);
  if (!initial_store.gui_memory.empty())
    ImGui::LoadIniSettingsFromMemory(initial_store.gui_memory.data(), initial_store.gui_memory.size());

  WindowInput input(res.window);

  auto repaint = std::make_shared<RepaintSignal>(wake_loop);
  auto ppp_now = [&] {
    float sx = 1.0f;
    float sy = 1.0f;
    glfwGetWindowContentScale(res.window, &sx, &sy);
    return std::max(sx, 0.25f);
  };
  std::unique_ptr<ShellApp> app;
  {
    ShellCreation creation{{res.gpu, res.renderer.get()}, repaint, res.gui, ppp_now()};
    app = create_app(creation);
  }

  ShellReport report;
  auto save_all = [&] {
    if (app) app->save();
    if (options.store.empty()) return;
    ShellStore store;
    int x = 0;
    int y = 0;
    glfwGetWindowPos(res.window, &x, &y);
    store.window_x = x;
    store.window_y = y;
    std::size_t size = 0;
    const char* memory = ImGui::SaveIniSettingsToMemory(&size);
    store.gui_memory.assign(memory, size);
    write_store(options.store, store);
  };

  Clock::time_point last_time = Clock::now();
  Clock::time_point next_save = last_time + options.autosave_interval;
  std::unique_ptr<CaptureBuffer> capture_in_flight;
  bool capture_wanted = false;
  bool swapchain_stale = false;
  // The toolkit settles its layout over the first frames, and after every input.
  SettleFrames settle;
  settle.input_taken();
  bool settling = true;
  std::uint64_t dialogs_closed = platform::native_dialogs_closed();
  bool minimised = false;
  auto loop_state = [&] {
    return LoopState{minimised, settling, input.frame_wanted(), capture_in_flight != nullptr};
  };

  while (!glfwWindowShouldClose(res.window)) {
    // Sleep until input, a due repaint or the next save; frames follow one another at once while
    // input waits in the queue, the toolkit settles or a capture is on its way.
    if (loop_polls(loop_state())) {
      input.poll();
    } else {
      Clock::time_point wake = next_save;
      if (auto deadline = repaint->deadline()) wake = std::min(wake, *deadline);
      // The desktop toolkit's own descriptors end the wait when it has something to do.
      input.wait(std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()));
    }
    if (glfwWindowShouldClose(res.window)) break;
    platform::pump_desktop_events();
    const Clock::time_point now = Clock::now();
    if (now >= next_save) {
      save_all();
      next_save = now + options.autosave_interval;
    }
    if (!loop_draws(loop_state(), repaint->take_due(now))) continue;

    // One frame in flight: everything the previous frame drew from is free again.
    if (res.frame_submitted) {
      if (!wait_for_frame(res, input)) break;
      vkResetFences(res.vk.device, 1, &res.frame_fence);
      res.frame_submitted = false;
      if (capture_in_flight) {
        input.events.capture = read_capture(*capture_in_flight);
        capture_in_flight.reset();
      }
    }
    res.renderer->begin_frame();

    const WindowSize size = window_size(res.window);
    minimised = size.fb_width <= 0 || size.fb_height <= 0;
    if (minimised) {  // nothing to draw or settle; input waits for the window to come back
      settling = false;
      continue;
    }
    if (swapchain_stale || res.swapchain.extent.width != static_cast<std::uint32_t>(size.fb_width) ||
        res.swapchain.extent.height != static_cast<std::uint32_t>(size.fb_height)) {
      if (auto made = rebuild_swapchain(); !made) return std::unexpected(made.error());
      swapchain_stale = false;
      if (res.swapchain.images.empty()) continue;
    }

    // The toolkit's frame input.
    const float ppp = ppp_now();
    io.DisplaySize = ImVec2(static_cast<float>(size.fb_width) / ppp, static_cast<float>(size.fb_height) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    io.DeltaTime = std::max(std::chrono::duration<float>(now - last_time).count(), 1.0e-4f);
    last_time = now;
    const float points_per_screen_unit =
        size.win_width > 0 ? static_cast<float>(size.fb_width) / static_cast<float>(size.win_width) / ppp : 1.0f;
    if (input.feed(io, points_per_screen_unit)) settle.input_taken();
    if (auto atlas = res.renderer->update_font_atlas(io); !atlas) return std::unexpected(atlas.error());

    ImGui::NewFrame();
    ShellFrame frame{input.events, ppp, io.DisplaySize.x, io.DisplaySize.y, {res.gpu, res.renderer.get()}, repaint};
    if (app) app->update(frame);
    ImGui::Render();
    input.events.clear();
    io.MouseWheel = io.MouseWheelH = 0.0f;
    // What reached the window while a native dialog held this frame was not meant for it.
    if (const std::uint64_t closed = platform::native_dialogs_closed(); closed != dialogs_closed) {
      dialogs_closed = closed;
      input.drop_arrived();
    }
    settling = settle.drawn(draw_data_hash(*ImGui::GetDrawData()), toolkit_held_back_area());
    if (frame.new_title) glfwSetWindowTitle(res.window, frame.new_title->c_str());
    if (frame.close_requested) glfwSetWindowShouldClose(res.window, GLFW_TRUE);
    capture_wanted = capture_wanted || frame.capture_requested;
    ++report.frames;

    // Draw and present.
    std::uint32_t image_index = 0;
    VkResult acquired = vkAcquireNextImageKHR(res.vk.device, res.swapchain.handle, UINT64_MAX, res.acquired,
                                              VK_NULL_HANDLE, &image_index);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
      swapchain_stale = true;
      settling = true;
      continue;
    }
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR)
      return std::unexpected(vulkan_error("vkAcquireNextImageKHR", acquired));
    if (acquired == VK_SUBOPTIMAL_KHR) swapchain_stale = true;
    const SwapchainImage& target = res.swapchain.images[image_index];

    VkCommandBuffer cmd = res.command_buffer;
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    VkClearValue clear{};
    clear.color = {{0.047f, 0.047f, 0.047f, 1.0f}};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = res.renderer->render_pass();
    pass.framebuffer = target.framebuffer;
    pass.renderArea.extent = res.swapchain.extent;
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
    auto recorded = res.renderer->record(cmd, *ImGui::GetDrawData(), res.swapchain.extent);
    vkCmdEndRenderPass(cmd);
    if (capture_wanted) {
      auto buffer = make_capture_buffer(res.vk, res.swapchain.extent, res.swapchain.format);
      if (buffer) {
        record_capture(cmd, target.image, **buffer);
        capture_in_flight = std::move(*buffer);
      }
      capture_wanted = false;
    }
    vkEndCommandBuffer(cmd);
    if (!recorded) return std::unexpected(recorded.error());

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &res.acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &target.drawn;
    {
      auto queue_lock = res.gpu->lock_queue();
      if (VkResult r = vkQueueSubmit(res.vk.queue, 1, &submit, res.frame_fence); r != VK_SUCCESS)
        return std::unexpected(vulkan_error("vkQueueSubmit", r));
      res.frame_submitted = true;
    }
    // A software presenter copies the image out inside the present call, which therefore waits
    // for the frame, and the frame for every render queued before it: the frame is waited for
    // first, in slices that let a close through.
    if (!wait_for_frame(res, input)) break;
    VkResult presented = VK_SUCCESS;
    {
      auto queue_lock = res.gpu->lock_queue();
      VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &target.drawn;
      present.swapchainCount = 1;
      present.pSwapchains = &res.swapchain.handle;
      present.pImageIndices = &image_index;
      presented = vkQueuePresentKHR(res.vk.queue, &present);
    }
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
      swapchain_stale = true;
    } else if (presented != VK_SUCCESS) {
      return std::unexpected(vulkan_error("vkQueuePresentKHR", presented));
    }
  }

  if (res.frame_submitted &&
      vkWaitForFences(res.vk.device, 1, &res.frame_fence, VK_TRUE, frame_close_wait_ns) == VK_TIMEOUT)
    res.frame_unfinished = true;
  save_all();
  // Behind an unfinished frame the documents' textures are still in use: the process ends with
  // them, everything saved, as it does when workers keep the device.
  if (res.frame_unfinished) {
    (void)app.release();
  } else {
    app.reset();
    res.renderer->begin_frame();
  }
  res.release();
  report.validation_messages = std::move(res.messages);
  report.workers_running = res.workers_running;
  return report;
}

}  // namespace ondarine
