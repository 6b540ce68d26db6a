#include "platform/desktop.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "platform/desktop_native.hpp"
#include "platform/native_dialog_scope.hpp"

namespace ondarine::platform {

namespace {

// A count rather than a flag: with nested scopes, the inner one's end must not report that no
// dialog is open.
int dialogs_open = 0;
// Only grows, so a caller that remembers the last value notices a dialog that opened and closed
// between two looks.
std::uint64_t dialogs_closed = 0;

FileDialogStandIn& stand_in() {
  static FileDialogStandIn answer;
  return answer;
}

WindowClosingQuestion& closing_question() {
  static WindowClosingQuestion question;
  return question;
}

// A dialog would open over a window that is closing: it is not shown.
bool window_closing() { return closing_question() && closing_question()(); }

// Takes the list by value so that the first path can be moved out; further paths are dropped.
std::optional<std::filesystem::path> first_of(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}

std::vector<std::filesystem::path> ask(FileDialog dialog, bool multiple = false, std::string default_name = {},
                                       std::string extension = {}) {
  FileDialogRequest request;
  request.dialog = dialog;
  request.multiple = multiple;
  request.default_name = std::move(default_name);
  request.extension = std::move(extension);
  return stand_in()(request);
}

}  // namespace

NativeDialogScope::NativeDialogScope() { ++dialogs_open; }

// Both counts change together: when the outermost scope ends, the dialog no longer counts as open
// and is already counted as closed.
NativeDialogScope::~NativeDialogScope() {
  --dialogs_open;
  ++dialogs_closed;
}

bool native_dialog_open() { return dialogs_open > 0; }

std::uint64_t native_dialogs_closed() { return dialogs_closed; }

void set_file_dialog_stand_in(FileDialogStandIn answer) { stand_in() = std::move(answer); }

void set_window_closing_question(WindowClosingQuestion question) { closing_question() = std::move(question); }

std::vector<std::filesystem::path> pick_image_files(bool multiple) {
  if (window_closing()) return {};
  if (!stand_in()) return native::pick_image_files(multiple);
  auto paths = ask(FileDialog::ImageFiles, multiple);
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::filesystem::path> pick_json_file() {
  if (window_closing()) return std::nullopt;
  if (!stand_in()) return native::pick_json_file();
  return first_of(ask(FileDialog::JsonFile));
}

std::optional<std::filesystem::path> pick_video_file() {
  if (window_closing()) return std::nullopt;
  if (!stand_in()) return native::pick_video_file();
  return first_of(ask(FileDialog::VideoFile));
}

std::optional<std::filesystem::path> save_file_dialog(const std::string& default_name, const std::string& extension,
                                                      const std::string& filter_name) {
  if (window_closing()) return std::nullopt;
  if (!stand_in()) return native::save_file_dialog(default_name, extension, filter_name);
  return first_of(ask(FileDialog::SaveFile, false, default_name, extension));
}

std::optional<std::filesystem::path> pick_folder(const std::string& title, const std::string& accept) {
  if (window_closing()) return std::nullopt;
  if (!stand_in()) return native::pick_folder(title, accept);
  // Built here because `ask` has no parameters for the title and the accept text.
  FileDialogRequest request;
  request.dialog = FileDialog::Folder;
  request.title = title;
  request.accept = accept;
  return first_of(stand_in()(request));
}

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Characters that are not letters go in unchanged: "mp4" gives "*.[mM][pP]4".
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: `std::tolower` is undefined for a negative `char` other than EOF,
           // which a byte above 127 can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first of `preferred` that is offered (and, when `readable` is given, readable), as offered.
std::optional<std::string> first_offered(const std::vector<std::string>& offered,
                                         std::initializer_list<std::string_view> preferred,
                                         const std::vector<std::string>* readable) {
  // The preferred list is the outer loop, so its order decides, not the holder's: with
  // "image/jpeg" and "IMAGE/PNG" offered and both readable, the result is "IMAGE/PNG".
  for (std::string_view type : preferred) {
    if (readable != nullptr &&
        std::ranges::none_of(*readable, [&](const std::string& name) { return same_name(name, type); }))
      continue;
    for (const std::string& name : offered)
      if (same_name(name, type)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> best_image_type(const std::vector<std::string>& offered,
                                           const std::vector<std::string>& readable) {
  // Lossless first; BMP under the other names its readers know it by.
  return first_offered(offered,
                       {"image/png", "image/tiff", "image/jpeg", "image/gif", "image/bmp", "image/x-bmp",
                        "image/x-ms-bmp", "image/webp"},
                       &readable);
}

std::optional<std::string> best_text_type(const std::vector<std::string>& offered) {
  // Null for `readable` skips that test, so being offered is enough for a text type.
  return first_offered(offered, {"UTF8_STRING", "text/plain;charset=utf-8", "COMPOUND_TEXT", "TEXT", "STRING"}, nullptr);
}

bool is_web_address(std::string_view address) {
  auto starts_with_any_case = [&](std::string_view prefix) {
    if (address.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    return true;
  };
  return starts_with_any_case("http://") || starts_with_any_case("https://");
}

}  // namespace ondarine::platform
