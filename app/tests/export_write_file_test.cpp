#include "export/write_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/gallery.hpp"
#include "codec/png_encode.hpp"
#include "export/export_plates.hpp"
#include "file_modes.hpp"
#include "gpu_test_support.hpp"
#include "store/data_dir.hpp"
#include "store/presets_file.hpp"
#include "store/settings_file.hpp"
#include "store/state_files.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class WriteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ondarine-write-file-test-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

  fs::path dir_;
};

TEST_F(WriteFiles, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "photo_C.png";
  ASSERT_TRUE(write_file(path, bytes("a much longer first content")).has_value());
  ASSERT_TRUE(write_file(path, bytes("short")).has_value());
  EXPECT_EQ(read(path), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WriteFiles, FailureNamesThePath) {
  const fs::path path = dir_ / "missing" / "photo_C.png";
  const auto result = write_file(path, bytes("x"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with(path.string() + " : ")) << result.error();
  EXPECT_GT(result.error().size(), path.string().size() + 3);
}

TEST_F(WriteFiles, FolderWritesGoOnAfterFailuresAndRefuseUnsafeNames) {
  const fs::path blocker = dir_ / "photo_M.png";
  fs::create_directories(blocker / "inside");  // a folder where a file should go: its write fails
  const std::vector<ExportFile> files = {
      {"photo_C.png", bytes("c")}, {"photo_M.png", bytes("m")}, {"../escape.png", bytes("e")}, {"photo_Y.png", bytes("y")}};
  const std::vector<std::string> errors = write_files_to_folder(dir_, files);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with((dir_ / "photo_M.png").string() + " : ")) << errors[0];
  EXPECT_NE(errors[1].find("escape.png : "), std::string::npos) << errors[1];
  EXPECT_EQ(read(dir_ / "photo_C.png"), "c");
  EXPECT_EQ(read(dir_ / "photo_Y.png"), "y");
  EXPECT_TRUE(fs::is_directory(blocker / "inside")) << "the old entry stays as it was";
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.png"));
}

// One writer of a file the program replaces: what it is, the file it writes and the write.
struct Writer {
  std::string what;
  fs::path file;
  std::function<void()> write;
};

// Every writer (the plate, SVG and PDF exports, into a folder or through the save dialog, the
// project, a preset collection, the data folder's settings, last state and user presets, the
// gallery's pictures), writing into `folder`, the data folder under `folder`/data. The gallery
// renders on the headless GPU. Each failure is a test failure with its message.
std::vector<Writer> every_writer(const fs::path& folder) {
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  const PlateBitmaps plates{8, 4, {std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(32, 255)}};
  const ImgParams img;
  const ExportDocument document{"photo", {"Cyan", "Magenta"}};
  const auto plate_pngs = export_png_plates(plates, img, document);
  EXPECT_TRUE(plate_pngs.has_value() && plate_pngs->size() == 2);
  const std::vector<ExportFile> svgs = export_svg_plates(plates, img, document);
  EXPECT_FALSE(svgs.empty());
  const auto pdf = export_pdf(plates, img, document);
  EXPECT_TRUE(pdf.has_value() && pdf->has_value());
  if (!plate_pngs || plate_pngs->size() != 2 || svgs.empty() || !pdf || !*pdf) return {};
  const ExportFile& plate_png = (*plate_pngs)[1];
  const ExportFile& pdf_file = **pdf;
  const fs::path picture = folder / "ramp.png";
  EXPECT_TRUE(write_file(picture, encode_png(4, 4, PngColor::Gray, 8, std::vector<std::uint8_t>(16, 90), std::nullopt))
                  .has_value());
  const auto written = [](const std::expected<void, std::string>& result) {
    EXPECT_TRUE(result.has_value()) << result.error();
  };
  const auto all_written = [](const std::vector<std::string>& errors) {
    for (const std::string& error : errors) ADD_FAILURE() << error;
  };
  return {
      {"plate PNGs into a folder", folder / (*plate_pngs)[0].name,
       [=] { all_written(write_files_to_folder(folder, *plate_pngs)); }},
      {"one plate PNG through the save dialog", folder / "chosen.png",
       [=] { written(write_file(folder / "chosen.png", plate_png.bytes)); }},
      {"SVG plates into a folder", folder / svgs[0].name, [=] { all_written(write_files_to_folder(folder, svgs)); }},
      {"PDF", folder / pdf_file.name, [=] { written(write_file(folder / pdf_file.name, pdf_file.bytes)); }},
      {"project", folder / "ondarine_photo.json",
       [=] { written(write_project_file(folder / "ondarine_photo.json", State{}, std::nullopt)); }},
      {"preset collection", folder / "ondarine_collection.json",
       [=] { written(export_collection_file(folder / "ondarine_collection.json", {})); }},
      {"settings", folder / "data" / "Ondarine" / "settings.json", [] { save_settings(Settings{}); }},
      {"last state", folder / "data" / "Ondarine" / "last-state.json", [] { save_last_state(State{}); }},
      {"user presets", folder / "data" / "Ondarine" / "presets.json", [=] { written(save_presets({})); }},
      {"gallery picture", folder / "news_am.png",
       [=] {
         GalleryRequest request;
         request.image_file = picture;
         request.keys = {"news_am"};
         written(run_gallery_on(**shared_context(), folder, request, [](const std::string&) {}));
       }},
  };
}

// Every file the program replaces keeps its mode: for each writer, a file of mode 0640, and one
// of 0604, replaced by a new file (a new inode) of the same mode. (The new file is made 0600, so
// a mode not kept shows.)
TEST_F(WriteFiles, EveryWriterKeepsTheModeOfTheFileItReplaces) {
  ASSERT_TRUE(shared_context().has_value()) << shared_context().error();
  for (const Writer& writer : every_writer(dir_)) {
    for (const mode_t mode : {0640u, 0604u}) {
      SCOPED_TRACE(writer.what + (mode == 0640u ? ", 0640" : ", 0604"));
      writer.write();
      ASSERT_EQ(::chmod(writer.file.c_str(), mode), 0) << writer.file;
      struct stat before {};
      ASSERT_EQ(::stat(writer.file.c_str(), &before), 0);
      writer.write();
      struct stat after {};
      ASSERT_EQ(::stat(writer.file.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
      EXPECT_EQ(mode_of(writer.file), mode);
    }
  }
}

// A folder whose file system refuses every change of mode (bindfs --chmod-deny, as some FUSE,
// network and phone mounts answer chmod) takes every writer's file twice: the second write
// replaces the first file (a new inode on the file system beneath), with the mode it gives.
TEST_F(WriteFiles, EveryWriterReplacesItsFileInAFolderThatRefusesModeChanges) {
  ASSERT_TRUE(shared_context().has_value()) << shared_context().error();
  const ChmodRefusingFolder refusing(dir_);
  if (!refusing.refusing()) GTEST_SKIP() << "no folder refusing chmod could be mounted (bindfs, FUSE)";
  for (const Writer& writer : every_writer(refusing.path())) {
    SCOPED_TRACE(writer.what);
    writer.write();
    // Not the mode a new file is made with, whatever the umask: the replacement must try to give it.
    ASSERT_EQ(::chmod(refusing.beneath(writer.file).c_str(), 0644), 0) << writer.file;
    struct stat before {};
    ASSERT_EQ(::stat(refusing.beneath(writer.file).c_str(), &before), 0);
    writer.write();
    struct stat after {};
    ASSERT_EQ(::stat(refusing.beneath(writer.file).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
  }
}

}  // namespace
}  // namespace ondarine
