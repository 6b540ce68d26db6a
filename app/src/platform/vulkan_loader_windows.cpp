#include "platform/vulkan_loader.hpp"

#include <mutex>

#include <volk.h>

namespace ondarine::platform {

std::expected<void, std::string> load_vulkan() {
  // volk keeps its entry points in globals; the first call fills them, under one lock because
  // the console modes and the window may both come here first.
  static std::once_flag once;
  static VkResult result = VK_ERROR_INITIALIZATION_FAILED;
  std::call_once(once, [] { result = volkInitialize(); });
  if (result != VK_SUCCESS) return std::unexpected(std::string("vulkan-1.dll introuvable"));
  return {};
}

void load_vulkan_instance(VkInstance instance) { volkLoadInstance(instance); }

}  // namespace ondarine::platform
