#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"

namespace ondarine::platform {
namespace {

// Each test leaves the process's signals as it found them: GTK's start ignores SIGPIPE for good,
// and a death test's re-executed child inherits whatever is ignored, so a test that starts GTK
// would change what a later one's child starts with.
class Desktop : public ::testing::Test {
#ifndef _WIN32
 protected:
  Desktop() {
    for (int number = 1; number < NSIG; ++number)
      kept_[number] = ::sigaction(number, nullptr, &actions_[number]) == 0;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  }
  ~Desktop() override {
    for (int number = 1; number < NSIG; ++number)
      if (kept_[number] && number != SIGKILL && number != SIGSTOP) ::sigaction(number, &actions_[number], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  struct sigaction actions_[NSIG] {};
  bool kept_[NSIG] {};
  sigset_t mask_ {};
#endif
};
using DesktopSignal = Desktop;

TEST_F(Desktop, FiltersMatchExtensionsInAnyCase) {
  EXPECT_EQ(any_case_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(any_case_pattern("tif"), "*.[tT][iI][fF]");
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
}

TEST_F(Desktop, OnlyWebAddressesGoToTheBrowser) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"https://example.org/ondarine", true}, {"http://example.org", true},  {"HTTPS://EXAMPLE.ORG", true},
      {"https://", false},                    {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},              {"--help", false},             {"", false},
      {"ftp://example.org", false},           {" https://example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_address(c.address), c.web) << c.address;
  // Refused before any opener is started.
  EXPECT_FALSE(open_url("file:///etc/passwd").has_value());
  EXPECT_FALSE(open_url("--version").has_value());
}

// A paste asks the clipboard's holder for one type only, the best of those it offers, so that a
// holder that never answers is waited for once.
TEST_F(Desktop, APasteAsksForTheBestOfferedTypeOnly) {
  using Types = std::vector<std::string>;
  const Types readable{"image/png", "image/jpeg", "image/gif", "image/bmp", "image/x-bmp", "image/x-MS-bmp",
                       "image/tiff"};
  struct Case {
    Types offered;
    std::optional<std::string> image;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      // A browser's picture: PNG before the lossy and the older types, whatever the order offered.
      {{"TARGETS", "TIMESTAMP", "image/bmp", "image/jpeg", "image/png", "text/html"}, "image/png", std::nullopt},
      {{"image/gif", "image/jpeg"}, "image/jpeg", std::nullopt},
      // Any letter case; the holder's own spelling is asked for.
      {{"IMAGE/TIFF", "image/gif"}, "IMAGE/TIFF", std::nullopt},
      {{"image/x-ms-bmp"}, "image/x-ms-bmp", std::nullopt},
      // WebP only where the picture reader takes it; a type that is no picture never.
      {{"image/webp", "image/svg+xml", "application/x-qt-image"}, std::nullopt, std::nullopt},
      // Text: UTF-8 first, then the older X encodings.
      {{"STRING", "UTF8_STRING", "TEXT"}, std::nullopt, "UTF8_STRING"},
      {{"STRING", "COMPOUND_TEXT"}, std::nullopt, "COMPOUND_TEXT"},
      {{"text/plain;charset=utf-8", "STRING"}, std::nullopt, "text/plain;charset=utf-8"},
      {{"image/png", "STRING"}, "image/png", "STRING"},
      // Nothing offered (a holder that gave no list): nothing asked.
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string offered;
    for (const std::string& type : c.offered) offered += type + " ";
    EXPECT_EQ(best_image_type(c.offered, readable), c.image) << offered;
    EXPECT_EQ(best_text_type(c.offered), c.text) << offered;
  }
  EXPECT_EQ(best_image_type({"image/webp", "image/jpeg"}, {"image/jpeg", "image/webp"}), "image/jpeg");
  EXPECT_EQ(best_image_type({"image/webp"}, {"image/jpeg", "image/webp"}), "image/webp");
  EXPECT_EQ(best_image_type({"image/png"}, {}), std::nullopt);
}

// A picture or a text this program put on the clipboard is read back whole, and at once: it answers
// its own requests (needs a display; skipped without one).
// GTK ignores SIGPIPE as it starts: the program's own do-nothing handler stays, so that whatever a
// library starts afterwards gets SIGPIPE's default back, never inheriting it ignored.
TEST_F(Desktop, StartingGtkLeavesTheProgramsBrokenPipeHandler) {
  ignore_broken_pipes();
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &before), 0);
  ASSERT_NE(before.sa_handler, SIG_IGN);
  (void)clipboard_text();  // starts GTK, with a display or without
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(Desktop, OwnClipboardReadsBackAtOnce) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  RgbaImage picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {250, 10, 10, 255, 10, 250, 10, 128, 10, 10, 250, 255,
                    30, 60, 90, 255, 120, 150, 180, 0,   210, 240, 0, 255};
  ASSERT_TRUE(set_clipboard_image(picture));
  const auto start = std::chrono::steady_clock::now();
  const std::optional<RgbaImage> image = clipboard_image();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  // Fully opaque pixels come back as they went (PNG on the way); the others keep their alpha.
  for (std::size_t i : {0u, 2u, 3u, 5u}) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(image->pixels[i * 4 + c], picture.pixels[i * 4 + c]) << i;
  }
  EXPECT_EQ(image->pixels[1 * 4 + 3], 128);
  EXPECT_EQ(image->pixels[4 * 4 + 3], 0);
  set_clipboard_text("collé « ici »");
  EXPECT_EQ(clipboard_text(), std::optional<std::string>("collé « ici »"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the reads waited on themselves";
}

// Each file dialog asks the window first: once a close is asked, none is shown and each
// answers as cancelled; while none is asked, or with no question installed, they are shown.
TEST_F(Desktop, ACloseOfTheWindowCancelsEveryFileDialogUnshown) {
  int shown = 0;
  set_file_dialog_stand_in([&](const FileDialogRequest&) {
    ++shown;
    return std::vector<std::filesystem::path>{"/tmp/chosen"};
  });
  struct Answers {
    bool images, json, video, save, folder;
  };
  auto ask_all = [] {
    return Answers{!pick_image_files(false).empty(), pick_json_file().has_value(), pick_video_file().has_value(),
                   save_file_dialog("a.svg", "svg", "SVG").has_value(), pick_folder("Folder", "Select").has_value()};
  };
  struct Case {
    const char* name;
    std::optional<bool> closing;  // none: no question installed
    bool answered;
  };
  const Case cases[] = {{"no question", std::nullopt, true}, {"no close", false, true}, {"close asked", true, false}};
  for (const Case& c : cases) {
    shown = 0;
    if (c.closing) {
      set_window_closing_question([closing = *c.closing] { return closing; });
    } else {
      set_window_closing_question({});
    }
    const Answers answers = ask_all();
    for (bool answer : {answers.images, answers.json, answers.video, answers.save, answers.folder})
      EXPECT_EQ(answer, c.answered) << c.name;
    EXPECT_EQ(shown, c.answered ? 5 : 0) << c.name;
  }
  set_window_closing_question({});
  set_file_dialog_stand_in({});
}

#ifndef _WIN32
// The display the dialogs show on: the one given, else a virtual X server of the test's own
// (Xvfb picks a free number itself and writes it once it listens). None without Xvfb.
class TestDisplay {
 public:
  TestDisplay() {
    if (std::getenv("DISPLAY") != nullptr) {
      ready_ = true;
      return;
    }
    int number_pipe[2];
    if (::pipe2(number_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, number_pipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* args[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
    const bool started =
        ::posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char* const*>(args), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(number_pipe[1]);
    std::string number;
    char c = 0;
    while (started && ::read(number_pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(number_pipe[0]);
    if (!started) server_ = 0;
    if (number.empty()) return;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ready_ = true;
  }
  ~TestDisplay() {
    if (server_ <= 0) return;
    if (ready_) ::unsetenv("DISPLAY");
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t server_ = 0;
  bool ready_ = false;
};

// Drives one dialog in the signalled child below from GTK's loop: brings the dialog to the state
// the case wants (for the replace question: the chooser in the folder of an existing file,
// accepted), then sends the process SIGTERM once and from then on only waits for every dialog to
// go. A hang ends the child by itself.
struct SignalledDialog {
  enum class Wait { MessageBox, Chooser, ReplaceQuestion };
  Wait wait = Wait::Chooser;
  std::filesystem::path folder;
  bool accepted = false;
  bool signalled = false;
  int ticks = 0;
  int gtk_complaints = 0;

  static std::vector<GtkWindow*> shown_dialogs() {
    std::vector<GtkWindow*> dialogs;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
      if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
        dialogs.push_back(GTK_WINDOW(item->data));
    g_list_free(toplevels);
    return dialogs;
  }

  // Whether what the case waits for is on screen; the chooser is accepted on the way.
  bool ready() {
    const std::vector<GtkWindow*> dialogs = shown_dialogs();
    for (GtkWindow* dialog : dialogs) {
      switch (wait) {
        case Wait::MessageBox:
          if (GTK_IS_MESSAGE_DIALOG(dialog)) return true;
          break;
        case Wait::Chooser:
          if (GTK_IS_FILE_CHOOSER(dialog)) return true;
          break;
        case Wait::ReplaceQuestion:
          if (GTK_IS_MESSAGE_DIALOG(dialog) && gtk_window_get_transient_for(dialog) != nullptr &&
              GTK_IS_FILE_CHOOSER(gtk_window_get_transient_for(dialog)))
            return true;
          if (GTK_IS_FILE_CHOOSER(dialog) && !accepted) {
            accepted = true;
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
            // From a source of its own: the question runs nested in the acceptance, and this
            // step must go on meanwhile.
            g_timeout_add(200, accept, dialog);
          }
          break;
      }
    }
    return false;
  }
  static gboolean accept(gpointer chooser) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }

  static gboolean step(gpointer data) {
    auto& driver = *static_cast<SignalledDialog*>(data);
    if (++driver.ticks > 1500) {  // 30 s: a dialog the signal did not end, or one never shown
      std::fprintf(stderr, "%s\n", driver.signalled ? "a dialog outlived the signal" : "the dialog never came");
      std::_Exit(2);
    }
    if (!driver.signalled && driver.ready()) {
      driver.signalled = true;
      ::kill(::getpid(), SIGTERM);
    }
    return G_SOURCE_CONTINUE;
  }

  static GLogWriterOutput log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0)
      ++static_cast<SignalledDialog*>(data)->gtk_complaints;
    return g_log_writer_default(level, fields, count, data);
  }
};

// What a signalled child exits with: 0 when the dialog ended as cancelled, the existing file
// untouched and GTK said nothing.
[[noreturn]] void run_signalled_dialog(SignalledDialog::Wait wait) {
  // Before any thread: the signal is then taken by the program's own taker alone.
  catch_termination_signals();
  respond_to_signals(SignalResponse::CloseWindow);
  static SignalledDialog driver;
  driver.wait = wait;
  driver.folder = std::filesystem::temp_directory_path() / ("ondarine-dialog-signal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(driver.folder);
  const std::filesystem::path existing = driver.folder / "plates.svg";
  std::ofstream(existing) << "earlier";
  // Neither an accessibility bus nor a settings service: their absence is no fault of ours.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  g_log_set_writer_func(SignalledDialog::log, &driver, nullptr);
  g_timeout_add(20, SignalledDialog::step, &driver);
  bool cancelled = true;
  if (wait == SignalledDialog::Wait::MessageBox) {
    show_error_box("Ondarine", "Une boîte de message attend.");
  } else {
    cancelled = !save_file_dialog("plates.svg", "svg", "SVG").has_value();
  }
  std::ifstream in(existing);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(driver.folder);
  if (!cancelled) std::fprintf(stderr, "the dialog was answered, not cancelled\n");
  if (content != "earlier") std::fprintf(stderr, "the existing file changed\n");
  if (driver.gtk_complaints > 0) std::fprintf(stderr, "GTK complained\n");
  std::fflush(nullptr);
  std::_Exit(cancelled && content == "earlier" && driver.signalled && driver.gtk_complaints == 0 ? 0 : 1);
}
#endif

#ifndef _WIN32
// A process's mask of blocked or ignored signals, as /proc/PID/status gives it ("SigBlk", "SigIgn").
std::uint64_t signal_mask_in(const std::string& status, const std::string& name) {
  const std::size_t at = status.find(name + ":");
  return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
}

std::uint64_t signal_bit(int number) { return std::uint64_t{1} << (number - 1); }

// The masks that a program reading its own /proc/self/status wrote on its output ("SigBlk: …").
std::string started_reader_masks(const std::function<std::string(char** argv)>& start) {
  char* argv[] = {const_cast<char*>("grep"), const_cast<char*>("-E"), const_cast<char*>("^Sig(Blk|Ign)"),
                  const_cast<char*>("/proc/self/status"), nullptr};
  return start(argv);
}

// What a library starts from inside the program (GLib's settings backend's dbus-launch, say) has
// the signals as the program was started with them: nothing blocked, and ignored only what was
// ignored at the start (SIGHUP and SIGUSR2 here), never the program's handled ones (the
// termination signals, SIGPIPE). Shown by GLib's own spawn, which gives SIGHUP, SIGINT, SIGTERM
// and SIGCHLD their defaults itself, and by a plain posix_spawn, which changes nothing. The
// started program reads its signals itself (a shell would change them as it starts). The child
// exits 0 when all is so, after writing the masks it saw.
[[noreturn]] void run_library_spawn_masks() {
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGUSR2, SIG_IGN);
  std::signal(SIGCHLD, SIG_IGN);
  std::string start;
  {
    std::ifstream status("/proc/self/status");
    start.assign(std::istreambuf_iterator<char>(status), {});
  }
  catch_termination_signals();
  ignore_broken_pipes();
  const std::string by_glib = started_reader_masks([](char** argv) {
    gchar* out = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                                  nullptr, nullptr) == TRUE;
    std::string text = ran && out != nullptr ? out : "";
    g_free(out);
    return text;
  });
  const std::string by_posix_spawn = started_reader_masks([](char** argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const bool ran = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; ran && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (ran) ::waitpid(pid, nullptr, 0);
    return text;
  });
  // The standard signals, 1 to 31: glibc's posix_spawn has its own real-time ones (32, 33)
  // ignored in every child it starts.
  const std::uint64_t standard = signal_bit(32) - 1;
  const auto ignored_by = [&](const std::string& masks) { return signal_mask_in(masks, "SigIgn") & standard; };
  const std::uint64_t start_ignored = ignored_by(start) & ~signal_bit(SIGCHLD);
  const std::uint64_t reset_by_glib = signal_bit(SIGHUP) | signal_bit(SIGINT) | signal_bit(SIGTERM);
  std::fprintf(stderr, "GLib:\n%splain:\n%sat the start SigIgn %016llx\n", by_glib.c_str(), by_posix_spawn.c_str(),
               static_cast<unsigned long long>(start_ignored));
  std::fflush(stderr);
  const bool right = (start_ignored & signal_bit(SIGUSR2)) != 0 && (start_ignored & signal_bit(SIGHUP)) != 0 &&
                     signal_mask_in(by_glib, "SigBlk") == 0 &&
                     ignored_by(by_glib) == (start_ignored & ~reset_by_glib) &&
                     signal_mask_in(by_posix_spawn, "SigBlk") == 0 &&
                     ignored_by(by_posix_spawn) == start_ignored;
  std::_Exit(right ? 0 : 1);
}
#endif

TEST_F(DesktopSignal, WhatALibraryStartsHasTheSignalsTheProgramWasStartedWith) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux's signals";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_library_spawn_masks(), ::testing::ExitedWithCode(0), "");
#endif
}

// A signal while the window's dialogs wait answers every dialog GTK shows as cancelled, a
// question a chooser asks in its own run ("Replace?") before the chooser: each run ends and the
// window's close that the signal asks for can go on. Each case runs in a child of its own, since
// a signal taken stays taken (on a virtual display of its own when none is given).
TEST_F(DesktopSignal, ASignalAnswersEveryOpenDialogAsCancelled) {
#ifdef _WIN32
  GTEST_SKIP() << "GTK's dialogs";
#else
  const TestDisplay display;
  if (!display.ready()) GTEST_SKIP() << "no display, and no Xvfb to make one";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Wait = SignalledDialog::Wait;
  const std::pair<const char*, Wait> cases[] = {
      {"message box", Wait::MessageBox}, {"chooser", Wait::Chooser}, {"replace question", Wait::ReplaceQuestion}};
  for (const auto& [name, wait] : cases)
    EXPECT_EXIT(run_signalled_dialog(wait), ::testing::ExitedWithCode(0), "") << name;
#endif
}

}  // namespace
}  // namespace ondarine::platform
