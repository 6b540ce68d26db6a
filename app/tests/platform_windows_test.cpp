// The Windows platform layer, run under Wine by the windows check: command lines split back
// into the same arguments, children with pipes and exit codes, ended with what they started
// (and nothing of theirs left once a kill returns), files and errors named in UTF-8, a file held
// open by another program that cannot be replaced, what a replacement keeps of the replaced file,
// a move that never replaces, an unfinished file removed while its write holds it or while a
// stuck step holds the signal registry, environment variables, known folders, thread names, and
// a recent entry named in UTF-8 opening, a console's close whose work is done before the system
// ends the program, and a job slow to empty that holds neither the kill nor the drop of its child.
#include "platform/platform.hpp"
#include "platform/windows_command_line.hpp"

#include "app/intake.hpp"
#include "codec/png_encode.hpp"
#include "input/decode.hpp"

#include <gtest/gtest.h>

#include "child_wait.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.hpp"

namespace ondarine::platform {

// The platform layer's own, for the tests alone: the console handler's work for an event, and
// every job seeming to hold one process more, still being started, which a kill passes by.
bool windows_console_event(unsigned long event);
void windows_jobs_hold_a_starting_process(bool holding);

namespace {

namespace fs = std::filesystem;

std::string utf8(const wchar_t* text) { return path_to_utf8(fs::path(text)); }
std::wstring widen_for_test(const std::string& text) { return path_from_utf8(text).native(); }

TEST(WindowsCommandLine, TheChildSplitsItBackIntoTheSameArguments) {
  const std::vector<std::string> args = {
      "plain",          "",          "two words",       "tab\there",  "say \"hi\"",  "C:\\folder\\",
      "C:\\a folder\\", "a\\\\b",    "back\\\"quote\\", "\\\\\"",     "é漢 ü",      "-v",
  };
  const fs::path program = L"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe";
  const std::wstring line = windows_command_line(program, args);
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(static_cast<std::size_t>(count), args.size() + 1);
  EXPECT_EQ(fs::path(split[0]), program);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(utf8(split[i + 1]), args[i]) << "argument " << i;
  LocalFree(split);
}

fs::path command_interpreter() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, n)) / L"cmd.exe";
}

TEST(WindowsProcess, OutputAndExitCodeComeBackThroughThePipes) {
  auto child = ChildProcess::spawn(command_interpreter(), {"/c", "echo out& echo err 1>&2& exit 3"});
  ASSERT_TRUE(child.has_value()) << child.error();
  auto out = child->read_all_stdout();
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->substr(0, 3), "out");
  auto err = child->read_all_stderr();
  ASSERT_TRUE(err.has_value()) << err.error();
  EXPECT_EQ(err->substr(0, 3), "err");
  EXPECT_EQ(child->wait(), 3);
  EXPECT_FALSE(child->running());
}

TEST(WindowsProcess, DiscardedErrorOutputStaysEmpty) {
  auto child = ChildProcess::spawn(command_interpreter(), {"/c", "echo err 1>&2"}, ErrorOutput::Discard);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(child->read_all_stdout().value_or("x"), "");
  EXPECT_EQ(child->read_all_stderr().value_or("x"), "");
  EXPECT_EQ(child->wait(), 0);
}

TEST(WindowsProcess, BothOutputsAreReadWhenTheErrorOutputFillsFirst) {
  // Far more than the pipe holds goes to standard error before anything reaches standard output.
  auto child = ChildProcess::spawn(command_interpreter(),
                                   {"/c", "(for /L %i in (1,1,3000) do @echo error line of the child 1>&2)& echo out"});
  ASSERT_TRUE(child.has_value()) << child.error();
  auto outputs = child->read_all_outputs();
  ASSERT_TRUE(outputs.has_value()) << outputs.error();
  EXPECT_EQ(outputs->out.substr(0, 3), "out");
  EXPECT_GT(outputs->err.size(), 3000u * 20u);
  EXPECT_EQ(child->wait(), 0);
}

// The child and the test meet at a file in the current folder, named without a blank: the
// command interpreter does not take quotes as the C runtime does.
TEST(WindowsProcess, TryWaitAnswersAtOnceWhileTheChildRunsAndGivesItsCodeOnceItHasEnded) {
  expect_try_wait_follows_the_child(
      [](const fs::path& go) {
        return ChildProcess::spawn(command_interpreter(),
                                   {"/c", "for /L %i in (1,1,2000000000) do @if exist " + go.string() + " exit 3"});
      },
      fs::path());
}

