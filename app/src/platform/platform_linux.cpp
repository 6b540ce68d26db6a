#include "platform/platform.hpp"
#include "platform/desktop.hpp"
#include "platform/signals.hpp"
#include "platform/signals_state.hpp"
#include "base/unicode.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

extern char** environ;

namespace ondarine::platform {

namespace fs = std::filesystem;

namespace {

std::string error_text(const fs::path& path, const std::string& message) {
  return path_to_text(path) + " : " + message;
}

std::string errno_text(int code) { return std::strerror(code); }

std::optional<fs::path> nonempty_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

// Writes the whole buffer, retrying short writes and interruptions.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string path_to_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::vector<std::string> command_line(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_console() {}

void ignore_broken_pipes() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  // A handler that does nothing rather than SIG_IGN: the write fails with EPIPE all the same, and
  // exec gives a program that any library starts the default back, as an ignored signal it would
  // inherit.
  struct sigaction nothing {};
  nothing.sa_handler = [](int) {};
  sigemptyset(&nothing.sa_mask);
  nothing.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &nothing, nullptr);
}

void set_current_thread_name(std::string_view name) {
  const std::string kept(name.substr(0, std::min<std::size_t>(name.size(), 15)));
  pthread_setname_np(pthread_self(), kept.c_str());
}

