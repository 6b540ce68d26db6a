/*
 * Brings pictures and settings into the app's documents, saves export results, and tells the user
 * how each went through a single toast. A picture from a file or the clipboard is first fitted to
 * the GPU's largest texture side, then wrapped as a SourceImage and placed in the current document
 * or a new tab, which requests a new pattern and render. Later steps act on whatever document is
 * current after placement, so the order matters. Failures become translated text here, and a
 * picture the GPU has no memory for is removed from its document.
 */
#include "app/intake.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "app/export_jobs.hpp"
#include "app/intake_rules.hpp"
#include "app/tick_steps.hpp"
#include "export/write_file.hpp"
#include "input/decode.hpp"
#include "input/source_dpi.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "ui/texts.hpp"

namespace ondarine {

namespace {

// An error stays up twice as long as a notice, 5 s against 2.5 s. The app holds one toast, so a
// newer message replaces the one showing.
constexpr std::chrono::milliseconds info_toast_life{2500};
constexpr std::chrono::milliseconds error_toast_life{5000};

// The function-local static is built on first use and shared by the setter and
// paste_clipboard_image, which reads the platform clipboard while this holds no function.
ClipboardPictureStandIn& clipboard_stand_in() {
  static ClipboardPictureStandIn stand_in;
  return stand_in;
}

void set_toast(App& app, std::string text, bool error) {
  app.toast = Toast{.text = std::move(text), .expiry = app.now() + (error ? error_toast_life : info_toast_life),
                    .error = error};
}

}  // namespace

void show_info_toast(App& app, std::string text) { set_toast(app, std::move(text), false); }
void show_error_toast(App& app, std::string text) { set_toast(app, std::move(text), true); }

// Handles upload failures before pattern ones. Lack of memory drops the picture, an oversized "ed"
// or "fl" pattern gets its own text, and the rest share "errRender".
void show_render_failure(App& app, const RenderFailure& failure) {
  Doc& doc = app.current_doc();
  std::optional<RenderCache::SourceFailure>& upload = doc.render.source_failure;
  // The ids must match because placing a new picture does not clear source_failure: a failure left
  // by the previous picture must not be blamed on this one.
  const bool upload_failed = doc.image && upload && upload->id == doc.image->id;
  // Renders can fail repeatedly on the same upload; once told, it stays silent until another
  // picture or another failure record.
  if (upload_failed && upload->told) return;
  if (upload_failed && upload->memory_short) {
    const PictureFailure short_of_memory{PictureFault::MemoryShort, {}, upload->error};
    // The text must be built before the reset below, since it reads the picture's name.
    show_error_toast(app, picture_failure_text(short_of_memory, app.texts, doc.image->name));
    // A picture the GPU cannot take can be neither shown nor screened: it leaves the document,
    // which gives its memory back and shows the empty canvas.
    doc.image.reset();
    doc.render.source_failure.reset();
    return;
  }
  const std::string& mode = doc.state.pat.mode;
  if (failure.over_pixel_limit && (mode == "ed" || mode == "fl")) {
    return show_error_toast(app, std::string(app.texts.get(mode == "ed" ? "edTooBig" : "flowTooBig")));
  }
  if (upload_failed) upload->told = true;
  const std::array args{failure.error.value_or(std::string())};
  show_error_toast(app, app.texts.format("errRender", args));
}

std::string picture_failure_text(const PictureFailure& failure, const UiTexts& texts, std::string_view picture) {
  // The detail is already the whole message here, so no translated sentence is wrapped around it.
  if (failure.fault == PictureFault::Unreadable) return failure.detail;
  std::string_view key = "picDamaged";
  std::string subject = failure.subject;
  switch (failure.fault) {
    case PictureFault::NotThisFormat: key = "picNotFormat"; break;
    case PictureFault::Truncated: key = "picTruncated"; break;
    case PictureFault::Damaged: key = "picDamaged"; break;
    case PictureFault::Unsupported: key = "picUnsupported"; break;
    case PictureFault::StripTooLarge: key = "picStripTooLarge"; break;
    case PictureFault::TooManyScans: key = "picScans"; break;
    case PictureFault::TooLarge: key = "picTooLarge"; break;
    case PictureFault::Empty: key = "picEmpty"; break;
    case PictureFault::MemoryShort:
      // With a name, the sentence names the picture and the failure's own subject is replaced;
      // without one, a wording that needs no name is chosen.
      key = picture.empty() ? "picMemory" : "picMemoryFor";
      if (!picture.empty()) subject = picture;
      break;
    case PictureFault::UnknownFormat: key = subject.empty() ? "picUnknownFormat" : "picUnsupportedExt"; break;
    case PictureFault::Unreadable: break;
  }
  const std::array args{subject};
  const std::string words = texts.format(key, args);
  return failure.detail.empty() ? words : words + " — " + failure.detail;
}

void show_load_failure(App& app, const PictureFailure& failure, const std::filesystem::path& path) {
  const std::string name = path.has_filename() ? platform::path_to_text(path.filename()) : std::string();
  show_error_toast(app, std::string(app.texts.get("errLoad")) + " (" + picture_failure_text(failure, app.texts, name) + ")");
}

// A failed read or fit returns before placement, so the open documents stay as they were and the
// path does not enter the recent list.
void open_image_file(App& app, const std::filesystem::path& path, bool new_tab) {
  auto decoded = read_picture_file(path);
  if (!decoded) return show_load_failure(app, decoded.error(), path);
  const std::string name = path.has_filename() ? platform::path_to_text(path.filename()) : std::string("image");
  // Shrinking a picture makes a second one for a while: memory may run out there too.
  std::optional<SourceImage> source;
  try {
    RgbaImage picture = set_doc_image(app, std::move(*decoded));
    source = SourceImage::create(std::move(picture.pixels), picture.width, picture.height, name);
  } catch (const std::bad_alloc&) {
    return show_load_failure(app, PictureFailure{PictureFault::MemoryShort, {}, {}}, path);
  }
  place_source_image(app, std::move(*source), new_tab);

  // With an active preset the document keeps its own dpi; otherwise the file's density is adopted.
  // This runs after placement so that it changes the document that received the picture.
  if (!app.active_preset) {
    Doc& doc = app.current_doc();
    const float dpi = output_dpi_from_file(probe_source_dpi(path));
    // Differences up to 0.01 count as equal: 300 against 300.005 keeps the press setting, while
    // 300 against 240 switches it to "custom" and asks for the pattern again at the new dpi.
    if (std::fabs(doc.state.img.dpi - dpi) > 0.01f) {
      doc.state.img.dpi = dpi;
      doc.state.img.press = "custom";
      const MonotonicTime now = app.now();
      doc.request_pattern_now(now);
      doc.mark_render_dirty(now);
    }
  }
  push_recent_file(app, path);
}

void push_recent_file(App& app, const std::filesystem::path& path) {
  std::string entry = platform::path_to_text(path);
  // The list stores text, which may not convert back to the same path. Such a path is kept beside
  // it under that text; when the text does suffice, an older entry is erased, or recent_file_path
  // would still return the old path.
  if (platform::path_from_utf8(entry) == path) {
    app.recent_real_paths.erase(entry);
  } else {
    app.recent_real_paths.insert_or_assign(entry, path);
  }
  push_recent(app.settings.recent, std::move(entry), recent_files_limit);
  app.settings_dirty = true;
}

std::filesystem::path recent_file_path(const std::map<std::string, std::filesystem::path, std::less<>>& real_paths,
                                       std::string_view entry) {
  if (const auto real = real_paths.find(entry); real != real_paths.end()) return real->second;
  return platform::path_from_utf8(entry);
}

// Returns the picture to use and leaves the documents alone; the caller places it. A picture that
// already fits comes back unchanged and without a toast.
RgbaImage set_doc_image(App& app, RgbaImage picture) {
  std::optional<RgbaImage> shrunk = shrink_to_texture_side(picture, app.gpu->max_texture_side());
  if (!shrunk) return picture;
  show_info_toast(app, texture_fit_note(app.texts, *shrunk));
  return std::move(*shrunk);
}

// A new tab opens only when the current document already has a picture, and it starts with a copy
// of that document's settings. An empty document is filled in place even if new_tab is set.
void place_source_image(App& app, SourceImage image, bool new_tab) {
  if (new_tab && app.current_doc().image) {
    State copy = app.current_doc().state;
    app.docs.push_back(Doc::create(copy, image.name, app.now()));
    app.current = app.docs.size() - 1;
  }
  Doc& doc = app.current_doc();
  // The name is copied before the image is moved away on the next line.
  doc.name = image.name;
  doc.image = std::move(image);
  doc.fit_pending = true;
  doc.flow_tile_key.reset();
  doc.render.dither_key.reset();
  doc.render.dither_plates.clear();
  const MonotonicTime now = app.now();
  doc.request_pattern_now(now);
  doc.mark_render_dirty(now);
}

void set_clipboard_picture_stand_in(ClipboardPictureStandIn stand_in) { clipboard_stand_in() = std::move(stand_in); }

void paste_clipboard_image(App& app) {
  std::optional<RgbaImage> clipboard = clipboard_stand_in() ? clipboard_stand_in()() : platform::clipboard_image();
  if (!clipboard) return;
  RgbaImage picture = set_doc_image(app, std::move(*clipboard));
  const std::uint32_t width = picture.width;
  const std::uint32_t height = picture.height;
  SourceImage collage = SourceImage::create(std::move(picture.pixels), width, height, "collage.png");
  // The paste goes to the document it started from, even if another tab is current by now. If that
  // document was closed, a new one is made from the saved state and filled directly, with no
  // second tab.
  if (app.paste_origin) {
    const PasteOrigin& origin = *app.paste_origin;
    const auto doc = std::ranges::find(app.docs, origin.doc_id, &Doc::id);
    if (doc == app.docs.end()) {
      app.docs.push_back(Doc::create(origin.state, collage.name, app.now()));
      app.current = app.docs.size() - 1;
      return place_source_image(app, std::move(collage), false);
    }
    app.current = static_cast<std::size_t>(doc - app.docs.begin());
  }
  place_source_image(app, std::move(collage), true);
}

void apply_doc_settings(App& app, State state, bool pattern_changed) {
  Doc& doc = app.current_doc();
  doc.state = std::move(state);
  doc.flow_tile_key.reset();
  doc.render.dither_key.reset();
  doc.render.dither_plates.clear();
  // Running plate jobs are cancelled; their results match no slot any more.
  app.engine.forget_document(doc.id);
  doc.plate_slots = PlateSlots{};
  const MonotonicTime now = app.now();
  // Without a pattern change the existing pattern request is left alone and just the render is
  // redone.
  if (pattern_changed) doc.request_pattern_now(now);
  doc.mark_render_dirty(now);
}

void push_recent_preset(App& app, std::string id) {
  push_recent(app.settings.recent_presets, std::move(id), recent_presets_limit);
  app.settings_dirty = true;
}

// One file asks for a file name, several ask for a folder. Cancelling either dialog writes nothing
// and shows no toast.
void save_export_files(App& app, const std::vector<ExportFile>& files, std::string_view extension,
                       std::string_view filter_name) {
  if (files.empty()) return;
  if (files.size() == 1) {
    auto path = platform::save_file_dialog(files.front().name, std::string(extension), std::string(filter_name));
    if (!path) return;
    toast_write_result(app, write_file(*path, files.front().bytes));
    return;
  }
  auto folder = pick_output_folder(app);
  if (!folder) return;
  const std::vector<std::string> errors = write_files_to_folder(*folder, files);
  if (errors.empty()) {
    toast_write_result(app, {});
  } else {
    // One toast holds one message, so with three failed files the first error is shown; the other
    // files may still have been written.
    toast_write_result(app, std::unexpected(errors.front()));
  }
}

void toast_write_result(App& app, const std::expected<void, std::string>& result) {
  if (result) {
    show_info_toast(app, std::string(app.texts.get("saved")));
  } else {
    show_error_toast(app, result.error());
  }
}

}  // namespace ondarine