TEST(WindowsProcess, DiscardedOutputsNeverBlockAChildThatNobodyReads) {
  // Far more than a pipe holds into each stream, and nothing ever read: a pipe would hold the
  // child forever.
  auto child = ChildProcess::spawn(
      command_interpreter(),
      {"/c", "(for /L %i in (1,1,3000) do @echo a line of the child& echo a line of the child 1>&2)& exit 4"},
      ErrorOutput::Discard, StandardOutput::Discard);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(code_once_ended(*child), 4);
  EXPECT_EQ(child->read_all_stdout().value_or("x"), "");
}

// Standard error read while the child runs comes back at once, empty, while nothing is there
// (a read that waited would wait for the child's end); once it has ended, what it wrote.
TEST(WindowsProcess, AvailableErrorOutputIsReadWithoutWaiting) {
  const std::string go = "available-" + std::to_string(process_id()) + ".go";
  fs::remove(go);
  auto child = ChildProcess::spawn(command_interpreter(),
                                   {"/c", "(for /L %i in (1,1,2000000000) do @if exist " + go + " exit 3)"},
                                   ErrorOutput::Pipe, StandardOutput::Discard);
  ASSERT_TRUE(child.has_value()) << child.error();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(child->read_available_stderr().value_or("x"), "");
  EXPECT_EQ(child->try_wait(), std::nullopt);
  std::ofstream(go) << "go";
  EXPECT_EQ(code_once_ended(*child), 3);
  fs::remove(go);

  auto speaking = ChildProcess::spawn(command_interpreter(), {"/c", "echo last words 1>&2& exit 4"},
                                      ErrorOutput::Pipe, StandardOutput::Discard);
  ASSERT_TRUE(speaking.has_value()) << speaking.error();
  EXPECT_EQ(code_once_ended(*speaking), 4);
  EXPECT_EQ(speaking->read_available_stderr().value_or("x").substr(0, 10), "last words");
  EXPECT_EQ(speaking->read_available_stderr().value_or("x"), "");
}

// The command interpreters whose parent is `parent`, by id (a console host the system may start
// beside them is left out).
std::vector<DWORD> interpreters_started_by(DWORD parent) {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"cmd.exe") == 0) {
      ids.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return ids;
}

// A kill ends the child and what it started: a command interpreter that runs another one as its
// own child (found among the processes by its parent) ends with it, killed or dropped.
TEST(WindowsProcess, KillEndsTheChildAndWhatItStarted) {
  for (const bool dropped : {false, true}) {
    const std::string go = "grandchild-" + std::to_string(process_id()) + ".go";
    const auto before = interpreters_started_by(GetCurrentProcessId());
    std::optional<ChildProcess> child;
    {
      auto started = ChildProcess::spawn(
          command_interpreter(),
          {"/c", "cmd.exe /c (for /L %i in (1,1,2000000000) do @if exist " + go + " exit 3)"});
      ASSERT_TRUE(started.has_value()) << started.error();
      child.emplace(std::move(*started));
    }
    DWORD grandchild = 0;
    for (int i = 0; i < 6000 && grandchild == 0; ++i) {
      for (const DWORD id : interpreters_started_by(GetCurrentProcessId())) {
        if (std::ranges::find(before, id) != before.end()) continue;
        if (const auto below = interpreters_started_by(id); !below.empty()) grandchild = below.front();
      }
      if (grandchild == 0) Sleep(10);
    }
    ASSERT_NE(grandchild, 0u) << "the child started nothing";
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, grandchild);
    ASSERT_NE(handle, nullptr);
    if (dropped) {
      child.reset();
    } else {
      child->kill();
      EXPECT_EQ(child->wait(), -1);
    }
    const bool ended = WaitForSingleObject(handle, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << (dropped ? "dropped" : "killed") << ": the child's own child runs on";
    if (!ended) TerminateProcess(handle, 1);
    CloseHandle(handle);
  }
}

// Ends the command interpreters that `parent` started and that still run, so that a failed case
// leaves nothing holding the test's output; their ids.
std::vector<DWORD> end_interpreters_started_by(DWORD parent) {
  const auto left = interpreters_started_by(parent);
  for (const DWORD id : left) {
    if (HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) {
      TerminateProcess(handle, 1);
      WaitForSingleObject(handle, 60000);
      CloseHandle(handle);
    }
  }
  return left;
}

