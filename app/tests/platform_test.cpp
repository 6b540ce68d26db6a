#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include "child_wait.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "address_limit.hpp"
#include "file_modes.hpp"
#endif

namespace ondarine::platform {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir() / ("ondarine-platform-test-" + std::to_string(process_id()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string text_of(const fs::path& path) {
    auto bytes = read_file(path, std::uint64_t{1} << 20);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  fs::path dir_;
};

TEST_F(PlatformFiles, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  const fs::path target = dir_ / "plate.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first version, longer")).has_value());
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second")).has_value());
  EXPECT_EQ(text_of(target), "second");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(PlatformFiles, FailedWriteKeepsOldFileAndNamesThePath) {
  const fs::path target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("old")).has_value());

  // A folder that does not exist: the error starts with the path and " : ".
  const fs::path missing = dir_ / "missing" / "out.png";
  auto result = write_file_atomic(missing, std::string_view("x"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().rfind(missing.string() + " : ", 0), 0u) << result.error();

  // A target that is a folder cannot be replaced by a file; the old content stays untouched.
  const fs::path folder_target = dir_ / "folder";
  fs::create_directories(folder_target / "inside");
  EXPECT_FALSE(write_file_atomic(folder_target, std::string_view("x")).has_value());
  EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
  EXPECT_EQ(text_of(target), "old");
}

#ifndef _WIN32
TEST_F(PlatformFiles, WritingThroughASymbolicLinkKeepsTheLink) {
  // A dotfiles copy elsewhere, reached through a relative link, itself reached through a link.
  const fs::path dotfiles = dir_ / "dotfiles";
  fs::create_directories(dotfiles);
  const fs::path target = dotfiles / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("old")).has_value());
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  fs::create_symlink("../dotfiles/settings.json", data / "settings.json");
  fs::create_symlink("settings.json", data / "alias.json");
  EXPECT_EQ(write_target(data / "alias.json"), data / "../dotfiles/settings.json");

  ASSERT_TRUE(write_file_atomic(data / "alias.json", std::string_view("new")).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / "settings.json")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / "alias.json")));
  EXPECT_EQ(text_of(target), "new");
  // The temporary file lived beside the target and is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2);

  // A link whose target does not exist yet: the file appears there.
  fs::create_symlink(dotfiles / "later.json", data / "later.json");
  ASSERT_TRUE(write_file_atomic(data / "later.json", std::string_view("made")).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / "later.json")));
  EXPECT_EQ(text_of(dotfiles / "later.json"), "made");

  // A loop is no target: the write replaces the link itself rather than failing for ever.
  fs::create_symlink("loop-b", data / "loop-a");
  fs::create_symlink("loop-a", data / "loop-b");
  EXPECT_EQ(write_target(data / "loop-a"), data / "loop-a");
}
#endif

