// The dispatcher's view, layout and history commands: undo and redo, theme and language, fit,
// zoom and view of the current document, dialogs, panels, playback, the address and the tile
// preview mode. None reads or writes a file; changed settings are written by the tick.
#pragma once

#include <cstdint>
#include <string>

namespace ondarine {

struct App;

void undo(App& app);
void redo(App& app);
void toggle_theme(App& app);
void toggle_language(App& app);
void fit_view(App& app);
// Zoom by the factor about the canvas centre, within 0.02..64.
void zoom_by(App& app, float factor);
void zoom_actual(App& app);
// The printed size on the screen: zoom = pixels per point x 96 / dpi, not bounded.
void zoom_print_size(App& app, float pixels_per_point);
void set_view(App& app, std::uint8_t view);
void open_dialog(App& app, std::uint8_t kind);
void toggle_playback(App& app);
void open_url(const std::string& address);
void toggle_left_panel(App& app);
void toggle_right_panel(App& app);
void reset_layout(App& app);
void toggle_rulers(App& app);
void toggle_minimap(App& app);
void show_presets(App& app);
void set_tile_preview_mode(App& app, std::string mode);

}  // namespace ondarine
