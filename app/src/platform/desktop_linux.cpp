#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/desktop_native.hpp"
#include "platform/native_dialog_scope.hpp"
#include "platform/signals.hpp"
#include "platform/window_events.hpp"

namespace ondarine::platform {

namespace {

// GTK starts on first use; without a display it stays off and every service degrades (dialogs
// behave as cancelled, the message box writes to standard error).
enum class GtkState { Unstarted, Ready, Unavailable };
GtkState gtk_state = GtkState::Unstarted;

// The GLFW window that the dialogs belong to (none: no window), and what it last showed.
GLFWwindow* owner = nullptr;
WindowPictureSource owner_picture;

bool gtk_ready() {
  if (gtk_state == GtkState::Unstarted) {
    int argc = 0;
    char** argv = nullptr;
    // The window is an X window (GLFW talks X11 only, through Xwayland on a Wayland desktop): a
    // dialog can belong to it only on the same X server, so GTK takes X11 first as well.
    gdk_set_allowed_backends("x11,*");
    // GTK ignores SIGPIPE as it starts; the program's own handler stays, so that what any library
    // starts later gets SIGPIPE's default back rather than inheriting it ignored.
    struct sigaction broken_pipe {};
    const bool kept = ::sigaction(SIGPIPE, nullptr, &broken_pipe) == 0;
    gtk_state = gtk_init_check(&argc, &argv) == TRUE ? GtkState::Ready : GtkState::Unavailable;
    if (kept) ::sigaction(SIGPIPE, &broken_pipe, nullptr);
    // GTK's display connection came with its own end-of-display handler, which would not save.
    keep_display_lost_handler();
  }
  return gtk_state == GtkState::Ready;
}

void settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // What is left in GDK's buffer, a closed dialog's end among it, goes to the X server now rather
  // than with GTK's next event: the write that follows a dialog would keep it on screen meanwhile.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void add_filter(GtkFileChooser* chooser, const char* name, std::initializer_list<std::string_view> extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  for (std::string_view extension : extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

// Makes a dialog the window's own before it shows: modal, and transient for the window's X window,
// so that the window manager stacks it above the window and hands it the window's focus. A
// window left above its dialog would show a dead picture and take no keys while the dialog
// waits unseen behind it.
void belong_to_owner(GtkWidget* dialog) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (owner == nullptr) return;
  gtk_widget_realize(dialog);
  GdkWindow* own = gtk_widget_get_window(dialog);
  if (own == nullptr || !GDK_IS_X11_WINDOW(own)) return;
  XSetTransientForHint(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), glfwGetX11Window(owner));
}

// Keeps the owner window alive while GTK's loop runs nested on the UI thread, for a dialog or
// for a clipboard read that waits on another program (serve_window_under_dialog): its connection
// is served as soon as it has something to read, and also every little while for what another
// thread's write read into Xlib's queue meanwhile.
class OwnerServed {
 public:
  OwnerServed() {
    const int connection = owner == nullptr ? -1 : window_connection();
    if (connection < 0) return;
    serve();  // what came before the dialog
    watch_ = g_unix_fd_add(connection, G_IO_IN, on_readable, nullptr);
    timer_ = g_timeout_add(serve_interval_ms, on_timer, nullptr);
  }
  ~OwnerServed() {
    if (watch_ != 0) g_source_remove(watch_);
    if (timer_ != 0) g_source_remove(timer_);
  }
  OwnerServed(const OwnerServed&) = delete;
  OwnerServed& operator=(const OwnerServed&) = delete;

 private:
  static constexpr guint serve_interval_ms = 250;

  static void serve() {
    if (owner != nullptr) serve_window_under_dialog(owner, owner_picture);
  }
  static gboolean on_readable(gint, GIOCondition condition, gpointer) {
    serve();  // a connection lost ends the process there (on_display_lost)
    return (condition & (G_IO_HUP | G_IO_ERR)) != 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }
  static gboolean on_timer(gpointer) {
    serve();
    return G_SOURCE_CONTINUE;
  }

  guint watch_ = 0;
  guint timer_ = 0;
};