TEST_F(PlatformFiles, TheTemporaryNameStaysWithinTheNameLimit) {
  const std::string suffix = ".tmp-4194304-18446744073709551615";
  EXPECT_EQ(temporary_name("plate.png", ".tmp-1-2"), ".plate.png.tmp-1-2");
  // Every legal length of the final name, in one-byte and in two-byte characters (never cut).
  for (std::size_t length = 1; length <= max_file_name_bytes; ++length) {
    const std::string plain(length, 'a');
    const std::string name = temporary_name(plain, suffix);
    EXPECT_LE(name.size(), max_file_name_bytes) << length;
    EXPECT_TRUE(name.ends_with(suffix));
    std::string accented;
    while (accented.size() + 2 <= length) accented += "\xC3\xA9";
    const std::string short_accented = temporary_name(accented, suffix);
    EXPECT_LE(short_accented.size(), max_file_name_bytes);
    EXPECT_EQ((short_accented.size() - 1 - suffix.size()) % 2, 0u) << length;
  }
  // A final name of 255 bytes is written whole, under its own name.
  const fs::path target = dir_ / (std::string(251, 'p') + ".png");
  ASSERT_EQ(target.filename().string().size(), max_file_name_bytes);
  ASSERT_TRUE(write_file_atomic(target, std::string_view("plate")).has_value());
  EXPECT_EQ(text_of(target), "plate");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// The file that is to replace another is made new beside the file a write replaces: beside a
// link's target, never at a name that exists, never twice at the same name; the replacement then
// lands on the target and the link stays.
TEST_F(PlatformFiles, ATemporaryFileIsANewFileBesideTheTargetThatReplacesItThroughALink) {
  const fs::path videos = dir_ / "videos";
  fs::create_directories(videos);
  ASSERT_TRUE(write_file_atomic(videos / "clip.mp4", std::string_view("earlier")).has_value());
  fs::create_directories(dir_ / "out");
  fs::create_symlink("../videos/clip.mp4", dir_ / "out" / "clip.mp4");

  auto first = create_temporary_file(dir_ / "out" / "clip.mp4");
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = create_temporary_file(dir_ / "out" / "clip.mp4");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(first->target, dir_ / "out" / "../videos/clip.mp4");
  EXPECT_EQ(first->path.parent_path(), first->target.parent_path());
  EXPECT_TRUE(first->path.filename().string().starts_with(".clip.mp4.tmp-")) << first->path;
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(text_of(first->path), "");

  ASSERT_TRUE(write_file_atomic(first->path, std::string_view("new")).has_value());
  ASSERT_TRUE(replace_file(first->path, first->target).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "out" / "clip.mp4")));
  EXPECT_EQ(text_of(videos / "clip.mp4"), "new");
  fs::remove(second->path);
  EXPECT_EQ(std::distance(fs::directory_iterator(videos), fs::directory_iterator()), 1);
  EXPECT_TRUE(check_replaceable(videos / "clip.mp4").has_value());

  // A replacement that cannot be made names the file it would have replaced.
  fs::create_directories(dir_ / "folder" / "inside");
  auto third = create_temporary_file(dir_ / "folder");
  ASSERT_TRUE(third.has_value()) << third.error();
  const auto refused = replace_file(third->path, third->target);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with((dir_ / "folder").string() + " : ")) << refused.error();
  EXPECT_TRUE(fs::exists(third->path));

  // A folder that does not exist: the error names the path asked for.
  const auto missing = create_temporary_file(dir_ / "missing" / "clip.mp4");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with((dir_ / "missing" / "clip.mp4").string() + " : ")) << missing.error();
}
#endif

#ifndef _WIN32
// A file that is replaced keeps its mode exactly, whatever the umask, by both ways of replacing
// one: the atomic write, and a new file written by its name then moved over (the MP4's way). A
// file reached through a link keeps its own mode, and the link stays. A new file takes the
// umask's mode (0666 less the umask), as a file made in place does; while a file is there to be
// replaced, the new one is its owner's alone until the replacement.
TEST_F(PlatformFiles, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks) {
  enum class Way { AtomicWrite, TemporaryThenReplace };
  const struct {
    const char* what;
    std::optional<mode_t> before;  // none: no file there
    bool through_link;
    mode_t umask;
    mode_t after;
  } cases[] = {
      {"private", 0600, false, 022, 0600},
      {"the group's", 0640, false, 022, 0640},
      {"readable by others but not the group", 0604, false, 077, 0604},
      {"read-only", 0444, false, 022, 0444},
      {"private, through a link", 0600, true, 022, 0600},
      {"new, umask 022", std::nullopt, false, 022, 0644},
      {"new, umask 002", std::nullopt, false, 002, 0664},
      {"new, umask 077", std::nullopt, false, 077, 0600},
      {"new through a link", std::nullopt, true, 027, 0640},
  };
  for (const Way way : {Way::AtomicWrite, Way::TemporaryThenReplace}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (way == Way::AtomicWrite ? ", atomic write" : ", temporary then replace"));
      const fs::path folder = dir_ / (std::string(c.what) + (way == Way::AtomicWrite ? " 1" : " 2"));
      fs::create_directories(folder / "elsewhere");
      const fs::path path = folder / "plate.png";
      const fs::path target = c.through_link ? folder / "elsewhere" / "plate.png" : path;
      if (c.through_link) fs::create_symlink("elsewhere/plate.png", path);
      if (c.before) {
        std::ofstream(target) << "earlier";
        ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
      }
      const mode_t umask_before = ::umask(c.umask);
      if (way == Way::AtomicWrite) {
        EXPECT_TRUE(write_file_atomic(path, std::string_view("new")).has_value());
      } else {
        auto temporary = create_temporary_file(path);
        ASSERT_TRUE(temporary.has_value()) << temporary.error();
        EXPECT_EQ(mode_of(temporary->path), c.before ? 0600 : c.after);
        std::ofstream(temporary->path) << "new";
        EXPECT_TRUE(replace_file(temporary->path, temporary->target).has_value());
      }
      ::umask(umask_before);
      EXPECT_EQ(text_of(target), "new");
      EXPECT_EQ(mode_of(target), c.after);
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)), c.through_link);
      EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
                c.through_link ? 1 : 2);
    }
  }
}

