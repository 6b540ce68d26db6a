/*
 * Carries out view, layout and history commands by changing the App's settings or its current
 * document. Nothing is drawn or saved here: layout, theme and language changes set settings_dirty,
 * which the tick turns into a spaced-out write, and document changes are left in the document for
 * later steps. Undo and redo share one path that replaces the whole state.
 */
#include "app/view_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/app.hpp"
#include "app/canvas_geometry.hpp"
#include "app/intake.hpp"
#include "platform/platform.hpp"
#include "ui/theme.hpp"

namespace ondarine {

namespace {

// Replaces the state by a history entry without recording it as a new one.
void apply_history_entry(App& app, std::optional<State> entry) {
  // Undo or redo had no entry to give, so the document stays as it is.
  if (!entry) return;
  Doc& doc = app.current_doc();
  // Compared before the entry is moved into the document.
  const bool pattern_changed = !(entry->pat == doc.state.pat);
  // Holds back snapshot_step while the state is being replaced.
  doc.applying_history = true;
  apply_doc_settings(app, std::move(*entry), pattern_changed);
  app.current_doc().applying_history = false;
}

void zoom_to(App& app, float new_zoom) {
  Doc& doc = app.current_doc();
  const std::array<float, 2> centre{static_cast<float>(app.canvas_px[0]) / 2.0f,
                                    static_cast<float>(app.canvas_px[1]) / 2.0f};
  // Pan and zoom change together, so the zoom is taken about the middle of the canvas: (400, 300)
  // for one of 800 x 600 pixels.
  const ViewTransform zoomed = zoom_about({doc.pan, doc.zoom}, centre, new_zoom);
  doc.pan = zoomed.pan;
  doc.zoom = zoomed.zoom;
}

}  // namespace

void undo(App& app) { apply_history_entry(app, app.current_doc().undo_state()); }
void redo(App& app) { apply_history_entry(app, app.current_doc().redo_state()); }

void toggle_theme(App& app) {
  app.settings.theme = app.settings.theme == UiTheme::Dark ? UiTheme::Light : UiTheme::Dark;
  // Without a toolkit context there is no style to change, but the App's palette below still
  // follows the theme.
  if (ImGui::GetCurrentContext()) apply_theme(ImGui::GetStyle(), app.settings.theme);
  app.palette = ui_palette(app.settings.theme);
  app.settings_dirty = true;
}

void toggle_language(App& app) {
  app.settings.lang = app.settings.lang == UiLang::Fr ? UiLang::En : UiLang::Fr;
  app.texts.set_lang(app.settings.lang);
  app.settings_dirty = true;
}

// Just a request: the pan and zoom are not changed here.
void fit_view(App& app) { app.current_doc().fit_pending = true; }

// The bound applies to the product: from 60, a factor of 1.25 gives 75 and is held at 64.
void zoom_by(App& app, float factor) { zoom_to(app, clamp_canvas_zoom(app.current_doc().zoom * factor)); }

void zoom_actual(App& app) { zoom_to(app, 1.0f); }

void zoom_print_size(App& app, float pixels_per_point) {
  // At least 1, so a dpi of zero cannot divide by zero. With 2 pixels per point and 300 dpi the
  // zoom is 2 x 96 / 300 = 0.64.
  const float dpi = std::max(app.current_doc().state.img.dpi, 1.0f);
  zoom_to(app, pixels_per_point * 96.0f / dpi);
}

void set_view(App& app, std::uint8_t view) { app.current_doc().view = view; }

void open_dialog(App& app, std::uint8_t kind) {
  if (kind == static_cast<std::uint8_t>(DialogKind::SavePreset)) {
    // Prefills the name with the next number, so with three user presets it ends in 4.
    app.save_name = std::string(app.texts.get("presetDefaultName")) + " " + std::to_string(app.user_presets.size() + 1);
  }
  app.dialog = static_cast<DialogKind>(kind);
}

void toggle_playback(App& app) {
  if (!app.playback_start) {
    app.playback_start = app.now();
    return;
  }
  // The second call stops playback and sets the phase to 1, then asks for a render, since the
  // picture may still show an earlier phase.
  app.playback_start.reset();
  Doc& doc = app.current_doc();
  doc.stagger_phase() = 1.0f;
  doc.mark_render_dirty(app.now());
}

// The platform layer refuses anything but web addresses; a refusal is ignored, as a failure is.
void open_url(const std::string& address) { (void)platform::open_url(address); }

void toggle_left_panel(App& app) {
  app.settings.hide_left = !app.settings.hide_left;
  app.settings_dirty = true;
}

void toggle_right_panel(App& app) {
  app.settings.hide_right = !app.settings.hide_right;
  app.settings_dirty = true;
}

// Restores rulers, minimap and both panels; the selected left tab is kept.
void reset_layout(App& app) {
  app.settings.rulers = true;
  app.settings.minimap = true;
  app.settings.hide_left = false;
  app.settings.hide_right = false;
  app.settings_dirty = true;
}

void toggle_rulers(App& app) {
  app.settings.rulers = !app.settings.rulers;
  app.settings_dirty = true;
}

void toggle_minimap(App& app) {
  app.settings.minimap = !app.settings.minimap;
  app.settings_dirty = true;
}

void show_presets(App& app) {
  app.settings.left_tab = "presets";
  // The tab may lie in a hidden panel, so the panel is shown as well.
  app.settings.hide_left = false;
  app.settings_dirty = true;
}

void set_tile_preview_mode(App& app, std::string mode) {
  app.tile_preview.mode = std::move(mode);
  // What was shown belongs to the previous mode, so it is forgotten along with it.
  app.tile_preview.shown.reset();
}

}  // namespace ondarine
