// Windows implementation of the platform layer (built only on Windows). Every text crosses the
// system's interfaces as UTF-16, converted from and to the program's UTF-8.
#include "platform/platform.hpp"
#include "platform/desktop.hpp"
#include "platform/signals.hpp"
#include "platform/windows_command_line.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/windows_text.hpp"

#include <algorithm>
#include <random>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace ondarine::platform {

namespace fs = std::filesystem;

namespace {

std::string last_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

std::string error_text(const fs::path& path, const std::string& message) {
  return narrow(path.wstring()) + " : " + message;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr) result = fs::path(raw);
  if (raw) CoTaskMemFree(raw);
  return result;
}

// Quotes one argument by the rules the C runtime uses to split a command line: quotes around it
// when it is empty or holds a blank or a quote, a backslash before each quote, and the
// backslashes just before a quote (or the closing one) doubled.
std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(c);
      backslashes = 0;
    } else {
      out.append(backslashes, L'\\');
      out.push_back(c);
      backslashes = 0;
    }
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// A job of its own for a child just started (suspended): everything it starts joins it, a kill
// of the job ends them all, and its last handle closed ends what is left. Nothing when the
// system makes none or will not put the child in it; the child then runs alone.
HANDLE job_for(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, process)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// How long a job that a kill could not empty at once is ended again: a process being started
// needs more than a child's end.
constexpr ULONGLONG job_end_wait_ms = 15000;

// Ends what a job still holds on a thread of its own, the kill repeated for as long as a process
// being started may take to run, then lets the job go. One that never empties is kept open until
// the program ends, whose end closes it and so ends what has started meanwhile; so is one for
// which no thread can be had.
void end_job_apart(HANDLE job) {
  try {
    std::thread([job] {
      set_current_thread_name("ondarine-job-end");
      const ULONGLONG began = GetTickCount64();
      while (windows_job_processes(job).value_or(0) != 0 && GetTickCount64() - began < job_end_wait_ms) {
        (void)end_windows_child(job, nullptr);
      }
      if (windows_job_processes(job).value_or(0) == 0) CloseHandle(job);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::wstring windows_command_line(const fs::path& program, const std::vector<std::string>& args) {
  // The program name is split by simpler rules (up to the next quote), which a quoted path,
  // holding no quote of its own, meets as well.
  std::wstring line = quote_argument(program.wstring());
  for (const auto& arg : args) line += L" " + quote_argument(widen(arg));
  return line;
}

// WideCharToMultiByte puts U+FFFD in place of a lone surrogate, which a path may hold.
std::string path_to_text(const fs::path& path) { return narrow(path.native()); }

std::vector<std::string> command_line(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

void ignore_broken_pipes() {}

void set_current_thread_name(std::string_view name) {
  // Looked up at run time: kernel32 names threads only from Windows 10 version 1607 on.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  set_description(GetCurrentThread(), widen(std::string(name)).c_str());
}

std::optional<fs::path> user_data_root() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<fs::path> user_profile_dir() { return known_folder(FOLDERID_Profile); }
std::optional<fs::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

fs::path temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path(".") : dir;
}

std::expected<fs::path, std::string> make_private_temp_folder(std::string_view prefix) {
  // CreateDirectoryW fails on an existing name, so a folder made here is always a new one.
  std::random_device entropy;
  DWORD code = ERROR_ALREADY_EXISTS;
  fs::path folder;
  for (int attempt = 0; attempt < 100 && code == ERROR_ALREADY_EXISTS; ++attempt) {
    folder = temp_dir() / path_from_utf8(std::string(prefix) + std::to_string(entropy()));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    code = GetLastError();
  }
  return std::unexpected(error_text(folder, last_error_text(code)));
}

fs::path executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::optional<std::string> env(const char* name) {
  const std::wstring wname = widen(name);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    // A variable set to the empty text also gives 0, but without the not-found error.
    if (needed == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(needed, L'\0');
    const DWORD copied = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
    if (copied < needed) {  // otherwise it grew in between: ask again
      value.resize(copied);
      return narrow(value);
    }
  }
}

std::string executable_suffix() { return ".exe"; }

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  // Shared like a POSIX open: a picture another program holds open can still be read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(error_text(path, last_error_text(GetLastError())));
  // Pipes and devices (NUL, CON, a named pipe) could block or never end: only disk files are read.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return std::unexpected(error_text(path, not_regular_file_text()));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    return std::unexpected(error_text(path, last_error_text(code)));
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    CloseHandle(file);
    return std::unexpected(error_text(path, file_too_large_text(max_bytes)));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      return std::unexpected(error_text(path, last_error_text(code)));
    }
    if (got == 0) break;
    if (bytes.size() + got > max_bytes) {
      CloseHandle(file);
      return std::unexpected(error_text(path, file_too_large_text(max_bytes)));
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  CloseHandle(file);
  return bytes;
}

namespace {

// A new file that is to replace the file at `target`, created exclusively at a temporary_path
// beside it, open for writing and watched from its creation on (a console's Ctrl+C that ends the
// program before it is whole removes it, while this handle still holds it open): the handle, or
// the system's error code.
struct OpenTemporary {
  HANDLE file = INVALID_HANDLE_VALUE;
  fs::path path;
  RemovedOnSignal watch;
};
std::expected<OpenTemporary, DWORD> open_temporary(const fs::path& target) {
  // A name taken (by a file, a folder or anything else) is passed over, never opened.
  constexpr int max_tries = 100;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < max_tries && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
       ++attempt) {
    fs::path temp = temporary_path(target);
    const auto held = signal_registry().hold();
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      RemovedOnSignal watch(temp);
      return OpenTemporary{file, std::move(temp), std::move(watch)};
    }
    code = GetLastError();
  }
  return std::unexpected(code);
}

// Writes every byte; the system's error code, or ERROR_SUCCESS.
DWORD write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + offset, chunk, &written, nullptr)) return GetLastError();
    offset += written;
  }
  return ERROR_SUCCESS;
}