// A read of the clipboard waits on the program that holds it, which answers when it likes: the
// window stays alive meanwhile, as under a dialog. GTK's own reads ask for one type after another
// (a picture: PNG, then TIFF, JPEG, GIF and BMP), each with half a minute of patience, so that a
// holder that never answers (a hung program) would hold the window for minutes. A read here asks
// the holder once what it offers, then for the one type it takes, and waits for both answers
// together at most this long; once that time is up it gives up at once.
constexpr gint64 clipboard_patience_us = 30 * G_USEC_PER_SEC;

// One request to the holder. Its answer may come after the read has given up on it (GTK gives up
// on its own later, or the holder wakes): GTK then calls back with this record, which is freed
// there.
struct ClipboardAnswer {
  GMainLoop* loop = nullptr;
  bool arrived = false;
  bool abandoned = false;
  bool timed_out = false;
  GtkSelectionData* data = nullptr;  // a copy of what the holder gave; none when it gave nothing
};

void on_clipboard_answer(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  auto* answer = static_cast<ClipboardAnswer*>(user);
  if (answer->abandoned) {
    delete answer;
    return;
  }
  answer->arrived = true;
  if (data != nullptr && gtk_selection_data_get_length(data) >= 0) answer->data = gtk_selection_data_copy(data);
  if (answer->loop != nullptr) g_main_loop_quit(answer->loop);
}

gboolean on_clipboard_patience_over(gpointer user) {
  auto* answer = static_cast<ClipboardAnswer*>(user);
  answer->timed_out = true;
  g_main_loop_quit(answer->loop);
  return G_SOURCE_REMOVE;
}

// What the holder gives for `target` before the deadline (g_get_monotonic_time's clock); none
// when it gives nothing, refuses or is too late. The caller frees the data.
GtkSelectionData* clipboard_request(GtkClipboard* clipboard, GdkAtom target, gint64 deadline) {
  const gint64 left = deadline - g_get_monotonic_time();
  if (left <= 0) return nullptr;
  auto* answer = new ClipboardAnswer;
  // Our own clipboard answers inside the request.
  gtk_clipboard_request_contents(clipboard, target, on_clipboard_answer, answer);
  if (!answer->arrived) {
    answer->loop = g_main_loop_new(nullptr, FALSE);
    const guint timer = g_timeout_add(static_cast<guint>((left + 999) / 1000), on_clipboard_patience_over, answer);
    g_main_loop_run(answer->loop);
    if (!answer->timed_out) g_source_remove(timer);
    g_main_loop_unref(answer->loop);
    answer->loop = nullptr;
  }
  if (!answer->arrived) {
    answer->abandoned = true;  // the late answer frees it
    return nullptr;
  }
  GtkSelectionData* data = answer->data;
  delete answer;
  return data;
}

// The names of the types the holder offers, asked once.
std::vector<std::string> clipboard_offers(GtkClipboard* clipboard, gint64 deadline) {
  std::vector<std::string> names;
  GtkSelectionData* offered = clipboard_request(clipboard, gdk_atom_intern_static_string("TARGETS"), deadline);
  if (offered == nullptr) return names;
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (gtk_selection_data_get_targets(offered, &targets, &count)) {
    for (gint i = 0; i < count; ++i) {
      gchar* name = gdk_atom_name(targets[i]);
      if (name != nullptr) names.emplace_back(name);
      g_free(name);
    }
    g_free(targets);
  }
  gtk_selection_data_free(offered);
  return names;
}

// Reads the clipboard in the type `choose` takes from what the holder offers (none: nothing to
// read), all within one wait; `take` turns the answer into the result.
template <typename Result, typename Choose, typename Take>
std::optional<Result> read_clipboard(Choose choose, Take take) {
  const OwnerServed served;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const gint64 deadline = g_get_monotonic_time() + clipboard_patience_us;
  const std::optional<std::string> type = choose(clipboard_offers(clipboard, deadline));
  if (!type) return std::nullopt;
  GtkSelectionData* data = clipboard_request(clipboard, gdk_atom_intern(type->c_str(), FALSE), deadline);
  if (data == nullptr) return std::nullopt;
  std::optional<Result> result = take(data);
  gtk_selection_data_free(data);
  return result;
}

