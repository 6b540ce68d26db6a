// The application object: every piece of mutable interface state (documents, settings, user
// presets, the action list, dialog and toast, playback, the render engine's channel) lives
// here, on the UI thread. The window shell builds it once the window is open, calls `update`
// every frame and `save` every 30 seconds and at exit. Background work never touches it: jobs
// get copies and answer through the engine's channel, which the tick drains.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/actions.hpp"
#include "app/cli_options.hpp"
#include "app/export_state.hpp"
#include "doc/doc.hpp"
#include "engine/engine.hpp"
#include "gpu/gpu_context.hpp"
#include "panels/library_cards.hpp"
#include "shell/shell_frame.hpp"
#include "shell/window_shell.hpp"
#include "store/settings.hpp"
#include "store/user_presets.hpp"
#include "thumbs/thumb_cache.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"
#include "video/video_probe.hpp"

namespace ondarine {

class GuiRenderer;

// The open modal dialog; its title is the text of a key.
enum class DialogKind : std::uint8_t { None = 0, About = 1, Shortcuts = 2, Guide = 3, SavePreset = 5 };

// The title key of a dialog; empty for None and unknown values.
std::string_view dialog_title_key(DialogKind kind);

inline constexpr std::chrono::milliseconds toast_info_duration{2500};
inline constexpr std::chrono::milliseconds toast_error_duration{5000};

// Height of the timeline region in points: 40 collapsed, else 218 + 44 per track up to five.
float timeline_height(bool expanded, std::size_t tracks);

// A transient message, already translated.
struct Toast {
  std::string text;
  MonotonicTime expiry;
  bool error = false;

  static Toast info(std::string text, MonotonicTime now) { return {std::move(text), now + toast_info_duration, false}; }
  static Toast failure(std::string text, MonotonicTime now) {
    return {std::move(text), now + toast_error_duration, true};
  }
};

// The canvas's screen-sized texture that the view pass draws into.
struct CanvasView {
  RenderTarget target;  // rgba8unorm, written through its sRGB view, shown through the unorm one
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImTextureID id = nullptr;
};

// The current document's source picture as registered for the minimap.
struct MinimapTexture {
  ImTextureID id = nullptr;
  std::uint64_t source_id = 0;
};

// The document a paste belongs to: the one the last frame showed as current, which is the one
// the user pressed Ctrl+V or clicked "Paste" on. Its state is copied because the tick may close
// that document before the paste runs (a finished export job closes its "lot" tab).
struct PasteOrigin {
  std::uint64_t doc_id = 0;
  State state;
};

struct App : ShellApp {
  Engine engine;
  std::shared_ptr<GpuContext> gpu;
  ThumbCache thumbs;
  std::vector<Doc> docs;  // never empty
  std::size_t current = 0;
  Settings settings;
  bool settings_dirty = false;
  MonotonicTime last_settings_save;
  std::vector<UserPreset> user_presets;
  bool presets_dirty = false;
  std::uint64_t presets_revision = 0;   // counts every change of the user presets
  LibraryCardCache library_card_cache;     // the presets tab's cards
  LibraryCardCache quick_menu_card_cache;  // the quick menu's cards
  std::vector<Action> actions;
  UiTexts texts;
  UiPalette palette;
  DialogKind dialog = DialogKind::None;
  std::optional<Toast> toast;
  std::optional<std::string> status;
  std::string title;  // the window title last sent
  bool quick_menu_open = false;
  bool files_hovering = false;
  std::string save_name;
  bool save_scope_all = true;
  std::string library_search;
  std::optional<std::string> library_selection;
  std::optional<std::string> active_preset;
  std::string fx_section = "slices";
  TilePreview tile_preview;  // its texture, mode ("ramp" or "mosaic") and the tile it shows
  std::optional<CanvasView> canvas_view;
  std::optional<MinimapTexture> minimap_texture;
  std::array<std::uint32_t, 2> canvas_px{0, 0};
  std::optional<MonotonicTime> playback_start;
  float playhead = 0.0f;
  ExportState export_state;  // `export` is a reserved word in C++
  // Recent files whose names are not valid text, by their entry in the recent list (invalid
  // sequences replaced): the real path, so that this session can still open them.
  std::map<std::string, std::filesystem::path, std::less<>> recent_real_paths;
  std::optional<std::filesystem::path> video_path;
  std::optional<VideoInfo> video_info;
  std::optional<ShotOptions> shot;
  // Set for the length of a frame whose input can ask for a paste; see PasteOrigin.
  std::optional<PasteOrigin> paste_origin;

  // The shell's services: the GUI renderer (null in tests without a window) and repaints.
  GuiRenderer* renderer = nullptr;
  std::shared_ptr<RepaintSignal> repaint;
  // The monotonic clock of the UI thread; tests replace it to drive time.
  std::function<MonotonicTime()> clock = [] { return MonotonicClock::now(); };
  // Set by the Quit command; the frame update then asks the shell to close the window.
  bool close_requested = false;

  // App::new, built from the shell's creation context and the process's arguments.
  static std::unique_ptr<App> create(ShellCreation& creation, const std::vector<std::string>& args);

  // Running jobs are told to stop, without waiting: the window's close waits for the GPU workers
  // within its own budget and leaves the device to one that runs on.
  ~App() override;

  void update(ShellFrame& frame) override;
  // A minimised window's turn: the tick alone, so jobs, exports and a growing pattern go on.
  void tick(ShellFrame& frame) override;
  // Settings, last state and (when changed) user presets; nothing in a screenshot run.
  void save() override;

  MonotonicTime now() const { return clock(); }
  // The document at min(current, docs.size() - 1).
  Doc& current_doc();
  const Doc& current_doc() const;
  void show_toast(std::string text, bool error);

 private:
  App(ThumbCache thumb_cache, UiTexts initial_texts, UiPalette initial_palette)
      : thumbs(std::move(thumb_cache)), texts(std::move(initial_texts)), palette(initial_palette) {}
};

}  // namespace ondarine