// A kill returns once nothing of the child's job is left: a file that the child's own child holds
// open without letting it be deleted (a command interpreter's output redirected into it) can be
// removed at once, as the window removes the MP4's unfinished file after stopping ffmpeg, and no
// interpreter that the child started runs on. The kill comes at moments spread over the start of
// the child's own child, the moment the kill of a job passes by included (a process being started
// is in the job before it runs).
TEST(WindowsProcess, OnceAKillReturnsNothingOfTheJobHoldsItsFiles) {
  // In the working folder, whose name the command line then need not quote for cmd.exe.
  const std::string name = "held-" + std::to_string(process_id()) + ".txt";
  const fs::path held = fs::current_path() / name;
  for (int run = 0; run < 10; ++run) {
    std::error_code error;
    fs::remove(held, error);
    const auto before = interpreters_started_by(GetCurrentProcessId());
    auto child = ChildProcess::spawn(
        command_interpreter(),
        {"/c", "cmd.exe /c (for /L %i in (1,1,2000000000) do @rem) > " + name});
    ASSERT_TRUE(child.has_value()) << child.error();
    // The redirection's file is made before the inner interpreter is started.
    for (int i = 0; i < 6000 && !fs::exists(held); ++i) Sleep(10);
    ASSERT_TRUE(fs::exists(held)) << "run " << run << ": the output was never made";
    DWORD outer = 0;
    for (const DWORD id : interpreters_started_by(GetCurrentProcessId())) {
      if (std::ranges::find(before, id) == before.end()) outer = id;
    }
    ASSERT_NE(outer, 0u) << "run " << run << ": the child is not among the processes";
    Sleep(static_cast<DWORD>(run) * 20);
    child->kill();
    EXPECT_TRUE(fs::remove(held, error)) << "run " << run << ": " << error.message();
    EXPECT_EQ(child->wait(), -1);
    const auto left = end_interpreters_started_by(outer);
    EXPECT_TRUE(left.empty()) << "run " << run << ": " << left.size() << " interpreter(s) started by the child ran on";
  }
  std::error_code error;
  fs::remove(held, error);
}

// Every job seems to hold a process still being started while this lives.
struct StartingProcessInEveryJob {
  StartingProcessInEveryJob() { windows_jobs_hold_a_starting_process(true); }
  ~StartingProcessInEveryJob() { windows_jobs_hold_a_starting_process(false); }
  StartingProcessInEveryJob(const StartingProcessInEveryJob&) = delete;
  StartingProcessInEveryJob& operator=(const StartingProcessInEveryJob&) = delete;
};

// A job that does not empty at once (a process it was starting when it was killed runs only later,
// seconds later under a busy Wine) holds the thread that kills or drops its child, the window's,
// for a moment only; the child itself still ends.
TEST(WindowsProcess, AJobSlowToEmptyHoldsNeitherTheKillNorTheDropForLong) {
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "killed");
    const auto before = interpreters_started_by(GetCurrentProcessId());
    std::optional<ChildProcess> child;
    HANDLE interpreter = nullptr;
    {
      const StartingProcessInEveryJob starting;
      auto started =
          ChildProcess::spawn(command_interpreter(), {"/c", "(for /L %i in (1,1,2000000000) do @rem)"});
      ASSERT_TRUE(started.has_value()) << started.error();
      child.emplace(std::move(*started));
      for (int i = 0; i < 6000 && interpreter == nullptr; ++i) {
        for (const DWORD id : interpreters_started_by(GetCurrentProcessId())) {
          if (std::ranges::find(before, id) == before.end()) {
            interpreter = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
          }
        }
        if (interpreter == nullptr) Sleep(10);
      }
      ASSERT_NE(interpreter, nullptr) << "the child is not among the processes";
      const ULONGLONG began = GetTickCount64();
      if (dropped) {
        child.reset();
      } else {
        child->kill();
      }
      const ULONGLONG took_ms = GetTickCount64() - began;
      EXPECT_LT(took_ms, 5000u) << "the caller was held for " << took_ms << " ms";
      std::printf("%s: the caller was held %llu ms\n", dropped ? "dropped" : "killed", took_ms);
    }
    if (!dropped) {
      EXPECT_EQ(child->wait(), -1);
    }
    const bool ended = WaitForSingleObject(interpreter, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the child runs on";
    if (!ended) TerminateProcess(interpreter, 1);
    CloseHandle(interpreter);
  }
}