bool move_over(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The rename must land on the link's target, in the target's own folder, or it would replace
  // the link with a plain file.
  const fs::path target = write_target(path);
  auto temp = open_temporary(target);
  if (!temp) return std::unexpected(error_text(path, last_error_text(temp.error())));
  DWORD code = write_all(temp->file, bytes);
  if (code == ERROR_SUCCESS && !FlushFileBuffers(temp->file)) code = GetLastError();
  CloseHandle(temp->file);
  if (code == ERROR_SUCCESS && !move_over(temp->path, target)) code = GetLastError();
  if (code != ERROR_SUCCESS) {
    DeleteFileW(temp->path.c_str());
    return std::unexpected(error_text(path, last_error_text(code)));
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
  if (!temp) return std::unexpected(error_text(path, last_error_text(temp.error())));
  CloseHandle(temp->file);
  return TemporaryFile{std::move(temp->path), target, std::move(temp->watch)};
}

std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
  if (!move_over(from, to)) return std::unexpected(error_text(to, last_error_text(GetLastError())));
  return {};
}

std::expected<void, std::string> move_to_free_name(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(error_text(to, last_error_text(GetLastError())));
  }
  return {};
}

std::expected<void, std::string> check_replaceable(const fs::path& path) {
  // The replacement deletes the file there: asking for that access, sharing everything, fails
  // only when another program's open does not share deletion.
  HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return {};
  }
  const DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return std::unexpected(error_text(path, last_error_text(code)));
  }
  // Missing, or refused for another reason: the replacement itself will tell.
  return {};
}

