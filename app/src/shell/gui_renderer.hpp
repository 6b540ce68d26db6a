// Draws the GUI toolkit's draw lists into the window's swapchain images, on the device of the
// program's GpuContext.
//
// Textures are registered by id: the font atlas, the canvas, the minimap, thumbnails and the tile
// preview are all textures resting in the shader-read layout (the GPU layer's rule between
// submissions). An id holds a share of its texture, so the texture lasts while the id shows it
// whoever else lets go of it. A set is never written once a frame may draw it: pointing an id
// at another texture gives it a new set, and a freed id's set and texture go to the GPU
// context's release list, destroyed once the frames that may have drawn them have finished.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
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

  // The target drawn through its unorm view (its bytes as stored, so an sRGB picture is not
  // decoded twice), with the filter and clamped edges; the id keeps a share of the texture.
  // Null when no set can be had or the target is empty.
  ImTextureID register_texture(const RenderTarget& target, TextureFilter filter = TextureFilter::Linear);
  // Points an existing id at another texture; false for an unknown id or an empty target.
  bool replace_texture(ImTextureID id, const RenderTarget& target);
  // The id draws nothing from now on; its set and texture share go once the frames that may
  // still draw them have finished.
  void free_texture(ImTextureID id);
  // True when the id shows that texture.
  bool shows(ImTextureID id, const RenderTarget& target) const;

  // GuiTextures: a texture uploaded from pixels and owned by the renderer until released.
  std::optional<ImTextureID> create(std::string_view name, const RgbaImage& picture, TextureFilter filter) override;
  void release(ImTextureID id) override { free_texture(id); }
  bool has_texture(ImTextureID id) const;
  std::size_t texture_count() const { return textures_.size(); }

  // Builds and uploads the font atlas when the toolkit's atlas is not built (at start and after
  // the fonts changed).
  std::expected<void, std::string> update_font_atlas(ImGuiIO& io);

  VkRenderPass render_pass() const { return render_pass_; }
  VkFormat target_format() const { return target_format_; }

  // Records the draw data inside an active render pass over a framebuffer of `extent` pixels.
  std::expected<void, std::string> record(VkCommandBuffer command_buffer, const ImDrawData& data, VkExtent2D extent);

 private:
  struct Texture {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    TextureShare shown;  // the texture lasts while the id shows it
  };
  // The descriptor pools. A set that frames drew is freed by the release list, on whichever
  // thread finds those frames finished; a pool is used by one thread at a time.
  struct SetPools {
    std::mutex mutex;
    std::vector<VkDescriptorPool> pools;
    bool destroyed = false;  // sets still on the release list went with their pools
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
  // A set (and the share of a texture) that frames may still draw, to the release list.
  void release_set(VkDescriptorSet set, VkDescriptorPool pool);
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
  std::shared_ptr<SetPools> pools_ = std::make_shared<SetPools>();
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  VkDeviceSize non_coherent_atom_ = 1;

  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, Texture> textures_;

  ImTextureID font_id_ = nullptr;

  HostBuffer vertices_;
  HostBuffer indices_;
};

}  // namespace ondarine
