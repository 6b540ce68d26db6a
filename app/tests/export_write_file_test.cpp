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

#include "app/gallery.hpp"
#include "codec/png_encode.hpp"
#include "export/export_plates.hpp"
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
  void TearDown() override { fs::remove_all(dir_); }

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

// Every file the program replaces keeps its mode: for each writer (the plate, SVG and PDF
// exports, into a folder or through the save dialog, the project, a preset collection, the data
// folder's settings, last state and user presets, the gallery's pictures), a file of mode 0600,
// and one of 0640, replaced by a new file (a new inode) of the same mode. The gallery renders on
// the headless GPU.
TEST_F(WriteFiles, EveryWriterKeepsTheModeOfTheFileItReplaces) {
  ASSERT_TRUE(shared_context().has_value()) << shared_context().error();
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  PlateBitmaps plates{8, 4, {std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(32, 255)}};
  ImgParams img;
  const ExportDocument document{"photo", {"Cyan", "Magenta"}};
  const auto plate_pngs = export_png_plates(plates, img, document);
  ASSERT_TRUE(plate_pngs.has_value() && plate_pngs->size() == 2);
  const std::vector<ExportFile> svgs = export_svg_plates(plates, img, document);
  ASSERT_FALSE(svgs.empty());
  const auto pdf = export_pdf(plates, img, document);
  ASSERT_TRUE(pdf.has_value() && pdf->has_value());
  const fs::path picture = dir_ / "ramp.png";
  ASSERT_TRUE(write_file(picture, encode_png(4, 4, PngColor::Gray, 8, std::vector<std::uint8_t>(16, 90), std::nullopt))
                  .has_value());
  const auto written = [](const std::expected<void, std::string>& result) {
    EXPECT_TRUE(result.has_value()) << result.error();
  };
  const struct {
    const char* what;
    fs::path file;
    std::function<void()> write;
  } writers[] = {
      {"plate PNGs into a folder", dir_ / (*plate_pngs)[0].name,
       [&] { EXPECT_TRUE(write_files_to_folder(dir_, *plate_pngs).empty()); }},
      {"one plate PNG through the save dialog", dir_ / "chosen.png",
       [&] { written(write_file(dir_ / "chosen.png", (*plate_pngs)[1].bytes)); }},
      {"SVG plates into a folder", dir_ / svgs[0].name, [&] { EXPECT_TRUE(write_files_to_folder(dir_, svgs).empty()); }},
      {"PDF", dir_ / (**pdf).name, [&] { written(write_file(dir_ / (**pdf).name, (**pdf).bytes)); }},
      {"project", dir_ / "ondarine_photo.json",
       [&] { written(write_project_file(dir_ / "ondarine_photo.json", State{}, std::nullopt)); }},
      {"preset collection", dir_ / "ondarine_collection.json",
       [&] { written(export_collection_file(dir_ / "ondarine_collection.json", {})); }},
      {"settings", dir_ / "data" / "Ondarine" / "settings.json", [] { save_settings(Settings{}); }},
      {"last state", dir_ / "data" / "Ondarine" / "last-state.json", [] { save_last_state(State{}); }},
      {"user presets", dir_ / "data" / "Ondarine" / "presets.json", [&] { written(save_presets({})); }},
      {"gallery picture", dir_ / "news_am.png",
       [&] {
         GalleryRequest request;
         request.image_file = picture;
         request.keys = {"news_am"};
         written(run_gallery_on(**shared_context(), dir_, request, [](const std::string&) {}));
       }},
  };
  for (const auto& writer : writers) {
    for (const mode_t mode : {0600u, 0640u}) {
      SCOPED_TRACE(std::string(writer.what) + (mode == 0600u ? ", 0600" : ", 0640"));
      writer.write();
      ASSERT_EQ(::chmod(writer.file.c_str(), mode), 0) << writer.file;
      struct stat before {};
      ASSERT_EQ(::stat(writer.file.c_str(), &before), 0);
      writer.write();
      struct stat after {};
      ASSERT_EQ(::stat(writer.file.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
      EXPECT_EQ(after.st_mode & 07777, mode);
    }
  }
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ondarine
