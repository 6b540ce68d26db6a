// GPU passes and readback at 4096 x 4096 on whatever Vulkan device the machine offers.
#include <memory>
#include <optional>
#include <string>

#include "bench.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/simple_passes.hpp"
#include "gpu/textures.hpp"

namespace {

using namespace ondarine;

// Times two GPU passes and a texture readback on one shared headless context, source texture and
// target. Each case fetches the lazily built setup, so whichever runs first pays for building it.
// The passes draw from the source into the same target, which the readback case then copies to the
// CPU.
constexpr std::uint32_t side = 4096;

// Built on first use, so that the context and the textures are not part of any timing but the
// first run's (the table shows medians).
struct Setup {
  std::shared_ptr<GpuContext> gpu;
  std::optional<RenderTarget> source;
  std::optional<RenderTarget> out;
  std::string error;
};

Setup& setup() {
  // The static initialiser runs once per process, so a failed setup is kept and not retried.
  static Setup s = [] {
    Setup made;
    auto gpu = GpuContext::create_headless();
    if (!gpu) {
      made.error = gpu.error();
      return made;
    }
    made.gpu = *gpu;
    std::vector<std::uint8_t> pixels(4ull * side * side);
    // Keeps bits 13 to 20 of the product as a repeatable scrambled byte: i = 1 gives 2654435761 >>
    // 13 = 324027, stored as 187.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    auto source = upload_rgba_texture(*made.gpu, side, side, pixels);
    auto out = create_target(*made.gpu, side, side, TextureFormat::Rgba8Unorm);
    if (!source || !out) {
      made.error = !source ? source.error() : out.error();
      return made;
    }
    made.source = std::move(*source);
    made.out = std::move(*out);
    // Lets GPU work queued during setup finish here, so it cannot run on into a measured pass.
    made.gpu->wait_idle();
    return made;
  }();
  return s;
}

template <typename Block>
std::string run_and_wait(PassId pass, const Block& block) {
  Setup& s = setup();
  if (!s.gpu) return s.error;
  PassBatch batch(*s.gpu);
  if (auto added = batch.add(pass, uniform_bytes(block), {&*s.source}, {SamplerKind::NearestClamp}, *s.out); !added)
    return added.error();
  auto submitted = batch.submit();
  if (!submitted) return submitted.error();
  // Submitting only queues the batch; without this wait the timing would miss the pass's
  // execution.
  if (auto waited = s.gpu->wait(*submitted); !waited) return waited.error();
  return s.gpu->adapter_name();
}

const bench::Register blur("gpu", "Blur pass r=5, 4096x4096 rgba8", [] {
  return run_and_wait(PassId::Blur, sharpen_blur_runs(side, side, 1.5f)[0]);
});

const bench::Register clean("gpu", "Clean pass n=1, 4096x4096 rgba8", [] {
  return run_and_wait(PassId::Clean, clean_uniforms(side, side, 1.0f));
});

const bench::Register readback("gpu", "readback 4096x4096 rgba8 (64 MiB)", [] {
  Setup& s = setup();
  if (!s.gpu) return s.error;
  auto bytes = read_back_texture(*s.gpu, *s.out);
  if (!bytes) return bytes.error();
  return std::to_string(bytes->size()) + " bytes";
});

}  // namespace
