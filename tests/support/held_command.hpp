// A command buffer that the GPU holds back until the host lets it go: it waits on an event that
// only the host sets, so a test can keep a submission (and the queue behind it) unfinished for as
// long as it needs.
#pragma once

#include <vulkan/vulkan.h>

#include <functional>

#include "gpu/gpu_context.hpp"

namespace ondarine {

class HeldCommand {
 public:
  // `after` records more work behind the wait.
  explicit HeldCommand(const VulkanDevice& vk, const std::function<void(VkCommandBuffer)>& after = {})
      : device_(vk.device) {
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = vk.queue_family;
    vkCreateCommandPool(device_, &pool_info, nullptr, &pool_);
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_, &allocate, &command_buffer_);
    VkEventCreateInfo event_info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    vkCreateEvent(device_, &event_info, nullptr, &event_);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(command_buffer_, &begin);
    vkCmdWaitEvents(command_buffer_, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                    nullptr, 0, nullptr, 0, nullptr);
    if (after) after(command_buffer_);
    vkEndCommandBuffer(command_buffer_);
  }
  HeldCommand(const HeldCommand&) = delete;
  HeldCommand& operator=(const HeldCommand&) = delete;
  ~HeldCommand() {
    vkDestroyEvent(device_, event_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
  }

  // Points at this object's command buffer: valid while it lives.
  VkSubmitInfo submit_info() const {
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = &command_buffer_;
    return info;
  }
  void let_go() const { vkSetEvent(device_, event_); }

 private:
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  VkEvent event_ = VK_NULL_HANDLE;
};

}  // namespace ondarine