// ---- child processes

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE job = nullptr;  // the child's job; none when the system would not make or give one
  HANDLE out_read = nullptr;
  HANDLE err_read = nullptr;
  bool exited = false;
  bool killed = false;
  bool job_left = false;  // what a kill could not end at once is being ended apart, with a handle of its own
  int exit_code = -1;
  int signal_slot = -1;  // its job's place in the signal registry, until the handles are closed

  void close_pipes() {
    if (out_read) CloseHandle(out_read);
    if (err_read) CloseHandle(err_read);
    out_read = err_read = nullptr;
  }

  // Ends what the child left running in its job, then lets the job go. The job's last handle
  // would end what is left too, but only what runs by then: a process that the child was starting
  // as it ended runs only later (seconds later under Wine on a busy machine). The caller, the
  // window's thread, waits a moment at most (none when a kill left the rest to a thread of its
  // own already): a job that does not empty by then is ended on a thread of its own.
  void release_job() {
    if (job == nullptr) return;
    if (job_left) {
      CloseHandle(std::exchange(job, nullptr));
      return;
    }
    if (windows_job_processes(job).value_or(0) != 0) (void)end_windows_child(job, nullptr);
    if (windows_job_processes(job).value_or(0) == 0) {
      CloseHandle(job);
    } else {
      end_job_apart(job);
    }
    job = nullptr;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (impl_) {
      kill();
      wait();
      impl_->close_pipes();
      signal_registry().remove_child(std::exchange(impl_->signal_slot, -1));
      if (impl_->process) CloseHandle(impl_->process);
      impl_->release_job();
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  if (running()) kill();
  impl_->close_pipes();
  wait();
  signal_registry().remove_child(std::exchange(impl_->signal_slot, -1));
  if (impl_->process) CloseHandle(impl_->process);
  impl_->release_job();
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const fs::path& program,
                                                             const std::vector<std::string>& args,
                                                             ErrorOutput error_output,
                                                             StandardOutput standard_output,
                                                             OnProgramSignal on_signal) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // A pipe only for a stream that is read; a discarded one goes to the null device.
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (standard_output == StandardOutput::Pipe && !CreatePipe(&out_read, &out_write, &inherit, 0)) {
    return std::unexpected(last_error_text(GetLastError()));
  }
  if (error_output == ErrorOutput::Pipe && !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    const DWORD code = GetLastError();
    if (out_read) CloseHandle(out_read);
    if (out_write) CloseHandle(out_write);
    return std::unexpected(last_error_text(code));
  }
  if (out_read) SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  if (err_read) SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const auto null_device = [&](DWORD access) {
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE null_in = null_device(GENERIC_READ);
  HANDLE null_out = out_write ? INVALID_HANDLE_VALUE : null_device(GENERIC_WRITE);
  HANDLE null_err = err_write ? INVALID_HANDLE_VALUE : null_device(GENERIC_WRITE);

  std::wstring command_line = windows_command_line(program, args);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write ? out_write : null_out;
  startup.hStdError = err_write ? err_write : null_err;
  PROCESS_INFORMATION info{};
  // The start and the registration are one step for the console handler, which holds the
  // registry: a Ctrl+C between them would end the program and leave the child suspended for good.
  auto held = signal_registry().hold();
  // A program given without a folder is searched the way CreateProcess does (then PATH). It
  // starts suspended, so that it is in its job before it can start anything.
  const BOOL ok = CreateProcessW(program.has_parent_path() ? program.c_str() : nullptr, command_line.data(),
                                 nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr,
                                 &startup, &info);
  const DWORD code = GetLastError();
  for (HANDLE handle : {out_write, err_write}) {
    if (handle) CloseHandle(handle);
  }
  for (HANDLE handle : {null_in, null_out, null_err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!ok) {
    held.unlock();
    if (out_read) CloseHandle(out_read);
    if (err_read) CloseHandle(err_read);
    return std::unexpected(last_error_text(code));
  }
  HANDLE job = job_for(info.hProcess);
  auto impl = std::make_unique<Impl>();
  impl->process = info.hProcess;
  impl->job = job;
  if (on_signal == OnProgramSignal::Stop) {
    // Registered before it runs at all; a signal taken before (the window closing) has done its
    // work already.
    impl->signal_slot = signal_registry().add_child(windows_child_id(job, info.hProcess));
    if (termination_signal()) TerminateProcess(info.hProcess, 1);
  }
  held.unlock();
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  impl->out_read = out_read;
  impl->err_read = err_read;
  return ChildProcess(std::move(impl));
}

namespace {

std::expected<std::size_t, std::string> read_some(HANDLE pipe, std::span<std::uint8_t> buffer) {
  if (pipe == nullptr) return std::size_t{0};
  DWORD got = 0;
  if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30)), &got,
                nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
    return std::unexpected(last_error_text(code));
  }
  return static_cast<std::size_t>(got);
}