std::optional<fs::path> user_data_root() {
  if (auto xdg = nonempty_env_path("XDG_DATA_HOME")) return xdg;
  if (auto home = nonempty_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> user_profile_dir() { return nonempty_env_path("HOME"); }

std::optional<fs::path> local_app_data_dir() { return std::nullopt; }

fs::path temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

std::expected<fs::path, std::string> make_private_temp_folder(std::string_view prefix) {
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(error_text(pattern, errno_text(errno)));
  return fs::path(pattern);
}

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string executable_suffix() { return {}; }

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  // stat first: opening a FIFO for reading would wait for a writer. The descriptor is checked
  // again in case the path changed in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(error_text(path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(error_text(path, not_regular_file_text()));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(error_text(path, errno_text(errno)));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(error_text(path, not_regular_file_text()));
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(error_text(path, file_too_large_text(max_bytes)));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(error_text(path, errno_text(code)));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::unexpected(error_text(path, file_too_large_text(max_bytes)));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

namespace {

// A new file that is to replace the file at `target`, created exclusively at a temporary_path
// beside it, open for writing. While a file is there to be replaced, the new one is its owner's
// alone until it takes that file's mode (take_attributes_of): nobody else can open it meanwhile
// and read what a private file is to hold. At a new name it takes the umask's mode (0666 filtered
// by it, as any file made in place) and keeps it. It is watched from its creation on: a signal
// that ends the program before the file is whole removes it. The descriptor, or the errno.
struct OpenTemporary {
  int fd = -1;
  fs::path path;
  RemovedOnSignal watch;
};
std::expected<OpenTemporary, int> open_temporary(const fs::path& target) {
  struct stat replaced {};
  const mode_t mode = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) ? 0600 : 0666;
  // A name taken (by a file, a link or anything else) is passed over, never opened.
  constexpr int max_tries = 100;
  int code = EEXIST;
  for (int attempt = 0; attempt < max_tries && code == EEXIST; ++attempt) {
    fs::path temp = temporary_path(target);
    const auto held = signal_registry().hold();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      RemovedOnSignal watch(temp);
      return OpenTemporary{fd, std::move(temp), std::move(watch)};
    }
    code = errno;
  }
  return std::unexpected(code);
}

// Whether a chmod failed with the answer of a file system that does not change modes.
bool mode_change_refused(int code) {
  return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// Gives the new file open as `fd` what the regular file at `replaced` has: its mode exactly
// (not filtered by the umask), and its owner and group where the process may change them (root
// any; an owner a group it belongs to). A write never fails for an owner it could not keep, nor
// for a mode the file system will not set: the file then has the mode the file system gives.
// Nothing when no regular file is there: the new file keeps the mode it was made with. 0, or the
// errno.
int take_attributes_of(int fd, const fs::path& replaced) {
  struct stat old {};
  if (::stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return 0;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) (void)::fchown(fd, -1, old.st_gid);
    if (::fstat(fd, &now) != 0) return errno;  // a new owner clears the set-id bits
  }
  const mode_t mode = old.st_mode & 07777;
  // A file system without modes (FAT) refuses any change, even to the mode it already gives, and
  // some FUSE, network and phone mounts refuse every chmod: no save would succeed there otherwise.
  if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0 && !mode_change_refused(errno)) return errno;
  return 0;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const fs::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  // The rename must land on the link's target, in the target's own folder, or it would replace
  // the link with a plain file.
  const fs::path target = write_target(path);
  auto temp = open_temporary(target);
  if (!temp) return std::unexpected(error_text(path, errno_text(temp.error())));
  int code = 0;
  if (!write_all(temp->fd, bytes.data(), bytes.size())) code = errno;
  if (code == 0) code = take_attributes_of(temp->fd, target);
  // The mode and owner reach the disk with the bytes, before the rename shows them.
  if (code == 0 && ::fsync(temp->fd) != 0) code = errno;
  if (::close(temp->fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp->path.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp->path.c_str());
    return std::unexpected(error_text(path, errno_text(code)));
  }
  return {};
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view text) {
  return write_file_atomic(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<TemporaryFile, std::string> create_temporary_file(const fs::path& path) {
  const fs::path target = write_target(path);
  auto temp = open_temporary(target);
  if (!temp) return std::unexpected(error_text(path, errno_text(temp.error())));
  ::close(temp->fd);
  return TemporaryFile{std::move(temp->path), target, std::move(temp->watch)};
}

std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
  // Another program (ffmpeg) wrote the file by its name: it is opened again, never through a link.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_text(to, errno_text(errno)));
  int code = take_attributes_of(fd, to);
  ::close(fd);
  if (code == 0 && ::rename(from.c_str(), to.c_str()) != 0) code = errno;
  if (code != 0) return std::unexpected(error_text(to, errno_text(code)));
  return {};
}

namespace {

// How many NoReplaceRenamesUnsupported live: while any does, renames are taken to be unable to
// refuse to replace.
std::atomic<int> no_replace_renames_unsupported{0};

// renameat2 with RENAME_NOREPLACE: 0, or -1 and errno; EINVAL, as a file system without the flag
// answers, while a test says so.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (no_replace_renames_unsupported.load() > 0) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace

NoReplaceRenamesUnsupported::NoReplaceRenamesUnsupported() { ++no_replace_renames_unsupported; }
NoReplaceRenamesUnsupported::~NoReplaceRenamesUnsupported() { --no_replace_renames_unsupported; }

std::expected<void, std::string> move_to_free_name(const fs::path& from, const fs::path& to) {
  if (rename_no_replace(from, to) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return std::unexpected(error_text(to, errno_text(errno)));
  }
  // A file system that cannot refuse to replace in a rename: a second name, which is never one
  // that exists, then the first name gone.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(error_text(to, errno_text(errno)));
  if (::unlink(from.c_str()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return std::unexpected(error_text(to, errno_text(code)));
  }
  return {};
}

std::expected<void, std::string> check_replaceable(const fs::path&) { return {}; }

// ---- child processes

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  bool exited = false;
  int exit_code = -1;
  int signal_slot = -1;  // its group's place in the signal registry, until it is reaped

  void close_fds() {
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    out_fd = err_fd = -1;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      kill();
      wait();
      impl_->close_fds();
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  if (running()) kill();
  impl_->close_fds();
  wait();
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const fs::path& program,
                                                             const std::vector<std::string>& args,
                                                             ErrorOutput error_output,
                                                             StandardOutput standard_output,
                                                             OnProgramSignal on_signal) {
  // A pipe only for a stream that is read; a discarded one goes to the null device.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (standard_output == StandardOutput::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    return std::unexpected(errno_text(errno));
  }
  if (error_output == ErrorOutput::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int code = errno;
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    return std::unexpected(errno_text(code));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (standard_output == StandardOutput::Discard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  if (error_output == ErrorOutput::Discard) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }

  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  // What the program ignores or blocks for itself does not pass on: a broken pipe ends the child
  // as it would end it anywhere else, and the child gets the signal mask the program was started
  // with, whichever thread (one of a library's, which may block everything) starts it. A signal
  // ignored when the program started (SIGHUP under nohup) stays ignored in the child too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  if (const std::optional<sigset_t> mask = signal_state::mask_for_children()) {
    posix_spawnattr_setsigmask(&attributes, &*mask);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  // A process group of its own, led by the child: a kill reaches whatever it starts as well.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  // A bare name is looked up on PATH; a path is used as it is. Never through a shell.
  const bool bare_name = program.string().find('/') == std::string::npos;
  // The start and the registration are one step for a signal's work, which holds the registry.
  auto held = signal_registry().hold();
  const int rc = bare_name
                     ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                     : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  auto impl = std::make_unique<Impl>();
  if (rc == 0) {
    impl->pid = pid;
    if (on_signal == OnProgramSignal::Stop) {
      impl->signal_slot = signal_registry().add_child(pid);
      // A signal taken before (the window closing) has done its kills already.
      if (termination_signal()) ::kill(-pid, SIGKILL);
    }
  }
  held.unlock();
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  if (rc != 0) {
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    return std::unexpected(errno_text(rc));
  }
  impl->out_fd = out_pipe[0];
  impl->err_fd = err_pipe[0];
  return ChildProcess(std::move(impl));
}

namespace {

std::expected<std::size_t, std::string> read_some(int fd, std::span<std::uint8_t> buffer) {
  if (fd < 0) return std::size_t{0};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
}

std::expected<std::string, std::string> read_to_end(int fd) {
  std::string text;
  std::uint8_t buffer[1 << 14];
  for (;;) {
    auto n = read_some(fd, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

}  // namespace

std::expected<std::size_t, std::string> ChildProcess::read_stdout(std::span<std::uint8_t> buffer) {
  return read_some(impl_->out_fd, buffer);
}

std::expected<std::string, std::string> ChildProcess::read_all_stdout() { return read_to_end(impl_->out_fd); }

std::expected<std::string, std::string> ChildProcess::read_all_stderr() { return read_to_end(impl_->err_fd); }

std::expected<ChildProcess::Outputs, std::string> ChildProcess::read_all_outputs() {
  Outputs outputs;
  struct Stream {
    int fd;
    std::string* text;
  };
  std::vector<Stream> open_streams;
  if (impl_->out_fd >= 0) open_streams.push_back({impl_->out_fd, &outputs.out});
  if (impl_->err_fd >= 0) open_streams.push_back({impl_->err_fd, &outputs.err});
  std::uint8_t buffer[1 << 14];
  while (!open_streams.empty()) {
    std::vector<pollfd> polled;
    for (const Stream& stream : open_streams) polled.push_back({stream.fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    for (std::size_t i = polled.size(); i-- > 0;) {
      if (polled[i].revents == 0) continue;
      // Readable, hung up or in error: a read tells which, and never blocks here.
      auto n = read_some(open_streams[i].fd, buffer);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        open_streams[i].text->append(reinterpret_cast<const char*>(buffer), *n);
      }
    }
  }
  return outputs;
}

std::expected<std::string, std::string> ChildProcess::read_available_stderr() {
  std::string text;
  std::uint8_t buffer[1 << 14];
  while (impl_->err_fd >= 0) {
    pollfd polled{impl_->err_fd, POLLIN, 0};
    const int ready = ::poll(&polled, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(errno_text(errno));
    if (ready == 0) break;
    // Readable, hung up or in error: a read tells which, and never waits here.
    auto n = read_some(impl_->err_fd, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      ::close(impl_->err_fd);
      impl_->err_fd = -1;
      break;
    }
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return text;
}

void ChildProcess::close_pipes() { impl_->close_fds(); }

void ChildProcess::kill() {
  // Until the child is reaped its id stays its group's, even once it has ended, so the group
  // signalled is always its own.
  if (impl_ && impl_->pid > 0 && !impl_->exited) ::kill(-impl_->pid, SIGKILL);
}

namespace {

// Waits for the child's end (or, with WNOHANG, only looks) and reaps it; nothing while it still
// runs. Its group leaves the signal registry and the child is reaped in one step for a signal's
// work: until its reaping its id is its group's, so the work never kills a group of another's.
std::optional<int> reap(pid_t pid, int options, int& signal_slot) {
  siginfo_t ended{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT | options);
  } while (r < 0 && errno == EINTR);
  if (r == 0 && ended.si_pid == 0) return std::nullopt;
  const auto held = signal_registry().hold();
  signal_registry().remove_child(std::exchange(signal_slot, -1));
  int status = 0;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int ChildProcess::wait() {
  if (!impl_ || impl_->pid <= 0) return -1;
  if (impl_->exited) return impl_->exit_code;
  impl_->exited = true;
  impl_->exit_code = reap(impl_->pid, 0, impl_->signal_slot).value_or(-1);
  return impl_->exit_code;
}

std::optional<int> ChildProcess::try_wait() {
  if (!impl_ || impl_->pid <= 0) return -1;
  if (impl_->exited) return impl_->exit_code;
  const std::optional<int> code = reap(impl_->pid, WNOHANG, impl_->signal_slot);
  if (!code) return std::nullopt;
  impl_->exited = true;
  impl_->exit_code = *code;
  return *code;
}

bool ChildProcess::running() const { return !const_cast<ChildProcess*>(this)->try_wait().has_value(); }

std::expected<void, std::string> open_url(const std::string& url) {
  // Only web addresses reach the opener: a file path or another scheme would make it start
  // whatever handles that kind of file.
  if (!is_web_address(url)) return std::unexpected(std::string("adresse refusée : ") + url);
  auto child = ChildProcess::spawn("xdg-open", {url}, ErrorOutput::Discard, StandardOutput::Discard,
                                   OnProgramSignal::LeaveRunning);
  if (!child) return std::unexpected(child.error());
  // xdg-open hands the address on and exits, or runs the browser itself and lasts as long as the
  // browser: the window waits for neither. Its end is taken on a thread of its own, which leaves
  // no zombie behind.
  auto opener = std::make_shared<ChildProcess>(std::move(*child));
  try {
    std::thread([opener] {
      set_current_thread_name("ondarine-url");
      (void)opener->wait();
    }).detach();
  } catch (const std::system_error& error) {
    // Nothing could reap it: it is stopped here (the last holder ends it) and the address is
    // reported as not opened.
    return std::unexpected(std::string("xdg-open sans suivi : ") + error.what());
  }
  return {};
}

}  // namespace ondarine::platform
