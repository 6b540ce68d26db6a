// What the tests of replaced files' modes share (Linux only): a file's mode, and a folder whose
// file system refuses every change of mode, as some FUSE, network and phone mounts do.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ondarine {

// A file's mode: its permission bits and set-id bits.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The folder `under`/refusing, where every chmod fails with EPERM: bindfs --chmod-deny over
// `under`/beneath, mounted while the object lives. Nothing is mounted where bindfs is missing or
// FUSE mounts are not allowed (a container without /dev/fuse); the test then skips.
class ChmodRefusingFolder {
 public:
  explicit ChmodRefusingFolder(const std::filesystem::path& under)
      : beneath_(under / "beneath"), path_(under / "refusing") {
    std::filesystem::create_directories(beneath_);
    std::filesystem::create_directories(path_);
    mounted_ = std::system(("bindfs --no-allow-other --chmod-deny '" + beneath_.string() + "' '" + path_.string() +
                            "' >/dev/null 2>&1")
                               .c_str()) == 0;
    // Mounted, and refusing as asked: a file made there cannot change its mode.
    if (mounted_) {
      const std::filesystem::path probe = path_ / "probe";
      std::ofstream(probe) << "probe";
      refusing_ = ::chmod(probe.c_str(), 0640) != 0 && errno == EPERM;
      std::filesystem::remove(probe);
    }
  }
  ~ChmodRefusingFolder() {
    if (mounted_) {
      const std::string folder = "'" + path_.string() + "'";
      (void)std::system(("fusermount -u " + folder + " 2>/dev/null || umount " + folder).c_str());
    }
  }
  ChmodRefusingFolder(const ChmodRefusingFolder&) = delete;
  ChmodRefusingFolder& operator=(const ChmodRefusingFolder&) = delete;

  bool refusing() const { return mounted_ && refusing_; }
  const std::filesystem::path& path() const { return path_; }
  // The file at `path` (in the refusing folder) as the real file system beneath holds it: its
  // inode there tells a replaced file from one written in place.
  std::filesystem::path beneath(const std::filesystem::path& path) const {
    return beneath_ / path.lexically_relative(path_);
  }

 private:
  std::filesystem::path beneath_;
  std::filesystem::path path_;
  bool mounted_ = false;
  bool refusing_ = false;
};

}  // namespace ondarine
