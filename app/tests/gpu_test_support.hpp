// The GPU test fixture every GPU test binary shares: one headless context with the validation
// layer on, where a missing device fails the test (never skips it) and every validation message
// seen during a test fails that test.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "gpu/textures.hpp"

namespace ondarine {

inline std::expected<std::shared_ptr<GpuContext>, std::string>& shared_context() {
  static auto context = GpuContext::create_headless({.validation = true});
  return context;
}

// Thresholds (rank + 0.5) / 16 of a 4 x 4 Bayer-like ranking: flat tones ink exact shares.
inline std::vector<float> ranked_4x4() {
  const int ranks[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  std::vector<float> values(16);
  for (int i = 0; i < 16; ++i) values[i] = (static_cast<float>(ranks[i]) + 0.5f) / 16.0f;
  return values;
}

// Holds the queue: its submission waits on the GPU for an event the test sets, so it, what
// `after` records behind the wait, and everything submitted later stay unfinished until open()
// (or the gate's end) lets them run.
class QueueGate {
 public:
  explicit QueueGate(GpuContext& gpu, const std::function<void(VkCommandBuffer)>& after = {})
      : gpu_(gpu), device_(gpu.vulkan().device) {
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = gpu.vulkan().queue_family;
    vkCreateCommandPool(device_, &pool_info, nullptr, &pool_);
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_, &allocate, &command_buffer_);
    VkEventCreateInfo event_info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    vkCreateEvent(device_, &event_info, nullptr, &event_);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(command_buffer_, &begin);
    vkCmdWaitEvents(command_buffer_, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                    nullptr, 0, nullptr, 0, nullptr);
    if (after) after(command_buffer_);
    vkEndCommandBuffer(command_buffer_);
  }
  QueueGate(const QueueGate&) = delete;
  QueueGate& operator=(const QueueGate&) = delete;
  ~QueueGate() {
    if (submission_) {
      open();
      (void)gpu_.wait(*submission_);
    }
    vkDestroyEvent(device_, event_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
  }

  std::expected<Submission, std::string> close() {
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = &command_buffer_;
    auto queue = gpu_.lock_queue();
    auto submitted = gpu_.submit_recorded(queue, info);
    if (submitted) submission_ = *submitted;
    return submitted;
  }
  void open() { vkSetEvent(device_, event_); }

 private:
  GpuContext& gpu_;
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  VkEvent event_ = VK_NULL_HANDLE;
  std::optional<Submission> submission_;
};

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shared_context().has_value()) << shared_context().error(); }
  void TearDown() override {
    if (!shared_context()) return;
    gpu().wait_idle();
    for (const std::string& message : gpu().take_validation_messages()) ADD_FAILURE() << message;
  }
  static GpuContext& gpu() { return **shared_context(); }

  // A new target holding the given texel bytes.
  static RenderTarget filled(std::uint32_t w, std::uint32_t h, TextureFormat format,
                             const std::vector<std::uint8_t>& bytes) {
    auto t = create_target(gpu(), w, h, format);
    EXPECT_TRUE(t.has_value()) << t.error();
    auto written = write_texture(gpu(), *t, bytes);
    EXPECT_TRUE(written.has_value()) << written.error();
    return std::move(*t);
  }
};

}  // namespace ondarine
