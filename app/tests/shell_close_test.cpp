// What closing the window relies on, on a real device with the validation layer: the worker
// threads that use the GPU are counted from their start until they have let go of it, and the
// GUI renderer waits for the queue under the lock that every submission takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "gpu_test_support.hpp"
#include "shell/gui_renderer.hpp"
#include "thumbs/thumb_cache.hpp"

namespace ondarine {
namespace {

using Clock = std::chrono::steady_clock;

class ShellClose : public GpuTest {};

TEST_F(ShellClose, ARenderJobCountsFromItsStartUntilItHasLetGoOfTheGpu) {
  std::shared_ptr<GpuContext> context = *shared_context();
  const long shares_before = context.use_count();
  ASSERT_EQ(running_gpu_workers(), 0u);
  {
    Engine engine = Engine::create(context);
    auto raw = std::make_shared<PatternTile>();
    raw->width = 8;
    raw->height = 8;
    raw->values.assign(64, 0.5f);
    // Counted as soon as it is started: a close in the same moment must not miss it. The queue is
    // held meanwhile, so that neither job can have ended by the time they are counted.
    {
      const std::unique_lock<std::mutex> queue = context->lock_queue();
      spawn_tile_job(engine, 1, PatParams{}, raw, 1.0f, "ln");
      spawn_tile_job(engine, 1, PatParams{}, raw, 1.0f, "sp");
      EXPECT_EQ(running_gpu_workers(), 2u);
    }
    std::size_t answered = 0;
    const Clock::time_point give_up = Clock::now() + std::chrono::minutes(2);
    while (running_gpu_workers() > 0 && Clock::now() < give_up) {
      answered += engine.drain().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    answered += engine.drain().size();
    ASSERT_EQ(running_gpu_workers(), 0u);
    // Once the count is back to nothing, no job thread holds a share of the context: only the
    // engine's and this test's remain.
    EXPECT_EQ(context.use_count(), shares_before + 1);
    EXPECT_EQ(answered, 2u);
  }
  EXPECT_EQ(context.use_count(), shares_before);
}

// The cache's end waits for none of its workers: they count until they have ended on their own.
TEST_F(ShellClose, ThumbnailWorkersCountFromTheirStartUntilTheyHaveEnded) {
  std::atomic<int> drawn{0};
  {
    ThumbCache cache(ThumbCache::Renderer([&](const PatParams&) -> std::optional<RgbaImage> {
      ++drawn;
      return std::nullopt;
    }));
    EXPECT_EQ(running_gpu_workers(), 0u);
    PatParams pattern;
    pattern.mode = "am";
    cache.use_disk_copies(false);
    EXPECT_FALSE(cache.request_thumb(pattern).has_value());
    EXPECT_EQ(running_gpu_workers(), thumb_worker_count);
  }
  const Clock::time_point give_up = Clock::now() + std::chrono::minutes(2);
  while (running_gpu_workers() > 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(running_gpu_workers(), 0u);
}

TEST_F(ShellClose, TheGuiRendererWaitsForTheQueueUnderItsLockWhenDestroyed) {
  std::shared_ptr<GpuContext> context = *shared_context();
  auto made = GuiRenderer::create(context, VK_FORMAT_B8G8R8A8_UNORM);
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<GuiRenderer> renderer = std::move(*made);
  std::atomic<bool> destroyed{false};
  // A worker submitting at this moment holds the queue: the renderer must not wait on the
  // device or the queue until it is free.
  std::unique_lock<std::mutex> held = context->lock_queue();
  std::thread closing([&] {
    renderer.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(destroyed.load()) << "the renderer waited on the GPU while another thread held the queue";
  held.unlock();
  closing.join();
  EXPECT_TRUE(destroyed.load());
}

}  // namespace
}  // namespace ondarine
