/*
 * Draws Dear ImGui's output with Vulkan and looks after the textures the interface shows. build
 * makes the render pass, samplers and pipeline once; record then copies a frame's vertices and
 * indices into mapped buffers and turns each draw command into a scissored, indexed draw. A
 * texture is known to the interface by a number, which textures_ maps to a descriptor set and a
 * share of the image. Whatever a submitted frame may still read is not destroyed directly but
 * handed to the GPU context's release_after_use. Descriptor pools are shared with those delayed
 * releases and guarded by their own mutex.
 */
#include "shell/gui_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gpu/textures.hpp"
#include "shaders/shader_blobs.hpp"
#include "gpu/vulkan_support.hpp"

namespace ondarine {

namespace {

// Size of one pool. When all pools are full, allocate_set adds another, so this is no limit on the
// number of textures.
constexpr std::uint32_t sets_per_pool = 128;

// A texture id is a plain number carried in the toolkit's pointer type and is not a real address.
// Zero turns into the null pointer, which stands for "no texture" here.
std::uint64_t id_value(ImTextureID id) { return reinterpret_cast<std::uintptr_t>(id); }
ImTextureID id_of(std::uint64_t value) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(value)); }

// The push constants of the vertex stage, four floats or 16 bytes. Their order and types must
// match the block that the vertex shader declares.
struct PushTransform {
  float scale[2];
  float offset[2];
};

}  // namespace

// The device is read from gpu_ because the parameter has been moved from by then. This relies on
// gpu_ being declared before device_, as members are initialised in declaration order.
GuiRenderer::GuiRenderer(std::shared_ptr<GpuContext> gpu, VkFormat target_format)
    : gpu_(std::move(gpu)), device_(gpu_->vulkan().device), target_format_(target_format) {}

// The constructor cannot report an error, so the Vulkan objects are made in build. If that fails
// halfway, the unique_ptr runs the destructor, which frees what exists; Vulkan ignores null
// handles in its destroy calls.
std::expected<std::unique_ptr<GuiRenderer>, std::string> GuiRenderer::create(std::shared_ptr<GpuContext> gpu,
                                                                             VkFormat target_format) {
  std::unique_ptr<GuiRenderer> renderer(new GuiRenderer(std::move(gpu), target_format));
  if (auto built = renderer->build(); !built) return std::unexpected(built.error());
  return renderer;
}

// Clearing the textures gives up their images but does not free their descriptor sets one by one:
// destroying the pools frees these together.
GuiRenderer::~GuiRenderer() {
  // The ids' shares go to the release list; worker threads may still submit to the queue: wait
  // for it under their lock, never on the whole device without it. The wait empties the list.
  textures_.clear();
  gpu_->wait_idle();
  // After the wait no frame reads the buffers, so they can be destroyed here without the release
  // list.
  destroy_buffer(vertices_);
  destroy_buffer(indices_);
  {
    // Releases made by release_set take the same lock, so none can free a set while its pool is
    // being destroyed.
    std::lock_guard lock(pools_->mutex);
    for (VkDescriptorPool pool : pools_->pools) vkDestroyDescriptorPool(device_, pool, nullptr);
    pools_->pools.clear();
    // A release that runs after this point sees the flag and leaves its set alone, since the set
    // went with its pool.
    pools_->destroyed = true;
  }
  vkDestroyPipeline(device_, pipeline_, nullptr);
  vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
  vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
  vkDestroySampler(device_, linear_sampler_, nullptr);
  vkDestroySampler(device_, nearest_sampler_, nullptr);
  vkDestroyShaderModule(device_, vertex_module_, nullptr);
  vkDestroyShaderModule(device_, fragment_module_, nullptr);
  vkDestroyRenderPass(device_, render_pass_, nullptr);
}

