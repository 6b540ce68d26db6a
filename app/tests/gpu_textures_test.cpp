// Half-precision conversion, uploads and readback: tight rows in every format.
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <cmath>
#include <limits>
#include <random>

#include "gpu/gpu_context.hpp"
#include "gpu/half_float.hpp"
#include "gpu/textures.hpp"

namespace ondarine {
namespace {


// Checks half-float conversion and the second_components helper on the CPU alone, then uploads
// textures and compares what is read back byte for byte. The GPU tests share one context through
// their fixture, whose teardown turns leftover validation messages into failures. The last test is
// about lifetime: it holds a copy on the queue, drops both owners of the texture being copied, and
// expects the release to wait until the copy has been let run and has finished.
class GpuTextures : public GpuTest {};

TEST(HalfFloat, ConvertsWithRoundToNearestEven) {
  struct Case {
    float value;
    // Compared as bits, because 0.0f and -0.0f are equal as floats while 0x0000 and 0x8000 must be
    // told apart.
    std::uint16_t bits;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The largest finite half is 65504 and the next step would be 65536, so 65520 is exactly
  // halfway: 65519 still rounds down to 0x7BFF, while 65520 overflows.
  const Case cases[] = {
      {0.0f, 0x0000},           {-0.0f, 0x8000},          {0.5f, 0x3800},
      {1.0f, 0x3C00},           {1.0f / 3.0f, 0x3555},    {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},       {65519.0f, 0x7BFF},       {65520.0f, 0x7C00},  // ties to even: infinity
      {1e10f, 0x7C00},          {-inf, 0xFC00},           {inf, 0x7C00},
      {std::ldexp(1.0f, -14), 0x0400},                     // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},                     // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},                     // a tie rounds to the even zero
      {std::ldexp(1.5f, -25), 0x0001},  {std::ldexp(3.0f, -25), 0x0002},  // 1.5 ulp ties up to 2
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},              // tie between 1 and 1+2^-10: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},              // tie between odd and even: even above
      {-std::ldexp(1.0f, -30), 0x8000},
  };
  for (const Case& c : cases) EXPECT_EQ(f32_to_f16(c.value), c.bits) << c.value;
  // NaN stays out of the table because its payload is left open: only the all-ones exponent and
  // the top mantissa bit are required.
  const std::uint16_t nan = f32_to_f16(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x0200, 0);  // quiet
}

// Every half is exactly representable as a float, so converting there and back must give the same
// 16 bits, including subnormals, both zeros and both infinities.
TEST(HalfFloat, EveryHalfValueSurvivesTheRoundTrip) {
  for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
    const std::uint16_t h = static_cast<std::uint16_t>(bits);
    if ((h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0) continue;  // NaN payloads are not kept
    ASSERT_EQ(f32_to_f16(f16_to_f32(h)), h) << std::hex << bits;
  }
}

// The bounds count pairs, not elements, and the end is exclusive: 1 to 3 covers the pairs (3, 4)
// and (5, 6) and so gives 4 and 6. An empty or reversed range gives an empty list.
TEST(SecondComponents, TakesTheOddElementsOfTheRange) {
  const std::vector<float> list{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(second_components(list, 0, 3), (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(second_components(list, 1, 3), (std::vector<float>{4, 6}));
  EXPECT_TRUE(second_components(list, 2, 2).empty());
  EXPECT_TRUE(second_components(list, 3, 1).empty());
  EXPECT_EQ(second_components(list, 0, 10), (std::vector<float>{2, 4, 6}));  // cut to the list
}

TEST_F(GpuTextures, NewTargetsStartCleared) {
  auto target = create_target(gpu(), 5, 3, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(target.has_value()) << target.error();
  auto bytes = read_back_texture(gpu(), *target);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // 5 x 3 texels of 4 bytes make 60 bytes, with no row padding in the result.
  EXPECT_EQ(*bytes, std::vector<std::uint8_t>(60, 0));
}

TEST_F(GpuTextures, ReadbackReturnsTightRowsEqualToWhatWasWritten) {
  struct Case {
    TextureFormat format;
    std::uint32_t width, height;
  };
  // Odd widths, rows of exactly 256 bytes, a single texel and the two-channel float state.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, 65, 3}, {TextureFormat::Rgba8Unorm, 64, 2}, {TextureFormat::Rgba8Unorm, 1, 1},
      {TextureFormat::R8Unorm, 7, 5},     {TextureFormat::R16Float, 3, 3},    {TextureFormat::Rg32Float, 3, 2},
  };
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto target = create_target(gpu(), c.width, c.height, c.format);
    ASSERT_TRUE(target.has_value()) << target.error();
    std::vector<std::uint8_t> bytes(bytes_per_texel(c.format) * c.width * c.height);
    if (c.format == TextureFormat::R16Float || c.format == TextureFormat::Rg32Float) {
      // Float formats get plain finite values, so no NaN payload can be canonicalised away.
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = static_cast<std::uint8_t>(random());
        // The odd byte is the high one of each little-endian half, and staying below 0x40 keeps
        // the exponent away from all ones. In Rg32Float the same rule bounds the top byte of each
        // 32-bit float, so neither format can hold a NaN or an infinity.
        bytes[i + 1] = static_cast<std::uint8_t>(random() % 0x40);
      }
    } else {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    }
    ASSERT_TRUE(write_texture(gpu(), *target, bytes).has_value());
    auto back = read_back_texture(gpu(), *target);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, bytes);
  }
}

TEST_F(GpuTextures, TileValuesUploadAsExactHalves) {
  const std::vector<float> values{0.0f, 0.5f, 1.0f, 1.0f / 3.0f, 0.25f};
  auto tile = upload_tile_texture(gpu(), 5, 1, values);
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->format(), TextureFormat::R16Float);
  auto back = read_back_texture(gpu(), *tile);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), 10u);
  // The halves for the five values in order; 1/3 is not exact and rounds to 0x3555. The loop below
  // joins each pair of bytes low byte first.
  const std::uint16_t expected[] = {0x0000, 0x3800, 0x3C00, 0x3555, 0x3400};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ((*back)[2 * i] | ((*back)[2 * i + 1] << 8), expected[i]) << i;

  ThresholdTile record;
  record.width = 2;
  record.height = 1;
  record.thresholds = {0.25f, 0.75f};
  auto from_record = upload_tile_texture(gpu(), record);
  ASSERT_TRUE(from_record.has_value()) << from_record.error();
  // The record overload must give the same encoding: 0.25 is 0x3400 and 0.75 is 0x3A00, each
  // stored low byte first.
  EXPECT_EQ(read_back_texture(gpu(), *from_record).value(), (std::vector<std::uint8_t>{0x00, 0x34, 0x00, 0x3A}));
}

