/*
 * Turns the state of the App and its current document into short strings and paints them as one
 * strip. The text functions return plain strings and draw nothing; draw_status_bar calls them each
 * time it runs, so no text is kept between frames. Items run left to right through one
 * CenteredRow, while the footer is placed by a second row that starts at the right edge. A text
 * function that returns no value drops its item, and the items after it move left.
 */
#include "chrome/status_bar.hpp"

#include "app/export_jobs.hpp"
#include "chrome/chrome_common.hpp"
#include "chrome/regions.hpp"
#include "output/number_text.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr const char* kMiddleDot = " \xC2\xB7 ";
constexpr const char* kTimes = "\xC3\x97";

// One status item: caption and value side by side, 5 points apart.
ImVec2 status_pair_size(const TextRun& caption, const TextRun& value) {
  // The 5-point gap is used again in status_pair to place the value; change both together. The
  // caption's height serves for both runs, which status_pair builds at the same size.
  return ImVec2(text_width(caption) + 5.0f + text_width(value), line_height(caption.family, caption.size));
}

// The Dummy claims the cell in ImGui's layout; the two runs are then painted at absolute positions
// inside it.
void status_pair(CenteredRow& row, const UiPalette& p, std::string_view caption_text, std::string value_text) {
  const TextRun caption = ui_text_run(caption_text, 10.0f, p.text_faint);
  const TextRun value = ui_text_run(value_text, 10.0f, p.text_muted);
  const ImRect r = row.next(status_pair_size(caption, value));
  ImGui::Dummy(r.GetSize());
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_text(list, r.Min, caption);
  paint_text(list, ImVec2(r.Min.x + text_width(caption) + 5.0f, r.Min.y), value);
}

std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  return text;
}

// A custom pattern whose tile is not there (the last state and a new tab keep the mode, not the
// tile) renders nothing and greys every export: without a word, "ready" would hide why.
bool custom_tile_missing(const Doc& doc) { return doc.state.pat.mode == "cu" && !doc.custom_tile; }

}  // namespace

// With no job running, the App's own status wins over the missing-tile notice, which in turn wins
// over "ready".
std::string status_text(const App& app) {
  if (!app.export_state.running()) {
    if (app.status) return *app.status;
    return std::string(app.texts.get(custom_tile_missing(app.current_doc()) ? "stNoCustomTile" : "stReady"));
  }
  std::string job = "lot " + std::to_string(app.export_state.done()) + "/" + std::to_string(app.export_state.total());
  // A job whose tab is not shown does not render, and the MP4 comes after the last frame: each
  // says so, instead of a counter that stands still without a word.
  const char* note = app.export_state.making_mp4()   ? "mp4Making"
                     : export_job_waits_for_its_tab(app) ? "jobWaitsTab"
                                                         : nullptr;
  // Without a note, a status text replaces the counter. With one, all three are joined: "Saved ·
  // lot 3/10 · " and the note.
  if (note == nullptr) return app.status ? *app.status : job;
  job += kMiddleDot + std::string(app.texts.get(note));
  return app.status ? *app.status + kMiddleDot + job : job;
}

std::optional<std::string> output_text(const Doc& doc, std::uint32_t max_texture_side) {
  if (!doc.image) return std::nullopt;
  const auto size = doc.output_size(max_texture_side);
  const float dpi = doc.state.img.dpi;
  // Pixels over dots per inch give inches, and 2.54 turns them into centimetres: 3000 px at 300
  // dpi is 10 inches, shown as 25.4.
  return std::to_string(size.width) + kTimes + std::to_string(size.height) + " px" + kMiddleDot +
         fixed_float_text(static_cast<float>(size.width) / dpi * 2.54f, 1) + kTimes +
         fixed_float_text(static_cast<float>(size.height) / dpi * 2.54f, 1) + " cm";
}

std::optional<std::string> pattern_text(const Doc& doc) {
  if (!doc.motif || !doc.motif->tile) return std::nullopt;
  // A raw tile's own info takes precedence over the motif's label.
  std::string info = doc.motif->raw ? doc.motif->raw->info : doc.motif->label;
  if (info.find("\xE2\x97\x8F") != std::string::npos) info.clear();
  // An empty info would leave the joining space at the end, so "8×8 " is trimmed to "8×8".
  return trim_end(std::to_string(doc.motif->tile->width) + kTimes + std::to_string(doc.motif->tile->height) + " " + info);
}

std::string render_time_text(const Doc& doc) { return fixed_float_text(doc.last_render_ms, 0) + " ms"; }

std::string footer_text(const UiTexts& texts) {
  return "P " + std::string(texts.get("presetsSec")) + kMiddleDot + "G " + std::string(texts.get("generate")) +
         kMiddleDot + "Ctrl S PNG" + kMiddleDot + "v" + ONDARINE_VERSION;
}

void draw_status_bar(App& app, UiPalette p) {
  const ImRect area = region_rect();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The rule runs 16 points past the area on both sides, so the clip is widened for this one line
  // and restored at once.
  list->PushClipRectFullScreen();
  hline(list, area.Min.x - 16.0f, area.Max.x + 16.0f, area.Min.y + 0.5f, p.border);
  list->PopClipRect();
  const Doc& doc = app.current_doc();
  ImGui::SetCursorScreenPos(area.Min);
  CenteredRow row(area.GetHeight(), 18.0f);
  {
    // The status has no caption, so it is laid out by hand instead of through status_pair.
    const TextRun status = ui_text_run(status_text(app), 10.0f, p.text_faint);
    const ImRect r = row.next(ImVec2(text_width(status), line_height(status.family, status.size)));
    ImGui::Dummy(r.GetSize());
    paint_text(list, r.Min, status);
  }
  status_pair(row, p, app.texts.get("preset"), preset_display_name(app, "\xE2\x80\x94"));
  // Until there is a GPU object to ask, 16384 stands in as the side limit, so the output size can
  // still be worked out.
  const std::uint32_t max_side = app.gpu ? app.gpu->max_texture_side() : 16384;
  if (auto output = output_text(doc, max_side)) status_pair(row, p, app.texts.get("stOutput"), *output);
  if (auto pattern = pattern_text(doc)) status_pair(row, p, app.texts.get("stPattern"), *pattern);
  status_pair(row, p, app.texts.get("stRender"), render_time_text(doc));
  row.finish();

  const TextRun footer = ui_text_run(footer_text(app.texts), 10.0f, p.text_faint);
  CenteredRow right = CenteredRow::from_right(area.Max.x, area.Min.y, area.GetHeight(), 18.0f);
  const ImRect r = right.next(ImVec2(text_width(footer), line_height(footer.family, footer.size)));
  paint_text(list, r.Min, footer);
}

}  // namespace ondarine
