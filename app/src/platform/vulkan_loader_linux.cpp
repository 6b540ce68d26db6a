#include "platform/vulkan_loader.hpp"

namespace ondarine::platform {

// The loader is linked: every entry point is already there.
std::expected<void, std::string> load_vulkan() { return {}; }

void load_vulkan_instance(VkInstance) {}

}  // namespace ondarine::platform
