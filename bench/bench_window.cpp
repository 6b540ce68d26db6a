// The idle window's frame: the App's whole frame (layout, canvas view pass, GUI drawing and
// presentation) at 1360 x 860 points once the demo document is rendered and nothing changes;
// and its close, from the request to the window shell's end (save, the App, the GPU and the window
// released). The same frame again without the copy of each frame that the window keeps to show
// under a dialog, which tells what that copy costs.
// Needs a display (run under xvfb-run on a machine without one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "bench.hpp"
#include "gpu/gpu_context.hpp"
#include "shell/window_gpu.hpp"
#include "shell/window_shell.hpp"

namespace {

using namespace ondarine;
using Clock = std::chrono::steady_clock;

constexpr std::size_t measured_frames = 120;
constexpr int settle_frames = 10;

// Runs the App and records the time between consecutive frames once it has settled.
class TimedApp : public ShellApp {
 public:
  TimedApp(std::unique_ptr<App> app, std::vector<double>& frame_ms, Clock::time_point& close_asked)
      : app_(std::move(app)), frame_ms_(frame_ms), close_asked_(close_asked) {}

  void update(ShellFrame& frame) override {
    frame.request_repaint();
    const Clock::time_point now = Clock::now();
    if (settled_ >= settle_frames && last_)
      frame_ms_.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
    last_ = now;
    app_->update(frame);
    const Doc& doc = app_->current_doc();
    if (doc.render.rendered && !doc.pattern_job && !doc.pattern_dirty && !doc.image_dirty) ++settled_;
    if (frame_ms_.size() >= measured_frames) frame.close();
    // The screenshot run's App may close the window itself once it has its capture.
    if (frame.close_requested && !closing_) {
      closing_ = true;
      close_asked_ = Clock::now();
    }
  }
  void save() override {}

 private:
  std::unique_ptr<App> app_;
  std::vector<double>& frame_ms_;
  Clock::time_point& close_asked_;
  bool closing_ = false;
  int settled_ = 0;
  std::optional<Clock::time_point> last_;
};

std::string idle_frame(bool keep_last_picture) {
  if (std::getenv("DISPLAY") == nullptr) return "skipped: no display (run under xvfb-run)";
  ShellOptions options;
  options.width = 1360.0f;
  options.height = 860.0f;
  options.keep_last_picture = keep_last_picture;
  std::vector<double> frame_ms;
  Clock::time_point close_asked;
  auto report = run_shell(options, [&](ShellCreation& creation) {
    // A screenshot run's App reads and writes nothing of the user's data folder. Ordered dots
    // settle at once; an idle frame costs the same whatever pattern the plates hold.
    auto app = App::create(creation, {"ondarine", "--screenshot"});
    app->current_doc().state.pat.mode = "am";
    return std::make_unique<TimedApp>(std::move(app), frame_ms, close_asked);
  });
  const double close_ms = std::chrono::duration<double, std::milli>(Clock::now() - close_asked).count();
  if (!report) return "error: " + report.error();
  if (frame_ms.empty()) return "no frame measured";
  std::sort(frame_ms.begin(), frame_ms.end());
  char note[200];
  std::snprintf(note, sizeof note,
                "median frame %.2f ms, fastest %.2f ms, slowest %.2f ms over %zu frames; close %.0f ms (%s)",
                frame_ms[frame_ms.size() / 2], frame_ms.front(), frame_ms.back(), frame_ms.size(), close_ms,
                report->device_left ? "device left" : "everything released");
  return note;
}

const bench::Register idle_window("window", "idle frame 1360x860 (view pass included)", [] { return idle_frame(true); },
                                  1);
const bench::Register idle_window_uncopied("window", "idle frame 1360x860, no copy kept for dialogs",
                                           [] { return idle_frame(false); }, 1);

// The copy itself: what each frame adds on the GPU to keep its picture for a dialog, a
// 1360 x 860 image copied into a mapped host buffer by the window's own recording, against an
// empty submission (both waited for), on a headless device.
struct CopySetup {
  std::shared_ptr<GpuContext> gpu;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory image_memory = VK_NULL_HANDLE;
  CaptureBuffer buffer;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer copy = VK_NULL_HANDLE;
  VkCommandBuffer empty = VK_NULL_HANDLE;
  std::string error;