std::expected<std::string, std::string> read_to_end(HANDLE pipe) {
  std::string text;
  std::uint8_t buffer[1 << 14];
  for (;;) {
    auto n = read_some(pipe, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

}  // namespace

std::expected<std::size_t, std::string> ChildProcess::read_stdout(std::span<std::uint8_t> buffer) {
  return read_some(impl_->out_read, buffer);
}
std::expected<std::string, std::string> ChildProcess::read_all_stdout() { return read_to_end(impl_->out_read); }
std::expected<std::string, std::string> ChildProcess::read_all_stderr() { return read_to_end(impl_->err_read); }

std::expected<ChildProcess::Outputs, std::string> ChildProcess::read_all_outputs() {
  // Anonymous pipes have no waiting on several at once: standard error is read on a thread of
  // its own while this one reads standard output.
  std::expected<std::string, std::string> err;
  std::thread error_reader([&] { err = read_to_end(impl_->err_read); });
  auto out = read_to_end(impl_->out_read);
  error_reader.join();
  if (!out) return std::unexpected(out.error());
  if (!err) return std::unexpected(err.error());
  return Outputs{std::move(*out), std::move(*err)};
}
std::expected<std::string, std::string> ChildProcess::read_available_stderr() {
  std::string text;
  std::uint8_t buffer[1 << 14];
  while (impl_->err_read) {
    // Anonymous pipes cannot be read without waiting: only what the pipe says it holds is read.
    DWORD available = 0;
    if (!PeekNamedPipe(impl_->err_read, nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_BROKEN_PIPE) return std::unexpected(last_error_text(code));
      CloseHandle(impl_->err_read);
      impl_->err_read = nullptr;
      break;
    }
    if (available == 0) break;
    auto n = read_some(impl_->err_read, std::span(buffer, std::min<std::size_t>(available, sizeof buffer)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return text;
}

void ChildProcess::close_pipes() { impl_->close_pipes(); }

void ChildProcess::kill() {
  if (!impl_ || !impl_->process || impl_->exited) return;
  // A child that has ended keeps its own exit code; what it left running in its job still goes.
  const bool was_running = WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT;
  // It returns once nothing of the child is left, so what the caller removes next is free.
  if (end_windows_child(impl_->job, impl_->process) && was_running) impl_->killed = true;
  // A process the child was starting may run only later: the kill goes on apart, so that it ends
  // too while this child is kept, and its caller is not held.
  if (impl_->job == nullptr || impl_->job_left || windows_job_processes(impl_->job).value_or(0) == 0) return;
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), impl_->job, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    end_job_apart(own);
    impl_->job_left = true;
  }
}

int ChildProcess::wait() {
  if (!impl_ || !impl_->process) return -1;
  if (impl_->exited) return impl_->exit_code;
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  impl_->exited = true;
  // As on Linux, a process that was killed has no exit code of its own.
  impl_->exit_code = !impl_->killed && GetExitCodeProcess(impl_->process, &code) ? static_cast<int>(code) : -1;
  return impl_->exit_code;
}

std::optional<int> ChildProcess::try_wait() {
  if (!impl_ || !impl_->process) return -1;
  if (impl_->exited) return impl_->exit_code;
  if (WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT) return std::nullopt;
  return wait();  // it has ended: the wait returns at once and keeps the code
}

bool ChildProcess::running() const {
  if (!impl_ || !impl_->process || impl_->exited) return false;
  return WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT;
}

std::expected<void, std::string> open_url(const std::string& url) {
  // Only web addresses reach the shell: a file path or another scheme would run its handler.
  if (!is_web_address(url)) return std::unexpected(std::string("adresse refusée : ") + url);
  // The shell can take long to hand an address to the browser (starting it, a slow extension):
  // it does so on a thread of its own, which the window does not wait for. That thread sets up
  // COM as the shell asks of its callers, and stays until the hand-over is done (NOASYNC), as a
  // thread that ends right after the call must.
  try {
    std::thread([address = widen(url)] {
      set_current_thread_name("ondarine-url");
      const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = SEE_MASK_NOASYNC;
      info.lpVerb = L"open";
      info.lpFile = address.c_str();
      info.nShow = SW_SHOWNORMAL;
      (void)ShellExecuteExW(&info);
      if (SUCCEEDED(com)) CoUninitialize();
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("ShellExecute non lancé : ") + error.what());
  }
  return {};
}

}  // namespace ondarine::platform