// Creates everything that stays the same from frame to frame. Each handle goes straight into a
// member, so an early return leaves nothing without an owner.
std::expected<void, std::string> GuiRenderer::build() {
  const VulkanDevice& vk = gpu_->vulkan();
  // Kept for ensure_buffer, which searches these memory types each time it allocates.
  vkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory_properties_);
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(vk.physical_device, &properties);
  non_coherent_atom_ = std::max<VkDeviceSize>(1, properties.limits.nonCoherentAtomSize);

  // The swapchain image is cleared, drawn and handed to the presentation engine; the first
  // dependency waits for the acquire semaphore's stage before the clear writes.
  VkAttachmentDescription attachment{};
  attachment.format = target_format_;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The former content may be discarded because the pass clears the image; this also accepts an
  // image in whatever layout it has.
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The end of the pass changes the layout for presentation, so no separate barrier is needed for
  // it.
  attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color;
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  // No earlier write has to be made visible; the dependency only orders the layout change and the
  // clear after the wait.
  dependency.srcAccessMask = 0;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
  VkRenderPassCreateInfo pass_info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass_info.attachmentCount = 1;
  pass_info.pAttachments = &attachment;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 1;
  pass_info.pDependencies = &dependency;
  if (VkResult r = vkCreateRenderPass(device_, &pass_info, nullptr, &render_pass_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateRenderPass", r));

  // Makes the two samplers that register_texture chooses from: smooth for scaled pictures, nearest
  // where single pixels should stay sharp.
  for (auto [filter, sampler] : {std::pair{VK_FILTER_LINEAR, &linear_sampler_}, std::pair{VK_FILTER_NEAREST, &nearest_sampler_}}) {
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler_info.magFilter = filter;
    sampler_info.minFilter = filter;
    sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps the opposite edge of a picture from bleeding in when a filter reads past the
    // border.
    sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler_info.maxAnisotropy = 1.0f;
    // Keeps sampling on the first mip level, since 0.25 rounds down to level 0, yet still lets
    // Vulkan tell shrinking from enlarging.
    sampler_info.maxLod = 0.25f;
    if (VkResult r = vkCreateSampler(device_, &sampler_info, nullptr, sampler); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateSampler", r));
  }

  // A set holds a single image with its sampler, so changing the texture between draws means
  // binding another set.
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  if (VkResult r = vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &set_layout_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateDescriptorSetLayout", r));

  // The transform is small and changes with the window, so it travels in the command buffer and
  // needs no uniform buffer.
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushTransform)};
  VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout_;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &push;
  if (VkResult r = vkCreatePipelineLayout(device_, &layout_info, nullptr, &pipeline_layout_); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreatePipelineLayout", r));

  // The bytes are copied into 32-bit words because Vulkan wants the code aligned to 4 bytes, which
  // a byte array does not promise. The copy only has to last until the module is created.
  auto make_module = [&](const shaders::Blob& blob, VkShaderModule& module) -> std::expected<void, std::string> {
    std::vector<std::uint32_t> words(blob.size / 4);
    std::memcpy(words.data(), blob.data, words.size() * 4);
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    if (VkResult r = vkCreateShaderModule(device_, &info, nullptr, &module); r != VK_SUCCESS)
      return std::unexpected(vulkan_error("vkCreateShaderModule", r));
    return {};
  };
  if (auto r = make_module(shaders::gui_vert, vertex_module_); !r) return r;
  if (auto r = make_module(shaders::gui_frag, fragment_module_); !r) return r;

  std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex_module_;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment_module_;
  stages[1].pName = "main";

  // The stride and the offsets come from ImDrawVert itself, so they follow its layout. The
  // locations 0, 1 and 2 must match the vertex shader's inputs.
  VkVertexInputBindingDescription vertex_binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
  std::array<VkVertexInputAttributeDescription, 3> attributes{{
      {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))},
  }};
  VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex_input.vertexBindingDescriptionCount = 1;
  vertex_input.pVertexBindingDescriptions = &vertex_binding;
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are required here even though the rectangles themselves are set while recording.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Triangles are drawn whichever way they wind, so the front face below has no effect on the
  // picture.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // The toolkit's colours are straight (not premultiplied) alpha.
  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = VK_TRUE;
  // A white source with alpha 0.25 over black gives 0.25 x 1 + 0.75 x 0 = 0.25.
  blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  // Alpha adds up differently from colour so that an opaque target stays opaque: 0.5 over 1 gives
  // 0.5 + 0.5 x 1 = 1. With the colour factors it would fall to 0.75.
  blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend_state{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &blend;
  // A resized window needs no new pipeline. In return record must set both the viewport and the
  // scissor before it draws.
  std::array<VkDynamicState, 2> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  VkGraphicsPipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pipeline_info.stageCount = static_cast<std::uint32_t>(stages.size());
  pipeline_info.pStages = stages.data();
  pipeline_info.pVertexInputState = &vertex_input;
  pipeline_info.pInputAssemblyState = &assembly;
  pipeline_info.pViewportState = &viewport;
  pipeline_info.pRasterizationState = &raster;
  pipeline_info.pMultisampleState = &multisample;
  pipeline_info.pColorBlendState = &blend_state;
  pipeline_info.pDynamicState = &dynamic;
  pipeline_info.layout = pipeline_layout_;
  pipeline_info.renderPass = render_pass_;
  if (VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline_);
      r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateGraphicsPipelines", r));
  return {};
}

// Tries the pools in order and takes a set from the first that has room; any failure just leads to
// the next pool. pool_used is written only on success, and the caller must keep it, because a set
// can be freed only through its own pool.
std::expected<VkDescriptorSet, std::string> GuiRenderer::allocate_set(VkDescriptorPool& pool_used) {
  std::lock_guard lock(pools_->mutex);
  for (VkDescriptorPool pool : pools_->pools) {
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vkAllocateDescriptorSets(device_, &info, &set) == VK_SUCCESS) {
      pool_used = pool;
      return set;
    }
  }
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets_per_pool};
  VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Without this flag Vulkan does not allow single sets to be freed, which release_set does.
  pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool_info.maxSets = sets_per_pool;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateDescriptorPool", r));
  // Listed before the first allocation, so the destructor finds the pool even if that allocation
  // fails.
  pools_->pools.push_back(pool);
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &set_layout_;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateDescriptorSets(device_, &info, &set); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkAllocateDescriptorSets", r));
  pool_used = pool;
  return set;
}