TEST_F(GpuTextures, RgbaUploadReadsBackAndTooShortPixelsAreRefused) {
  // The larger picture is copied to the GPU in several pieces, on several cores.
  for (const auto& [w, h] : {std::pair{3u, 2u}, std::pair{701u, 503u}}) {
    std::vector<std::uint8_t> large(4ull * w * h);
    // The term i * 11 alone repeats every 256 bytes, so a piece copied to the wrong place could
    // still match. Adding i / 4099 shifts the pattern as it goes along and makes such a mix-up
    // visible.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 11 + i / 4099);
    auto texture = upload_rgba_texture(gpu(), w, h, large);
    ASSERT_TRUE(texture.has_value()) << texture.error();
    // Compared inside EXPECT_TRUE, so a mismatch reports the picture's size instead of printing
    // byte lists of up to 1,410,412 elements.
    EXPECT_TRUE(read_back_texture(gpu(), *texture).value() == large) << w << " x " << h;
  }
  // 3 x 2 pixels need 24 bytes; 23 must be refused rather than read past the end.
  std::vector<std::uint8_t> pixels(4 * 3 * 2);
  pixels.pop_back();
  EXPECT_FALSE(upload_rgba_texture(gpu(), 3, 2, pixels).has_value());
  EXPECT_FALSE(upload_rgba_texture(gpu(), 0, 0, {}).has_value());
  EXPECT_FALSE(upload_tile_texture(gpu(), ThresholdTile{}).has_value());
}


// Work recorded outside the GPU layer, as the window's frame is: it copies a 4 x 4 rgba8unorm
// texture into a host buffer, and stays on the queue until the host lets it run. Whatever
// happens in the test, the copy is let run and waited for before the objects go.
class HeldCopy {
 public:
  // The gate's callback records into buffer_, so the buffer has to exist before the gate is built.
  // The gate is constructed in place because QueueGate can be neither copied nor moved.
  HeldCopy(GpuContext& gpu, const RenderTarget& texture)
      : device_(gpu.vulkan().device),
        buffer_(make_buffer(gpu.vulkan())),
        gate_(std::in_place, gpu, [&](VkCommandBuffer cb) { record_copy(cb, texture.image()); }) {}
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
  // Resetting the gate opens it and waits for its submission, if there was one. This has to come
  // first: members are destroyed only after this body, so otherwise the buffer would be freed
  // while the copy could still write to it.
  ~HeldCopy() {
    gate_.reset();
    vkDestroyBuffer(device_, buffer_.first, nullptr);
    vkFreeMemory(device_, buffer_.second, nullptr);
  }

