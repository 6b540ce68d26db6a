// The one place that talks to the operating system. Each function has a Linux implementation
// (platform_linux.cpp) and a Windows one (platform_windows.cpp) behind this same interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signals.hpp"

namespace ondarine::platform {

// The program keeps every text, file names included, in UTF-8. A path is made from such a text
// and turned back into one only through these two: on Windows the plain std::string forms of
// std::filesystem::path go through the ANSI code page, which cannot hold every name (and
// throws on the ones it cannot), while these convert UTF-8 to UTF-16 and back exactly.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path as text to show or to keep in a text file (the recent list, a tab's name, a
// message): valid UTF-8 whatever the name, each sequence that is not text replaced by U+FFFD.
// A name that is not valid text (Linux bytes, a lone UTF-16 surrogate on Windows) does not come
// back from it through path_from_utf8; its caller keeps the path itself to reach the file.
std::string path_to_text(const std::filesystem::path& path);

// The command line as UTF-8 texts, the program path first. Windows hands main() its arguments
// in the ANSI code page, so there they are read again from the UTF-16 command line.
std::vector<std::string> command_line(int argc, char** argv);

// Makes the console show the UTF-8 the program prints (Windows sets the console's output code
// page; nothing elsewhere).
void use_utf8_console();

// A window's connection to its display is a socket: once the display is gone, a write to it
// would end the process by a signal (Linux's SIGPIPE) before the toolkit hears of the loss and
// the program saves as a close does. Broken pipes are made errors of the write instead; programs
// started later, by the program or its libraries, get the signal's default back. Nothing on
// Windows, which has no such signal.
void ignore_broken_pipes();

// Names the calling thread for debuggers and the system's tools. Linux keeps the first 15
// bytes; Windows the whole name (on systems too old to name threads, nothing happens).
void set_current_thread_name(std::string_view name);

// Per-user folder under which the program keeps its data folder: the roaming application data
// folder on Windows; $XDG_DATA_HOME, else ~/.local/share on Linux. Nothing when none is known.
std::optional<std::filesystem::path> user_data_root();

// The user's profile (home) folder, when known.
std::optional<std::filesystem::path> user_profile_dir();

// Per-user local application data folder (Windows only; nothing elsewhere).
std::optional<std::filesystem::path> local_app_data_dir();

std::filesystem::path temp_dir();

// A new folder under temp_dir() named `prefix` and random characters, made for this caller
// alone (only its owner may enter it on Linux); it is never one that existed before.
std::expected<std::filesystem::path, std::string> make_private_temp_folder(std::string_view prefix);

// Folder holding the running executable (empty when it cannot be found).
std::filesystem::path executable_dir();

std::uint32_t process_id();

// Value of an environment variable; nothing when unset.
std::optional<std::string> env(const char* name);

// Suffix of executable files: ".exe" on Windows, empty elsewhere.
std::string executable_suffix();

// Whole file as bytes. Only a regular file is read, and only when it holds at most max_bytes:
// a FIFO would block forever and a device such as /dev/zero never ends. Both are checked before
// reading. Errors read "{path} : {message}".
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path,
                                                                std::uint64_t max_bytes);

// The messages of read_file's two refusals, the same on every system.
inline std::string not_regular_file_text() { return "pas un fichier ordinaire"; }
inline std::string file_too_large_text(std::uint64_t max_bytes) {
  return "fichier trop grand (plus de " + std::to_string(max_bytes >> 20) + " Mio)";
}

// Writes the bytes into a new file made as create_temporary_file makes it, flushes it and moves
// it over the target as replace_file does, so a failed write leaves the old file as it was and a
// replaced file keeps its mode (and, where the process may, its owner and group). A path that is
// a symbolic link is written through to the file it names (see write_target), so the link stays.
// Errors read "{path} : {message}".
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view text);

// The file a write to `path` replaces: the path itself, or, for a symbolic link, the end of its
// chain of links (relative links resolved from the link's folder; the end may not exist yet).
std::filesystem::path write_target(const std::filesystem::path& path);

// The longest file name that common file systems take, in bytes (UTF-16 units on Windows, never
// more than the UTF-8 bytes).
inline constexpr std::size_t max_file_name_bytes = 255;

// The name of the temporary file that write_file_atomic renames to `final_name`: a dot, the
// final name and `unique_suffix`, the final name shortened (at a UTF-8 boundary) when the whole
// would exceed max_file_name_bytes.
std::string temporary_name(std::string_view final_name, std::string_view unique_suffix);

// The temporary file beside `target` that is to replace it: temporary_name with a suffix of this
// process's id and a counter, so no two writes of the program share one.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// A new empty file that is to replace the file a write to `path` replaces (`target`, see
// write_target), at a temporary_path beside it. Created exclusively, under the next name when one
// is taken: it is never a file that was there before, nor one reached through a link, so removing
// it removes nothing of anyone else's. On Linux it is readable by its owner alone while a file is
// there to be replaced, and takes the umask's mode when none is. Watched from its creation on:
// a signal that ends the program at once removes it while `watch` lives. Errors read
// "{path} : {message}".
struct TemporaryFile {
  std::filesystem::path path;
  std::filesystem::path target;
  RemovedOnSignal watch;
};
std::expected<TemporaryFile, std::string> create_temporary_file(const std::filesystem::path& path);

