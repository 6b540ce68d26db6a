// What the right panel's sections share: the boxed label of the colour
// rows and the cached look-up of an external tool.
#include "panels/right_sections.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {

void boxed_label(const UiPalette& p, std::string_view text, ImVec2 box) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(box);
  paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(pos.x + box.x * 0.5f, pos.y + box.y * 0.5f),
                      Anchor::CenterCenter, {std::string(text), TextFamily::Proportional, 12.0f, p.text_muted});
}

const std::optional<std::filesystem::path>& CachedToolLookup::get(std::chrono::steady_clock::time_point now) {
  if (!checked_at_ || now - *checked_at_ >= period_ || now < *checked_at_) {
    found_ = find_();
    checked_at_ = now;
  }
  return found_;
}

}  // namespace ondarine
