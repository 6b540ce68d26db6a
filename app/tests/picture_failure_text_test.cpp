// How a refused picture is told: in the interface's language, the reader's fault in the
// program's own words after the "errLoad" prefix, the library's English text only as a detail,
// and a picture that memory cannot hold named.
#include "app_fixture.hpp"

#include <fstream>

#include "app/intake.hpp"
#include "input/decode.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

// Checks the wording of refused pictures at three levels: failures built by hand and put into
// words, failures returned by real readers given foreign bytes, and the toast of a running app
// that opens a bad file. Expected texts are written out in full where the detail is chosen here;
// where a library supplies the detail, just the beginning is compared. The list below feeds the
// French comparison alone and is kept by hand, so a fault added to PictureFault goes untested
// there until it is added here too.
constexpr PictureFault every_fault[] = {
    PictureFault::NotThisFormat, PictureFault::Truncated,     PictureFault::Damaged,  PictureFault::Unsupported,
    PictureFault::StripTooLarge, PictureFault::TooManyScans,  PictureFault::TooLarge, PictureFault::Empty,
    PictureFault::MemoryShort,   PictureFault::UnknownFormat, PictureFault::Unreadable,
};

// Two functions yield the French words, and this holds them equal for each listed fault. The three
// shapes are a format name with a detail, both fields empty, and a size as subject; they are
// crossed with the faults even where a reader would hardly produce the pair, so that neither
// function may treat an odd subject differently.
TEST(PictureFailureText, FrenchWordsAreTheConsolesWords) {
  const UiTexts french = UiTexts::create(UiLang::Fr);
  for (const PictureFault fault : every_fault) {
    for (const PictureFailure& failure : {PictureFailure{fault, "PNG", "Not a PNG file"}, PictureFailure{fault, "", ""},
                                          PictureFailure{fault, "12 x 0", ""}}) {
      EXPECT_EQ(picture_failure_text(failure, french), picture_failure_french(failure))
          << static_cast<int>(fault) << " " << failure.subject;
    }
  }
}

