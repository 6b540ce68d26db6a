#include "shell/window_gpu.hpp"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <spdlog/spdlog.h>

#include "gpu/vulkan_support.hpp"
#include "platform/vulkan_loader.hpp"
#include "shell/gui_renderer.hpp"
#include "shell/window_shell.hpp"

namespace ondarine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// The window's frame queues behind whatever renders on the GPU, which at a large output can take
// minutes on a software GPU: the frame is waited for in slices so that a close is seen meanwhile.
constexpr std::chrono::milliseconds frame_wait_slice{20};
// How long a close waits in all for the GPU: first for the window's last frame (unfinished, it
// leaves everything that frame uses), then for the worker threads (running on, they keep the
// device). The whole close, save and process end included, stays within half a second.
constexpr std::chrono::milliseconds close_gpu_wait{200};

std::string last_glfw_error;

void on_glfw_error(int, const char* description) { last_glfw_error = description ? description : "?"; }

// What a teardown leaves is never freed: the process ends around it.
template <typename Owner>
void leave(Owner& owner) {
  (void)new Owner(std::move(owner));
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
  auto* log = static_cast<ValidationLog*>(user);
  std::lock_guard lock(log->mutex);
  log->messages.emplace_back(data && data->pMessage ? data->pMessage : "(no text)");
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


CapturedImage read_capture(VkDevice device, const CaptureBuffer& capture) {
  CapturedImage image;
  image.width = capture.extent.width;
  image.height = capture.extent.height;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  void* mapped = nullptr;
  if (vkMapMemory(device, capture.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return image;
  std::memcpy(image.rgba.data(), mapped, image.rgba.size());
  vkUnmapMemory(device, capture.memory);
  const bool bgra = capture.format == VK_FORMAT_B8G8R8A8_UNORM;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    if (bgra) std::swap(image.rgba[i], image.rgba[i + 2]);
    image.rgba[i + 3] = 255;  // the window is opaque whatever the alpha drawn
  }
  return image;
}


// The close's phases, timed for the debug log (SPDLOG_LEVEL=debug).
class PhaseClock {
 public:
  explicit PhaseClock(const char* what) : what_(what) {}
  void done(const char* phase) {
    const Clock::time_point now = Clock::now();
    spdlog::debug("{}: {} {:.1f} ms", what_, phase, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

 private:
  const char* what_;
  Clock::time_point last_ = Clock::now();
};

bool wait_for_workers(Clock::time_point give_up) {
  while (running_gpu_workers() > 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return running_gpu_workers() == 0;
}

// Whether everything submitted so far has finished by `give_up`.
bool queue_finished_by(GpuContext& gpu, Clock::time_point give_up) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
  return gpu.wait(gpu.last_submission(), std::max(left, std::chrono::milliseconds(0))).has_value();
}

}  // namespace

std::expected<CaptureBuffer, std::string> make_capture_buffer(const VulkanDevice& vk, VkExtent2D extent,
                                                              VkFormat format) {
  CaptureBuffer capture;
  capture.extent = extent;
  capture.format = format;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(vk.device, &info, nullptr, &capture.buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateBuffer", r));
  const auto fail = [&](std::string error) -> std::expected<CaptureBuffer, std::string> {
    vkDestroyBuffer(vk.device, capture.buffer, nullptr);
    return std::unexpected(std::move(error));
  };
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(vk.device, capture.buffer, &requirements);
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory);
  const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  int chosen = -1;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount && chosen < 0; ++i)
    if ((requirements.memoryTypeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
      chosen = static_cast<int>(i);
  if (chosen < 0) return fail("GPU : aucune mémoire lisible pour la capture");
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(chosen);
  if (VkResult r = vkAllocateMemory(vk.device, &allocate, nullptr, &capture.memory); r != VK_SUCCESS)
    return fail(vulkan_error("vkAllocateMemory", r));
  vkBindBufferMemory(vk.device, capture.buffer, capture.memory, 0);
  return capture;
}

void record_copies(VkCommandBuffer cmd, VkImage image, const std::vector<const CaptureBuffer*>& buffers) {
  if (buffers.empty()) return;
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
  std::vector<VkBufferMemoryBarrier> to_host;
  for (const CaptureBuffer* buffer : buffers) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {buffer->extent.width, buffer->extent.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, 1, &region);
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer->buffer;
    barrier.size = VK_WHOLE_SIZE;
    to_host.push_back(barrier);
  }
  VkImageMemoryBarrier to_present = to_copy;
  to_present.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &to_present);
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                       static_cast<std::uint32_t>(to_host.size()), to_host.data(), 0, nullptr);
}

void catch_glfw_errors() {
  last_glfw_error.clear();
  glfwSetErrorCallback(on_glfw_error);
}

std::string glfw_failure(const char* what) {
  return std::string(window_failure_prefix) + what + (last_glfw_error.empty() ? "" : " (" + last_glfw_error + ")");
}

Teardown choose_teardown(const TeardownFacts& facts) {
  if (!facts.frame_finished) return Teardown::LeaveEverything;
  if (!facts.workers_ended || !facts.window_share_last) return Teardown::LeaveDevice;
  return Teardown::ReleaseAll;
}

WindowGpu::~WindowGpu() {
  if (released_) return;
  std::unique_ptr<ShellApp> no_app;  // an error ended the loop: the application went before
  (void)close(no_app);
}

std::expected<void, std::string> WindowGpu::create(bool validation) {
  if (validation) log_ = new ValidationLog;
  if (auto device = create_device(validation); !device) return device;
  auto gpu = GpuContext::create(vk_);
  if (!gpu) return std::unexpected(gpu.error());
  gpu_ = std::move(*gpu);
  auto format = choose_surface_format(vk_.physical_device, surface_);
  if (!format) return std::unexpected(format.error());
  surface_format_ = *format;
  auto renderer = GuiRenderer::create(gpu_, surface_format_);
  if (!renderer) return std::unexpected(renderer.error());
  renderer_ = std::move(*renderer);
  swapchain_stale_ = true;
  return {};
}

std::vector<std::string> WindowGpu::validation_messages() {
  if (log_ == nullptr) return final_messages_;
  std::lock_guard lock(log_->mutex);
  return log_->messages;
}

std::expected<bool, std::string> WindowGpu::fit_swapchain(int fb_width, int fb_height) {
  const VkExtent2D wanted{static_cast<std::uint32_t>(std::max(fb_width, 0)),
                          static_cast<std::uint32_t>(std::max(fb_height, 0))};
  if (!swapchain_stale_ && swapchain_.extent.width == wanted.width && swapchain_.extent.height == wanted.height)
    return !swapchain_.images.empty();
  Swapchain old = std::move(swapchain_);
  swapchain_ = Swapchain{};
  auto made = create_swapchain(vk_.physical_device, vk_.device, surface_, surface_format_, renderer_->render_pass(),
                               wanted, old.handle);
  // Its semaphores go once no presentation can still wait on them; the rest once the frames that
  // drew into its images, tracked submissions, have finished.
  const Submission until_now = gpu_->last_submission();
  releases_.add(until_now, present_waits_.replace(take_drawn_semaphores(old), made ? made->images.size() : 0));
  if (made && made->handle == VK_NULL_HANDLE && old.handle != VK_NULL_HANDLE) {
    // Not retired by a new swapchain (the surface has no size now): it must be gone before the
    // next one is made, so it goes at once, after the window's last frame.
    (void)wait_for_frame([] { return false; });
    destroy_swapchain(vk_.device, old);
  } else {
    releases_.add(until_now, std::move(old));
  }
  releases_.collect(*gpu_, vk_.device);
  if (!made) return std::unexpected(made.error());
  swapchain_ = std::move(*made);
  swapchain_stale_ = false;
  spdlog::debug("swapchain {}x{}: {} semaphores of replaced swapchains kept", swapchain_.extent.width,
                swapchain_.extent.height, present_waits_.kept());
  return !swapchain_.images.empty();
}

std::expected<bool, std::string> WindowGpu::submit_frame(const ImDrawData& draw_data, bool capture) {
  VkResult acquired = vkAcquireNextImageKHR(vk_.device, swapchain_.handle, UINT64_MAX, acquired_, VK_NULL_HANDLE,
                                            &image_index_);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    swapchain_stale_ = true;
    return false;
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR)
    return std::unexpected(vulkan_error("vkAcquireNextImageKHR", acquired));
  if (acquired == VK_SUBOPTIMAL_KHR) swapchain_stale_ = true;
  releases_.add(gpu_->last_submission(), present_waits_.acquired(image_index_));
  releases_.collect(*gpu_, vk_.device);
  const SwapchainImage& target = swapchain_.images[image_index_];

  VkCommandBuffer cmd = command_buffer_;
  vkResetCommandBuffer(cmd, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  VkClearValue clear{};
  clear.color = {{0.047f, 0.047f, 0.047f, 1.0f}};
  VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pass.renderPass = renderer_->render_pass();
  pass.framebuffer = target.framebuffer;
  pass.renderArea.extent = swapchain_.extent;
  pass.clearValueCount = 1;
  pass.pClearValues = &clear;
  vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
  auto recorded = renderer_->record(cmd, draw_data, swapchain_.extent);
  vkCmdEndRenderPass(cmd);
  std::vector<const CaptureBuffer*> copies;
  if (capture) {
    // A buffer that cannot be had leaves the capture undelivered: the application gives up on it.
    release_capture();  // one that was never read: its frame has finished
    if (auto buffer = make_capture_buffer(vk_, swapchain_.extent, swapchain_.format)) {
      capture_ = *buffer;
      copies.push_back(&*capture_);
    }
  }
  // Without a buffer for it, the window under a dialog shows its background, as before.
  kept_written_ = false;
  const bool keeping = keep_picture_ && fit_kept_picture();
  if (keeping) copies.push_back(&*kept_);
  record_copies(cmd, target.image, copies);
  vkEndCommandBuffer(cmd);
  if (!recorded) return std::unexpected(recorded.error());

  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &acquired_;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &target.drawn;
  auto queue_lock = gpu_->lock_queue();
  auto submitted = gpu_->submit_recorded(queue_lock, submit);
  if (!submitted) return std::unexpected(submitted.error());
  frame_ = *submitted;
  kept_written_ = keeping;
  return true;
}

bool WindowGpu::fit_kept_picture() {
  if (kept_ && kept_->extent.width == swapchain_.extent.width && kept_->extent.height == swapchain_.extent.height &&
      kept_->format == swapchain_.format)
    return true;
  release_kept_picture();
  auto buffer = make_capture_buffer(vk_, swapchain_.extent, swapchain_.format);
  if (!buffer) return false;
  void* mapped = nullptr;
  if (vkMapMemory(vk_.device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    vkDestroyBuffer(vk_.device, buffer->buffer, nullptr);
    vkFreeMemory(vk_.device, buffer->memory, nullptr);
    return false;
  }
  kept_ = *buffer;
  kept_pixels_ = static_cast<const std::uint8_t*>(mapped);
  return true;
}

void WindowGpu::release_kept_picture() {
  if (!kept_) return;
  // Written by the window's frames only, each waited for before the next is drawn.
  if (frame_ && gpu_) (void)wait_for_frame([] { return false; });
  vkDestroyBuffer(vk_.device, kept_->buffer, nullptr);
  vkFreeMemory(vk_.device, kept_->memory, nullptr);  // unmaps it too
  kept_.reset();
  kept_pixels_ = nullptr;
  kept_written_ = false;
}

std::optional<platform::WindowPicture> WindowGpu::last_picture() const {
  // A frame still on the GPU may be writing the copy; once one is seen finished, frame_ is empty.
  if (released_ || !kept_ || !kept_written_ || frame_) return std::nullopt;
  return platform::WindowPicture{kept_pixels_, kept_->extent.width, kept_->extent.height,
                                 kept_->format == VK_FORMAT_B8G8R8A8_UNORM};
}

bool WindowGpu::wait_for_frame(const std::function<bool()>& closing) {
  while (frame_ && !gpu_->wait(*frame_, frame_wait_slice))
    if (closing()) return false;
  frame_.reset();
  return true;
}

FrameWait WindowGpu::wait_frame(const std::function<bool()>& closing) {
  return wait_for_frame(closing) ? FrameWait::Finished : FrameWait::CloseAsked;
}

std::optional<CapturedImage> WindowGpu::take_capture() {
  if (!capture_ || frame_) return std::nullopt;
  CapturedImage image = read_capture(vk_.device, *capture_);
  release_capture();
  return image;
}

std::expected<FrameWait, std::string> WindowGpu::present(const std::function<bool()>& closing) {
  VkResult presented = VK_SUCCESS;
  {
    auto queue_lock = gpu_->lock_queue();
    if (software_presenter_) {
      // An empty submission finishes once everything queued before it is done.
      const VkSubmitInfo nothing{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      auto marker = gpu_->submit_recorded(queue_lock, nothing);
      if (!marker) return std::unexpected(marker.error());
      frame_ = *marker;
      if (!wait_for_frame(closing)) return FrameWait::CloseAsked;
    }
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &swapchain_.images[image_index_].drawn;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_.handle;
    present.pImageIndices = &image_index_;
    presented = vkQueuePresentKHR(vk_.queue, &present);
  }
  // Refused as out of date, a presentation is still queued and still waits on its semaphore.
  if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR || presented == VK_ERROR_OUT_OF_DATE_KHR)
    present_waits_.presented(image_index_);
  if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
    swapchain_stale_ = true;
  } else if (presented != VK_SUCCESS) {
    return std::unexpected(vulkan_error("vkQueuePresentKHR", presented));
  }
  return FrameWait::Finished;
}

Teardown WindowGpu::close(std::unique_ptr<ShellApp>& app) {
  PhaseClock clock("close");
  const Clock::time_point give_up = Clock::now() + close_gpu_wait;
  TeardownFacts facts;
  facts.frame_finished = !frame_ || (gpu_ && gpu_->wait(*frame_, close_gpu_wait).has_value());
  clock.done("last frame");
  if (facts.frame_finished) {
    frame_.reset();
    app.reset();  // its textures join the release list, emptied as their last submissions finish
    clock.done("application");
    // The workers themselves are counted, not the context's shares: the renderer and its
    // textures hold shares too. A worker that ends within the close's wait sees everything
    // released in order after it; one that runs on keeps the device, and the process ends at once.
    // Passes the application submitted after its last frame hold the queue as a worker's render
    // does (the whole output budget renders for minutes on a software GPU), and are waited for
    // alike.
    facts.workers_ended = !gpu_ || (wait_for_workers(give_up) && queue_finished_by(*gpu_, give_up));
    clock.done("workers");
    // The renderer's end waits for the whole queue under its lock, a running worker's render
    // included, which may take minutes: with a worker running on it is left with the device.
    if (facts.workers_ended) renderer_.reset();
    clock.done("renderer");
    if (gpu_) {
      // What the window replaced goes before the window and the display, once the submissions
      // made before it have finished, waited for within what is left of the close's wait; what
      // still waits then (behind a worker's long render) is left with the device.
      while (!releases_.collect(*gpu_, vk_.device) && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      clock.done("replaced swapchains");
      facts.workers_ended = facts.workers_ended && running_gpu_workers() == 0;
      const std::weak_ptr<GpuContext> context = gpu_;
      gpu_.reset();
      // Once no worker runs, the window's share was the last one: anything else still holding
      // the context could use the device after it is gone.
      facts.window_share_last = context.expired();
      clock.done("context");
    }
  }
  const Teardown teardown = choose_teardown(facts);
  // Behind an unfinished frame the application's textures are still read: it is left too.
  if (teardown == Teardown::LeaveEverything && app) leave(app);
  release(teardown);
  clock.done(teardown == Teardown::ReleaseAll    ? "window and device released"
             : teardown == Teardown::LeaveDevice ? "window released, device left"
                                                 : "everything left");
  return teardown;
}

void WindowGpu::release_capture() {
  if (!capture_) return;
  vkDestroyBuffer(vk_.device, capture_->buffer, nullptr);
  vkFreeMemory(vk_.device, capture_->memory, nullptr);
  capture_.reset();
}

void WindowGpu::release(Teardown teardown) {
  if (released_) return;
  released_ = true;
  if (teardown == Teardown::LeaveEverything) {
    // The last frame still draws into the swapchain, reads the renderer's textures and may copy
    // into the capture buffer: none of it, nor the device, the surface or the window, is touched.
    final_messages_ = validation_messages();
    leave(renderer_);
    leave(gpu_);
    log_ = nullptr;
    return;
  }
  PhaseClock clock("release");
  const bool device_released = teardown == Teardown::ReleaseAll;
  if (device_released) {
    renderer_.reset();
  } else {
    leave(renderer_);
  }
  if (vk_.device) {
    // Read by the last frame only, which has finished.
    release_capture();
    release_kept_picture();
    if (command_pool_) vkDestroyCommandPool(vk_.device, command_pool_, nullptr);
    if (device_released) {
      // No worker is left to submit. No acquire will come to tell that the last presentations'
      // waits on their semaphores are over, and no fence covers them: the semaphores, the
      // replaced swapchains' too, go after the queue's idle and the swapchain's end, the latest
      // point Vulkan without present fences offers.
      if (vk_.queue) vkQueueWaitIdle(vk_.queue);
      releases_.destroy_all(vk_.device);
      destroy_swapchain(vk_.device, swapchain_);
      for (VkSemaphore semaphore : present_waits_.take_all()) vkDestroySemaphore(vk_.device, semaphore, nullptr);
      if (acquired_) vkDestroySemaphore(vk_.device, acquired_, nullptr);
    } else {
      // The workers' submissions may be queued behind the last presentation, and nothing tells
      // when its wait on the frame's semaphore is over: the swapchain with its semaphores, the
      // acquire semaphore and the surface under them stay with the device (and so do the
      // replaced swapchains' kept semaphores, and what the close found still waiting behind
      // the workers' submissions). None of it is ever destroyed: not after the display's end.
      leave(swapchain_);
      leave(releases_);
    }
  }
  if (surface_ && device_released) vkDestroySurfaceKHR(vk_.instance, surface_, nullptr);
  gpu_.reset();
  clock.done("window's GPU objects");
  if (vk_.device && device_released) vkDestroyDevice(vk_.device, nullptr);
  // The layer's messages go to the log, which ends here whoever goes on using the device; what it
  // holds then, the release's own messages included, is what the run reports.
  if (messenger_ && destroy_messenger_) destroy_messenger_(vk_.instance, messenger_, nullptr);
  final_messages_ = validation_messages();
  if (vk_.instance && device_released) vkDestroyInstance(vk_.instance, nullptr);
  if (device_released) delete log_;
  log_ = nullptr;
  vk_ = VulkanDevice{};
  clock.done("device and instance");
  if (window_) glfwDestroyWindow(window_);
  window_ = nullptr;
  clock.done("window");
  if (glfw_) glfwTerminate();
  clock.done("window library");
  glfw_ = false;
}

std::expected<void, std::string> WindowGpu::create_device(bool validation) {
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
  messenger_info.pUserData = log_;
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
  if (VkResult r = vkCreateInstance(&info, nullptr, &vk_.instance); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateInstance", r));
  platform::load_vulkan_instance(vk_.instance);
  if (validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(vk_.instance, "vkCreateDebugUtilsMessengerEXT"));
    destroy_messenger_ = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(vk_.instance, "vkDestroyDebugUtilsMessengerEXT"));
    messenger_info.pNext = nullptr;
    if (create) create(vk_.instance, &messenger_info, nullptr, &messenger_);
  }
  if (VkResult r = glfwCreateWindowSurface(vk_.instance, window_, nullptr, &surface_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("glfwCreateWindowSurface", r));

  // The adapter: one with a graphics queue that can present to this window and draw swapchains,
  // the high-performance kind first.
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(vk_.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(vk_.instance, &count, devices.data());
  int best = -1;
  for (VkPhysicalDevice candidate : devices) {
    if (!has_device_extension(candidate, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
    for (std::uint32_t f = 0; f < family_count; ++f) {
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, surface_, &present);
      if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(candidate, &properties);
      if (const int rank = adapter_preference(properties.deviceType); rank > best) {
        best = rank;
        vk_.physical_device = candidate;
        vk_.queue_family = f;
        software_presenter_ = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
      }
      break;
    }
  }
  if (vk_.physical_device == VK_NULL_HANDLE)
    return std::unexpected(std::string("GPU : aucun adaptateur Vulkan ne peut dessiner dans la fenêtre"));

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = vk_.queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = 1;
  device_info.ppEnabledExtensionNames = device_extensions;
  if (VkResult r = vkCreateDevice(vk_.physical_device, &device_info, nullptr, &vk_.device); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateDevice", r));
  vkGetDeviceQueue(vk_.device, vk_.queue_family, 0, &vk_.queue);

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = vk_.queue_family;
  if (VkResult r = vkCreateCommandPool(vk_.device, &pool_info, nullptr, &command_pool_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateCommandPool", r));
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = command_pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  if (VkResult r = vkAllocateCommandBuffers(vk_.device, &allocate, &command_buffer_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkAllocateCommandBuffers", r));
  VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (VkResult r = vkCreateSemaphore(vk_.device, &semaphore_info, nullptr, &acquired_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateSemaphore", r));
  return {};
}


}  // namespace ondarine