// Points a set at an image. The set must not be in use by a submitted frame, so callers pass one
// that was just allocated. The image has to be in the shader-read layout when it is drawn.
void GuiRenderer::write_set(VkDescriptorSet set, VkImageView view, VkSampler sampler) {
  VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
}

void GuiRenderer::release_set(VkDescriptorSet set, VkDescriptorPool pool) {
  // The function captures copies and a share of the pools instead of this, so it may run after the
  // renderer is gone. The flag then tells it that the pool no longer exists.
  gpu_->release_after_use([device = device_, pools = pools_, set, pool] {
    std::lock_guard lock(pools->mutex);
    if (!pools->destroyed) vkFreeDescriptorSets(device, pool, 1, &set);
  });
}

// Returns null when the target is not valid or no set can be had, and stores nothing in that case.
// The caller keeps its own target: the entry holds a share, which keeps the image alive while the
// id is in use.
ImTextureID GuiRenderer::register_texture(const RenderTarget& target, TextureFilter filter) {
  if (!target.valid()) return nullptr;
  Texture texture;
  auto set = allocate_set(texture.pool);
  if (!set) return nullptr;
  texture.set = *set;
  texture.sampler = filter == TextureFilter::Nearest ? nearest_sampler_ : linear_sampler_;
  texture.shown = target.share();
  write_set(texture.set, target.view(), texture.sampler);
  // Ids are counted up and not handed out again, so an old id cannot come to show a newer texture.
  const std::uint64_t id = next_id_++;
  textures_.emplace(id, std::move(texture));
  return id_of(id);
}