TEST(PictureFailureText, EveryReadersCommonFailuresInBothLanguages) {
  const UiTexts english = UiTexts::create(UiLang::En);
  const UiTexts french = UiTexts::create(UiLang::Fr);
  // The subject's meaning depends on the fault: a format name, a size or an extension. A detail
  // follows after a dash, and an empty one leaves no dash, as in "truncated JPEG". The
  // UnknownFormat rows differ by subject alone: empty gives "unrecognised", ".xcf" gives
  // "unsupported" with the extension in brackets.
  const struct {
    PictureFailure failure;
    std::string french;
    std::string english;
  } cases[] = {
      {{PictureFault::NotThisFormat, "PNG", "Not a PNG file"},
       "PNG illisible : ce n’est pas un fichier PNG — Not a PNG file",
       "unreadable PNG: not a PNG file — Not a PNG file"},
      {{PictureFault::Truncated, "JPEG", ""}, "JPEG tronqué", "truncated JPEG"},
      {{PictureFault::Damaged, "GIF", "Wrong record type detected"},
       "GIF illisible : données endommagées — Wrong record type detected",
       "unreadable GIF: damaged data — Wrong record type detected"},
      {{PictureFault::Unsupported, "TIFF", "Sorry, can not handle images with 12-bit samples"},
       "TIFF illisible : variante non prise en charge — Sorry, can not handle images with 12-bit samples",
       "unreadable TIFF: unsupported variant — Sorry, can not handle images with 12-bit samples"},
      {{PictureFault::StripTooLarge, "TIFF", "Too large strip byte count 3206363, strip 0. Limiting to 2625536"},
       "TIFF illisible : bande bien plus grande que l’image qu’elle contient, au-delà de ce que le lecteur accepte — Too large "
       "strip byte count 3206363, strip 0. Limiting to 2625536",
       "unreadable TIFF: strip far larger than the picture it holds, beyond what the reader accepts — Too large strip byte "
       "count 3206363, strip 0. Limiting to 2625536"},
      {{PictureFault::TooManyScans, "JPEG", ""}, "JPEG illisible : trop de passes", "unreadable JPEG: too many scans"},
      {{PictureFault::TooLarge, "20000 x 20000", ""}, "image trop grande (20000 x 20000 pixels, plus de 512 Mio)",
       "picture too large (20000 x 20000 pixels, over 512 MiB)"},
      {{PictureFault::Empty, "0 x 5", ""}, "image vide (0 x 5)", "empty picture (0 x 5)"},
      {{PictureFault::MemoryShort, "WebP", ""}, "mémoire insuffisante", "not enough memory"},
      {{PictureFault::UnknownFormat, "", ""}, "format d’image non reconnu", "unrecognised picture format"},
      {{PictureFault::UnknownFormat, ".xcf", ""}, "format d’image non pris en charge (.xcf)",
       "unsupported picture format (.xcf)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_failure_text(c.failure, french), c.french);
    EXPECT_EQ(picture_failure_text(c.failure, english), c.english);
  }
  // Memory short names the picture.
  const PictureFailure short_of_memory{PictureFault::MemoryShort, "PNG", ""};
  // The name comes from the third argument, not from the subject: "PNG" appears in neither
  // sentence.
  EXPECT_EQ(picture_failure_text(short_of_memory, french, "photo.png"), "mémoire insuffisante pour photo.png");
  EXPECT_EQ(picture_failure_text(short_of_memory, english, "photo.png"), "not enough memory for photo.png");
}

// What each reader says of bytes that are not its format, in English: none lets its French or a
// bare library text through.
TEST(PictureFailureText, EachReaderRefusesAnotherFormatInTheInterfacesLanguage) {
  const UiTexts english = UiTexts::create(UiLang::En);
  const std::vector<std::uint8_t> text(200, 'x');
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP, ImageFormat::Gif,
                                   ImageFormat::Bmp, ImageFormat::Tiff}) {
    // The format is imposed rather than detected, so each reader itself has to turn the bytes
    // down.
    const auto read = read_picture_as(text, format);
    // Stops here on an unexpected success, since error() may not be called on a result that holds
    // a value.
    ASSERT_FALSE(read.has_value());
    const std::string name(image_format_name(format));
    const std::string words = picture_failure_text(read.error(), english);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
    // the library's detail after it is left free.
    EXPECT_EQ(words.rfind("unreadable " + name + ": not a " + name + " file", 0), 0u) << words;
    EXPECT_EQ(words.find("illisible"), std::string::npos) << words;
  }
}

using OpenedPictureFailure = testing::AppFixture;

TEST_F(OpenedPictureFailure, TheToastSpeaksTheInterfacesLanguage) {
  start();
  const std::filesystem::path file = data_root / "photo.png";
  std::filesystem::create_directories(data_root);
  // The unnamed stream closes at the end of the statement, so the text is on disk before the app
  // opens the file.
  std::ofstream(file) << "this is text, not a picture";
  // One app serves both rounds, so an English toast left over from the first would fail the French
  // prefix in the second.
  for (const UiLang lang : {UiLang::En, UiLang::Fr}) {
    app->texts.set_lang(lang);
    open_image_file(*app, file, false);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_TRUE(app->toast->error);
    // Built after set_lang, so the "errLoad" part is already in the round's language; it ends at
    // the dash because the library's detail comes next.
    const std::string expected = std::string(app->texts.get("errLoad")) + " (" +
                                 (lang == UiLang::En ? "unreadable PNG: not a PNG file — "
                                                     : "PNG illisible : ce n’est pas un fichier PNG — ");
    EXPECT_EQ(app->toast->text.rfind(expected, 0), 0u) << app->toast->text;
  }
}

}  // namespace
}  // namespace ondarine
