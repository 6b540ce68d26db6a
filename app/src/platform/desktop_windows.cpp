// Windows implementation of the desktop services (built only on Windows): the message box, the
// common file dialogs (their filters ignore letter case by themselves), the clipboard with
// text and device-independent bitmaps.
#include "platform/desktop.hpp"
#include "platform/desktop_native.hpp"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "platform/native_dialog_scope.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <cstring>

namespace ondarine::platform {

namespace {

// The window the dialogs and the message box belong to: the system keeps them above it and
// holds its input while one is open (none: no window).
HWND owner_window = nullptr;

// "Name\0*.a;*.b\0\0" as the common dialogs want it.
std::wstring filter_text(const std::string& name, std::initializer_list<std::string> extensions) {
  // The text holds nulls in its middle, so they are pushed one at a time: appending a literal
  // would stop at its first null. "JSON" with {"json"} becomes JSON, null, *.json, null, null.
  std::wstring filter = widen(name);
  filter.push_back(L'\0');
  bool first = true;
  for (const std::string& extension : extensions) {
    // The separator goes before each pattern but the first, so png and jpg give "*.png;*.jpg" with
    // nothing trailing.
    if (!first) filter.push_back(L';');
    filter += L"*." + widen(extension);
    first = false;
  }
  // The first null closes the pattern string, the second closes the whole list, which the dialog
  // reads until it meets an empty string.
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

// The paths of an open dialog's buffer: one full path, or a folder followed by file names.
std::vector<std::filesystem::path> selected_paths(const wchar_t* buffer) {
  std::vector<std::wstring> parts;
  // The strings lie back to back, so a step of length plus one lands on the next, and an empty
  // string ends the walk. The folder C:\pics followed by a.png and b.png gives three parts and
  // then two paths.
  for (const wchar_t* p = buffer; *p != L'\0'; p += std::wcslen(p) + 1) parts.emplace_back(p);
  std::vector<std::filesystem::path> paths;
  if (parts.size() == 1) {
    paths.emplace_back(parts.front());
  } else {
    // Starts at 1 because part 0 is the folder. An empty buffer has no parts, so the loop does not
    // run and the result is empty.
    for (std::size_t i = 1; i < parts.size(); ++i) paths.push_back(std::filesystem::path(parts[0]) / parts[i]);
  }
  return paths;
}

// Shows the open dialog for the three file pickers; an empty result means no choice was made. The
// dialog reads `filter` through a raw pointer, so the string must live until the call returns, as
// the pickers' temporaries do.
std::vector<std::filesystem::path> open_dialog(const std::wstring& filter, bool multiple) {
  // The buffer is input as well as output: starting with a null, it proposes no file name. It is
  // large because a multiple selection puts all its names here.
  std::vector<wchar_t> buffer(64 * 1024, L'\0');
  OPENFILENAMEW info{};
  info.lStructSize = sizeof info;
  info.hwndOwner = owner_window;
  info.lpstrFilter = filter.c_str();
  info.lpstrFile = buffer.data();
  info.nMaxFile = static_cast<DWORD>(buffer.size());
  // OFN_EXPLORER makes a multiple selection come back separated by nulls, the form selected_paths
  // splits; the old-style dialog separates names with spaces.
  info.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (multiple) info.Flags |= OFN_ALLOWMULTISELECT;
  const NativeDialogScope scope;
  // False stands for a cancel and for a failure alike, a selection too long for the buffer
  // included.
  if (!GetOpenFileNameW(&info)) return {};
  return selected_paths(buffer.data());
}

}  // namespace

// The picture is not needed here (system_keeps_window_picture).
DialogOwner::DialogOwner(GLFWwindow* window, WindowPictureSource) { owner_window = glfwGetWin32Window(window); }

// Clears the one shared handle whichever DialogOwner set it, so two of them must not overlap.
// Dialogs opened afterwards have no owner.
DialogOwner::~DialogOwner() { owner_window = nullptr; }

void show_error_box(const std::string& title, const std::string& message) {
  const NativeDialogScope scope;
  MessageBoxW(owner_window, widen(message).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
}

namespace native {

std::vector<std::filesystem::path> pick_image_files(bool multiple) {
  auto paths = open_dialog(filter_text("Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"}), multiple);
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::filesystem::path> pick_json_file() {
  auto paths = open_dialog(filter_text("JSON", {"json"}), false);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::optional<std::filesystem::path> pick_video_file() {
  auto paths = open_dialog(filter_text("Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"}), false);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::optional<std::filesystem::path> save_file_dialog(const std::string& default_name, const std::string& extension,
                                                      const std::string& filter_name) {
  // The filter, the extension and the buffer are named locals because `info` keeps only raw
  // pointers to them until the dialog returns.
  const std::wstring filter = filter_text(filter_name, {extension});
  const std::wstring default_extension = widen(extension);
  std::vector<wchar_t> buffer(32 * 1024, L'\0');
  const std::wstring name = widen(default_name);
  // Proposes the default name. At most 32767 characters are copied, so the last zero of the buffer
  // stays as the terminator and a longer name is cut.
  std::wmemcpy(buffer.data(), name.c_str(), std::min(name.size(), buffer.size() - 1));
  OPENFILENAMEW info{};
  info.lStructSize = sizeof info;
  info.hwndOwner = owner_window;
  info.lpstrFilter = filter.c_str();
  info.lpstrFile = buffer.data();
  info.nMaxFile = static_cast<DWORD>(buffer.size());
  // Added when the user types a name without an extension: "shot" with "png" becomes "shot.png".
  // It carries no dot, as filter_text also expects.
  info.lpstrDefExt = default_extension.c_str();
  // The dialog itself asks before an existing file is chosen, so a returned path may name a file
  // that the user agreed to replace.
  info.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
  const NativeDialogScope scope;
  if (!GetSaveFileNameW(&info)) return std::nullopt;
  return std::filesystem::path(buffer.data());
}

std::optional<std::filesystem::path> pick_folder(const std::string& title, const std::string&) {
  // The shell's folder browser shows the title above its tree; its button is always OK.
  const std::wstring heading = widen(title);
  BROWSEINFOW info{};
  info.hwndOwner = owner_window;
  info.lpszTitle = heading.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE list = nullptr;
  {
    // The scope covers just the time the browser is open and ends before the result is examined.
    const NativeDialogScope scope;
    list = SHBrowseForFolderW(&info);
  }
  if (list == nullptr) return std::nullopt;
  wchar_t path[MAX_PATH * 4] = {};
  const bool ok = SHGetPathFromIDListW(list, path);
  // The shell allocated the list and the caller must free it. Doing so before `ok` is tested
  // releases it on both ways out.
  CoTaskMemFree(list);
  if (!ok) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace native

std::optional<std::string> clipboard_text() {
  // Opening fails while another program has the clipboard open; the read then gives nothing rather
  // than waiting.
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> text;
  // The handle stays the clipboard's: it is locked and unlocked but not freed, and the text is
  // copied out before the clipboard closes.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = narrow(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void set_clipboard_text(const std::string& text) {
  const std::wstring wide = widen(text);
  // SetClipboardData wants moveable memory, and the text needs its terminator: "abc" takes 4 wide
  // characters, 8 bytes. The block is filled before the clipboard is opened, which keeps the time
  // it is held short.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (memory == nullptr) return;
  std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return;
  }
  // Drops every format of the earlier content, so that an old picture does not remain beside the
  // new text.
  EmptyClipboard();
  // On success the system owns the memory, and it must no longer be freed or written here; on
  // failure it is still ours.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  CloseClipboard();
}

std::optional<RgbaImage> clipboard_image() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<RgbaImage> image;
  HANDLE data = GetClipboardData(CF_DIB);
  const auto* header = data ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(data)) : nullptr;
  if (header != nullptr) {
    const SIZE_T size = GlobalSize(data);
    const int width = header->biWidth;
    // A negative height marks rows stored from the top; its sign is kept in `top_down` and the
    // size is made positive.
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const bool top_down = header->biHeight < 0;
    const int bits = header->biBitCount;
    const bool plain = header->biCompression == BI_RGB || (header->biCompression == BI_BITFIELDS && bits == 32);
    if (width > 0 && height > 0 && plain && (bits == 24 || bits == 32)) {
      const std::size_t masks = header->biCompression == BI_BITFIELDS ? 12 : 0;
      // Rows are padded to a multiple of 4 bytes. Three pixels of 24 bits make 72 bits: (72 + 31)
      // / 32 = 3 words, so 12 bytes for 9 bytes of colour.
      const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
      const std::size_t offset = header->biSize + masks;
      // The header comes from another program, so the size it claims is checked against the block
      // before a row is read.
      if (offset + stride * static_cast<std::size_t>(height) <= size) {
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(header) + offset;
        image.emplace();
        image->width = static_cast<std::uint32_t>(width);
        image->height = static_cast<std::uint32_t>(height);
        image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
          // Bitmaps usually store the bottom row first: with a height of 4, output row 0 then
          // reads stored row 3.
          const std::uint8_t* row = pixels + stride * static_cast<std::size_t>(top_down ? y : height - 1 - y);
          for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = row + static_cast<std::size_t>(x) * (bits / 8);
            std::uint8_t* out = &image->pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The bitmap stores blue, green, red; the image wants red first.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;  // the alpha byte of a clipboard bitmap is unreliable
          }
        }
      }
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  return image;
}

bool set_clipboard_image(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
  // Rows of 32-bit pixels need no padding and no palette, so header and pixels are all there is: a
  // 2 by 2 picture takes 40 + 16 bytes.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + bytes);
  if (memory == nullptr) return false;
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(memory));
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(image.width);
  header->biHeight = -static_cast<LONG>(image.height);  // rows from the top
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  auto* out = reinterpret_cast<std::uint8_t*>(header + 1);
  // Swaps red and blue and keeps green and alpha in place. Pixels beyond width times height are
  // ignored.
  for (std::size_t i = 0; i < bytes; i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  // The outcome is kept so that the memory is freed only if the system did not take it, and the
  // clipboard is closed either way.
  const bool placed = SetClipboardData(CF_DIB, memory) != nullptr;
  if (!placed) GlobalFree(memory);
  CloseClipboard();
  return placed;
}

// The system's clipboard and dialogs need no pumping beyond the window's own message loop.
void pump_desktop_events() {}

std::chrono::milliseconds double_click_interval() {
  // The result is at least 1 ms, so callers never get a zero interval.
  return std::chrono::milliseconds(std::max<UINT>(GetDoubleClickTime(), 1));
}

// The system gives the size of the rectangle around the first click that the second must hit.
int double_click_distance() { return std::max(GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK)) / 2; }

}  // namespace ondarine::platform
