// When a replaced swapchain's "drawn" semaphores may be destroyed: only once a presentation
// queued after its last one is known over (its image acquired again), and then once every
// submission made until then has finished, kept meanwhile by the window's own release list.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/swapchain.hpp"

namespace ondarine {
namespace {

// Stand-ins for semaphores: the bookkeeping only passes handles around.
VkSemaphore fake_semaphore(std::uintptr_t n) { return reinterpret_cast<VkSemaphore>(n); }

TEST(PresentWaits, AReplacedSwapchainsSemaphoresWaitForALaterPresentationToBeAcquiredAgain) {
  // Events: "R<n>" replaces the swapchain by one of n images (0 while minimised), "P<i>" presents
  // image i, "A<i>" acquires it. `kept` is how many replaced semaphores are kept after each event.
  struct Case {
    const char* name;
    const char* events;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {"never presented: free at once", "R3 A0 R3", {0, 0, 0}},
      {"a resize", "R3 A0 P0 A1 P1 R3 A0 P0 A1 P1 A0", {0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 0}},
      // The same image number presented on the old swapchain tells nothing about the new one.
      {"the old swapchain's image numbers count for nothing", "R2 A0 P0 A1 P1 R2 A1 A0 P0 A0",
       {0, 0, 0, 0, 0, 2, 2, 2, 2, 0}},
      {"a resize storm, freed together", "R3 A0 P0 R3 A0 P0 R3 A1 P1 R2 A0 P0 A1 P1 A0",
       {0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 9, 9, 0}},
      {"minimised in between", "R3 A0 P0 R0 R0 R3 A0 P0 A1 A2 P2 A0", {0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 0}},
      {"a presentation on the new swapchain not yet acquired again", "R3 A0 P0 R3 A0 P0 A1 P1 A2 P2",
       {0, 0, 0, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentWaits waits;
    std::uintptr_t next = 1;
    std::vector<VkSemaphore> current;
    std::set<VkSemaphore> made, freed;
    std::istringstream events(c.events);
    std::string event;
    std::size_t step = 0;
    while (events >> event) {
      const auto n = static_cast<std::uint32_t>(std::stoul(event.substr(1)));
      std::vector<VkSemaphore> now_free;
      if (event[0] == 'R') {
        std::vector<VkSemaphore> fresh;
        for (std::uint32_t i = 0; i < n; ++i) fresh.push_back(fake_semaphore(next++));
        made.insert(fresh.begin(), fresh.end());
        now_free = waits.replace(std::exchange(current, fresh), n);
      } else if (event[0] == 'P') {
        waits.presented(n);
      } else {
        now_free = waits.acquired(n);
      }
      for (VkSemaphore s : now_free) {
        EXPECT_TRUE(freed.insert(s).second) << "freed twice, at " << event;
        EXPECT_EQ(std::count(current.begin(), current.end(), s), 0) << "the current swapchain's, at " << event;
      }
      ASSERT_LT(step, c.kept.size());
      EXPECT_EQ(waits.kept(), c.kept[step]) << "after event " << step << " (" << event << ")";
      ++step;
    }
    EXPECT_EQ(step, c.kept.size());
    // Nothing lost: what is kept, freed or still current is everything made.
    std::set<VkSemaphore> all(freed);
    for (VkSemaphore s : waits.take_all()) EXPECT_TRUE(all.insert(s).second);
    all.insert(current.begin(), current.end());
    EXPECT_EQ(all, made);
    EXPECT_EQ(waits.kept(), 0u);
  }
}

class SwapchainSemaphores : public GpuTest {};

TEST_F(SwapchainSemaphores, FreedSemaphoresWaitForEverySubmissionMadeUntilThenAndNoLaterOne) {
  const VkDevice device = gpu().vulkan().device;
  // Whether a held submission was made before the semaphores were freed (they wait for it) or
  // after (they do not).
  for (const bool held_before : {true, false}) {
    SCOPED_TRACE(held_before ? "held submission before" : "held submission after");
    std::vector<VkSemaphore> drawn(3);
    for (VkSemaphore& s : drawn) {
      VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
      ASSERT_EQ(vkCreateSemaphore(device, &info, nullptr, &s), VK_SUCCESS);
    }
    PresentWaits waits;
    (void)waits.replace({}, 3);
    waits.presented(1);
    EXPECT_TRUE(waits.replace(drawn, 3).empty());
    waits.presented(1);

    QueueGate gate(gpu());
    std::optional<Submission> held;
    const auto hold = [&] {
      auto closed = gate.close();
      ASSERT_TRUE(closed.has_value()) << closed.error();
      held = *closed;
    };
    if (held_before) hold();
    const std::vector<VkSemaphore> free = waits.acquired(1);
    EXPECT_EQ(free, drawn);
    SwapchainReleases releases;
    releases.add(gpu().last_submission(), free);
    if (!held_before) hold();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(releases.collect(gpu(), device), !held_before);
    EXPECT_EQ(releases.waiting(), held_before ? 1u : 0u);
    gate.open();
    ASSERT_TRUE(gpu().wait(*held).has_value());
    EXPECT_TRUE(releases.collect(gpu(), device));
    EXPECT_EQ(releases.waiting(), 0u);
  }
}

}  // namespace
}  // namespace ondarine
