// Small Vulkan helpers shared by the GPU layer and the window shell, which both start Vulkan.
#pragma once

#include <string>

#include <vulkan/vulkan.h>

namespace ondarine {

// "GPU : vkCreateImage : VK_ERROR_OUT_OF_DEVICE_MEMORY"
std::string vulkan_error(const char* call, VkResult result);

// True when the Vulkan loader offers the instance layer.
bool vulkan_layer_present(const char* name);

// Higher is preferred when choosing an adapter: the high-performance kind first.
int adapter_preference(VkPhysicalDeviceType type);

}  // namespace ondarine
