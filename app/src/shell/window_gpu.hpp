// Every GPU object of the window, and the window itself, in one owner: the Vulkan instance and
// device, the surface and its swapchain, the frame's command buffer and synchronisation, the GUI
// renderer, the buffer a window capture is copied into, a copy of the last frame where the system
// keeps no picture of the window, and the window's share of the program's GpuContext. One frame
// is in flight at most; a close ends in one of three teardowns, chosen in one place
// (choose_teardown) and carried out in one order (release).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/gpu_context.hpp"
#include "platform/window_events.hpp"
#include "shell/input_queue.hpp"
#include "shell/swapchain.hpp"

struct GLFWwindow;
struct ImDrawData;

namespace ondarine {

class GuiRenderer;
class ShellApp;

// How a close leaves the GPU. The device goes last, and only once nothing else can use it.
enum class Teardown : std::uint8_t {
  ReleaseAll,       // everything released in order, the device and the window included
  LeaveDevice,      // the window's objects the queue no longer reaches released; the device,
                    // and the swapchain and surface that a queued presentation may hold, left
                    // to the workers on it (and what of the window they hold back, never
                    // destroyed: nothing of the window goes after the window and the display)
  LeaveEverything,  // the last frame still runs on the GPU: nothing it uses is touched
};

struct TeardownFacts {
  bool frame_finished = true;     // the window's last frame has finished on the GPU
  bool workers_ended = true;      // no worker thread uses the GPU any more
  bool window_share_last = true;  // nothing else holds the GpuContext once the window lets go
};

Teardown choose_teardown(const TeardownFacts& facts);

// GLFW reports errors through a callback: installed here, its last text explains a failed call.
void catch_glfw_errors();
// An error about the window itself, with GLFW's last text.
std::string glfw_failure(const char* what);

// Whether the process must end without static destructors: the device lives on under them.
inline bool device_left(Teardown teardown) { return teardown != Teardown::ReleaseAll; }

// What the validation layer reported, from whichever thread it reports on.
struct ValidationLog {
  std::mutex mutex;
  std::vector<std::string> messages;
};

// A host-visible buffer that receives one copy of a swapchain image.
struct CaptureBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkExtent2D extent{};
  VkFormat format = VK_FORMAT_UNDEFINED;
};

// A capture buffer for one image of that size and format.
std::expected<CaptureBuffer, std::string> make_capture_buffer(const VulkanDevice& vk, VkExtent2D extent,
                                                              VkFormat format);
// Copies a drawn swapchain image, in the present layout, into each buffer (a capture, the kept
// picture), and leaves it in the present layout for the host to read the buffers once the
// commands have run.
void record_copies(VkCommandBuffer cmd, VkImage image, const std::vector<const CaptureBuffer*>& buffers);

enum class FrameWait : std::uint8_t { Finished, CloseAsked };

class WindowGpu {
 public:
  WindowGpu() = default;
  WindowGpu(const WindowGpu&) = delete;
  WindowGpu& operator=(const WindowGpu&) = delete;
  // A teardown not carried out by then (an error ended the loop) releases everything.
  ~WindowGpu();

  // The window, made by the caller after GLFW's start, now owned: it goes after its surface.
  void own_window(GLFWwindow* window) { window_ = window; }
  GLFWwindow* window() const { return window_; }
  void glfw_started() { glfw_ = true; }

  // Instance, surface, adapter, device, the window's share of a new GpuContext and the GUI
  // renderer; with `validation` the Khronos layer's messages are kept.
  std::expected<void, std::string> create(bool validation);

  // Each frame then copies itself into a buffer the window system can paint from while a dialog
  // holds the frame loop (last_picture).
  void keep_last_picture() { keep_picture_ = true; }
  // The last frame, once it has finished on the GPU; none before, while the next one is on the
  // GPU, without keep_last_picture, and after the close.
  std::optional<platform::WindowPicture> last_picture() const;

  const std::shared_ptr<GpuContext>& gpu() const { return gpu_; }
  GuiRenderer* renderer() const { return renderer_.get(); }
  std::vector<std::string> validation_messages();

  // Makes the swapchain fit the framebuffer when its size changed or it was reported stale.
  // False when the window has no image to draw into (nothing may be drawn this frame).
  std::expected<bool, std::string> fit_swapchain(int fb_width, int fb_height);

  // Draws the toolkit's output into the next image and submits it, with a copy of the image
  // into a capture buffer when `capture`. False: the swapchain no longer fits (no submission).
  std::expected<bool, std::string> submit_frame(const ImDrawData& draw_data, bool capture);
  // Waits for the submitted frame in slices, calling `closing` between them; CloseAsked when it
  // answers true first.
  FrameWait wait_frame(const std::function<bool()>& closing);
  // The captured image of the finished frame, if it carried one; its buffer goes at once.
  std::optional<CapturedImage> take_capture();
  // Presents the finished frame. A software presenter copies the image out inside the present
  // call, behind whatever the workers queued meanwhile: that work is waited for first, in slices
  // that let a close through (CloseAsked: nothing presented), with the queue held so that nothing
  // more comes in between.
  std::expected<FrameWait, std::string> present(const std::function<bool()>& closing);

  // At close, once the application has saved: waits a little for the last frame and for the
  // workers, releases the application when its frame has finished (it holds GPU objects), and
  // carries out the teardown chosen from what it found.
  Teardown close(std::unique_ptr<ShellApp>& app);

 private:
  std::expected<void, std::string> create_device(bool validation);
  // Waits for the window's last submission in slices, asking `closing` between them; false
  // when it answered true first.
  bool wait_for_frame(const std::function<bool()>& closing);
  void release(Teardown teardown);
  void release_capture();
  // A kept buffer of the swapchain's size and format; false when none can be had.
  bool fit_kept_picture();
  void release_kept_picture();

  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  VulkanDevice vk_;
  ValidationLog* log_ = nullptr;  // left with the device when it is left: workers may report
  std::vector<std::string> final_messages_;  // what the log held when it was let go
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  PFN_vkDestroyDebugUtilsMessengerEXT destroy_messenger_ = nullptr;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkFormat surface_format_ = VK_FORMAT_UNDEFINED;
  std::shared_ptr<GpuContext> gpu_;  // the window's only share: the close counts on it
  std::unique_ptr<GuiRenderer> renderer_;
  Swapchain swapchain_;
  bool swapchain_stale_ = false;
  PresentWaits present_waits_;  // the replaced swapchains' semaphores, kept while presentations may wait
  SwapchainReleases releases_;  // replaced swapchains and freed semaphores, until their submissions finish
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  // The window's last submission until it is seen finished. Tracked by the GpuContext like every
  // pass, so that what the frame draws is released only after it.
  std::optional<Submission> frame_;
  bool software_presenter_ = false;  // the adapter draws on the CPU and presents by copying
  std::uint32_t image_index_ = 0;
  std::optional<CaptureBuffer> capture_;  // written by the submitted frame
  bool keep_picture_ = false;
  std::optional<CaptureBuffer> kept_;          // each frame's copy, mapped for as long as it lives
  const std::uint8_t* kept_pixels_ = nullptr;
  bool kept_written_ = false;  // the last frame submitted copied itself into kept_
  bool released_ = false;
};

}  // namespace ondarine