  CopySetup() = default;
  CopySetup(CopySetup&& other) noexcept { *this = std::move(other); }
  CopySetup& operator=(CopySetup&& other) noexcept {
    std::swap(gpu, other.gpu);
    std::swap(image, other.image);
    std::swap(image_memory, other.image_memory);
    std::swap(buffer, other.buffer);
    std::swap(pool, other.pool);
    std::swap(copy, other.copy);
    std::swap(empty, other.empty);
    std::swap(error, other.error);
    return *this;
  }
  // Before the context's device goes.
  ~CopySetup() {
    if (!gpu) return;
    gpu->wait_idle();
    const VkDevice device = gpu->vulkan().device;
    if (pool) vkDestroyCommandPool(device, pool, nullptr);  // its command buffers with it
    if (buffer.buffer) vkDestroyBuffer(device, buffer.buffer, nullptr);
    if (buffer.memory) vkFreeMemory(device, buffer.memory, nullptr);
    if (image) vkDestroyImage(device, image, nullptr);
    if (image_memory) vkFreeMemory(device, image_memory, nullptr);
  }
};

constexpr VkExtent2D frame_extent{1360, 860};
constexpr VkFormat frame_format = VK_FORMAT_B8G8R8A8_UNORM;

std::optional<std::uint32_t> memory_type(VkPhysicalDevice physical, std::uint32_t bits, VkMemoryPropertyFlags wanted) {
  VkPhysicalDeviceMemoryProperties memory;
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  return std::nullopt;
}

// Runs the commands and waits for them; the error, or nothing.
std::optional<std::string> run_commands(GpuContext& gpu, VkCommandBuffer commands) {
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  std::expected<Submission, std::string> submitted;
  {
    auto queue = gpu.lock_queue();
    submitted = gpu.submit_recorded(queue, submit);
  }
  if (!submitted) return submitted.error();
  if (auto waited = gpu.wait(*submitted); !waited) return waited.error();
  return std::nullopt;
}

CopySetup& copy_setup() {
  static CopySetup s = [] {
    CopySetup made;
    auto gpu = GpuContext::create_headless();
    if (!gpu) {
      made.error = gpu.error();
      return made;
    }
    made.gpu = *gpu;
    const VulkanDevice& vk = made.gpu->vulkan();
    VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = frame_format;
    image_info.extent = {frame_extent.width, frame_extent.height, 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    vkCreateImage(vk.device, &image_info, nullptr, &made.image);
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(vk.device, made.image, &needs);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = memory_type(vk.physical_device, needs.memoryTypeBits, 0).value_or(0);
    vkAllocateMemory(vk.device, &allocate, nullptr, &made.image_memory);
    vkBindImageMemory(vk.device, made.image, made.image_memory, 0);
    auto buffer = make_capture_buffer(vk, frame_extent, frame_format);
    if (!buffer) {
      made.error = buffer.error();
      return made;
    }
    made.buffer = *buffer;
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = vk.queue_family;
    vkCreateCommandPool(vk.device, &pool_info, nullptr, &made.pool);
    VkCommandBufferAllocateInfo buffers{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    buffers.commandPool = made.pool;
    buffers.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffers.commandBufferCount = 1;
    vkAllocateCommandBuffers(vk.device, &buffers, &made.copy);
    vkAllocateCommandBuffers(vk.device, &buffers, &made.empty);
    const VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(made.empty, &begin);
    vkEndCommandBuffer(made.empty);
    // The image starts in the present layout, as a swapchain image the window copies from.
    VkCommandBuffer first = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(vk.device, &buffers, &first);
    vkBeginCommandBuffer(first, &begin);
    VkImageMemoryBarrier to_present{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_present.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    to_present.srcQueueFamilyIndex = to_present.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_present.image = made.image;
    to_present.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(first, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &to_present);
    vkEndCommandBuffer(first);
    if (auto failed = run_commands(*made.gpu, first)) {
      made.error = *failed;
      return made;
    }
    vkBeginCommandBuffer(made.copy, &begin);
    record_copies(made.copy, made.image, {&made.buffer});
    vkEndCommandBuffer(made.copy);
    return made;
  }();
  return s;
}

std::string submit_and_wait(VkCommandBuffer commands) {
  CopySetup& s = copy_setup();
  if (!s.error.empty()) return s.error;
  if (auto failed = run_commands(*s.gpu, commands)) return *failed;
  return s.gpu->adapter_name();
}

const bench::Register frame_copy("window", "frame copy kept for dialogs, 1360x860", [] {
  return submit_and_wait(copy_setup().copy);
}, 20);
const bench::Register empty_submission("window", "empty submission (beside the frame copy)", [] {
  return submit_and_wait(copy_setup().empty);
}, 20);

}  // namespace
