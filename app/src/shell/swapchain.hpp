// The window's swapchain: images that the GUI renderer draws into and that can also be copied
// out (the window capture), with one framebuffer and one "drawn" semaphore per image.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace ondarine {

struct SwapchainImage {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  // Signalled when the image is drawn; presentation waits on it. One per image, because the
  // presentation engine may still hold the previous one while another image is drawn.
  VkSemaphore drawn = VK_NULL_HANDLE;
};

struct Swapchain {
  VkSwapchainKHR handle = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{};
  std::vector<SwapchainImage> images;
};

// The unorm colour format the window draws in (the GUI's colours are already sRGB-encoded).
std::expected<VkFormat, std::string> choose_surface_format(VkPhysicalDevice physical_device, VkSurfaceKHR surface);

// Builds a swapchain of `wanted` pixels (clamped to what the surface allows), replacing `old`
// when given; `old` is then destroyed by the caller with destroy_swapchain.
std::expected<Swapchain, std::string> create_swapchain(VkPhysicalDevice physical_device, VkDevice device,
                                                       VkSurfaceKHR surface, VkFormat format, VkRenderPass pass,
                                                       VkExtent2D wanted, VkSwapchainKHR old);

void destroy_swapchain(VkDevice device, Swapchain& swapchain);

}  // namespace ondarine