  std::expected<Submission, std::string> submit() { return gate_->close(); }
  void let_run() { gate_->open(); }
  // Call only after the submission has been waited for, since nothing here synchronises with the
  // GPU. The result is empty when mapping fails, which then differs from the 64 expected bytes.
  std::vector<std::uint8_t> bytes() {
    std::vector<std::uint8_t> out(64);
    void* mapped = nullptr;
    if (vkMapMemory(device_, buffer_.second, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return {};
    std::memcpy(out.data(), mapped, out.size());
    vkUnmapMemory(device_, buffer_.second);
    return out;
  }

 private:
  static std::pair<VkBuffer, VkDeviceMemory> make_buffer(const VulkanDevice& vk) {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = 64;
    buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    vkCreateBuffer(vk.device, &buffer_info, nullptr, &buffer);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(vk.device, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memory_types;
    vkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory_types);
    // Coherent memory lets bytes() read the mapping without invalidating it first.
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo memory_info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The required size may be larger than the 64 bytes asked for, because of alignment.
    memory_info.allocationSize = requirements.size;
    // Bit i of memoryTypeBits says whether type i can back this buffer; the first such type with
    // both wanted properties is taken.
    for (std::uint32_t i = 0; i < memory_types.memoryTypeCount; ++i)
      if ((requirements.memoryTypeBits & (1u << i)) && (memory_types.memoryTypes[i].propertyFlags & wanted) == wanted) {
        memory_info.memoryTypeIndex = i;
        break;
      }
    vkAllocateMemory(vk.device, &memory_info, nullptr, &memory);
    vkBindBufferMemory(vk.device, buffer, memory, 0);
    return {buffer, memory};
  }

  void record_copy(VkCommandBuffer cb, VkImage image) const {
    VkImageMemoryBarrier to_copy{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_copy.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    // The old layout must be the one the image is really in, or its contents are not kept. This
    // relies on the upload leaving the texture ready for shader reads.
    to_copy.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    to_copy.srcQueueFamilyIndex = to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_copy.image = image;
    to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &to_copy);
    // A zero row length means tightly packed rows, so 4 x 4 texels of 4 bytes fill the 64-byte
    // buffer exactly.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_.first, 1, &region);
    // Returns the image to the layout it was found in, so the copy leaves no trace in the
    // texture's state.
    VkImageMemoryBarrier back = to_copy;
    back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    back.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    back.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Waiting for the submission does not by itself make the transfer's writes visible to the CPU;
    // this barrier to host reads does.
    VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = buffer_.first;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                         1, &back);
  }

  // Declaration order is initialisation order: the gate uses the buffer, so it must stay last.
  VkDevice device_;
  std::pair<VkBuffer, VkDeviceMemory> buffer_;
  std::optional<QueueGate> gate_;
};

TEST_F(GpuTextures, ATextureDroppedWhileASubmissionReadsItGoesOnlyOnceThatSubmissionHasFinished) {
  std::vector<std::uint8_t> pixels(64);
  // Since 7 is odd, the 64 bytes are all different even after wrapping, so a misplaced byte shows
  // up.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(7 * i + 3);
  auto uploaded = upload_rgba_texture(gpu(), 4, 4, pixels);
  ASSERT_TRUE(uploaded.has_value()) << uploaded.error();
  std::optional<RenderTarget> texture = std::move(*uploaded);
  // A share, as the GUI renderer's ids hold: the texture lasts while it does.
  TextureShare share = texture->share();
  // Declared after the texture and its share, so on an early return from a failed ASSERT it is
  // destroyed first and finishes the copy while the image still exists.
  HeldCopy copy(gpu(), *texture);
  auto submitted = copy.submit();
  ASSERT_TRUE(submitted.has_value()) << submitted.error();
  // Releases may already be waiting from earlier work, so the checks below count from this number.
  const std::size_t waiting = gpu().waiting_releases();

  texture.reset();
  EXPECT_EQ(gpu().waiting_releases(), waiting) << "a shared texture went with its first owner";
  share = TextureShare{};
  // Shows that the copy is still pending, without which the release count below would prove
  // nothing.
  EXPECT_FALSE(gpu().finished(*submitted));
  EXPECT_EQ(gpu().waiting_releases(), waiting + 1) << "the texture was destroyed under the submission";
  // Drained while the copy is still held, so a complaint about early destruction is reported at
  // this point.
  for (const std::string& message : gpu().take_validation_messages()) ADD_FAILURE() << message;

  copy.let_run();
  ASSERT_TRUE(gpu().wait(*submitted).has_value());
  // Zero rather than the earlier count: once the wait returns, older releases must be gone too.
  EXPECT_EQ(gpu().waiting_releases(), 0u);
  EXPECT_EQ(copy.bytes(), pixels);
}

}  // namespace
}  // namespace ondarine
