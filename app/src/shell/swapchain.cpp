/*
 * Builds and tears down window swapchains, with the teardown put off because a replaced one may
 * still be in use. Two different waits are tracked: SwapchainReleases holds objects until the GPU
 * has finished a given submission, while PresentWaits holds "drawn" semaphores until image
 * acquisitions show that presentation is done with them. The semaphores must be moved out with
 * take_drawn_semaphores before a replaced swapchain is added to the releases, as destroy_swapchain
 * destroys whatever semaphores it still finds.
 */
#include "shell/swapchain.hpp"

#include <algorithm>
#include <utility>

#include "gpu/gpu_context.hpp"
#include "gpu/vulkan_support.hpp"

namespace ondarine {

std::expected<VkFormat, std::string> choose_surface_format(VkPhysicalDevice physical_device, VkSurfaceKHR surface) {
  std::uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, formats.data());
  // The wanted formats form the outer loop, so BGRA wins over RGBA whatever order the surface
  // lists them in.
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    for (const VkSurfaceFormatKHR& f : formats)
      if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return wanted;
  }
  return std::unexpected(std::string("GPU : la surface de la fenêtre n'offre aucun format RGBA 8 bits"));
}

void destroy_swapchain(VkDevice device, Swapchain& swapchain) {
  // Framebuffers go before the views they refer to, and views before the swapchain, which owns the
  // images themselves. Null handles are skipped, so a half-built swapchain can be passed in.
  for (SwapchainImage& image : swapchain.images) {
    if (image.framebuffer) vkDestroyFramebuffer(device, image.framebuffer, nullptr);
    if (image.view) vkDestroyImageView(device, image.view, nullptr);
  }
  if (swapchain.handle) vkDestroySwapchainKHR(device, swapchain.handle, nullptr);
  swapchain.handle = VK_NULL_HANDLE;
  // Semaphores still here are those of a swapchain no acquire will follow (a failed creation, or
  // the close once its queue has idled): they go last, after the swapchain's end.
  for (VkSemaphore semaphore : take_drawn_semaphores(swapchain)) vkDestroySemaphore(device, semaphore, nullptr);
  // Cleared last, since the semaphores above are taken from these entries.
  swapchain.images.clear();
}

std::vector<VkSemaphore> take_drawn_semaphores(Swapchain& swapchain) {
  std::vector<VkSemaphore> drawn;
  for (SwapchainImage& image : swapchain.images)
    if (image.drawn) drawn.push_back(std::exchange(image.drawn, VK_NULL_HANDLE));
  return drawn;
}

// Files the semaphores under the number of the latest presentation. If that is 5 and over_ is 3,
// they stay; once the new swapchain's presentation 6 is followed by acquiring its image again,
// over_ becomes 6 and they are handed out.
std::vector<VkSemaphore> PresentWaits::replace(std::vector<VkSemaphore> drawn, std::size_t images) {
  if (!drawn.empty()) kept_.push_back(Kept{presents_, std::move(drawn)});
  // Zero marks an image not presented yet. Image indexes start afresh with the new swapchain,
  // while presentation numbers run on across swapchains.
  presented_at_.assign(images, 0);
  return take_over();
}

void PresentWaits::presented(std::uint32_t image) {
  if (image < presented_at_.size()) presented_at_[image] = ++presents_;
}

std::vector<VkSemaphore> PresentWaits::acquired(std::uint32_t image) {
  // Images can come back out of order, so max keeps over_ from falling; an image never presented
  // contributes 0 and changes nothing.
  if (image < presented_at_.size()) over_ = std::max(over_, presented_at_[image]);
  return take_over();
}

std::vector<VkSemaphore> PresentWaits::take_over() {
  std::vector<VkSemaphore> free;
  std::erase_if(kept_, [&](Kept& k) {
    if (k.last_present > over_) return false;
    free.insert(free.end(), k.semaphores.begin(), k.semaphores.end());
    return true;
  });
  return free;
}

// Does not compare with over_, so the caller must know by other means that the waits have ended.
std::vector<VkSemaphore> PresentWaits::take_all() {
  std::vector<VkSemaphore> all;
  for (Kept& k : kept_) all.insert(all.end(), k.semaphores.begin(), k.semaphores.end());
  kept_.clear();
  return all;
}

