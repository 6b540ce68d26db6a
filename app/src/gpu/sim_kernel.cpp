/*
 * Builds one compute pipeline per context on first use and drives it over a pair of storage
 * buffers that swap roles after each dispatch. SimGrid::create fills the first buffer and writes
 * one descriptor set per direction. submit records dispatches and counts them, and the parity of
 * that count tells both submit and read which buffer holds the newest state. submit only queues
 * work, so read records a barrier and waits before it touches the mapped memory. A grid's buffers
 * outlive it until its submissions are done, while the pipeline objects stay with the context and
 * serve its other grids.
 */
#include "gpu/sim_kernel.hpp"

#include <array>
#include <cstring>

#include "gpu/gpu_internal.hpp"
#include "shaders/shader_blobs.hpp"

namespace ondarine {

namespace {

// Fixed size of the uniform buffer. create refuses a larger block and pads a shorter one with
// zeros.
constexpr VkDeviceSize block_bytes = 256;

// Returns the context's shared kernel, building it on the first call. The mutex keeps two threads
// from building it at once. The pipeline is created last, so a pipeline handle that is set means
// the module and both layouts are there too.
std::expected<SimKernelObjects*, std::string> sim_kernel(GpuContext::Impl& impl) {
  std::lock_guard lock(impl.sim_kernel_mutex);
  SimKernelObjects& kernel = impl.sim_kernel;
  if (kernel.pipeline != VK_NULL_HANDLE) return &kernel;
  VkDevice device = impl.vk.device;
  // Takes down whatever was built so far and resets the handles, so the next call starts from
  // nothing instead of finding half a kernel.
  auto fail = [&](const char* call, VkResult r) -> std::expected<SimKernelObjects*, std::string> {
    destroy_sim_kernel(device, kernel);
    return std::unexpected(vulkan_error(call, r));
  };

  // The embedded bytes carry no alignment guarantee; module creation wants 32-bit words.
  std::vector<std::uint32_t> words(shaders::sim_steps_comp.size / 4);
  std::memcpy(words.data(), shaders::sim_steps_comp.data, words.size() * 4);
  auto module_info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  module_info.codeSize = words.size() * 4;
  module_info.pCode = words.data();
  if (VkResult r = vkCreateShaderModule(device, &module_info, nullptr, &kernel.module); r != VK_SUCCESS)
    return fail("vkCreateShaderModule", r);
  impl.label(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(kernel.module), "Sim steps");

  // The numbers must agree with the shader and with the descriptor writes in create: 0 is the
  // uniform block, 1 the state read, 2 the state written.
  const std::array<VkDescriptorSetLayoutBinding, 3> bindings{{
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
  }};
  auto set_info = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  set_info.pBindings = bindings.data();
  if (VkResult r = vkCreateDescriptorSetLayout(device, &set_info, nullptr, &kernel.set_layout); r != VK_SUCCESS)
    return fail("vkCreateDescriptorSetLayout", r);

  // One 32-bit integer per dispatch carries its step count, so a shorter last dispatch needs no
  // change to the uniform block, which earlier dispatches may still be reading.
  const VkPushConstantRange steps_range{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(std::int32_t)};
  auto layout_info = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &kernel.set_layout;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &steps_range;
  if (VkResult r = vkCreatePipelineLayout(device, &layout_info, nullptr, &kernel.pipeline_layout); r != VK_SUCCESS)
    return fail("vkCreatePipelineLayout", r);

  auto info = vk_struct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.stage = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = kernel.module;
  info.stage.pName = "main";
  info.layout = kernel.pipeline_layout;
  if (VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &kernel.pipeline);
      r != VK_SUCCESS)
    return fail("vkCreateComputePipelines", r);
  impl.label(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(kernel.pipeline), "Sim steps");
  return &kernel;
}

// Orders a dispatch after everything earlier in the queue that wrote or read the state buffers
// (the previous dispatch, or the previous submission's last one).
void after_earlier_steps(VkCommandBuffer cb) {
  auto barrier = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  // The next dispatch reads what the previous one wrote and overwrites what that one read, so both
  // kinds of access have to wait. A global memory barrier covers the two buffers at once.
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier,
                       0, nullptr, 0, nullptr);
}

}  // namespace

bool sim_kernel_supported(GpuContext& context) {
  GpuContext::Impl& impl = context.impl();
  // The properties query below is core only from Vulkan 1.1, so a 1.0 device is turned away before
  // the call.
  if (VK_API_VERSION_MAJOR(impl.properties.apiVersion) == 1 && VK_API_VERSION_MINOR(impl.properties.apiVersion) < 1)
    return false;
  auto subgroup = vk_struct<VkPhysicalDeviceSubgroupProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
  auto properties = vk_struct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  // Chained in, so that the one query fills the subgroup limits as well.
  properties.pNext = &subgroup;
  vkGetPhysicalDeviceProperties2(impl.vk.physical_device, &properties);
  // All three must hold: enough invocations per subgroup, subgroup operations in the compute
  // stage, and relative shuffles among them. A subgroup size of 4 fails even with both bits set.
  return subgroup.subgroupSize >= sim_subgroup_size && (subgroup.supportedStages & VK_SHADER_STAGE_COMPUTE_BIT) &&
         (subgroup.supportedOperations & VK_SUBGROUP_FEATURE_SHUFFLE_RELATIVE_BIT);
}

