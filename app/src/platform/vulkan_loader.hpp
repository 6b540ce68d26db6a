// Reaching the system's Vulkan loader. On Linux the program links it; on Windows there is no
// import library: vulkan-1.dll is loaded at run time and every entry point is fetched from it
// (volk), so the program starts, and says so, on a system without Vulkan.
#pragma once

#include <expected>
#include <string>

#include <vulkan/vulkan.h>

namespace ondarine::platform {

// Makes the global entry points (instance creation, layer and extension lists) callable. Call
// before creating the first instance; later calls do nothing. An error text when the system
// has no Vulkan loader.
std::expected<void, std::string> load_vulkan();

// Fetches the entry points of a newly created instance and of the devices made from it.
void load_vulkan_instance(VkInstance instance);

}  // namespace ondarine::platform
