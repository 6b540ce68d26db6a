// The modal dialogs' content (about, shortcuts, guide, save preset), the toast and the empty
// canvas's Open and Demo buttons.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/kit/draw.hpp"  // first: it enables the toolkit's vector arithmetic

#include "app/app.hpp"

namespace ondarine {

inline constexpr float kDialogWidth = 540.0f;

// The shortcuts text as grid rows: each line split at its first "|" (no "|": one cell).
std::vector<std::pair<std::string, std::string>> shortcut_rows(std::string_view text);

// Whether the save button may be used: the name is not blank once trimmed.
bool preset_name_usable(std::string_view name);

// The modal's content: header with the title and the "×" button, a rule, then the body.
void draw_dialog_frame(std::string_view title, const UiPalette& p, bool& close, App& app,
                       std::vector<Action>& actions);

// The body of the open dialog kind (the frame update's `draw_dialog` draws the frame around it).
void dialog_body(const UiPalette& p, App& app, bool& close, std::vector<Action>& actions);

// The empty canvas's row, centred in a 300 x 32 box whose top-left corner is the cursor.
void canvas_start_buttons(const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions);

// The empty canvas: the drop hint above its centre and the start buttons below it, inside
// the given rectangle.
void draw_empty_canvas(const UiPalette& p, const UiTexts& texts, const ImRect& canvas,
                       std::vector<Action>& actions);

}  // namespace ondarine