// Destroys in reverse order of creation and skips null handles, so it also works on a kernel whose
// creation stopped halfway. The reset at the end makes sim_kernel build anew rather than return
// dead handles. No submission using the pipeline may still be running.
void destroy_sim_kernel(VkDevice device, SimKernelObjects& kernel) {
  if (kernel.pipeline) vkDestroyPipeline(device, kernel.pipeline, nullptr);
  if (kernel.pipeline_layout) vkDestroyPipelineLayout(device, kernel.pipeline_layout, nullptr);
  if (kernel.set_layout) vkDestroyDescriptorSetLayout(device, kernel.set_layout, nullptr);
  if (kernel.module) vkDestroyShaderModule(device, kernel.module, nullptr);
  kernel = SimKernelObjects{};
}

// What one grid holds on the GPU, kept behind a pointer so that moving a SimGrid leaves the
// buffers, sets and count in place. The kernel is borrowed from the context, and the shared
// pointer keeps that context alive as long as the grid.
struct SimGrid::Parts {
  std::shared_ptr<GpuContext> context;
  SimKernelObjects* kernel = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GpuBuffer block;
  std::array<GpuBuffer, 2> states;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  // sets[i] reads states[i] and writes the other.
  std::array<VkDescriptorSet, 2> sets{};
  std::uint64_t dispatches = 0;  // the next one reads states[dispatches % 2]

  ~Parts() {
    if (!context) return;
    // The steps submitted so far may still run: the buffers and descriptors go with the release
    // list once they have finished, and the grid's owner does not wait for them.
    GpuContext::Impl* impl = &context->impl();
    // The closure takes copies of the handles because this object may be gone when it runs.
    // Destroying the pool frees both descriptor sets with it.
    context->release_after_use([impl, pool = pool, block = block, states = states]() mutable {
      if (pool) vkDestroyDescriptorPool(impl->vk.device, pool, nullptr);
      impl->destroy_buffer(block);
      for (GpuBuffer& state : states) impl->destroy_buffer(state);
    });
  }
};