std::size_t PresentWaits::kept() const {
  std::size_t count = 0;
  for (const Kept& k : kept_) count += k.semaphores.size();
  return count;
}

void SwapchainReleases::add(Submission after, Swapchain swapchain) {
  if (swapchain.handle == VK_NULL_HANDLE && swapchain.images.empty()) return;
  entries_.push_back(Entry{after, std::move(swapchain), {}});
}

void SwapchainReleases::add(Submission after, std::vector<VkSemaphore> semaphores) {
  if (semaphores.empty()) return;
  // The empty Swapchain lets both kinds of entry share destroy(), where it has nothing to destroy.
  entries_.push_back(Entry{after, Swapchain{}, std::move(semaphores)});
}

bool SwapchainReleases::collect(GpuContext& gpu, VkDevice device) {
  // Entries are tested one by one, so one still in use does not hold back the others.
  std::erase_if(entries_, [&](Entry& entry) {
    if (!gpu.finished(entry.after)) return false;
    destroy(device, entry);
    return true;
  });
  return entries_.empty();
}

void SwapchainReleases::destroy_all(VkDevice device) {
  for (Entry& entry : entries_) destroy(device, entry);
  entries_.clear();
}

void SwapchainReleases::destroy(VkDevice device, Entry& entry) {
  destroy_swapchain(device, entry.swapchain);
  for (VkSemaphore semaphore : entry.semaphores) vkDestroySemaphore(device, semaphore, nullptr);
}

std::expected<Swapchain, std::string> create_swapchain(VkPhysicalDevice physical_device, VkDevice device,
                                                       VkSurfaceKHR surface, VkFormat format, VkRenderPass pass,
                                                       VkExtent2D wanted, VkSwapchainKHR old) {
  VkSurfaceCapabilitiesKHR caps;
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &caps); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r));
  VkExtent2D extent = caps.currentExtent;
  // This special width means the surface leaves the size to the swapchain. Wanting 5000 where the
  // maximum is 4096 then gives 4096; otherwise the surface's own size is used and `wanted` is
  // ignored.
  if (extent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(wanted.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(wanted.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  Swapchain result;
  result.format = format;
  result.extent = extent;
  // This counts as success, with a null handle and no images, so callers must check for it before
  // acquiring. `old` has not been handed to Vulkan in this case.
  if (extent.width == 0 || extent.height == 0) return result;  // minimised: nothing to draw

  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
    return std::unexpected(std::string("GPU : les images de la fenêtre ne peuvent pas être copiées"));
  // One image above the minimum, within the limit; a maximum of 0 means no limit. A minimum of 2
  // gives 3, or 2 when the maximum is 2.
  std::uint32_t image_count = caps.minImageCount + 1;
  if (caps.maxImageCount > 0) image_count = std::min(image_count, caps.maxImageCount);
  const VkCompositeAlphaFlagBitsKHR alpha =
      (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                                                          : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface;
  info.minImageCount = image_count;
  info.imageFormat = format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always available; the loop sleeps between frames anyway
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  if (VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &result.handle); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateSwapchainKHR", r));

  std::uint32_t count = 0;
  vkGetSwapchainImagesKHR(device, result.handle, &count, nullptr);
  std::vector<VkImage> images(count);
  vkGetSwapchainImagesKHR(device, result.handle, &count, images.data());
  for (VkImage image : images) {
    SwapchainImage entry;
    entry.image = image;
    // Stored before its view, framebuffer and semaphore are made, so that on failure
    // destroy_swapchain finds those already created.
    result.images.push_back(entry);
    SwapchainImage& e = result.images.back();
    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkResult r = vkCreateImageView(device, &view_info, nullptr, &e.view);
    if (r == VK_SUCCESS) {
      VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
      fb.renderPass = pass;
      fb.attachmentCount = 1;
      fb.pAttachments = &e.view;
      fb.width = extent.width;
      fb.height = extent.height;
      fb.layers = 1;
      r = vkCreateFramebuffer(device, &fb, nullptr, &e.framebuffer);
    }
    if (r == VK_SUCCESS) {
      VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
      r = vkCreateSemaphore(device, &semaphore, nullptr, &e.drawn);
    }
    if (r != VK_SUCCESS) {
      destroy_swapchain(device, result);
      return std::unexpected(vulkan_error("vkCreateImageView", r));
    }
  }
  return result;
}

}  // namespace ondarine
