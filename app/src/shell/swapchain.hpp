// The window's swapchain: images that the GUI renderer draws into and that can also be copied
// out (the window capture), with one framebuffer and one "drawn" semaphore per image, the
// bookkeeping that tells when a replaced swapchain's semaphores are waited on no more, and the
// window's own list of what it replaced, kept until the GPU is done with it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/gpu_context.hpp"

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

// Destroys the image views, framebuffers and the swapchain, then the semaphores still in it.
void destroy_swapchain(VkDevice device, Swapchain& swapchain);

// Takes the "drawn" semaphores out of the swapchain (it then destroys none).
std::vector<VkSemaphore> take_drawn_semaphores(Swapchain& swapchain);

// When the "drawn" semaphores of replaced swapchains are waited on no more. A presentation's
// wait has no fence, and vkQueueWaitIdle covers only submissions: the wait is known to be over
// once the image it presented has been acquired again, and since a surface takes presentations
// in the order they were queued, every earlier presentation's wait is over then too. A replaced
// swapchain's semaphores are kept until a presentation queued after its last one is known over
// in that way. (The current swapchain's own semaphore of an image is signalled again only after
// that image has been acquired again, so it needs no such care.)
class PresentWaits {
 public:
  // The current swapchain was replaced by one of `images` images (none while minimised) and
  // gives over its semaphores. Returns those no presentation can still wait on.
  std::vector<VkSemaphore> replace(std::vector<VkSemaphore> drawn, std::size_t images);
  // The current swapchain's image was queued for presentation.
  void presented(std::uint32_t image);
  // The current swapchain's image was acquired. Returns the semaphores now known free.
  std::vector<VkSemaphore> acquired(std::uint32_t image);
  // Every semaphore still kept, for the close (after its device idles and the swapchains are gone).
  std::vector<VkSemaphore> take_all();
  std::size_t kept() const;

 private:
  struct Kept {
    std::uint64_t last_present = 0;  // the last presentation queued before the replacement
    std::vector<VkSemaphore> semaphores;
  };
  std::vector<VkSemaphore> take_over();

  std::uint64_t presents_ = 0;  // presentations queued, numbered from 1
  std::uint64_t over_ = 0;      // every presentation numbered up to this one has done its wait
  std::vector<std::uint64_t> presented_at_;  // per image of the current swapchain: its last presentation
  std::vector<Kept> kept_;
};

// What the window let go of while the GPU may still use it: replaced swapchains (their views,
// framebuffers and handle) and "drawn" semaphores that no presentation waits on any more. Each
// waits for every submission made until it was let go, as on the context's release list, but
// stays with the window: that list runs its entries on whichever thread finds them due, after
// the window's close too, and a swapchain's end still speaks to the display. So these go on the
// window's thread, and the close destroys or leaves every one before the window and the display go.
class SwapchainReleases {
 public:
  // `after`: the context's last submission when the swapchain (its semaphores taken out) was replaced.
  void add(Submission after, Swapchain swapchain);
  void add(Submission after, std::vector<VkSemaphore> semaphores);
  // Destroys what every submission it waits for has finished for; true when nothing is left.
  bool collect(GpuContext& gpu, VkDevice device);
  // Destroys everything: the device has idled.
  void destroy_all(VkDevice device);
  std::size_t waiting() const { return entries_.size(); }

 private:
  struct Entry {
    Submission after;
    Swapchain swapchain;
    std::vector<VkSemaphore> semaphores;
  };
  static void destroy(VkDevice device, Entry& entry);
  std::vector<Entry> entries_;
};

}  // namespace ondarine