SimGrid::SimGrid(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here, where Parts is a complete type, which the unique_ptr needs in order to destroy
// it.
SimGrid::SimGrid(SimGrid&&) noexcept = default;
SimGrid::~SimGrid() = default;

// Once parts holds the context, any early return runs its destructor, which hands over what was
// made so far, so the error paths below free nothing by hand.
std::expected<SimGrid, std::string> SimGrid::create(GpuContext& context, std::uint32_t width, std::uint32_t height,
                                                    std::span<const float> start,
                                                    std::span<const std::uint8_t> block) {
  // Widened before the product, so it does not wrap at 32 bits. A 256 x 128 grid has 32768 cells
  // and needs 65536 floats in start.
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  if (width == 0 || height == 0 || start.size() != 2 * cells)
    return std::unexpected(std::string("croissance : état de départ invalide"));
  if (block.size() > block_bytes) return std::unexpected(std::string("croissance : bloc uniforme trop grand"));
  GpuContext::Impl& impl = context.impl();
  auto kernel = sim_kernel(impl);
  if (!kernel) return std::unexpected(kernel.error());

  auto parts = std::make_unique<Parts>();
  parts->context = context.shared_from_this();
  parts->kernel = *kernel;
  parts->width = width;
  parts->height = height;

  auto made = impl.create_buffer(block_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!made) return std::unexpected(made.error());
  parts->block = *made;
  // Zeros first, so the shader finds defined values behind a block shorter than the buffer.
  std::memset(parts->block.mapped, 0, block_bytes);
  std::memcpy(parts->block.mapped, block.data(), block.size());
  const VkDeviceSize state_bytes = static_cast<VkDeviceSize>(cells) * 2 * sizeof(float);
  for (GpuBuffer& state : parts->states) {
    // Cached memory is asked for because read copies the whole state out through the mapping, and
    // uncached reads by the CPU are slow.
    auto buffer = impl.create_buffer(state_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (!buffer) return std::unexpected(buffer.error());
    state = *buffer;
  }
  // The dispatch count starts at 0, so the first dispatch reads states[0]. The other buffer needs
  // no start values, as that dispatch writes it before anything reads it.
  std::memcpy(parts->states[0].mapped, start.data(), state_bytes);
  // Memory that is not coherent needs an explicit flush, or the GPU might miss what the CPU wrote.
  // states[1] is left out because the CPU wrote nothing there.
  for (const GpuBuffer* written : {&parts->block, &parts->states[0]}) {
    if (written->coherent) continue;
    auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = written->memory;
    range.size = VK_WHOLE_SIZE;
    vkFlushMappedMemoryRanges(impl.vk.device, 1, &range);
  }

  // Two sets with one uniform and two storage descriptors each make 2 and 4.
  const std::array<VkDescriptorPoolSize, 2> sizes{{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
                                                   {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}}};
  auto pool_info = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 2;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  pool_info.pPoolSizes = sizes.data();
  if (VkResult r = vkCreateDescriptorPool(impl.vk.device, &pool_info, nullptr, &parts->pool); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkCreateDescriptorPool", r));
  const std::array<VkDescriptorSetLayout, 2> layouts{parts->kernel->set_layout, parts->kernel->set_layout};
  auto allocate = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  allocate.descriptorPool = parts->pool;
  allocate.descriptorSetCount = 2;
  allocate.pSetLayouts = layouts.data();
  if (VkResult r = vkAllocateDescriptorSets(impl.vk.device, &allocate, parts->sets.data()); r != VK_SUCCESS)
    return std::unexpected(vulkan_error("vkAllocateDescriptorSets", r));
  // b serves both as the binding number and as the place in infos, so the order uniform, read,
  // write must follow the set layout.
  for (std::size_t i = 0; i < 2; ++i) {
    const VkDescriptorBufferInfo uniform{parts->block.buffer, 0, block_bytes};
    const VkDescriptorBufferInfo read{parts->states[i].buffer, 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo write{parts->states[1 - i].buffer, 0, VK_WHOLE_SIZE};
    std::array<VkWriteDescriptorSet, 3> writes{};
    const VkDescriptorBufferInfo* infos[3] = {&uniform, &read, &write};
    for (std::uint32_t b = 0; b < 3; ++b) {
      writes[b] = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[b].dstSet = parts->sets[i];
      writes[b].dstBinding = b;
      writes[b].descriptorCount = 1;
      writes[b].descriptorType = b == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      writes[b].pBufferInfo = infos[b];
    }
    vkUpdateDescriptorSets(impl.vk.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }
  return SimGrid(std::move(parts));
}

// Cuts the steps into dispatches of at most sim_steps_per_dispatch, so 10 steps become 4, 4 and 2.
// The number of dispatches, not of steps, decides where the newest state lies: those three leave
// it in the buffer that was not the input at the start. With 0 steps the command buffer holds no
// dispatch and the state stays where it is.
std::expected<Submission, std::string> SimGrid::submit(std::uint64_t steps) {
  Parts& p = *parts_;
  GpuContext::Impl& impl = p.context->impl();
  PoolLease lease(impl);
  auto slot = impl.begin_recording(lease.pool());
  if (!slot) return std::unexpected(slot.error());
  VkCommandBuffer cb = (*slot)->command_buffer;
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.kernel->pipeline);
  // Rounded up, so a partly filled tile at the edge gets a group too: 100 columns in tiles of 56
  // give (100 + 55) / 56 = 2 groups.
  const std::uint32_t groups_x = (p.width + sim_tile_width - 1) / sim_tile_width;
  const std::uint32_t groups_y = (p.height + sim_tile_height - 1) / sim_tile_height;
  while (steps > 0) {
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(steps, sim_steps_per_dispatch));
    after_earlier_steps(cb);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.kernel->pipeline_layout, 0, 1,
                            &p.sets[p.dispatches % 2], 0, nullptr);
    vkCmdPushConstants(cb, p.kernel->pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof count, &count);
    vkCmdDispatch(cb, groups_x, groups_y, 1);
    // Swaps input and output for the next dispatch, whether in this loop or in a later submit.
    ++p.dispatches;
    steps -= static_cast<std::uint64_t>(count);
  }
  return impl.submit(**slot);
}

std::expected<std::vector<float>, std::string> SimGrid::read() {
  Parts& p = *parts_;
  GpuContext::Impl& impl = p.context->impl();
  // The buffer the next dispatch would read is the one the last dispatch wrote: after 3 dispatches
  // that is states[1], and before the first it is the start state in states[0].
  const GpuBuffer& state = p.states[p.dispatches % 2];
  {
    PoolLease lease(impl);
    auto slot = impl.begin_recording(lease.pool());
    if (!slot) return std::unexpected(slot.error());
    // This submission carries nothing but a barrier. Waiting for a submission does not by itself
    // make shader writes visible to the CPU, so the barrier does that for the writes of all
    // earlier dispatches in the queue, and the wait below then covers them too.
    auto to_host = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    to_host.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier((*slot)->command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                         1, &to_host, 0, nullptr, 0, nullptr);
    auto submitted = impl.submit(**slot);
    if (!submitted) return std::unexpected(submitted.error());
    if (auto waited = impl.wait_slot(**slot, std::chrono::minutes(5)); !waited)
      return std::unexpected("map : " + waited.error());
  }
  // Without coherence the CPU may still see stale cached values. The invalidate has to come after
  // the wait, or it could drop them before the GPU has finished writing.
  if (!state.coherent) {
    auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = state.memory;
    range.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(impl.vk.device, 1, &range);
  }
  const std::size_t floats = static_cast<std::size_t>(p.width) * p.height * 2;
  const auto* data = static_cast<const float*>(state.mapped);
  return std::vector<float>(data, data + floats);
}

}  // namespace ondarine