// Shows another image under the same id, so the interface need not learn a new one. The sampler
// chosen at registration is kept. On false nothing has changed and the old picture stays.
bool GuiRenderer::replace_texture(ImTextureID id, const RenderTarget& target) {
  auto it = textures_.find(id_value(id));
  if (it == textures_.end() || !target.valid()) return false;
  // The frame in flight may be drawing the old set: a new one, and the old goes after it.
  VkDescriptorPool pool = VK_NULL_HANDLE;
  auto set = allocate_set(pool);
  if (!set) return false;
  write_set(*set, target.view(), it->second.sampler);
  // Each exchange stores the new handle and passes the old one on, so the old set is released with
  // the pool it came from.
  release_set(std::exchange(it->second.set, *set), std::exchange(it->second.pool, pool));
  it->second.shown = target.share();  // the old texture's share joins the list after its set
  return true;
}

// Uploads a picture and registers it; the first argument is not used. A failed upload and a failed
// registration both give an empty result.
std::optional<ImTextureID> GuiRenderer::create(std::string_view, const RgbaImage& picture, TextureFilter filter) {
  auto uploaded = upload_rgba_texture(*gpu_, picture.width, picture.height, picture.pixels);
  if (!uploaded) return std::nullopt;
  // The id's share is the texture's only owner from here on.
  ImTextureID id = register_texture(*uploaded, filter);
  if (id == nullptr) return std::nullopt;
  return id;
}

// Forgets the id at once, while its set waits for the frames that may use it. An unknown or
// already freed id is ignored, so a second call does no harm.
void GuiRenderer::free_texture(ImTextureID id) {
  auto it = textures_.find(id_value(id));
  if (it == textures_.end()) return;
  release_set(it->second.set, it->second.pool);
  textures_.erase(it);  // the share joins the list after the set, for the same frames
}

bool GuiRenderer::has_texture(ImTextureID id) const { return textures_.contains(id_value(id)); }

// Compares the image itself, not the id, so it turns false when replace_texture has put another
// image there. An unknown id gives false.
bool GuiRenderer::shows(ImTextureID id, const RenderTarget& target) const {
  auto it = textures_.find(id_value(id));
  return it != textures_.end() && target.is(it->second.shown);
}

// Called again, it does nothing while the atlas is built and still carries our id. If the fonts
// were changed or the id was reset, the atlas is uploaded afresh.
std::expected<void, std::string> GuiRenderer::update_font_atlas(ImGuiIO& io) {
  if (io.Fonts->IsBuilt() && font_id_ != nullptr && io.Fonts->TexID == font_id_) return {};
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Builds the atlas if necessary and returns a pointer to pixels that stay owned by the toolkit.
  // At four bytes a pixel, 512 x 256 makes 524288 bytes.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  auto uploaded = upload_rgba_texture(*gpu_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                      {pixels, static_cast<std::size_t>(width) * height * 4});
  // The upload comes before the old atlas is freed, so a failure here leaves the old one usable.
  if (!uploaded) return std::unexpected(uploaded.error());
  // The old atlas may still be drawn by the frame in flight: its id goes after that frame.
  if (font_id_ != nullptr) free_texture(font_id_);
  font_id_ = register_texture(*uploaded);
  // font_id_ is null now, so the next call does not take the early return and tries again.
  if (font_id_ == nullptr) return std::unexpected(std::string("GPU : atlas des polices non enregistré"));
  // The toolkit writes this id into the draw commands for text, where record looks it up.
  io.Fonts->SetTexID(font_id_);
  return {};
}

// Destroys at once, so it is only for buffers that no frame can be reading: in the destructor
// after the wait, and in ensure_buffer before first use. Missing parts are skipped, which lets it
// clean up a half-made buffer.
void GuiRenderer::destroy_buffer(HostBuffer& buffer) {
  if (buffer.mapped) vkUnmapMemory(device_, buffer.memory);
  if (buffer.buffer) vkDestroyBuffer(device_, buffer.buffer, nullptr);
  if (buffer.memory) vkFreeMemory(device_, buffer.memory, nullptr);
  buffer = HostBuffer{};
}

