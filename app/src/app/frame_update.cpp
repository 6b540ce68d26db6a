// App::update: the frame in its fixed order. The tick, the window size, input outside widgets,
// then every region at its fixed size with its frame (each body drawing inside), the dispatcher,
// playback, the window title and the screenshot step; last, when the next frame is due. A
// minimised window runs the tick alone (App::tick).
#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/animation.hpp"
#include "app/app.hpp"
#include "app/canvas.hpp"
#include "app/pending_work.hpp"
#include "app/shortcuts.hpp"
#include "app/playback.hpp"
#include "app/screenshot.hpp"
#include "app/tick.hpp"
#include "chrome/regions.hpp"
#include "chrome/timeline_layout.hpp"
#include "panels/panels.hpp"
#include "presets/easing.hpp"

namespace ondarine {

namespace {

// Fixed sizes in points that App::update cuts from the window: 30 + 32 + 44 from the top, 28 from
// the bottom and 326 for each side panel shown. In a window of 1280 by 800 with both panels shown,
// 628 by 666 is left for the timeline and the canvas. The last two constants only place floating
// areas and take no room from the layout.
constexpr float menubar_height = 30.0f;
constexpr float doctabs_height = 32.0f;
constexpr float toolbar_height = 44.0f;
constexpr float status_height = 28.0f;
constexpr float side_panel_width = 326.0f;
constexpr float toast_lift = 44.0f;
constexpr float quick_menu_gap = 6.0f;

// Callers fill this by position, so the field order matters: {12, 12, 0, 0} insets the two sides
// and leaves top and bottom flush.
struct Margins {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

// A fixed region: a window without decorations at an exact rectangle, with its fill, optional
// border and inner margins. Regions stay behind the floating areas whatever is clicked.
class Region {
 public:
  // Opens a window and a child inside it, and leaves both open: whatever is drawn while the object
  // lives lands in the child. The destructor closes them, so the object's scope is the region's
  // extent, and a region must end before the next one begins.
  Region(const char* id, ScreenRect rect, std::optional<ImU32> fill, Margins margins,
         std::optional<ImU32> border = std::nullopt, bool scrollable = false) {
    ImGui::SetNextWindowPos(rect.min);
    ImGui::SetNextWindowSize(ImVec2(rect.max.x - rect.min.x, rect.max.y - rect.min.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // ImGui's default minimum window size is 32 by 32, which would stretch the 28 and 30 point
    // bars over their neighbours.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    // A region without a fill or border gets fully transparent colours, so the pushes, and the
    // pops after Begin, stay the same in number for every region.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.value_or(IM_COL32(0, 0, 0, 0)));
    ImGui::PushStyleColor(ImGuiCol_Border, border.value_or(IM_COL32(0, 0, 0, 0)));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoFocusOnAppearing;
    if (!scrollable) flags |= ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(id, nullptr, flags);
    // Begin has read the styles by now. Popping them here keeps them from the widgets and popups
    // of the body; the counts must match the pushes above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    // The margins become the content rectangle of a child, so bodies lay out inside them.
    const ImVec2 size(rect.max.x - rect.min.x - margins.left - margins.right,
                      rect.max.y - rect.min.y - margins.top - margins.bottom);
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x + margins.left, rect.min.y + margins.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // BeginChild reads a zero or negative size as "fill what is left", so a region smaller than
    // its margins is held at one point instead.
    ImGui::BeginChild("body", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                      scrollable ? ImGuiWindowFlags_None : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    ImGui::PopStyleVar();
  }
  // ImGui wants both calls whatever Begin and BeginChild returned, the child first.
  ~Region() {
    ImGui::EndChild();
    ImGui::End();
  }
  // Each object stands for one open window and child; a copy would close them a second time.
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
};

// Cuts a strip off the free rectangle and returns it; the free rectangle shrinks by the same
// amount. With free running from y = 0 to 800, a height of 30 returns 0 to 30 and leaves 30 to
// 800. The order of the calls is therefore the layout: an earlier strip spans the full remaining
// side, a later one only what is left.
ScreenRect take_top(ScreenRect& free, float height) {
  ScreenRect rect{free.min, ImVec2(free.max.x, free.min.y + height)};
  free.min.y += height;
  return rect;
}

ScreenRect take_bottom(ScreenRect& free, float height) {
  ScreenRect rect{ImVec2(free.min.x, free.max.y - height), free.max};
  free.max.y -= height;
  return rect;
}

ScreenRect take_left(ScreenRect& free, float width) {
  ScreenRect rect{free.min, ImVec2(free.min.x + width, free.max.y)};
  free.min.x += width;
  return rect;
}

ScreenRect take_right(ScreenRect& free, float width) {
  ScreenRect rect{ImVec2(free.max.x - width, free.min.y), free.max};
  free.max.x -= width;
  return rect;
}

// The line the toolkit draws under a top panel.
void separator_below(const ScreenRect& rect, ImU32 colour) {
  ImGui::GetBackgroundDrawList()->AddLine(ImVec2(rect.min.x, rect.max.y - 0.5f), ImVec2(rect.max.x, rect.max.y - 0.5f),
                                          colour);
}

// Pairs each code with its text in the current language, in the order given. The code itself is
// passed on untranslated.
std::vector<std::pair<std::string, std::string>> labelled(const UiTexts& texts,
                                                          std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const auto& [code, key] : rows) list.emplace_back(code, std::string(texts.get(key)));
  return list;
}

// Gathers what the timeline shows into a view built anew each frame, so draw_timeline needs no
// access to the App and reports back through its answer.
TimelineView timeline_view(const App& app, const Doc& doc) {
  const BatchParams& batch = doc.state.batch;
  TimelineView view;
  view.targets = labelled(app.texts, {{"wave", "animWave"},
                                      {"slices", "animSlices"},
                                      {"zone", "animZone"},
                                      {"stagger", "animStaggerOnly"},
                                      {"flow", "animFlow"},
                                      {"rotate", "animRotate"},
                                      {"echo", "animEcho"},
                                      {"none", "animNone"}});
  view.easings = labelled(app.texts, {{"linear", "easeLinear"},
                                      {"in", "easeIn"},
                                      {"out", "easeOut"},
                                      {"inout", "easeInOut"},
                                      {"overshoot", "easeOvershoot"},
                                      {"elastic", "easeElastic"},
                                      {"bounce", "easeBounce"},
                                      {"steps", "easeSteps"}});
  view.orders = labelled(app.texts, {{"center", "orderCenter"}, {"index", "orderIndex"}, {"random", "orderRandom"}});
  view.value_samples = anim_value_samples(batch, 0, 160, 160);
  view.curve_samples = anim_curve_samples(batch, parse_ease(batch.anim_ease), 0, 160, 160);
  // Keeps the duration at 0.1 or more, so a stored 0 becomes 0.1.
  view.duration = batch.anim_dur > 0.1f ? batch.anim_dur : 0.1f;
  view.playing = app.playback_start.has_value();
  view.exporting = app.export_state.running();
  view.export_frames = app.export_state.anim_frames();
  // Done counts skipped files as well as finished steps: a batch of 10 with 2 undecodable files
  // ends at 8 + 2 = 10, equal to its total.
  view.export_done = app.export_state.done();
  view.export_total = app.export_state.total();
  view.playhead = app.playhead;
  view.expanded = app.settings.timeline;
  return view;
}

// Input that can ask for a paste: a key press (Ctrl+V, or a menu entry taken from the keyboard)
// or a released button (the menu's "Paste").
bool frame_may_paste(const ShellFrame& frame) {
  // Deliberately wide: a key that turns out not to paste costs only an unused snapshot, while a
  // missed one would leave the paste without its origin.
  if (std::ranges::any_of(frame.input.keys, [](const KeyEvent& k) { return k.pressed && !k.consumed; })) return true;
  return ImGui::IsMouseReleased(ImGuiMouseButton_Left);
}

// The animation at position x applied to the current document without an undo step.
void apply_animation_at(App& app, float x) { apply_anim_position(app.current_doc(), x, app.now()); }

// Whatever is still to do brings the next frame (or tick) without input.
void request_next_frame(const App& app, ShellFrame& frame, const PendingWork& work) {
  // The clock is read once, so the due time and the delay below are measured from the same
  // instant.
  const MonotonicTime at = app.now();
  if (const std::optional<MonotonicTime> next = next_frame_at(work, at)) {
    // Rounded up, since a truncated delay would wake the window just before the work is due: 16.2
    // ms becomes 17, and 0.4 ms becomes 1 rather than 0.
    frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*next - at));
  }
}

}  // namespace

float timeline_height(bool expanded, std::size_t tracks) { return timeline_panel_height(expanded, tracks); }

void App::update(ShellFrame& frame) {
  // The user acted on what the last frame showed: a paste asked for in this frame belongs to the
  // document current then, whatever the tick below does to `current` before the paste runs.
  paste_origin.reset();
  // Holds the document's id, not its index: the end of an export job erases a tab and shifts the
  // indexes behind it. The state is copied, so later changes to the document do not reach it.
  if (frame_may_paste(frame)) paste_origin = PasteOrigin{current_doc().id, current_doc().state};

  // 1. Tick.
  tick_frame(*this, frame);

  // 2. Window size in points.
  const ImGuiIO& io = ImGui::GetIO();
  // A display without area would overwrite the remembered window size with zeros.
  if (io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f) {
    settings.window_w = io.DisplaySize.x;
    settings.window_h = io.DisplaySize.y;
  }

  // 3. Input outside widgets: drops, shortcuts and the paste.
  handle_input(*this, frame);

  // 4. The regions.
  ScreenRect free{ImVec2(0.0f, 0.0f), io.DisplaySize};
  {
    const ScreenRect rect = take_top(free, menubar_height);
    // The body receives the whole App, so it draws from a copy of the palette that stays the same
    // until the region is done.
    const UiPalette copy = palette;
    {
      Region region("menubar", rect, copy.bg, {12.0f, 12.0f, 0.0f, 0.0f});
      draw_title_bar(*this, copy);
    }
    separator_below(rect, copy.border);
  }
  {
    const UiPalette copy = palette;
    Region region("doctabs", take_top(free, doctabs_height), copy.bg_deep, {});
    draw_doc_tabs(docs, current, actions, copy);
  }
  // Holds the preset button's rectangle when the toolbar returns one. The quick menu hangs from it
  // and opens as its own window, after the toolbar region has closed.
  std::optional<ScreenRect> preset_button;
  {
    const UiPalette copy = palette;
    Region region("toolbar", take_top(free, toolbar_height), copy.bg, {12.0f, 12.0f, 0.0f, 0.0f});
    preset_button = draw_toolbar(*this, copy);
  }
  if (preset_button) {
    const UiPalette copy = palette;
    std::vector<Action> collected;
    ImGui::SetNextWindowPos(ImVec2(preset_button->min.x, preset_button->max.y + quick_menu_gap));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("quickmenu", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // Raised every frame to stay above the regions. It must come between Begin and End, because it
    // acts on the current window.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    draw_quick_menu(*this, copy, collected);
    // Measured before End, while the menu is still the current window; the test for outside clicks
    // uses it.
    const ScreenRect area{ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                        ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)};
    ImGui::End();
    actions.insert(actions.end(), std::make_move_iterator(collected.begin()), std::make_move_iterator(collected.end()));
    const ImVec2 pointer = ImGui::IsMousePosValid() ? io.MousePos : ImVec2(0.0f, 0.0f);
    // A press, not a release: a drag that starts in the menu (its scroll bar) and ends outside
    // keeps it open, and a press on the preset button leaves the closing to the button.
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    const bool click_outside = pressed && !area.contains(pointer) && !preset_button->contains(pointer);
    const bool escape = std::any_of(frame.input.keys.begin(), frame.input.keys.end(), [](const KeyEvent& k) {
      return k.key == Key::Escape && k.pressed && !k.consumed;
    });
    if (click_outside || escape) quick_menu_open = false;
  }
  {
    const UiPalette copy = palette;
    // Taken before the side panels, so the status bar spans the full window width.
    Region region("status", take_bottom(free, status_height), copy.bg, {16.0f, 16.0f, 0.0f, 0.0f});
    draw_status_bar(*this, copy);
  }
  if (!settings.hide_left) {
    const UiPalette copy = palette;
    // A hidden panel cuts nothing from the free rectangle, so its width goes to the timeline and
    // canvas.
    Region region("left", take_left(free, side_panel_width), std::nullopt, {}, std::nullopt, true);
    draw_left_panel(*this, copy);
  }
  if (!settings.hide_right) {
    const UiPalette copy = palette;
    Region region("right", take_right(free, side_panel_width), std::nullopt, {}, std::nullopt, true);
    draw_right_panel(*this, copy);
  }
  if (current_doc().image) {
    Doc& doc = current_doc();
    const TimelineView view = timeline_view(*this, doc);
    const UiPalette copy = palette;
    TimelineAnswer answer;
    {
      // The timeline paints its own frame above its outer margin.
      const float height =
          timeline_panel_height(settings.timeline, doc.state.batch.anim_tracks.size(), free.max.y - free.min.y);
      // Cut after the side panels, so the timeline lies between them. The height was worked out
      // from the free height before this cut.
      Region region("timeline", take_bottom(free, height + kTimelineOuterMargin), std::nullopt, {});
      answer = draw_timeline(view, copy, texts, doc.state.batch);
    }
    if (answer.toggle_collapse) {
      settings.timeline = !settings.timeline;
      settings_dirty = true;
    }
    // An export job sets the playhead and the animation position itself, so scrubbing is ignored
    // while one runs.
    if (answer.scrub && !export_state.running()) {
      // Playback has to stop first, or the playback step further down would replace the scrubbed
      // position in this same frame.
      playback_start.reset();
      playhead = std::clamp(*answer.scrub, 0.0f, 1.0f);
      apply_animation_at(*this, playhead);
    }
    actions.insert(actions.end(), std::make_move_iterator(answer.actions.begin()),
                   std::make_move_iterator(answer.actions.end()));
  }
  {
    const UiPalette copy = palette;
    // A shown side panel borders the canvas directly; where one is hidden, a margin of 10 keeps
    // the canvas off the window edge.
    const Margins margins{settings.hide_left ? 10.0f : 0.0f, settings.hide_right ? 10.0f : 0.0f, 10.0f, 10.0f};
    // Takes all that is left, so every other region must have been cut before it.
    Region region("canvas", free, copy.bg, margins);
    draw_canvas(copy, *this, frame);
  }
  if (dialog != DialogKind::None) {
    const UiPalette copy = palette;
    bool close = false;
    std::vector<Action> collected;
    // The backdrop darkens the whole window and takes the clicks outside the dialog.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("dialog_backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    // The backdrop is raised first and the dialog after it, which leaves the dialog on top.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // ImGui counts only the topmost window under the pointer as hovered, so a click on the dialog
    // is not a click on the backdrop.
    const bool backdrop_clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();

    // The pivot of one half centres the dialog on this point, and setting it every frame keeps it
    // centred as the dialog or the window changes size.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, copy.surface);
    ImGui::PushStyleColor(ImGuiCol_Border, copy.accent_dim);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    draw_dialog(texts.get(dialog_title_key(dialog)), copy, *this, close, collected);
    ImGui::End();
    // Cleared before the collected actions run, so a dialog set by one of them is not closed here.
    if (backdrop_clicked || close) dialog = DialogKind::None;
    actions.insert(actions.end(), std::make_move_iterator(collected.begin()), std::make_move_iterator(collected.end()));
  }
  if (toast) draw_toast_area(*toast, palette, io.DisplaySize, toast_lift);

  // 5. Actions.
  handle_actions(*this);
  // Checked after the actions, so a request made by one of them takes effect in this frame.
  if (close_requested) frame.close();

  // 6. Playback.
  if (playback_start && !export_state.running()) {
    // Measured from the start of playback instead of added up per frame, so slow frames skip ahead
    // and the speed stays right.
    const double elapsed = std::chrono::duration<double>(now() - *playback_start).count();
    const float x = anim_position(current_doc().state.batch, elapsed);
    // The playhead keeps only the fraction, 1.25 giving 0.25, while the document gets the
    // unwrapped position.
    playhead = x - std::floor(x);
    apply_animation_at(*this, x);
  }

  // The snapshot is valid for one frame only.
  paste_origin.reset();

  // 7. Window title.
  const std::string wanted = current_doc().name + " \u2014 Ondarine";
  // The window is told only when the title changes, for example after a switch of tab.
  if (wanted != title) {
    title = wanted;
    frame.set_title(title);
  }
  // 8. The screenshot step.
  run_screenshot_mode(*this, frame);

  // Asked last, so it sees what the actions, playback and screenshot step left to do.
  request_next_frame(*this, frame, pending_work(*this));
}

// Runs the same tick as a full frame, so an export job goes on while the window is minimised.
// Nothing is drawn, and the pending work passes through unseen_work before it sets the next
// wake-up.
void App::tick(ShellFrame& frame) {
  tick_frame(*this, frame);
  request_next_frame(*this, frame, unseen_work(pending_work(*this)));
}

}  // namespace ondarine
