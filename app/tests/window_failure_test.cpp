// What the user is told when the window run fails: at its start (the window, or no usable GPU)
// or during the session (the GPU failed, named by its Vulkan result).
#include <gtest/gtest.h>

#include <vulkan/vulkan.h>

#include "app/console.hpp"
#include "gpu/vulkan_support.hpp"
#include "shell/window_shell.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

TEST(WindowFailure, VulkanErrorsNameTheirResult) {
  struct Case {
    VkResult result;
    const char* text;
  };
  const Case cases[] = {
      {VK_ERROR_DEVICE_LOST, "GPU : vkQueueSubmit : VK_ERROR_DEVICE_LOST"},
      {VK_ERROR_SURFACE_LOST_KHR, "GPU : vkQueueSubmit : VK_ERROR_SURFACE_LOST_KHR"},
      {VK_ERROR_OUT_OF_DATE_KHR, "GPU : vkQueueSubmit : VK_ERROR_OUT_OF_DATE_KHR"},
      {VK_ERROR_UNKNOWN, "GPU : vkQueueSubmit : VK_ERROR_UNKNOWN"},
      // A result without a name here keeps its number rather than a vague "VK_ERROR".
      {static_cast<VkResult>(-1234), "GPU : vkQueueSubmit : VkResult -1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(vulkan_error("vkQueueSubmit", c.result), c.text);
}

TEST(WindowFailure, TheErrorNameIsTheVulkanResultInTheText) {
  EXPECT_EQ(gpu_error_name("GPU : vkQueuePresentKHR : VK_ERROR_SURFACE_LOST_KHR"), "VK_ERROR_SURFACE_LOST_KHR");
  EXPECT_EQ(gpu_error_name("GPU : vkQueueSubmit : VK_ERROR_DEVICE_LOST (after 3 frames)"), "VK_ERROR_DEVICE_LOST");
  EXPECT_EQ(gpu_error_name("police : atlas trop grand"), "police : atlas trop grand");
}

TEST(WindowFailure, EachFailureHasItsOwnMessage) {
  const UiTexts english = UiTexts::create(UiLang::En);
  const UiTexts french = UiTexts::create(UiLang::Fr);
  const std::string lost = "GPU : vkQueuePresentKHR : VK_ERROR_DEVICE_LOST";
  const std::string window = std::string(window_failure_prefix) + "la fenêtre n'a pas pu être créée";
  const std::string no_device = "GPU : aucun adaptateur";

  EXPECT_EQ(classify_window_failure(window, false), WindowFailure::WindowStart);
  EXPECT_EQ(classify_window_failure(no_device, false), WindowFailure::GpuStart);
  EXPECT_EQ(classify_window_failure(window, true), WindowFailure::GpuDuringSession);

  EXPECT_EQ(window_failure_message(english, WindowFailure::GpuDuringSession, lost),
            "The GPU failed during the session (VK_ERROR_DEVICE_LOST).\n\n" + lost);
  EXPECT_EQ(window_failure_message(french, WindowFailure::GpuDuringSession, lost),
            "Le GPU a échoué pendant la session (VK_ERROR_DEVICE_LOST).\n\n" + lost);
  // A failure during the session blames neither a missing GPU nor the driver.
  const std::string during = window_failure_message(english, WindowFailure::GpuDuringSession, lost);
  EXPECT_EQ(during.find(english.get("gpuMissing")), std::string::npos);
  EXPECT_EQ(during.find("driver"), std::string::npos);
  EXPECT_EQ(window_failure_message(english, WindowFailure::GpuStart, no_device),
            std::string(english.get("gpuMissing")) + "\n\n" + no_device);
  EXPECT_EQ(window_failure_message(english, WindowFailure::WindowStart, window),
            std::string(english.get("windowMissing")) + "\n\n" + window);
}

}  // namespace
}  // namespace ondarine
