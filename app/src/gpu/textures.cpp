/*
 * Creates textures, fills them from CPU memory and reads them back. Each operation leaves its
 * image in the shader-read layout, and the next one relies on finding it there. Uploads go through
 * a staging buffer: small ones are queued and return at once, large ones go over in bands that are
 * waited for one by one. A readback always waits, since its caller needs the bytes. Sizes are
 * checked before any GPU object is made, and a buffer that the GPU may still be using goes to the
 * deferred release instead of being destroyed on the spot.
 */
#include "gpu/textures.hpp"

#include <algorithm>
#include <cstring>

#include "base/parallel.hpp"
#include "gpu/gpu_internal.hpp"
#include "gpu/half_float.hpp"

namespace ondarine {

namespace {

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The first factor is widened, so the whole product is computed in 64 bits: 32768 x 32768 texels
// of 4 bytes are 4294967296 bytes, one more than 32 bits can hold.
std::uint64_t texture_bytes(TextureFormat format, std::uint32_t width, std::uint32_t height) {
  return static_cast<std::uint64_t>(bytes_per_texel(format)) * width * height;
}

// Mip level 0 and layer 0 alone, which is all that make_image gives an image.
VkImageSubresourceRange color_range() { return {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}; }

// Moves an image between layouts; every texture rests in the shader-read layout between
// submissions, so the earlier work to wait for is whatever wrote or read it there.
void transition(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                VkPipelineStageFlags src_stages, VkAccessFlags src_access, VkPipelineStageFlags dst_stages,
                VkAccessFlags dst_access) {
  auto barrier = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.srcAccessMask = src_access;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // Both ignored, so the barrier changes only the layout and does not hand the image to another
  // queue family.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = color_range();
  vkCmdPipelineBarrier(cb, src_stages, dst_stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Stages in which earlier work may have used a resting texture: drawn into, sampled, or copied.
// Work from a stage missing here could still overlap the transfer that follows.
constexpr VkPipelineStageFlags earlier_stages =
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_TRANSFER_BIT;
// Only writes are listed, because a read leaves nothing to make visible; waiting on the stages
// above is enough to order it.
constexpr VkAccessFlags earlier_writes = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
// Where a texture is sampled or copied next; the transitions back to the resting layout hold up
// these stages.
constexpr VkPipelineStageFlags later_stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;

// A new image with its memory and view (and a framebuffer when passes draw into it).
std::expected<RenderTarget, std::string> make_image(GpuContext& context, std::uint32_t width, std::uint32_t height,
                                                    TextureFormat format, bool renderable) {
  // Comes before any handle exists, so this error needs no clean-up.
  if (auto ok = check_texture_size(context, width, height); !ok) return std::unexpected(ok.error());
  GpuContext::Impl& impl = context.impl();
  VkDevice device = impl.vk.device;
  RenderTarget::Handles h;
  // Destroys the handles made so far, which is why each step below stores its result in h as soon
  // as it has one.
  auto fail = [&](std::string message) -> std::expected<RenderTarget, std::string> {
    destroy_handles(device, h);
    return std::unexpected(std::move(message));
  };

  auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  // rgba8unorm textures may later be viewed through an sRGB-encoding view.
  if (format == TextureFormat::Rgba8Unorm) info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = vk_format(format);
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Sampling and copies in both directions are set for every texture, as the uploads, the clear
  // and the readback depend on them. Drawing is added only on request.
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (renderable) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult r = vkCreateImage(device, &info, nullptr, &h.image); r != VK_SUCCESS)
    return fail(vulkan_error("vkCreateImage", r));

  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device, h.image, &requirements);
  // Device-local memory comes first; if the image allows no such type, whatever type it does allow
  // is taken instead of failing.
  auto type = impl.memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  if (!type) type = impl.memory_type(requirements.memoryTypeBits, 0, 0);
  if (!type) return fail(type.error());
  auto allocate = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = *type;
  if (VkResult r = vkAllocateMemory(device, &allocate, nullptr, &h.memory); r != VK_SUCCESS)
    return fail(vulkan_error("vkAllocateMemory", r));
  // The memory has to be bound before the views below are created.
  if (VkResult r = vkBindImageMemory(device, h.image, h.memory, 0); r != VK_SUCCESS)
    return fail(vulkan_error("vkBindImageMemory", r));

  auto make_view = [&](VkFormat view_format, VkImageView& view) {
    auto view_info = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = h.image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = view_format;
    view_info.subresourceRange = color_range();
    return vkCreateImageView(device, &view_info, nullptr, &view);
  };
  auto make_framebuffer = [&](TextureFormat drawn, VkImageView view, VkFramebuffer& framebuffer) {
    auto fb = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    // A framebuffer must be made for a render pass with a matching attachment format, so the pass
    // is looked up by the format drawn rather than by the image's own.
    fb.renderPass = impl.render_passes[static_cast<std::size_t>(drawn)];
    fb.attachmentCount = 1;
    fb.pAttachments = &view;
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    return vkCreateFramebuffer(device, &fb, nullptr, &framebuffer);
  };
  if (VkResult r = make_view(info.format, h.view); r != VK_SUCCESS) return fail(vulkan_error("vkCreateImageView", r));
  if (renderable) {
    if (VkResult r = make_framebuffer(format, h.view, h.framebuffer); r != VK_SUCCESS)
      return fail(vulkan_error("vkCreateFramebuffer", r));
    // A drawable rgba8unorm image gets a second view and framebuffer on the same memory. Drawing
    // through them encodes to sRGB on write, drawing through the first pair stores the values as
    // they are. This needs the mutable-format flag set above.
    if (format == TextureFormat::Rgba8Unorm) {
      if (VkResult r = make_view(VK_FORMAT_R8G8B8A8_SRGB, h.srgb_view); r != VK_SUCCESS)
        return fail(vulkan_error("vkCreateImageView", r));
      if (VkResult r = make_framebuffer(TextureFormat::Rgba8UnormSrgb, h.srgb_view, h.srgb_framebuffer); r != VK_SUCCESS)
        return fail(vulkan_error("vkCreateFramebuffer", r));
    }
  }
  return GpuAccess::make(context.shared_from_this(), h, format, width, height);
}

// Records a copy of tight rows from a staging buffer into rows [first_row, first_row + rows) of
// the image, through the transfer layout and back to the shader-read layout. `fresh` images have
// no earlier content to wait for or keep.
void record_upload(VkCommandBuffer cb, VkBuffer staging, const RenderTarget& target, std::uint32_t first_row,
                   std::uint32_t rows, bool fresh) {
  // Starting from the undefined layout lets the driver drop the old content, which is right only
  // for a fresh image. Otherwise the old layout must be named to keep the rows outside this copy,
  // and earlier use has to finish before they are overwritten.
  transition(cb, target.image(), fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, fresh ? VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT} : earlier_stages,
             fresh ? 0 : earlier_writes, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  region.bufferRowLength = 0;  // tight rows
  region.bufferImageHeight = 0;
  // Colour, mip level 0, from layer 0, one layer.
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {0, static_cast<std::int32_t>(first_row), 0};
  region.imageExtent = {target.width(), rows, 1};
  vkCmdCopyBufferToImage(cb, staging, target.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // Makes the copied texels visible to later sampling and puts the image back into the layout
  // where the next operation expects it.
  transition(cb, target.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, later_stages, VK_ACCESS_SHADER_READ_BIT);
}

// Staging memory of a large upload: the picture goes over in bands of about this size, each
// band's staging buffer freed before the next is made, so a picture is never held three times
// (the caller's pixels, the whole staging copy and the texture) at once.
constexpr std::uint64_t upload_band_bytes = std::uint64_t{16} << 20;

// Copies rows [first_row, first_row + rows) of `bytes` into the image through one staging
// buffer. With `wait`, returns once the GPU has copied them and the staging buffer is freed;
// otherwise the buffer goes with the deferred release once the copy has run.
std::expected<void, std::string> upload_band(GpuContext& context, const RenderTarget& target,
                                             std::span<const std::uint8_t> bytes, std::uint32_t first_row,
                                             std::uint32_t rows, bool fresh, bool wait) {
  GpuContext::Impl& impl = context.impl();
  // The size of a one-row texture. Rows are tight, so it is also the distance between rows in both
  // bytes and the staging buffer.
  const std::uint64_t row_bytes = texture_bytes(target.format(), target.width(), 1);
  const std::uint64_t size = row_bytes * rows;
  auto staging = impl.create_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!staging) return std::unexpected(staging.error());
  // A large picture is copied by every core: the copy, and the first touch of fresh mapped pages,
  // cost the upload more than the GPU's own copy.
  auto* mapped = static_cast<std::uint8_t*>(staging->mapped);
  // bytes is the whole picture, not just the band, so the source starts at the band's first row
  // while the staging buffer starts at 0.
  const std::uint8_t* source = bytes.data() + row_bytes * first_row;
  constexpr std::size_t copy_piece = std::size_t{1} << 20;
  // The ranges count bytes here, not rows. Each piece writes its own part of the mapping, so the
  // threads need no lock.
  parallel_rows(static_cast<std::size_t>(size), copy_piece, [&](std::size_t first, std::size_t end) {
    std::memcpy(mapped + first, source + first, end - first);
  });
  // The flush must come before the unmap, as it works only on mapped memory; without it the GPU
  // could copy old bytes.
  if (!staging->coherent) {
    auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = staging->memory;
    range.size = VK_WHOLE_SIZE;
    vkFlushMappedMemoryRanges(impl.vk.device, 1, &range);
  }
  vkUnmapMemory(impl.vk.device, staging->memory);
  staging->mapped = nullptr;

  std::expected<void, std::string> result;
  // Set only after a wait that succeeded, the one case in which the GPU is known to be done with
  // the staging buffer.
  bool copied = false;
  {
    PoolLease lease(impl);
    auto slot = impl.begin_recording(lease.pool());
    if (!slot) {
      result = std::unexpected(slot.error());
    } else {
      record_upload((*slot)->command_buffer, staging->buffer, target, first_row, rows, fresh);
      if (auto submitted = impl.submit(**slot); !submitted) {
        result = std::unexpected(submitted.error());
      } else if (wait) {
        auto waited = impl.wait_slot(**slot, std::chrono::seconds(60));
        if (!waited) result = std::unexpected("upload : " + waited.error());
        copied = waited.has_value();
      }
    }
  }
  // Freed at once, so the next band's staging buffer does not add to this one. A band that was not
  // waited for, failed, or timed out takes the other way out below.
  if (copied) {
    impl.destroy_buffer(*staging);
    return result;
  }
  // The staging buffer goes once the copy has run.
  RetiredObjects objects;
  objects.buffer = staging->buffer;
  objects.buffer_memory = staging->memory;
  impl.retire(objects);
  return result;
}

// Fills the whole texture. Bytes beyond its size are ignored, fewer are an error before anything
// is sent. If a later band fails, the bands before it have already been written.
std::expected<void, std::string> upload(GpuContext& context, const RenderTarget& target,
                                        std::span<const std::uint8_t> bytes, bool fresh) {
  const std::uint64_t size = texture_bytes(target.format(), target.width(), target.height());
  if (bytes.size() < size)
    return std::unexpected("pixels manquants : " + std::to_string(bytes.size()) + " octets pour " +
                           size_text(target.width(), target.height()));
  const std::uint64_t row_bytes = texture_bytes(target.format(), target.width(), 1);
  // Fits in one band, so nothing is waited for. The caller may free its pixels on return, because
  // they are already in the staging buffer.
  if (size <= upload_band_bytes) return upload_band(context, target, bytes, 0, target.height(), fresh, false);
  // Whole rows only, and at least one even if a row is larger than a band. An rgba8unorm picture
  // of 8000 x 6000 has rows of 32000 bytes, so a band holds 16777216 / 32000 = 524 rows; 11 full
  // bands and a last one of 236 rows cover it.
  const auto band_rows = static_cast<std::uint32_t>(std::max<std::uint64_t>(upload_band_bytes / row_bytes, 1));
  for (std::uint32_t first = 0; first < target.height(); first += band_rows) {
    const std::uint32_t rows = std::min(band_rows, target.height() - first);
    // Only the first band may forget what the image held: the later ones keep the earlier bands.
    if (auto sent = upload_band(context, target, bytes, first, rows, fresh && first == 0, true); !sent) return sent;
  }
  return {};
}

}  // namespace

// Accepts sides from 1 up to the context's limit. Vulkan allows no image with a zero side, and a
// larger one would fail at creation with a less helpful message.
std::expected<void, std::string> check_texture_size(const GpuContext& context, std::uint32_t width,
                                                    std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("texture vide : " + size_text(width, height));
  const std::uint32_t limit = context.max_texture_side();
  if (width > limit || height > limit)
    return std::unexpected("texture trop grande : " + size_text(width, height) + " (au plus " +
                           std::to_string(limit) + " de côté)");
  return {};
}

// Makes a texture that passes can draw into and queues its clear without waiting. Work submitted
// later to the same queue is ordered after the clear by the transition that ends it.
std::expected<RenderTarget, std::string> create_target(GpuContext& context, std::uint32_t width,
                                                       std::uint32_t height, TextureFormat format) {
  auto target = make_image(context, width, height, format, true);
  if (!target) return target;
  // Cleared once, so a target read before any pass wrote it holds zeros, not old memory.
  GpuContext::Impl& impl = context.impl();
  PoolLease lease(impl);
  auto slot = impl.begin_recording(lease.pool());
  if (!slot) return std::unexpected(slot.error());
  VkCommandBuffer cb = (*slot)->command_buffer;
  // The new image holds nothing worth keeping and no earlier work has used it, so the barrier has
  // nothing to wait for.
  transition(cb, target->image(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
             VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkClearColorValue zero{};
  const VkImageSubresourceRange range = color_range();
  vkCmdClearColorImage(cb, target->image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  transition(cb, target->image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, later_stages, VK_ACCESS_SHADER_READ_BIT);
  if (auto submitted = impl.submit(**slot); !submitted) return std::unexpected(submitted.error());
  return target;
}

std::expected<void, std::string> write_texture(GpuContext& context, const RenderTarget& target,
                                               std::span<const std::uint8_t> bytes) {
  if (!target.valid()) return std::unexpected(std::string("texture absente"));
  // Not fresh: submitted work may still be sampling or drawing the texture, so the upload waits
  // for that work and expects the shader-read layout.
  return upload(context, target, bytes, false);
}

// Stores one threshold per texel, converted to half floats. The size and the number of values are
// checked first, so a bad tile costs neither a conversion nor a GPU object.
std::expected<RenderTarget, std::string> upload_tile_texture(GpuContext& context, std::uint32_t width,
                                                             std::uint32_t height, std::span<const float> values) {
  if (auto ok = check_texture_size(context, width, height); !ok) return std::unexpected(ok.error());
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  if (values.size() < count)
    return std::unexpected("valeurs manquantes : " + std::to_string(values.size()) + " pour " +
                           size_text(width, height));
  auto target = make_image(context, width, height, TextureFormat::R16Float, false);
  if (!target) return target;
  // Values beyond width x height are dropped. f16_bytes gives two bytes per value, which is
  // exactly one R16Float texel, so the byte count matches what upload expects.
  const std::vector<std::uint8_t> bytes = f16_bytes(values.first(count));
  if (auto ok = upload(context, *target, bytes, true); !ok) return std::unexpected(ok.error());
  return target;
}

std::expected<RenderTarget, std::string> upload_tile_texture(GpuContext& context, const ThresholdTile& tile) {
  return upload_tile_texture(context, tile.width, tile.height, tile.thresholds);
}

std::expected<RenderTarget, std::string> upload_rgba_texture(GpuContext& context, std::uint32_t width,
                                                             std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (auto ok = check_texture_size(context, width, height); !ok) return std::unexpected(ok.error());
  // Checked before anything is created, so a short picture costs no GPU object.
  if (rgba.size() < texture_bytes(TextureFormat::Rgba8Unorm, width, height))
    return std::unexpected("pixels manquants : " + std::to_string(rgba.size()) + " octets pour " +
                           size_text(width, height));
  // Not drawable, so it gets no framebuffer and no sRGB view.
  auto target = make_image(context, width, height, TextureFormat::Rgba8Unorm, false);
  if (!target) return target;
  if (auto ok = upload(context, *target, rgba, true); !ok) return std::unexpected(ok.error());
  return target;
}

std::expected<std::vector<std::uint8_t>, std::string> read_back_texture(GpuContext& context,
                                                                        const RenderTarget& target) {
  std::vector<std::uint8_t> bytes;
  // The span points into mapped memory that is released when the call ends, so the bytes are
  // copied out inside the callback.
  auto read = read_back_texture_with(context, target, [&](std::span<const std::uint8_t> data) {
    bytes.assign(data.begin(), data.end());
  });
  if (!read) return std::unexpected(read.error());
  return bytes;
}

// Copies the texture into a host-readable buffer, waits up to 60 seconds and hands the bytes to
// use. The callback runs at most once, and only after a copy that succeeded. It must not keep the
// span, because the buffer is destroyed right after it returns.
std::expected<void, std::string> read_back_texture_with(
    GpuContext& context, const RenderTarget& target, const std::function<void(std::span<const std::uint8_t>)>& use) {
  if (!target.valid()) return std::unexpected(std::string("texture absente"));
  GpuContext::Impl& impl = context.impl();
  const std::uint64_t size = texture_bytes(target.format(), target.width(), target.height());
  // Vulkan copies into tight rows directly, so there is no row padding to strip afterwards.
  auto buffer = impl.create_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  if (!buffer) return std::unexpected(buffer.error());

  std::expected<void, std::string> result;
  {
    PoolLease lease(impl);
    auto slot = impl.begin_recording(lease.pool());
    if (!slot) {
      impl.destroy_buffer(*buffer);
      return std::unexpected(slot.error());
    }
    VkCommandBuffer cb = (*slot)->command_buffer;
    // Waits for earlier drawing and uploads, so the copy sees their result. The image must be in
    // the shader-read layout here.
    transition(cb, target.image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               earlier_stages, earlier_writes, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {target.width(), target.height(), 1};
    vkCmdCopyImageToBuffer(cb, target.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, 1, &region);
    // The copy only read the image, so there are no writes to make visible; this just restores the
    // resting layout for the next use.
    transition(cb, target.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, later_stages, 0);
    // Waiting for the submission alone does not make the copied bytes visible to the CPU; this
    // barrier to the host stage does.
    auto to_host = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = buffer->buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                         0, nullptr);
    auto submitted = impl.submit(**slot);
    if (!submitted) {
      result = std::unexpected(submitted.error());
    } else if (auto waited = impl.wait_slot(**slot, std::chrono::seconds(60)); !waited) {
      // The GPU may still write into the buffer: leave it to the deferred release.
      RetiredObjects objects;
      objects.buffer = buffer->buffer;
      objects.buffer_memory = buffer->memory;
      vkUnmapMemory(impl.vk.device, buffer->memory);
      impl.retire(objects);
      return std::unexpected("map : " + waited.error());
    } else {
      // Drops stale cache lines before the CPU reads. It has to follow the wait, when the copy is
      // complete.
      if (!buffer->coherent) {
        auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = buffer->memory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(impl.vk.device, 1, &range);
      }
      use(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer->mapped), size));
    }
  }
  // Reached after a finished copy or a failed submit. The timeout path returned earlier, as its
  // buffer may still be written.
  impl.destroy_buffer(*buffer);
  return result;
}

// Takes the second value of each pair for the pairs first up to but not including end. end is cut
// to the number of whole pairs, so an odd value at the tail is ignored: from 1, 2, 3, 4, 5, 6 with
// first 1 and end 9 it returns 4 and 6. An empty or reversed range gives an empty result.
std::vector<float> second_components(std::span<const float> values, std::size_t first, std::size_t end) {
  end = std::min(end, values.size() / 2);
  std::vector<float> result;
  if (end <= first) return result;
  result.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) result.push_back(values[2 * i + 1]);
  return result;
}

}  // namespace ondarine
