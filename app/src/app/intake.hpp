// Bringing pictures into documents and handing files out: opening an image file into the
// current document or a new tab, fitting a picture to the GPU, pasting the clipboard's picture,
// placing a ready SourceImage, replacing a document's whole State, the recent lists, saving an
// export's files, and the toasts that report it all. UI thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/rgba_image.hpp"
#include "engine/source_image.hpp"
#include "output/export_file.hpp"
#include "params/records.hpp"

namespace ondarine {

struct App;
class UiTexts;
struct PictureFailure;

// An information toast (2.5 s) or an error toast (5 s) replacing the current one.
void show_info_toast(App& app, std::string text);
void show_error_toast(App& app, std::string text);

struct RenderFailure;
// The error toast of a failed render of the current document: the output above the size modes
// "ed" and "fl" can take ("edTooBig", "flowTooBig"), else "errRender" with the error's text.
// When memory was short for the picture's upload to the GPU, the toast says so and names the
// picture, and the picture leaves the document (which shows the empty canvas). Any other failed
// upload is told once per picture.
void show_render_failure(App& app, const RenderFailure& failure);

// Decodes the file into the current document (a new tab when `new_tab` is set and the current
// document already has a picture). A file that cannot be decoded shows "errLoad (<error>)" and
// changes nothing. Without a selected preset the output dpi becomes the file's (36..2400, else
// 300). The path goes to the front of the recent files.
void open_image_file(App& app, const std::filesystem::path& path, bool new_tab);

// A refused picture in the interface's language: the fault's words naming the format or the
// size, then the library's own text as a detail. Memory short names the picture when given.
std::string picture_failure_text(const PictureFailure& failure, const UiTexts& texts, std::string_view picture = {});

// The error toast of a picture file that could not be read: "errLoad (<its failure>)".
void show_load_failure(App& app, const PictureFailure& failure, const std::filesystem::path& path);

// The file goes to the front of the recent files as text. A name that is not valid text is
// kept with its invalid sequences replaced (the settings file stays UTF-8), and its real path
// is remembered for this session.
void push_recent_file(App& app, const std::filesystem::path& path);

// The file a recent-list entry stands for: the path this session opened under that text (in
// `real_paths`, the App's `recent_real_paths`), else the text read as a UTF-8 path.
std::filesystem::path recent_file_path(const std::map<std::string, std::filesystem::path, std::less<>>& real_paths,
                                       std::string_view entry);

// The picture shrunk to the GPU's largest texture side when it is larger, with the "tooLarge"
// toast; otherwise the picture itself.
RgbaImage set_doc_image(App& app, RgbaImage picture);

// Makes the picture the current document's source (in a new tab when asked and the current
// document has one): the tab takes its name, the view fits it, the cached flow and dither
// results go, and the pattern job and render start on the next tick.
void place_source_image(App& app, SourceImage image, bool new_tab);

// The clipboard's picture as "collage.png" in a new tab; nothing when there is none. The tab
// copies the state of the document the paste belongs to (the App's `paste_origin` while a frame
// holds one, else the current document); that document takes the picture itself when it has
// none. A paste whose document was closed in between gets a new tab with the state it had.
void paste_clipboard_image(App& app);

// Tests hand the paste a picture in place of the desktop's clipboard; an empty function gives
// the clipboard back.
using ClipboardPictureStandIn = std::function<std::optional<RgbaImage>()>;
void set_clipboard_picture_stand_in(ClipboardPictureStandIn stand_in);

// Replaces the current document's state; the plate slots and cached flow and dither results
// are reset, the pattern is rebuilt at once when `pattern_changed`, and the image re-rendered.
void apply_doc_settings(App& app, State state, bool pattern_changed);

// The preset id goes to the front of the twelve recent presets.
void push_recent_preset(App& app, std::string id);

// One file through a save dialog, several into a chosen folder (every file is written, the
// first failure reported). Nothing happens without files or when the user cancels.
void save_export_files(App& app, const std::vector<ExportFile>& files, std::string_view extension,
                       std::string_view filter_name);

// "saved" on success, else the write's error text as an error toast.
void toast_write_result(App& app, const std::expected<void, std::string>& result);

}  // namespace ondarine
