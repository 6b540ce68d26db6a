// The render state a document keeps between renders: its picture on the GPU, the separation and
// tone-curve tables with the keys they were built for, the cached error-diffused plates, and the
// targets bound to the output size. Only the render driver writes it; views, exports and the
// plate readback read the finished plates through `current_plates`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

// The two plate targets: `first` takes the screened (or dithered) plates, `second` is the echo
// partner of the tone passes and the ping-pong partner of the clean-up and morphology passes.
struct FinalPlates {
  RenderTarget first;
  RenderTarget second;
  bool in_second = false;  // the last complete render left its plates in `second`

  const RenderTarget& current() const { return in_second ? second : first; }
};

struct RenderCache {
  std::optional<RenderTarget> source_texture;  // the document's picture, rgba8unorm
  std::uint64_t source_texture_id = 0;         // id of the picture uploaded into it
  // The picture that could not go to the GPU, and why: it is not tried again every frame.
  struct SourceFailure {
    std::uint64_t id = 0;
    std::string error;
    bool memory_short = false;  // an allocation failed: the picture took the memory
    bool told = false;          // the user has been told; later renders fail without a word
  };
  std::optional<SourceFailure> source_failure;

  std::optional<std::string> lut_key;  // key of the separation table in `lut_texture`
  RenderTarget lut_texture;            // n*n x n texels, rgba8unorm
  std::uint32_t lut_n = 0;

  std::optional<std::string> curve_key;  // key of the tone-curve table in `curve_texture`
  RenderTarget curve_texture;            // 256 x 1, r8unorm

  std::optional<std::string> dither_key;   // key of `dither_plates`
  std::vector<std::uint8_t> dither_plates;  // error-diffused plates, RGBA8, 4 bytes per pixel

  // Size-bound targets, made together by the first render at a new size or plate layout.
  RenderTarget resampled;
  std::optional<RenderTarget> sharp_h;  // horizontal blur of `resampled` (sharpening only)
  std::optional<RenderTarget> sharp_v;  // vertical blur of `sharp_h`
  RenderTarget tone;                    // ink densities, plate i in channel i
  // Key of what `resampled`, the sharpening targets and `tone` hold (see `tone_key`); none
  // when they may hold anything else.
  std::optional<std::string> tone_key;
  FinalPlates final_plates;
  std::uint32_t out_w = 0;
  std::uint32_t out_h = 0;
  bool single_channel = false;  // the targets were made for a one-plate document
  bool rendered = false;        // the last render went through all its steps

  // What the plates of the last complete render were screened from: the key of every input but
  // the screen ruling (see `screening_key`), and the main and plate-slot tiles. Held weakly,
  // so a tile is never kept alive for the comparison and a new one never passes for it.
  std::optional<std::string> screened_key;
  std::array<std::weak_ptr<const ThresholdTile>, 6> screened_tiles;

  // The plates of the last complete render, or null when there is none.
  const RenderTarget* current_plates() const {
    if (!rendered) return nullptr;
    const RenderTarget& plates = final_plates.current();
    return plates.valid() ? &plates : nullptr;
  }
};

}  // namespace ondarine
