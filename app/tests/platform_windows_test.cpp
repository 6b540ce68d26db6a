// The Windows platform layer, run under Wine by the windows check: command lines split back
// into the same arguments, children with pipes and exit codes, files and errors named in UTF-8,
// environment variables, known folders, thread names, and a recent entry named in UTF-8 opening.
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

#include <filesystem>
#include <string>
#include <vector>

namespace ondarine::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const wchar_t* text) { return path_to_utf8(fs::path(text)); }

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