// The picture types GTK's picture library reads here, by their MIME names.
const std::vector<std::string>& readable_image_types() {
  static const std::vector<std::string> types = [] {
    std::vector<std::string> names;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* item = formats; item != nullptr; item = item->next) {
      gchar** mime_types = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(item->data));
      for (gchar** mime = mime_types; mime != nullptr && *mime != nullptr; ++mime) names.emplace_back(*mime);
      g_strfreev(mime_types);
    }
    g_slist_free(formats);
    return names;
  }();
  return types;
}

// The picture's pixels, 8-bit RGBA; none for a layout it cannot be (not 8 bits per sample).
// Releases the picture.
std::optional<RgbaImage> rgba_of(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  std::optional<RgbaImage> image;
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4) && width > 0 && height > 0) {
    image.emplace();
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
      const guchar* row = rows + static_cast<std::size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        std::uint8_t* out = &image->pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        out[0] = row[x * channels];
        out[1] = row[x * channels + 1];
        out[2] = row[x * channels + 2];
        out[3] = alpha ? row[x * channels + 3] : 255;
      }
    }
  }
  g_object_unref(pixbuf);
  return image;
}

// A file chooser with GTK's own (translated) button texts unless `accept` names the accept one.
// The dialog itself, not GTK's "native" chooser: that one hides its dialog and can make it
// transient only for a GTK window, and the program's window is GLFW's.
GtkFileChooser* new_chooser(GtkFileChooserAction action, const char* title = nullptr, const char* accept = nullptr) {
  if (accept == nullptr) accept = g_dgettext("gtk30", action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, g_dgettext("gtk30", "_Cancel"),
                                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return GTK_FILE_CHOOSER(dialog);
}

// Answers every dialog GTK shows as cancelled. A question a dialog asks (a chooser's "Replace?")
// runs nested inside that dialog's run, and neither run returns before this does: every answer is
// in before any dialog's code goes on, so their order does not matter and none is destroyed
// meanwhile.
void cancel_open_dialogs() {
  std::vector<GtkDialog*> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      dialogs.push_back(GTK_DIALOG(item->data));
  }
  g_list_free(toplevels);
  for (GtkDialog* dialog : dialogs) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}

// A signal (Ctrl+C, a kill, a closed terminal) answers the dialogs as cancelled, so that the
// window's close it asks for waits for nobody. Looked at every little while: the signal's taker
// cannot speak to GTK. The watch keeps no dialog between two looks: it finds them afresh.
class CancelledBySignal {
 public:
  CancelledBySignal() : timer_(g_timeout_add(interval_ms, on_timer, nullptr)) {}
  ~CancelledBySignal() { g_source_remove(timer_); }
  CancelledBySignal(const CancelledBySignal&) = delete;
  CancelledBySignal& operator=(const CancelledBySignal&) = delete;

 private:
  static constexpr guint interval_ms = 100;
  static gboolean on_timer(gpointer) {
    if (termination_signal()) cancel_open_dialogs();
    return G_SOURCE_CONTINUE;
  }
  guint timer_;
};

// Runs a dialog until it is answered, by the user or by a signal. The watch ends with the run,
// before the caller destroys the dialog and lets GTK settle.
gint run_until_answered(GtkWidget* dialog) {
  const CancelledBySignal cancelled;
  return gtk_dialog_run(GTK_DIALOG(dialog));
}

std::vector<std::filesystem::path> run_chooser(GtkFileChooser* chooser) {
  GtkWidget* dialog = GTK_WIDGET(chooser);
  belong_to_owner(dialog);
  std::vector<std::filesystem::path> paths;
  const NativeDialogScope scope;
  const OwnerServed served;
  if (run_until_answered(dialog) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  settle();
  return paths;
}

std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

}  // namespace

DialogOwner::DialogOwner(GLFWwindow* window, WindowPictureSource picture) {
  owner = window;
  owner_picture = std::move(picture);
}

DialogOwner::~DialogOwner() {
  owner = nullptr;
  owner_picture = {};
}

