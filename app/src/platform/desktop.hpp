// The desktop services of the window: the native message box, the file dialogs, the clipboard
// and the web browser. Linux uses GTK 3 (desktop_linux.cpp), Windows its own shell
// (desktop_windows.cpp). GTK is started only by the first call that needs it, so the console
// modes never touch it. Everything runs on the UI thread; a dialog blocks until it is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/rgba_image.hpp"
#include "platform/window_events.hpp"

struct GLFWwindow;

namespace ondarine::platform {

// While one lives, the file dialogs and the message box below belong to the window: the window
// manager keeps them above it, also when the window is clicked or activated, and gives them its
// keyboard (Linux: transient for the window, and modal); the system holds the window while one
// is open (Windows: owned by the window). Without one a dialog stands alone. The shell makes one
// for the life of its window.
// A dialog holds the frame loop, and so does a read of the clipboard until the program that holds
// it answers, but the window stays alive under either: it answers the window manager's ping, and
// shows its last frame again where it is uncovered or restored, from `picture` where the system
// keeps no picture of it (Linux: see serve_window_under_dialog; on Windows the dialog's own loop
// dispatches the window's messages, the desktop keeps the window's picture, and the clipboard is
// read by a call of the system, with no loop of its own).
class DialogOwner {
 public:
  explicit DialogOwner(GLFWwindow* window, WindowPictureSource picture = {});
  ~DialogOwner();
  DialogOwner(const DialogOwner&) = delete;
  DialogOwner& operator=(const DialogOwner&) = delete;
};

// An error box with one OK button, waiting until it is closed. Without a display the title and
// the message go to standard error instead.
void show_error_box(const std::string& title, const std::string& message);

// Open dialog with the filter "Images" (png, jpg, jpeg, webp, gif, bmp, tif, tiff, in any case).
// Empty when cancelled; at most one path unless `multiple`.
std::vector<std::filesystem::path> pick_image_files(bool multiple);
// Open dialog with the filter "JSON" (json).
std::optional<std::filesystem::path> pick_json_file();
// Open dialog with the filter "Vidéo" (mp4, mov, webm, mkv, avi, m4v).
std::optional<std::filesystem::path> pick_video_file();
// Save dialog with one filter (`filter_name`, files ending in `extension`) and the name filled in.
std::optional<std::filesystem::path> save_file_dialog(const std::string& default_name, const std::string& extension,
                                                      const std::string& filter_name);
// Folder picker titled `title` whose accept button reads `accept`, both in the interface's
// language (the desktop's own "Open" would tell the user nothing about a folder).
std::optional<std::filesystem::path> pick_folder(const std::string& title, const std::string& accept);

// Tests answer the file dialogs above in place of the desktop: while a stand-in is installed,
// each dialog hands it what it would show and returns its answer (an empty list: cancelled;
// the single-path dialogs take the first path). An empty function gives the desktop back.
enum class FileDialog { ImageFiles, JsonFile, VideoFile, SaveFile, Folder };
struct FileDialogRequest {
  FileDialog dialog = FileDialog::ImageFiles;
  bool multiple = false;     // ImageFiles only
  std::string default_name;  // SaveFile only
  std::string extension;     // SaveFile only
  std::string title;         // Folder only
  std::string accept;        // Folder only: the accept button's text
};
using FileDialogStandIn = std::function<std::vector<std::filesystem::path>(const FileDialogRequest&)>;
void set_file_dialog_stand_in(FileDialogStandIn stand_in);

// A close of the window asked while the UI thread was busy (a long export before its save
// dialog) cancels the file dialogs above: the window is asked, through this question, whether a
// close came, and if so no dialog opens and each answers as cancelled. The shell installs the
// question for its run; an empty function asks nothing.
using WindowClosingQuestion = std::function<bool()>;
void set_window_closing_question(WindowClosingQuestion question);

// The glob pattern that matches an extension in any letter case: "png" -> "*.[pP][nN][gG]".
std::string any_case_pattern(std::string_view extension);

// The reads wait for the program that holds the clipboard (Linux: half a minute at most for the
// whole read, whatever the holder does), with the window kept alive meanwhile as under a dialog;
// its other input (keys, clicks, a close) waits for the wait's end and is then carried out.
std::optional<std::string> clipboard_text();
void set_clipboard_text(const std::string& text);
std::optional<RgbaImage> clipboard_image();
bool set_clipboard_image(const RgbaImage& image);

// The type a paste asks the clipboard's holder for, of those it offers (their names as the holder
// gives them): a picture in the first of PNG, TIFF, JPEG, GIF, BMP and WebP that is offered and
// that `readable` (the MIME types the picture reader takes) holds; a text in UTF-8 first, then in
// the older X encodings. Names compare in any letter case; the holder's own spelling is returned.
// None when nothing fits: the paste asks no more.
std::optional<std::string> best_image_type(const std::vector<std::string>& offered,
                                           const std::vector<std::string>& readable);
std::optional<std::string> best_text_type(const std::vector<std::string>& offered);

// Lets the desktop toolkit answer clipboard requests and finish closed dialogs; the frame loop
// calls it once per frame. Does nothing while the toolkit was never started.
void pump_desktop_events();

// A native dialog or message box holds the UI thread until it is closed. Input that reaches the
// window meanwhile was not meant for it: the shell drops what arrives while one is open, and
// what was waiting when one closes (the count of closed ones tells it one did).
bool native_dialog_open();
std::uint64_t native_dialogs_closed();

// The desktop's double click: the longest time between the presses and how far apart (in
// pixels) they may be.
std::chrono::milliseconds double_click_interval();
int double_click_distance();

// True for an address the browser may be given: "http://" or "https://" (any letter case)
// followed by something. Other schemes (file:, javascript:, a bare path or an option-like text)
// are never handed to the system's opener.
bool is_web_address(std::string_view address);

}  // namespace ondarine::platform
