// Draws the GUI toolkit's draw lists into the window's swapchain images, on the device of the
// program's GpuContext.
//
// Textures are registered by id: the font atlas, the canvas, thumbnails and the tile preview
// are all image views resting in the shader-read layout (the GPU layer's rule between
// submissions). The frame loop keeps one frame in flight and calls `begin_frame` once the
// previous frame has finished, so descriptor updates made while the application builds its
// frame never touch a set the GPU is reading; a freed id is released at the next begin_frame,
// after the frame that may still have drawn it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <vulkan/vulkan.h>

#include "gpu/gpu_context.hpp"
#include "thumbs/gui_textures.hpp"

namespace ondarine {

class GuiRenderer : public GuiTextures {
 public:
  // The render pass draws into images of `target_format` and leaves them ready to present.
  static std::expected<std::unique_ptr<GuiRenderer>, std::string> create(std::shared_ptr<GpuContext> gpu,
                                                                         VkFormat target_format);
  ~GuiRenderer();
  GuiRenderer(const GuiRenderer&) = delete;
  GuiRenderer& operator=(const GuiRenderer&) = delete;

  // A view in the shader-read layout, drawn with linear filtering and clamped edges. An sRGB
  // picture is registered through a unorm view of its bytes so that it is not decoded twice.
  ImTextureID register_texture(VkImageView view, TextureFilter filter = TextureFilter::Linear);
  // The target's unorm view (its bytes as stored).
  ImTextureID register_texture(const RenderTarget& target, TextureFilter filter = TextureFilter::Linear) {
    return register_texture(target.view(), filter);
  }
  // Points an existing id at another view; false for an unknown id.
  bool replace_texture(ImTextureID id, VkImageView view);
  bool replace_texture(ImTextureID id, const RenderTarget& target) { return replace_texture(id, target.view()); }
  // Releases the id after the frames that may still draw it have finished.
  void free_texture(ImTextureID id);

  // GuiTextures: a texture uploaded from pixels and owned by the renderer until released.
  std::optional<ImTextureID> create(std::string_view name, const RgbaImage& picture, TextureFilter filter) override;
  void release(ImTextureID id) override { free_texture(id); }
  bool has_texture(ImTextureID id) const;
  std::size_t texture_count() const { return textures_.size(); }

  // Builds and uploads the font atlas when the toolkit's atlas is not built (at start and after
  // the fonts changed).
  std::expected<void, std::string> update_font_atlas(ImGuiIO& io);

  // Called when the previous frame's submission has finished: releases freed ids.
  void begin_frame();

  VkRenderPass render_pass() const { return render_pass_; }
  VkFormat target_format() const { return target_format_; }

  // Records the draw data inside an active render pass over a framebuffer of `extent` pixels.
  std::expected<void, std::string> record(VkCommandBuffer command_buffer, const ImDrawData& data, VkExtent2D extent);

 private:
  struct Texture {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    std::optional<RenderTarget> owned;  // uploaded by `create`, released with the id
  };
  struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
    bool coherent = true;
  };

  GuiRenderer(std::shared_ptr<GpuContext> gpu, VkFormat target_format);
  std::expected<void, std::string> build();
  std::expected<VkDescriptorSet, std::string> allocate_set(VkDescriptorPool& pool_used);
  void write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler);
  std::expected<void, std::string> ensure_buffer(HostBuffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage);
  void destroy_buffer(HostBuffer& buffer);

  std::shared_ptr<GpuContext> gpu_;
  VkDevice device_ = VK_NULL_HANDLE;
  VkFormat target_format_;
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  VkSampler linear_sampler_ = VK_NULL_HANDLE;
  VkSampler nearest_sampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkShaderModule vertex_module_ = VK_NULL_HANDLE;
  VkShaderModule fragment_module_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> pools_;
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  VkDeviceSize non_coherent_atom_ = 1;

  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, Texture> textures_;
  std::vector<std::uint64_t> pending_frees_;

  ImTextureID font_id_ = nullptr;

  HostBuffer vertices_;
  HostBuffer indices_;
};

}  // namespace ondarine
