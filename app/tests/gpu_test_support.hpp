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
#include "held_command.hpp"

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
      : gpu_(gpu), held_(gpu.vulkan(), after) {}
  QueueGate(const QueueGate&) = delete;
  QueueGate& operator=(const QueueGate&) = delete;
  ~QueueGate() {
    if (submission_) {
      open();
      (void)gpu_.wait(*submission_);
    }
  }

  std::expected<Submission, std::string> close() {
    const VkSubmitInfo info = held_.submit_info();
    auto queue = gpu_.lock_queue();
    auto submitted = gpu_.submit_recorded(queue, info);
    if (submitted) submission_ = *submitted;
    return submitted;
  }
  void open() { held_.let_go(); }

 private:
  GpuContext& gpu_;
  HeldCommand held_;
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