// Moves `from` over `to` in one step, replacing the file there. On Linux the file moved takes the
// mode of the regular file it replaces, exactly, and its owner and group where the process may
// change them; with no file there it keeps its own. On Windows it is MoveFileExW, which keeps
// nothing of the replaced file: the moved file keeps its own attributes and the security it was
// made with, and a read-only file there is not replaced. Errors read "{to} : {message}".
// On a Linux file system that refuses to change modes (some FUSE, network and phone mounts) the
// file is moved all the same, with the mode the file system gives; write_file_atomic too.
std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to the name `to` only while nothing has that name: whatever is there stays, and the
// move fails. Errors read "{to} : {message}".
std::expected<void, std::string> move_to_free_name(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

#ifndef _WIN32
// For tests: while one lives, move_to_free_name finds that renames cannot refuse to replace, as
// on file systems without RENAME_NOREPLACE (some FUSE and network mounts), and takes its other
// way there: a second name for the file, then the first removed.
class NoReplaceRenamesUnsupported {
 public:
  NoReplaceRenamesUnsupported();
  ~NoReplaceRenamesUnsupported();
  NoReplaceRenamesUnsupported(const NoReplaceRenamesUnsupported&) = delete;
  NoReplaceRenamesUnsupported& operator=(const NoReplaceRenamesUnsupported&) = delete;
};
#endif

// Whether the file at `path` can be replaced now. On Windows another program that holds it open
// without letting it be deleted (as a video player holds the video it shows) keeps it from being
// replaced: an error naming it, "{path} : {message}". On Linux an open file never stops a
// replacement. A missing file can always be replaced.
std::expected<void, std::string> check_replaceable(const std::filesystem::path& path);

// A child process started from an argument vector (never through a shell), with standard input
// closed and standard output and error piped; no console window on Windows. It runs in a process
// group of its own on Linux and in a job object of its own on Windows, so that kill() ends it
// with every program it started (a wrapper script's ffmpeg, say); on Windows what it leaves
// running also ends with the job's last handle, when the ChildProcess goes or the program ends.
enum class ErrorOutput { Pipe, Discard };
enum class StandardOutput { Pipe, Discard };
// Whether a signal that ends the program (Ctrl+C, kill, a closed terminal) ends the child too,
// with everything it started (see signals.hpp): so for the tools the program runs and waits for,
// not for the web-address opener, which may be running the user's browser.
enum class OnProgramSignal { Stop, LeaveRunning };

class ChildProcess {
 public:
  // With ErrorOutput::Discard standard error goes to the null device, so a chatty child can
  // never block on a full pipe that nobody reads; StandardOutput::Discard does the same for
  // standard output, for a child that is never read from at all.
  static std::expected<ChildProcess, std::string> spawn(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        ErrorOutput error_output = ErrorOutput::Pipe,
                                                        StandardOutput standard_output = StandardOutput::Pipe,
                                                        OnProgramSignal on_signal = OnProgramSignal::Stop);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and waits when still running

  // Reads up to buffer.size() bytes of standard output; 0 at its end; an error text on failure.
  std::expected<std::size_t, std::string> read_stdout(std::span<std::uint8_t> buffer);
  // Reads standard output to its end, then standard error to its end.
  std::expected<std::string, std::string> read_all_stdout();
  std::expected<std::string, std::string> read_all_stderr();
  // Reads both to their ends at once, so a child that fills either pipe before it closes the
  // other never waits on a pipe nobody reads.
  struct Outputs {
    std::string out;
    std::string err;
  };
  std::expected<Outputs, std::string> read_all_outputs();
  // What standard error holds now, read without ever waiting: empty when nothing has come yet and
  // at its end. For a caller that asks again and again while the child runs, as the window does.
  std::expected<std::string, std::string> read_available_stderr();
  // Closes the read ends of both pipes (the child then sees a broken pipe when it writes).
  void close_pipes();
  // Ends the child and everything it started (its process group, its job). On Windows it waits,
  // a few seconds at most, until nothing of the job is left: the system ends a job's processes
  // after the call returns, and a file one of them holds open cannot be removed before.
  void kill();
  // Waits for the end and returns the exit code (-1 when killed by a signal).
  int wait();
  // The exit code once the child has ended, as wait() gives it; nothing while it runs. Never
  // waits, so the window can ask every frame.
  std::optional<int> try_wait();
  bool running() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens a web address in the default web browser, and returns without waiting for the opener
// (xdg-open, or the shell on Windows), which can take long or last as long as the browser: an
// error text for anything but a web address, or when the opener could not be started. How the
// opener fares afterwards is not told.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace ondarine::platform