TEST(WindowsProcess, MissingProgramIsAnError) {
  EXPECT_FALSE(ChildProcess::spawn(L"C:\\nonexistent\\ondarine-tool.exe", {}).has_value());
}

TEST(WindowsFiles, NamesWithAccentsAndHanCharactersAreWrittenReadAndReported) {
  const fs::path dir = temp_dir() / path_from_utf8("ondarine-é漢-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / path_from_utf8("plaque é漢.png");
  ASSERT_TRUE(write_file_atomic(file, std::string_view("bytes")).has_value());
  auto bytes = read_file(file, 1 << 20);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "bytes");

  const fs::path missing = dir / path_from_utf8("absent é漢.png");
  auto error = read_file(missing, 1 << 20);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().rfind(path_to_utf8(missing) + " : ", 0), 0u) << error.error();
  fs::remove_all(dir);
}

TEST(WindowsFiles, ARecentEntryNamedWithAccentsAndHanCharactersOpens) {
  // The recent list keeps UTF-8 text; the ANSI code page could not hold "漢".
  const fs::path dir = temp_dir() / path_from_utf8("ondarine-recent-" + std::to_string(process_id()));
  fs::create_directories(dir);
  const fs::path file = dir / path_from_utf8("photo é漢.png");
  const std::vector<std::uint8_t> gray(6, 128);
  ASSERT_TRUE(write_file_atomic(file, encode_png(3, 2, PngColor::Gray, 8, gray, std::nullopt)).has_value());
  const std::string entry = path_to_text(file);
  EXPECT_TRUE(entry.ends_with("photo é漢.png")) << entry;
  const fs::path opened = recent_file_path({}, entry);
  EXPECT_EQ(opened, file);
  auto picture = decode_image(opened);
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->width, 3u);
  fs::remove_all(dir);
}