void show_error_box(const std::string& title, const std::string& message) {
  if (!gtk_ready()) {
    std::fprintf(stderr, "%s : %s\n", title.c_str(), message.c_str());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  belong_to_owner(dialog);
  const NativeDialogScope scope;
  const OwnerServed served;
  run_until_answered(dialog);
  gtk_widget_destroy(dialog);
  settle();
}

namespace native {

std::vector<std::filesystem::path> pick_image_files(bool multiple) {
  if (!gtk_ready()) return {};
  GtkFileChooser* chooser = new_chooser(GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  add_filter(chooser, "Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"});
  auto paths = run_chooser(chooser);
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::filesystem::path> pick_json_file() {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooser* chooser = new_chooser(GTK_FILE_CHOOSER_ACTION_OPEN);
  add_filter(chooser, "JSON", {"json"});
  return first(run_chooser(chooser));
}

std::optional<std::filesystem::path> pick_video_file() {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooser* chooser = new_chooser(GTK_FILE_CHOOSER_ACTION_OPEN);
  add_filter(chooser, "Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"});
  return first(run_chooser(chooser));
}

std::optional<std::filesystem::path> save_file_dialog(const std::string& default_name, const std::string& extension,
                                                      const std::string& filter_name) {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooser* chooser = new_chooser(GTK_FILE_CHOOSER_ACTION_SAVE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  add_filter(chooser, filter_name.c_str(), {extension});
  return first(run_chooser(chooser));
}

std::optional<std::filesystem::path> pick_folder(const std::string& title, const std::string& accept) {
  if (!gtk_ready()) return std::nullopt;
  return first(run_chooser(new_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title.c_str(), accept.c_str())));
}

}  // namespace native

std::optional<std::string> clipboard_text() {
  if (!gtk_ready()) return std::nullopt;
  return read_clipboard<std::string>(
      [](const std::vector<std::string>& offered) { return best_text_type(offered); },
      [](GtkSelectionData* data) -> std::optional<std::string> {
        guchar* text = gtk_selection_data_get_text(data);  // in UTF-8 whatever the type
        if (text == nullptr) return std::nullopt;
        std::string result(reinterpret_cast<const char*>(text));
        g_free(text);
        return result;
      });
}

void set_clipboard_text(const std::string& text) {
  if (!gtk_ready()) return;
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  settle();
}

std::optional<RgbaImage> clipboard_image() {
  if (!gtk_ready()) return std::nullopt;
  return read_clipboard<RgbaImage>(
      [](const std::vector<std::string>& offered) { return best_image_type(offered, readable_image_types()); },
      [](GtkSelectionData* data) -> std::optional<RgbaImage> {
        GdkPixbuf* pixbuf = gtk_selection_data_get_pixbuf(data);
        if (pixbuf == nullptr) return std::nullopt;
        return rgba_of(pixbuf);
      });
}

bool set_clipboard_image(const RgbaImage& image) {
  if (!gtk_ready() || image.width == 0 || image.height == 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  GBytes* bytes = g_bytes_new(image.pixels.data(), static_cast<gsize>(image.width) * image.height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return false;
  // GTK serves the picture to other programs while the frame loop pumps its events.
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
  g_object_unref(pixbuf);
  settle();
  return true;
}

ToolkitWait toolkit_wait() {
  ToolkitWait wait;
  if (gtk_state != GtkState::Ready) return wait;
  // GLib's own question before it sleeps: which descriptors, and until which timer. The events
  // themselves are handled by pump_desktop_events once the wait ends.
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return wait;
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  gint timeout = -1;
  std::vector<GPollFD> descriptors(8);
  for (;;) {
    const gint count = g_main_context_query(context, priority, &timeout, descriptors.data(),
                                            static_cast<gint>(descriptors.size()));
    const bool fits = count <= static_cast<gint>(descriptors.size());
    descriptors.resize(static_cast<std::size_t>(count));
    if (fits) break;
  }
  g_main_context_release(context);
  for (const GPollFD& descriptor : descriptors)
    wait.descriptors.push_back({descriptor.fd, static_cast<short>(descriptor.events)});
  if (timeout >= 0) wait.timeout = std::chrono::milliseconds(timeout);
  return wait;
}

// GTK's settings follow the desktop's; before GTK runs, its own defaults stand in.
std::chrono::milliseconds double_click_interval() {
  gint ms = 400;
  if (gtk_state == GtkState::Ready) g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
  return std::chrono::milliseconds(std::max(ms, 1));
}

int double_click_distance() {
  gint pixels = 5;
  if (gtk_state == GtkState::Ready) {
    g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &pixels, nullptr);
  }
  return std::max(pixels, 0);
}

void pump_desktop_events() {
  if (gtk_state == GtkState::Ready) settle();
}

}  // namespace ondarine::platform
