// Error texts of the window's Vulkan calls, in the GPU layer's form ("GPU : call : code").
#pragma once

#include <string>

#include <vulkan/vulkan.h>

namespace ondarine {

inline std::string shell_vulkan_error(const char* call, VkResult result) {
  return std::string("GPU : ") + call + " : VkResult " + std::to_string(static_cast<int>(result));
}

}  // namespace ondarine