// Makes sure that the buffer holds at least size bytes. It never shrinks, and the old content is
// not carried over, as record rewrites everything.
std::expected<void, std::string> GuiRenderer::ensure_buffer(HostBuffer& buffer, VkDeviceSize size,
                                                            VkBufferUsageFlags usage) {
  if (buffer.size >= size) return {};
  if (buffer.buffer != VK_NULL_HANDLE) {
    // The frame in flight may still read the old buffer (freeing its memory unmaps it).
    gpu_->release_after_use([device = device_, old = buffer.buffer, memory = buffer.memory] {
      vkDestroyBuffer(device, old, nullptr);
      vkFreeMemory(device, memory, nullptr);
    });
    buffer = HostBuffer{};
  }
  // Grow with room to spare so a slowly growing interface does not reallocate every frame.
  const VkDeviceSize capacity = std::max<VkDeviceSize>(size + size / 2, 64 * 1024);
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = capacity;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device_, &info, nullptr, &buffer.buffer); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateBuffer", r));
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_, buffer.buffer, &requirements);
  // Takes the first memory type the CPU can write, but prefers one that is also coherent. If type
  // 1 is only visible and type 2 is both, type 1 is chosen first, then replaced by 2, and the
  // search ends.
  int chosen = -1;
  for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
    // Bit i tells whether this buffer may live in memory type i.
    if (!(requirements.memoryTypeBits & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = memory_properties_.memoryTypes[i].propertyFlags;
    if (!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) continue;
    if (chosen < 0 || (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) chosen = static_cast<int>(i);
    if (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) break;
  }
  if (chosen < 0) {
    destroy_buffer(buffer);
    return std::unexpected(std::string("GPU : aucune mémoire visible de l'hôte pour l'interface"));
  }
  // Remembered because record has to flush writes to memory that is not coherent.
  buffer.coherent = (memory_properties_.memoryTypes[chosen].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // Uses the size Vulkan asks for, which may be larger than the buffer itself because of
  // alignment.
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(chosen);
  if (VkResult r = vkAllocateMemory(device_, &allocate, nullptr, &buffer.memory); r != VK_SUCCESS) {
    destroy_buffer(buffer);
    return std::unexpected(vulkan_error("vkAllocateMemory", r));
  }
  vkBindBufferMemory(device_, buffer.buffer, buffer.memory, 0);
  // The memory stays mapped until the buffer goes, so a frame only copies and does not map again.
  if (VkResult r = vkMapMemory(device_, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped); r != VK_SUCCESS) {
    destroy_buffer(buffer);
    return std::unexpected(vulkan_error("vkMapMemory", r));
  }
  // Set last: after a failure above the size is still zero, so the next call starts over and does
  // not take a half-made buffer for a ready one.
  buffer.size = capacity;
  return {};
}

// Must be called inside a render pass compatible with render_pass_. All copying comes before the
// first draw command, and an error from ensure_buffer returns before anything is recorded.
std::expected<void, std::string> GuiRenderer::record(VkCommandBuffer command_buffer, const ImDrawData& data,
                                                     VkExtent2D extent) {
  // Nothing to draw, or a window with no area, such as a minimised one. This also avoids empty
  // viewports.
  if (data.TotalVtxCount <= 0 || extent.width == 0 || extent.height == 0) return {};
  const VkDeviceSize vertex_bytes = static_cast<VkDeviceSize>(data.TotalVtxCount) * sizeof(ImDrawVert);
  const VkDeviceSize index_bytes = static_cast<VkDeviceSize>(data.TotalIdxCount) * sizeof(ImDrawIdx);
  if (auto r = ensure_buffer(vertices_, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT); !r) return r;
  if (auto r = ensure_buffer(indices_, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT); !r) return r;

  auto* vertex_out = static_cast<ImDrawVert*>(vertices_.mapped);
  auto* index_out = static_cast<ImDrawIdx*>(indices_.mapped);
  // The lists are packed one after another into the two shared buffers; the drawing loop below
  // walks them in the same order to find each start again.
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    std::memcpy(vertex_out, list->VtxBuffer.Data, list->VtxBuffer.Size * sizeof(ImDrawVert));
    std::memcpy(index_out, list->IdxBuffer.Data, list->IdxBuffer.Size * sizeof(ImDrawIdx));
    vertex_out += list->VtxBuffer.Size;
    index_out += list->IdxBuffer.Size;
  }
  // On memory that is not coherent the GPU might miss these writes without a flush. The whole
  // mapping is flushed, so no range has to be rounded to the device's atom size.
  for (HostBuffer* buffer : {&vertices_, &indices_}) {
    if (buffer->coherent) continue;
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = buffer->memory;
    range.size = VK_WHOLE_SIZE;
    vkFlushMappedMemoryRanges(device_, 1, &range);
  }

  vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  const VkDeviceSize zero = 0;
  vkCmdBindVertexBuffers(command_buffer, 0, 1, &vertices_.buffer, &zero);
  vkCmdBindIndexBuffer(command_buffer, indices_.buffer, 0,
                       sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
  vkCmdSetViewport(command_buffer, 0, 1, &viewport);
  // Points to clip space: the display rectangle maps onto -1..1.
  PushTransform transform{};
  // With a display 800 wide at position 0, the scale is 0.0025 and the offset -1, so x = 400 lands
  // on 0 and 800 on 1. At position 100 the offset becomes -1.25, and x = 100 lands on -1.
  transform.scale[0] = 2.0f / data.DisplaySize.x;
  transform.scale[1] = 2.0f / data.DisplaySize.y;
  transform.offset[0] = -1.0f - data.DisplayPos.x * transform.scale[0];
  transform.offset[1] = -1.0f - data.DisplayPos.y * transform.scale[1];
  vkCmdPushConstants(command_buffer, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, &transform);

  const ImVec2 origin = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  // The set bound last, so consecutive commands with the same texture do not bind it again.
  VkDescriptorSet bound = VK_NULL_HANDLE;
  std::uint32_t vertex_base = 0;
  std::uint32_t index_base = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (const ImDrawCmd& command : list->CmdBuffer) {
      if (command.UserCallback != nullptr) {
        // The reset marker is a special value and not a function that can be called, so it is
        // skipped. Other callbacks run while recording, in their place among the draws.
        if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
        continue;
      }
      // Clip rectangles come in display units and are turned into pixels: with a scale of 2, 10 to
      // 50 becomes 20 to 100. Limiting them to the target matters because Vulkan forbids negative
      // scissor offsets.
      const float x0 = std::max((command.ClipRect.x - origin.x) * scale.x, 0.0f);
      const float y0 = std::max((command.ClipRect.y - origin.y) * scale.y, 0.0f);
      const float x1 = std::min((command.ClipRect.z - origin.x) * scale.x, static_cast<float>(extent.width));
      const float y1 = std::min((command.ClipRect.w - origin.y) * scale.y, static_cast<float>(extent.height));
      // A rectangle outside the target ends up empty or reversed; without this test its width
      // would be negative before the unsigned conversion.
      if (x1 <= x0 || y1 <= y0) continue;
      auto texture = textures_.find(id_value(command.GetTexID()));
      if (texture == textures_.end()) continue;  // a freed or unknown id draws nothing
      if (texture->second.set != bound) {
        bound = texture->second.set;
        vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &bound, 0,
                                nullptr);
      }
      // The origin is cut to a whole pixel and the extent is measured from there: 10.6 to 20.4
      // gives offset 10 and width 10. The right edge therefore cannot pass x1 or the target's
      // edge.
      VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                       {static_cast<std::uint32_t>(x1 - static_cast<std::int32_t>(x0)),
                        static_cast<std::uint32_t>(y1 - static_cast<std::int32_t>(y0))}};
      vkCmdSetScissor(command_buffer, 0, 1, &scissor);
      // Indices count from the start of their own list, so the list's place in the shared buffers
      // is added. After a first list of 4 vertices and 6 indices, the second draws from index 6
      // with 4 added to each vertex number.
      vkCmdDrawIndexed(command_buffer, command.ElemCount, 1, index_base + command.IdxOffset,
                       static_cast<std::int32_t>(vertex_base + command.VtxOffset), 0);
    }
    // Advanced once a list and not once a command, since the offsets in a command are relative to
    // its list.
    vertex_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
    index_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
  }
  return {};
}

}  // namespace ondarine
