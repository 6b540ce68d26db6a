// The right panel body: the image tab (inks and paper, halftone, filters, dot gain) or the
// output tab (output size, export, plate patterns, batch, video), each section in its frame.
// The sections of a tab share one change flag, which marks the document for a new render once
// per frame; the right panel never touches the pattern.
#include <chrono>

#include "chrome/chrome_common.hpp"
#include "panels/panels.hpp"
#include "panels/right_sections.hpp"
#include "ui/kit/buttons.hpp"
#include "video/find_tool.hpp"

namespace ondarine {
namespace {

// Whether ffmpeg can be found, looked up again every few seconds rather than every frame.
bool ffmpeg_found(MonotonicTime now) {
  static CachedToolLookup lookup([] { return find_tool("ffmpeg"); }, std::chrono::seconds(5));
  return lookup.get(now).has_value();
}

std::string joined_title(const UiTexts& texts) {
  return std::string(texts.get("inkColor")) + " & " + std::string(texts.get("paper"));
}

void image_tab(App& app, const UiPalette& p, Doc& doc, bool& changed) {
  const UiTexts& texts = app.texts;
  ImgParams& img = doc.state.img;
  const std::uint32_t max_side = app.gpu ? app.gpu->max_texture_side() : 0;
  ui_section_frame(p, joined_title(texts), [&](std::string_view title) { inks_section(title, p, img, texts, changed); });
  ui_section_frame(p, texts.get("halftone"),
                   [&](std::string_view title) { halftone_section(title, p, doc, texts, changed, max_side); });
  ui_section_frame(p, texts.get("filters"),
                   [&](std::string_view title) { filters_section(title, p, img, texts, changed, doc.id); });
  ui_section_frame(p, texts.get("dotGain"),
                   [&](std::string_view title) { dot_gain_section(title, p, img, texts, changed); });
}

void output_tab(App& app, const UiPalette& p, Doc& doc, bool& changed, std::vector<Action>& actions) {
  const UiTexts& texts = app.texts;
  ImgParams& img = doc.state.img;
  const std::optional<PixelSize> source =
      doc.image ? std::optional<PixelSize>(doc.picture_size()) : std::nullopt;
  ui_section_frame(p, texts.get("output"),
                   [&](std::string_view title) { output_size_section(title, p, img, source, texts, changed); });
  ui_section_frame(p, texts.get("export"), [&](std::string_view title) {
    export_section(title, p, has_rendered_result(doc), actions, texts, doc, app.now());
  });
  if (img.mode != "k") {
    ui_section_frame(p, texts.get("platePattern"), [&](std::string_view title) {
      plate_pattern_section(title, img, doc.state.pat, texts, p, changed);
    });
  }
  ui_section_frame(p, texts.get("batch"), [&](std::string_view title) {
    batch_section(title, p, texts, actions, app.export_state, img, doc.state.batch);
  });
  const VideoSource video{app.video_path, app.video_info};
  ui_section_frame(p, texts.get("videoSec"), [&](std::string_view title) {
    video_section(title, p, texts, actions, video, doc.state.batch, app.export_state, ffmpeg_found(app.now()));
  });
}

}  // namespace

void right_panel(App& app, const UiPalette& p) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  Doc& doc = app.current_doc();
  bool changed = false;
  std::vector<Action> actions;
  if (app.settings.right_tab == "out") {
    output_tab(app, p, doc, changed, actions);
  } else {
    image_tab(app, p, doc, changed);
  }
  ImGui::PopStyleVar();
  if (changed) doc.mark_render_dirty(app.now());
  append_actions(app, actions);
}

}  // namespace ondarine
