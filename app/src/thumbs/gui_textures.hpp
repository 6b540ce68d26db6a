// What the thumbnails and the tile preview need of the GUI: a texture it can draw, made from
// RGBA pixels, and its release. The window's renderer provides it; without a window (tests,
// console modes) there is none and the pictures are still produced.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>

#include "codec/rgba_image.hpp"

namespace ondarine {

enum class TextureFilter : std::uint8_t { Linear, Nearest };

class GuiTextures {
 public:
  virtual ~GuiTextures() = default;
  // A texture clamped at the edges, without mipmaps, sampled with `filter`; `name` is for
  // debugging only. Nothing when it cannot be made.
  virtual std::optional<ImTextureID> create(std::string_view name, const RgbaImage& picture,
                                            TextureFilter filter) = 0;
  // Frees the texture once the GPU no longer draws it.
  virtual void release(ImTextureID id) = 0;
};

}  // namespace ondarine