// The owner and group of a replaced file stay where the process may give them (root may give
// any); a process that may not (here one running as nobody in a folder it may write) still
// writes the file, which is then its own, with the mode kept.
TEST_F(PlatformFiles, AReplacedFileKeepsItsOwnerWhereTheProcessMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const fs::path path = dir_ / "plate.png";
  std::ofstream(path) << "earlier";
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomic(path, std::string_view("by root")).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A process that is nobody: its write replaces root's file, which it may not give to root.
  constexpr uid_t nobody = 65534;
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool written = ::setgid(nobody) == 0 && ::setuid(nobody) == 0 &&
                         write_file_atomic(path, std::string_view("by nobody")).has_value();
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody's write failed";
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(text_of(path), "by nobody");
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A move to a free name never replaces what has that name: a file, a link or a folder there
// stays as it was, and so does the file that was to move. So both ways: a rename that refuses to
// replace, and, where renames cannot refuse (as on some FUSE and network mounts), a second name
// for the file, then the first removed.
TEST_F(PlatformFiles, AMoveToAFreeNameNeverReplacesWhatIsThere) {
  for (const bool renames_refuse : {true, false}) {
    SCOPED_TRACE(renames_refuse ? "a rename that refuses to replace" : "a second name, then the first removed");
    std::optional<NoReplaceRenamesUnsupported> without_no_replace;
    if (!renames_refuse) without_no_replace.emplace();
    const fs::path folder = dir_ / (renames_refuse ? "rename" : "link");
    fs::create_directories(folder / "folder");
    const fs::path from = folder / "made.mp4";
    ASSERT_TRUE(write_file_atomic(from, std::string_view("made")).has_value());
    ASSERT_TRUE(write_file_atomic(folder / "file", std::string_view("the user's")).has_value());
    fs::create_symlink("file", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");
    for (const char* taken : {"file", "link", "dangling", "folder"}) {
      const auto moved = move_to_free_name(from, folder / taken);
      ASSERT_FALSE(moved.has_value()) << taken;
      EXPECT_TRUE(moved.error().starts_with((folder / taken).string() + " : ")) << moved.error();
    }
    EXPECT_EQ(text_of(from), "made");
    EXPECT_EQ(fs::hard_link_count(from), 1u);
    EXPECT_EQ(text_of(folder / "file"), "the user's");
    EXPECT_EQ(fs::hard_link_count(folder / "file"), 1u);
    EXPECT_EQ(fs::read_symlink(folder / "link"), "file");
    EXPECT_EQ(fs::read_symlink(folder / "dangling"), "nowhere");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(fs::is_empty(folder / "folder"));
    ASSERT_TRUE(move_to_free_name(from, folder / "free.mp4").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
    EXPECT_EQ(text_of(folder / "free.mp4"), "made");
    EXPECT_EQ(fs::hard_link_count(folder / "free.mp4"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  }
}

// A folder whose file system refuses every change of mode (bindfs --chmod-deny, as some FUSE,
// network and phone mounts answer chmod) still takes replacements, by both ways of replacing,
// with the mode the file system gives: the file there is replaced (a new inode on the file
// system beneath), as a refused owner never stops a write either.
TEST_F(PlatformFiles, AFolderThatRefusesModeChangesStillTakesReplacements) {
  const ChmodRefusingFolder refusing(dir_);
  if (!refusing.refusing()) GTEST_SKIP() << "no folder refusing chmod could be mounted (bindfs, FUSE)";
  const fs::path path = refusing.path() / "plate.png";
  ASSERT_TRUE(write_file_atomic(path, std::string_view("first")).has_value());
  for (const bool atomic_write : {true, false}) {
    SCOPED_TRACE(atomic_write ? "atomic write" : "temporary then replace");
    ASSERT_EQ(::chmod(refusing.beneath(path).c_str(), 0644), 0);  // not the mode a new file is made with
    struct stat before {};
    ASSERT_EQ(::stat(refusing.beneath(path).c_str(), &before), 0);
    if (atomic_write) {
      const auto written = write_file_atomic(path, std::string_view("atomic"));
      EXPECT_TRUE(written.has_value()) << written.error();
    } else {
      auto temporary = create_temporary_file(path);
      ASSERT_TRUE(temporary.has_value()) << temporary.error();
      std::ofstream(temporary->path) << "replaced";
      const auto replaced = replace_file(temporary->path, temporary->target);
      EXPECT_TRUE(replaced.has_value()) << replaced.error();
    }
    struct stat after {};
    ASSERT_EQ(::stat(refusing.beneath(path).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(text_of(path), atomic_write ? "atomic" : "replaced");
    EXPECT_EQ(std::distance(fs::directory_iterator(refusing.path()), fs::directory_iterator()), 1);
  }
}
#endif

TEST_F(PlatformFiles, ReadMissingFileIsAnError) {
  auto result = read_file(dir_ / "nothing.bin", 1024);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find(" : "), std::string::npos);
}

TEST_F(PlatformFiles, ReadRefusesWhatIsNotARegularFileOfAtMostTheLimit) {
  const fs::path file = dir_ / "ten.bin";
  ASSERT_TRUE(write_file_atomic(file, std::string_view("0123456789")).has_value());
  EXPECT_EQ(read_file(file, 10).value().size(), 10u);
  EXPECT_EQ(read_file(file, 9).error(), file.string() + " : " + file_too_large_text(9));
  EXPECT_EQ(read_file(dir_, 1024).error(), dir_.string() + " : " + not_regular_file_text());
#ifndef _WIN32
  // A FIFO without a writer would block the open itself; /dev/zero would never end.
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file(fifo, 1024).error(), fifo.string() + " : " + not_regular_file_text());
  EXPECT_EQ(read_file("/dev/zero", 1024).error(), "/dev/zero : " + not_regular_file_text());
#endif
}

TEST(PlatformProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // A shell would expand the variable and split the words; an argument vector does neither.
  auto child = ChildProcess::spawn("printf", {"%s|", "a b", "$HOME", "; echo no"});
  ASSERT_TRUE(child.has_value()) << child.error();
  auto out = child->read_all_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "a b|$HOME|; echo no|");
  EXPECT_EQ(child->wait(), 0);
}

TEST(PlatformProcess, KillEndsARunningChild) {
  auto child = ChildProcess::spawn("sleep", {"30"});
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(child->running());
  child->kill();
  EXPECT_EQ(child->wait(), -1);
  EXPECT_FALSE(child->running());
}

#ifndef _WIN32
// A kill ends the child and what it started: a wrapper script's own child (here a sleep whose id
// the script prints) goes with it, whether the script is killed or dropped while it runs.
TEST(PlatformProcess, KillEndsTheChildAndWhatItStarted) {
  for (const bool dropped : {false, true}) {
    std::optional<ChildProcess> child;
    {
      auto started = ChildProcess::spawn("sh", {"-c", "sleep 300 & echo $!; wait"});
      ASSERT_TRUE(started.has_value()) << started.error();
      child.emplace(std::move(*started));
    }
    std::string line;
    std::uint8_t byte = 0;
    while (line.empty() || line.back() != '\n') {
      const auto n = child->read_stdout(std::span(&byte, 1));
      ASSERT_TRUE(n.has_value() && *n == 1) << "the script printed no id";
      line.push_back(static_cast<char>(byte));
    }
    const pid_t started_by_it = static_cast<pid_t>(std::stol(line));
    if (dropped) {
      child.reset();
    } else {
      child->kill();
      EXPECT_EQ(child->wait(), -1);
    }
    const bool ended = ended_within_a_minute(started_by_it);
    EXPECT_TRUE(ended) << (dropped ? "dropped" : "killed") << ": the script's child runs on";
    if (!ended) ::kill(started_by_it, SIGKILL);
  }
}

// Standard error read while the child runs: what it has written comes back, and when it has
// written nothing more the answer is empty at once, the child still running (a read that waited
// would have waited for its end). At its end the rest comes, then nothing.
TEST_F(PlatformFiles, AvailableErrorOutputIsReadWithoutWaiting) {
  const fs::path go = dir_ / "go";
  auto child = ChildProcess::spawn(
      "sh", {"-c", "echo first >&2; i=0; while [ ! -e \"$0\" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; "
                   "echo second >&2",
             go.string()},
      ErrorOutput::Pipe, StandardOutput::Discard);
  ASSERT_TRUE(child.has_value()) << child.error();
  std::string first;
  for (int i = 0; i < 6000 && first != "first\n"; ++i) {
    const auto text = child->read_available_stderr();
    ASSERT_TRUE(text.has_value()) << text.error();
    first += *text;
    if (first != "first\n") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(first, "first\n");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(child->read_available_stderr().value_or("x"), "");
  EXPECT_EQ(child->try_wait(), std::nullopt) << "the child ended while standard error was read";
  std::ofstream(go) << "go";
  EXPECT_EQ(code_once_ended(*child), 0);
  EXPECT_EQ(child->read_available_stderr().value_or("x"), "second\n");
  EXPECT_EQ(child->read_available_stderr().value_or("x"), "");
}

// Once the window's process ignores broken pipes, a write to a pipe nobody reads is an error of
// the write, not the process's end; a program it starts still ends on a broken pipe as usual.
TEST(PlatformProcess, ABrokenPipeIsTheWritesErrorHereAndTheSignalsDefaultInAChild) {
  ignore_broken_pipes();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const char byte = 'x';
  EXPECT_EQ(::write(ends[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);

  auto child = ChildProcess::spawn("sh", {"-c", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status"});
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto out = child->read_all_stdout();
  ASSERT_TRUE(out.has_value() && !out->empty());
  const unsigned long long ignored = std::strtoull(out->c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << *out;
  EXPECT_EQ(child->wait(), 0);
}
#endif

TEST(PlatformProcess, MissingProgramIsAnError) {
  EXPECT_FALSE(ChildProcess::spawn("/nonexistent/ondarine-tool", {}).has_value());
}

TEST(PlatformFolders, ExecutableFolderAndTempExist) {
  EXPECT_TRUE(fs::is_directory(executable_dir()));
  EXPECT_TRUE(fs::is_directory(temp_dir()));
}

}  // namespace
}  // namespace ondarine::platform

namespace ondarine::platform {
namespace {

TEST(PlatformProcess, DiscardedErrorOutputNeverBlocksTheChild) {
  // Far more than a pipe holds: with a piped, unread standard error this would hang.
  auto child = ChildProcess::spawn("sh", {"-c", "head -c 1000000 /dev/zero >&2; echo done"},
                                   ErrorOutput::Discard);
  ASSERT_TRUE(child.has_value());
  auto out = child->read_all_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "done\n");
  EXPECT_EQ(child->read_all_stderr().value_or("x"), "");
  EXPECT_EQ(child->wait(), 0);
}

TEST(PlatformProcess, BothOutputsAreReadWhicheverTheChildFillsFirst) {
  // Each order writes far more than a pipe holds into the first stream before touching the other.
  const struct {
    const char* script;
    std::size_t out;
    std::size_t err;
  } cases[] = {
      {"head -c 1000000 /dev/zero >&2; head -c 3 /dev/zero", 3, 1000000},
      {"head -c 1000000 /dev/zero; head -c 5 /dev/zero >&2", 1000000, 5},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn("sh", {"-c", c.script});
    ASSERT_TRUE(child.has_value());
    auto outputs = child->read_all_outputs();
    ASSERT_TRUE(outputs.has_value()) << outputs.error();
    EXPECT_EQ(outputs->out.size(), c.out) << c.script;
    EXPECT_EQ(outputs->err.size(), c.err) << c.script;
    EXPECT_EQ(child->wait(), 0);
  }
}

TEST_F(PlatformFiles, TryWaitAnswersAtOnceWhileTheChildRunsAndGivesItsCodeOnceItHasEnded) {
  expect_try_wait_follows_the_child(
      [](const fs::path& go) {
        return ChildProcess::spawn("sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exit 3", go.string()});
      },
      dir_);
}

#ifndef _WIN32
// Opening an address starts the opener and returns: its end is never waited for, whether it hands
// the address on and exits, fails at once (it found no browser, which the menu ignores anyway) or
// runs the browser itself and lasts as long as the browser (here until the test lets it go, so
// the call has returned while it runs). Every opener is reaped once it ends: no zombie stays. An
// opener that is missing, or that nothing could reap because no thread can start, is an error
// value: the program never ends there, and no opener is left behind.
TEST_F(PlatformFiles, TheOpenerIsStartedNotWaitedForAndReapedOnceItEnds) {
  const fs::path tools = dir_ / "tools";
  fs::create_directories(tools);
  const fs::path opener = tools / "xdg-open";
  const fs::path pid_path = tools / "pid";
  const fs::path asked_path = tools / "asked";
  const fs::path go_path = tools / "go";
  // The opener notes the address and its process id, then runs `body`.
  const auto write_opener = [&](const std::string& body) {
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << asked_path.string() << "'\necho $$ > '"
                          << pid_path.string() << ".new' && /bin/mv '" << pid_path.string() << ".new' '"
                          << pid_path.string() << "'\n"
                          << body;
    fs::permissions(opener, fs::perms::owner_all);
  };
  // The opener's process id once it has noted it; 0 when it has not within a minute.
  const auto opener_pid = [&] {
    long pid = 0;
    for (int i = 0; i < 6000 && !(std::ifstream(pid_path) >> pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return static_cast<pid_t>(pid);
  };
  // Only the stand-in opener is found; the tests after this one get their PATH back.
  struct PathOnly {
    std::string before = ::getenv("PATH") ? ::getenv("PATH") : "";
    explicit PathOnly(const fs::path& folder) { ::setenv("PATH", folder.c_str(), 1); }
    ~PathOnly() { ::setenv("PATH", before.c_str(), 1); }
  } path_only(tools);
  const std::string held = "i=0; while [ ! -e '" + go_path.string() + "' ] && [ $i -lt 1200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n";
  const struct {
    const char* what;
    std::optional<std::string> body;  // none: no opener at all
    bool opened;
    bool held;  // it ends only once the test lets it go
  } cases[] = {
      {"no opener", std::nullopt, false, false},
      {"an opener that hands the address on", "exit 0\n", true, false},
      {"an opener that finds no browser", "exit 3\n", true, false},
      {"an opener that runs the browser itself", held + "exit 0\n", true, true},
  };
  for (const auto& c : cases) {
    for (const fs::path& left : {opener, pid_path, asked_path, go_path}) fs::remove(left);
    if (c.body) write_opener(*c.body);
    const auto opened = open_url("https://example.org/ondarine");
    EXPECT_EQ(opened.has_value(), c.opened) << c.what;
    if (!c.body) continue;
    const pid_t pid = opener_pid();
    ASSERT_NE(pid, 0) << c.what << ": the opener did not start";
    const auto asked = read_file(asked_path, 1024);
    EXPECT_EQ(asked ? std::string(asked->begin(), asked->end()) : asked.error(), "https://example.org/ondarine")
        << c.what;
    if (c.held) {
      EXPECT_FALSE(process_gone(pid)) << c.what << ": the opener ended before it was let go";
      std::ofstream(go_path) << "";
    }
    EXPECT_TRUE(gone_within_a_minute(pid)) << c.what << ": the opener was left unreaped";
  }
  if (!test_support::address_limit_applies) return;
  // An opener that lasts, as one that runs the browser itself, where no thread can get a stack:
  // threads hold every stack the process keeps free (as many as the threads alive when it was
  // forked left it) and the bound leaves no room for another. The opener may be stopped before it
  // notes anything, so what is left is told by the children of the process that started it: none
  // at all, not even a zombie.
  write_opener("exec /bin/sleep 10\n");
  const std::string ended = test_support::under_address_limit(std::uint64_t{1} << 20, [] {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::vector<std::thread> holders;
    try {
      while (holders.size() < 64) {
        holders.emplace_back([&] {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return done; });
        });
      }
    } catch (const std::system_error&) {
    }
    const bool full = holders.size() < 64;
    const auto opened = open_url("https://example.org/ondarine");
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    for (std::thread& holder : holders) holder.join();
    if (!full) return std::string("threads could still start under the bound");
    const bool no_child = ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    return (opened ? std::string("opened") : "error: " + opened.error()) +
           (no_child ? "" : " (the opener was left behind)");
  });
  EXPECT_TRUE(ended.starts_with("error: xdg-open")) << ended;
  EXPECT_FALSE(ended.ends_with("left behind)")) << ended;
}
#endif

TEST(PlatformProcess, DiscardedOutputsNeverBlockAChildThatNobodyReads) {
  // Far more than a pipe holds into each stream, and nothing ever read: a pipe would hold the
  // child forever.
  auto child = ChildProcess::spawn("sh", {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; exit 4"},
                                   ErrorOutput::Discard, StandardOutput::Discard);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(code_once_ended(*child), 4);
  EXPECT_EQ(child->read_all_stdout().value_or("x"), "");
}

}  // namespace
}  // namespace ondarine::platform