// An MP4 held open by a video player, which shares reading only: it cannot be replaced, and
// both the check made beforehand and the replacement say so, naming it; the new file stays. A
// program that lets it be deleted, or none, does not keep it from being replaced.
TEST(WindowsFiles, AFileHeldOpenWithoutDeleteSharingCannotBeReplacedAndIsNamed) {
  const fs::path dir = temp_dir() / path_from_utf8("ondarine-held-é漢-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path mp4 = dir / path_from_utf8("clip é漢_anim.mp4");
  ASSERT_TRUE(write_file_atomic(mp4, std::string_view("earlier")).has_value());
  auto temporary = create_temporary_file(mp4);
  ASSERT_TRUE(temporary.has_value()) << temporary.error();
  EXPECT_EQ(temporary->target, mp4);
  EXPECT_EQ(temporary->path.parent_path(), dir);
  ASSERT_TRUE(write_file_atomic(temporary->path, std::string_view("new")).has_value());

  HANDLE player = CreateFileW(mp4.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(player, INVALID_HANDLE_VALUE);
  const auto checked = check_replaceable(mp4);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().rfind(path_to_utf8(mp4) + " : ", 0), 0u) << checked.error();
  const auto replaced = replace_file(temporary->path, mp4);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().rfind(path_to_utf8(mp4) + " : ", 0), 0u) << replaced.error();
  CloseHandle(player);
  const auto read = [](const fs::path& path) {
    const auto bytes = read_file(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("unreadable");
  };
  EXPECT_EQ(read(mp4), "earlier");
  EXPECT_EQ(read(temporary->path), "new");

  HANDLE sharing = CreateFileW(mp4.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(check_replaceable(mp4).has_value());
  CloseHandle(sharing);
  EXPECT_TRUE(check_replaceable(mp4).has_value());
  EXPECT_TRUE(check_replaceable(dir / "missing.mp4").has_value());
  ASSERT_TRUE(replace_file(temporary->path, mp4).has_value());
  EXPECT_EQ(read(mp4), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

// A write replaces a file by MoveFileExW, which keeps nothing of the file it replaces: the new
// file has the attributes it was made with, so a hidden file replaced is hidden no more. Windows
// does not replace a read-only file at all (the write fails, naming it, and the file stays as it
// was; Git for Windows clears the attribute and tries again for this reason); Wine replaces it
// as a Linux rename would, the new file then not read-only. The MP4's replacement is the same move.
TEST(WindowsFiles, AReplacementKeepsNothingOfTheReplacedFile) {
  const fs::path dir = temp_dir() / path_from_utf8("ondarine-attributes-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto read = [](const fs::path& path) {
    const auto bytes = read_file(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("unreadable");
  };
  const fs::path hidden = dir / "plate.png";
  ASSERT_TRUE(write_file_atomic(hidden, std::string_view("earlier")).has_value());
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_NE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(write_file_atomic(hidden, std::string_view("new")).has_value());
  EXPECT_EQ(read(hidden), "new");
  EXPECT_EQ(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const fs::path read_only = dir / "clip_anim.mp4";
  ASSERT_TRUE(write_file_atomic(read_only, std::string_view("earlier")).has_value());
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  auto temporary = create_temporary_file(read_only);
  ASSERT_TRUE(temporary.has_value()) << temporary.error();
  for (const bool through_temporary : {false, true}) {
    SCOPED_TRACE(through_temporary ? "temporary then replace" : "atomic write");
    const auto replaced = through_temporary ? replace_file(temporary->path, read_only)
                                            : write_file_atomic(read_only, std::string_view(""));
    if (wine) {
      EXPECT_TRUE(replaced.has_value()) << replaced.error();
      EXPECT_EQ(GetFileAttributesW(read_only.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
      ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      ASSERT_FALSE(replaced.has_value());
      EXPECT_EQ(replaced.error().rfind(path_to_utf8(read_only) + " : ", 0), 0u) << replaced.error();
      EXPECT_EQ(read(read_only), "earlier");
    }
  }
  DeleteFileW(temporary->path.c_str());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(dir);
}

// A move to a free name never replaces a file that has that name: it fails, naming it, and both
// files stay; once the name is free, the file moves there.
TEST(WindowsFiles, AMoveToAFreeNameNeverReplacesAFileThere) {
  const fs::path dir = temp_dir() / path_from_utf8("ondarine-free-é漢-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto read = [](const fs::path& path) {
    const auto bytes = read_file(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("unreadable");
  };
  const fs::path made = dir / path_from_utf8(".clip é漢_anim.mp4.tmp-7-0");
  const fs::path kept = dir / path_from_utf8(".clip é漢_anim.tmp-7-0.mp4");
  ASSERT_TRUE(write_file_atomic(made, std::string_view("made")).has_value());
  ASSERT_TRUE(write_file_atomic(kept, std::string_view("the user's")).has_value());
  const auto refused = move_to_free_name(made, kept);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().rfind(path_to_utf8(kept) + " : ", 0), 0u) << refused.error();
  EXPECT_EQ(read(kept), "the user's");
  EXPECT_EQ(read(made), "made");
  ASSERT_TRUE(DeleteFileW(kept.c_str()));
  ASSERT_TRUE(move_to_free_name(made, kept).has_value());
  EXPECT_EQ(read(kept), "made");
  EXPECT_FALSE(fs::exists(made));
  fs::remove_all(dir);
}

// A console's Ctrl+C that ends the program while a write holds its unfinished file open removes
// that file: the write shares its deletion. Here the signal's removal comes while a large write is
// under way; the write then fails, and neither the unfinished file nor a new one is left.
TEST(WindowsFiles, AnUnfinishedFileHeldByItsWriteIsRemovedByTheSignalsWork) {
  const fs::path dir = temp_dir() / ("ondarine-held-write-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path plate = dir / "plate.png";
  const std::vector<std::uint8_t> bytes(std::size_t{384} << 20, 0x5a);
  std::optional<std::expected<void, std::string>> written;
  std::thread writer([&] { written = write_file_atomic(plate, bytes); });
  const auto unfinished_there = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
      if (entry.path().filename().native().starts_with(L".plate.png.tmp-")) return true;
    }
    return false;
  };
  bool seen = false;
  for (int i = 0; i < 60000 && !seen; ++i) {
    seen = unfinished_there();
    if (!seen) Sleep(1);
  }
  ASSERT_TRUE(seen) << "the write never began";
  stop_registered_work();
  writer.join();
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->has_value()) << "the write went on to replace the file";
  EXPECT_FALSE(unfinished_there());
  EXPECT_FALSE(fs::exists(plate));
  fs::remove_all(dir);
}

// A step that holds the registry in a call the system does not answer (CreateFileW or
// CreateProcessW on a share whose server is gone) keeps no signal from ending the program: the
// signal's work waits for it a bounded time, then ends the registered child and removes the
// registered file without it. Here a thread holds the registry for as long as the test likes.
TEST(WindowsFiles, TheSignalsWorkGoesOnWithoutTheRegistryThatAStuckStepHolds) {
  const fs::path dir = temp_dir() / ("ondarine-stuck-step-" + std::to_string(process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path unfinished = dir / "plate.png";
  std::ofstream(unfinished) << "cut";
  const RemovedOnSignal watch(unfinished);
  const std::string go = "stuck-step-" + std::to_string(process_id()) + ".go";
  auto child = ChildProcess::spawn(command_interpreter(),
                                   {"/c", "(for /L %i in (1,1,2000000000) do @if exist " + go + " exit 3)"});
  ASSERT_TRUE(child.has_value()) << child.error();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread stuck([&] {
    const auto hold = signal_registry().hold();
    held = true;
    while (!release) Sleep(10);
  });
  while (!held) Sleep(1);
  const ULONGLONG began = GetTickCount64();
  stop_registered_work();
  const ULONGLONG took_ms = GetTickCount64() - began;
  EXPECT_LT(took_ms, 30000u) << "the work waited for the step";
  EXPECT_FALSE(fs::exists(unfinished)) << "the registered file stayed";
  release = true;
  stuck.join();
  // It ends only when killed: the file it waits for is never made.
  EXPECT_TRUE(code_once_ended(*child).has_value()) << "the registered child ran on";
  fs::remove_all(dir);
}

// The program's part in the console close's test, played by this test program started again with
// the folder to work in: an unfinished file and two children, registered for the signal's work,
// whose jobs each hold a process still being started, then the console's close as the system
// sends it. The handler ends the process; nothing else does.
int play_the_closed_program() {
  const auto folder = env("ONDARINE_TEST_CLOSED_CONSOLE");
  if (!folder) return 0;
  windows_jobs_hold_a_starting_process(true);
  if (env("ONDARINE_TEST_CLOSED_CONSOLE_RESPONSE") == "close-window") respond_to_signals(SignalResponse::CloseWindow);
  const fs::path dir = path_from_utf8(*folder);
  std::ofstream(dir / "clip.mp4.part") << "cut";
  static const RemovedOnSignal watch(dir / "clip.mp4.part");
  static std::vector<ChildProcess> children;
  for (int i = 0; i < 2; ++i) {
    auto child = ChildProcess::spawn(command_interpreter(), {"/c", "(for /L %i in (1,1,2000000000) do @rem)"});
    if (child) children.push_back(std::move(*child));
  }
  std::ofstream(dir / "closed") << "closed";
  std::thread([] { windows_console_event(CTRL_CLOSE_EVENT); }).detach();
  Sleep(INFINITE);
  return 1;
}
const int played = play_the_closed_program();

// The system ends a program about five seconds after its console's close: by then the program
// has ended its children and removed its unfinished files itself, however slow their jobs are
// to empty, whether it ends at once or its window is asked to close first (here no window
// answers), and it ends itself. The file's removal is timed against the system's allowance; the
// program's own end, which a busy machine may delay past it (the system then ends it, the files
// gone), is given more, and the test ends it then as the system would.
TEST(WindowsSignals, AConsoleCloseRemovesTheUnfinishedFilesWithinTheSystemsAllowance) {
  constexpr ULONGLONG system_allowance_ms = 5000;
  constexpr ULONGLONG own_end_allowance_ms = 15000;
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  for (const char* response : {"end-at-once", "close-window"}) {
    SCOPED_TRACE(response);
    const fs::path dir = temp_dir() / ("ondarine-closed-console-" + std::to_string(process_id()) + "-" + response);
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetEnvironmentVariableW(L"ONDARINE_TEST_CLOSED_CONSOLE", dir.c_str());
    SetEnvironmentVariableW(L"ONDARINE_TEST_CLOSED_CONSOLE_RESPONSE", widen_for_test(response).c_str());
    auto program = ChildProcess::spawn(fs::path(std::wstring(self, length)), {"--gtest_list_tests"},
                                       ErrorOutput::Discard, StandardOutput::Discard);
    SetEnvironmentVariableW(L"ONDARINE_TEST_CLOSED_CONSOLE", nullptr);
    SetEnvironmentVariableW(L"ONDARINE_TEST_CLOSED_CONSOLE_RESPONSE", nullptr);
    ASSERT_TRUE(program.has_value()) << program.error();
    for (int i = 0; i < 6000 && !fs::exists(dir / "closed") && !program->try_wait(); ++i) Sleep(10);
    ASSERT_TRUE(fs::exists(dir / "closed")) << "the program never got to its close";
    const ULONGLONG closed = GetTickCount64();
    std::optional<ULONGLONG> removed_after_ms;
    while (GetTickCount64() - closed < own_end_allowance_ms && !program->try_wait()) {
      if (!removed_after_ms && !fs::exists(dir / "clip.mp4.part")) removed_after_ms = GetTickCount64() - closed;
      Sleep(10);
    }
    const ULONGLONG ended_after_ms = GetTickCount64() - closed;
    if (!removed_after_ms && !fs::exists(dir / "clip.mp4.part")) removed_after_ms = ended_after_ms;
    const std::optional<int> code = program->try_wait();
    if (!code) program->kill();
    ASSERT_TRUE(removed_after_ms.has_value()) << "the unfinished file was left";
    EXPECT_LT(*removed_after_ms, system_allowance_ms) << "the unfinished file was still there when the system ends the program";
    EXPECT_EQ(code, std::optional<int>(signal_exit_code(1))) << "the program did not end itself";
    std::printf("%s: the unfinished file removed %llu ms and the program %s %llu ms after its console's close\n",
                response, *removed_after_ms, code ? "ended by itself" : "still there", ended_after_ms);
    fs::remove_all(dir);
  }
}

TEST(WindowsFiles, ALoneSurrogateInANameBecomesTheReplacementCharacter) {
  EXPECT_EQ(path_to_text(fs::path(std::wstring(L"a\xD800" L"b.png"))), "a\xEF\xBF\xBD" "b.png");
  EXPECT_EQ(path_to_text(fs::path(L"C:\\Ren\u00e9\\\u6f22.png")), "C:\\René\\漢.png");
}

TEST(WindowsEnvironment, UnsetEmptyAndNonAsciiValues) {
  SetEnvironmentVariableW(L"ONDARINE_TEST_VALUE", nullptr);
  EXPECT_EQ(env("ONDARINE_TEST_VALUE"), std::nullopt);
  SetEnvironmentVariableW(L"ONDARINE_TEST_VALUE", L"");
  EXPECT_EQ(env("ONDARINE_TEST_VALUE"), std::optional<std::string>(""));
  SetEnvironmentVariableW(L"ONDARINE_TEST_VALUE", L"C:\\Users\\Ren\u00e9\\\u6f22");
  EXPECT_EQ(env("ONDARINE_TEST_VALUE"), std::optional<std::string>("C:\\Users\\René\\漢"));
  SetEnvironmentVariableW(L"ONDARINE_TEST_VALUE", nullptr);
}

TEST(WindowsFolders, KnownFoldersAndTheProgramsOwn) {
  for (const auto& folder : {user_data_root(), user_profile_dir(), local_app_data_dir()}) {
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(fs::is_directory(*folder)) << path_to_utf8(*folder);
  }
  EXPECT_TRUE(fs::is_directory(executable_dir()));
  EXPECT_EQ(executable_suffix(), ".exe");
}

TEST(WindowsCommandLine, TheProgramsOwnArgumentsComeFromTheWideCommandLine) {
  char program[] = "ignored";
  char* argv[] = {program, nullptr};
  const auto args = command_line(1, argv);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("platform_windows_test"), std::string::npos) << args.front();
}

TEST(WindowsThreads, TheThreadCarriesItsWholeName) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "this system does not name threads";
  set_current_thread_name("ondarine-pattern");
  PWSTR name = nullptr;
  ASSERT_TRUE(SUCCEEDED(get_description(GetCurrentThread(), &name)));
  EXPECT_EQ(utf8(name), "ondarine-pattern");
  LocalFree(name);
}

TEST(WindowsUrls, OnlyWebAddressesAreHandedToTheShell) {
  EXPECT_FALSE(open_url("C:\\Windows\\System32\\calc.exe").has_value());
  EXPECT_FALSE(open_url("file:///C:/Windows/win.ini").has_value());
}

}  // namespace
}  // namespace ondarine::platform
