#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <imgui_internal.h>  // ImTextCharFromUtf8

#include "ui/texts.hpp"

namespace ondarine {
namespace {

// A GUI context of its own per test: the atlas is built on the CPU, no renderer needed.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(context_); }
  ImGuiContext* context_ = nullptr;
};

constexpr UiFont kAll[] = {UiFont::Proportional, UiFont::Monospace, UiFont::MonoBold,
                           UiFont::Serif, UiFont::SerifItalic};

TEST_F(Fonts, EveryCharacterOfTheTextTableHasAGlyphInEveryFamily) {
  ImGuiIO& io = ImGui::GetIO();
  install_fonts(io, 1.0f);
  ASSERT_TRUE(io.Fonts->IsBuilt());

  // The codepoints come from the table itself, so an added row is covered without a test edit.
  const auto codepoints = interface_codepoints();
  for (std::string_view must : {"é", "’", "…", "◆", "↶", "σ", "→", "›"}) {
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, must.data(), must.data() + must.size());
    EXPECT_TRUE(std::binary_search(codepoints.begin(), codepoints.end(), ImWchar(c))) << must;
  }
  for (UiFont family : kAll) {
    ImFont* font = ui_font(family, 12.0f);
    ASSERT_NE(font, nullptr);
    for (ImWchar c : codepoints) {
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
          << "family " << int(family) << " lacks U+" << std::hex << unsigned(c);
    }
  }
}

TEST_F(Fonts, BakedAtPhysicalPixelsAndShownInPoints) {
  ImGuiIO& io = ImGui::GetIO();
  install_fonts(io, 2.0f);
  ImFont* body = ui_font(UiFont::Proportional);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(io.FontDefault, body);
  EXPECT_FLOAT_EQ(body->FontSize, 2.0f * kDefaultTextSize);
  EXPECT_FLOAT_EQ(body->FontSize * io.FontGlobalScale, kDefaultTextSize);

  // Nearest baked size: 10.4 pt picks 10.5, 100 pt the largest.
  EXPECT_FLOAT_EQ(ui_font(UiFont::Monospace, 10.4f)->FontSize, 21.0f);
  EXPECT_FLOAT_EQ(ui_font(UiFont::Serif, 100.0f)->FontSize, 52.0f);
  // Each family is its own face: the monospace digits are as wide as its letters, Inter's not.
  ImFont* mono = ui_font(UiFont::Monospace, 12.0f);
  EXPECT_FLOAT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
  ImFont* inter = ui_font(UiFont::Proportional, 12.0f);
  EXPECT_LT(inter->FindGlyph('i')->AdvanceX, inter->FindGlyph('W')->AdvanceX);
}

}  // namespace
}  // namespace ondarine
