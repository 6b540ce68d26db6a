#include "ui/fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "ui/embedded_files.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

// Symbols the panels and the chrome draw beside the table's texts.
constexpr std::string_view kSymbols = "↶↷↺◆●○▲▼▶■☀−≈σ×·°…→←↔›‹«»’“”—–✕✓";

struct Family {
  UiFont which;
  // Faces in fallback order.
  std::array<std::span<const std::uint8_t> (*)(), 2> faces;
  std::span<const float> sizes_pt;
};

constexpr float kProportionalSizes[] = {9.0f, 10.5f, 11.0f, 12.0f, 12.5f, 14.0f, 18.0f};
constexpr float kMonospaceSizes[] = {8.5f, 9.0f, 9.5f, 10.0f, 10.5f, 11.0f, 12.0f};
constexpr float kMonoBoldSizes[] = {10.5f, 11.0f, 12.0f};
constexpr float kSerifSizes[] = {26.0f};
constexpr float kSerifItalicSizes[] = {15.0f, 17.0f};

const Family kFamilies[] = {
    {UiFont::Proportional, {embedded::inter_regular, nullptr}, kProportionalSizes},
    {UiFont::Monospace, {embedded::space_mono_regular, nullptr}, kMonospaceSizes},
    {UiFont::MonoBold, {embedded::space_mono_bold, embedded::space_mono_regular}, kMonoBoldSizes},
    {UiFont::Serif, {embedded::instrument_serif_regular, embedded::inter_regular}, kSerifSizes},
    {UiFont::SerifItalic, {embedded::instrument_serif_italic, embedded::inter_regular},
     kSerifItalicSizes},
};

struct BakedFont {
  UiFont which;
  float size_pt;
  ImFont* font;
};

// One GUI context per process: the fonts of its atlas.
std::vector<BakedFont>& baked_fonts() {
  static std::vector<BakedFont> fonts;
  return fonts;
}

void add_codepoints(ImFontGlyphRangesBuilder& builder, std::string_view utf8) {
  builder.AddText(utf8.data(), utf8.data() + utf8.size());
}

}  // namespace

std::vector<ImWchar> interface_codepoints() {
  ImFontGlyphRangesBuilder builder;
  for (ImWchar c = 0x20; c <= 0xFF; ++c) {
    if (c < 0x7F || c >= 0xA0) builder.AddChar(c);
  }
  add_codepoints(builder, kSymbols);
  for (const TextRow& row : text_table()) {
    add_codepoints(builder, row.french);
    add_codepoints(builder, row.english);
  }
  std::vector<ImWchar> codepoints;
  for (unsigned c = 0; c <= IM_UNICODE_CODEPOINT_MAX; ++c) {
    // Line breaks and tabs are laid out, not drawn.
    if (c >= 0x20 && builder.GetBit(c)) codepoints.push_back(static_cast<ImWchar>(c));
  }
  return codepoints;
}

void install_fonts(ImGuiIO& io, float ppp) {
  ppp = std::isfinite(ppp) && ppp > 0.0f ? ppp : 1.0f;

  // The atlas keeps pointers to the ranges until it is built and whenever it is rebuilt.
  static ImVector<ImWchar> ranges;
  ranges.clear();
  {
    ImFontGlyphRangesBuilder builder;
    for (ImWchar c : interface_codepoints()) builder.AddChar(c);
    builder.BuildRanges(&ranges);
  }

  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  baked_fonts().clear();

  for (const Family& family : kFamilies) {
    for (float size_pt : family.sizes_pt) {
      const float size_px = std::round(size_pt * ppp * 2.0f) / 2.0f;
      ImFontConfig config;
      // The bytes are static program data: the atlas must neither free nor copy-own them.
      config.FontDataOwnedByAtlas = false;
      config.OversampleH = 2;
      config.OversampleV = 1;
      ImFont* font = nullptr;
      auto add = [&](std::span<const std::uint8_t> face) {
        font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.data()),
                                          static_cast<int>(face.size()), size_px, &config,
                                          ranges.Data);
        config.MergeMode = true;  // later faces only fill glyphs the first ones lack
      };
      for (auto face : family.faces) {
        if (face != nullptr) add(face());
      }
      add(embedded::dejavu_sans());
      baked_fonts().push_back({family.which, size_pt, font});
    }
  }

  atlas.Build();
  // Baked at physical pixels, measured and laid out in points.
  io.FontGlobalScale = 1.0f / ppp;
  io.FontDefault = ui_font(UiFont::Proportional, kDefaultTextSize);
}

ImFont* ui_font(UiFont which, float size_pt) {
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (const BakedFont& baked : baked_fonts()) {
    if (baked.which != which) continue;
    const float distance = std::abs(baked.size_pt - size_pt);
    if (best == nullptr || distance < best_distance) {
      best = baked.font;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace ondarine
