#include "ui/texts.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ondarine {
namespace {

// A small table showing each rule: a key only in English, a repeated key, an empty text.
constexpr TextRow kSmallTable[] = {
    {"both", "deux", "two"},
    {"englishOnly", std::string_view(), "only English"},
    {"frenchOnly", "seulement français", std::string_view()},
    {"twice", "premier", "first"},
    {"empty", "", "not empty"},
    {"twice", "second", "second"},
    {"chain", "{0} puis {1}", "{0} then {1}"},
};

TEST(UiTexts, LookupFallsBackToEnglishThenToTheKey) {
  struct Case {
    UiLang lang;
    std::string_view key;
    std::string_view expected;
  };
  const Case cases[] = {
      {UiLang::Fr, "both", "deux"},
      {UiLang::En, "both", "two"},
      {UiLang::Fr, "englishOnly", "only English"},
      {UiLang::En, "frenchOnly", "frenchOnly"},
      {UiLang::Fr, "frenchOnly", "seulement français"},
      {UiLang::Fr, "twice", "second"},
      {UiLang::Fr, "empty", ""},
      {UiLang::En, "empty", "not empty"},
      {UiLang::Fr, "missing", "missing"},
      {UiLang::En, "missing", "missing"},
  };
  for (const Case& c : cases) {
    const UiTexts texts = UiTexts::from_rows(kSmallTable, c.lang);
    EXPECT_EQ(texts.get(c.key), c.expected) << c.key;
  }
}

TEST(UiTexts, FormatFillsPlaceholdersOneIndexAfterTheOther) {
  struct Case {
    std::string_view text;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"{0}", {"{1}", "x"}, "x"},                    // an argument's placeholder is filled later
      {"{1}", {"a", "{0}"}, "{0}"},                  // ...but not by an earlier one
      {"{0} and {0}", {"7"}, "7 and 7"},             // every occurrence
      {"{0} {1} {2}", {"a"}, "a {1} {2}"},           // placeholders without an argument stay
      {"plain", {"ignored", "too"}, "plain"},        // arguments without a placeholder are ignored
      {"{0}{0}", {"{0}"}, "{0}{0}"},                 // an inserted placeholder is not refilled
      {"{10} {1}", {"a", "b"}, "{10} b"},
      {"", {"a"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_text(c.text, c.args), c.expected) << c.text;
  }
  const UiTexts texts = UiTexts::from_rows(kSmallTable, UiLang::En);
  const std::vector<std::string> args = {"{1}", "B"};
  EXPECT_EQ(texts.format("chain", args), "B then B");
}

TEST(UiTexts, ProgramTableAnswersItsTellingKeys) {
  UiTexts texts = UiTexts::create(UiLang::Fr);
  EXPECT_EQ(texts.get("lang"), "EN");
  EXPECT_EQ(texts.get("tagline"), "Trames stochastiques génératives");
  const std::vector<std::string> three = {"3"};
  EXPECT_EQ(texts.format("importedN", three), "3 préréglage(s) importé(s)");
  const std::vector<std::string> forty = {"40"};
  EXPECT_EQ(texts.format("generating", forty), "Croissance du motif… 40 %");
  EXPECT_EQ(texts.get("noSuchKey"), "noSuchKey");
  const std::string_view french_flow = texts.get("flowNote");

  // Switching the language reads the other map at once, with no rebuild.
  texts.set_lang(UiLang::En);
  EXPECT_EQ(texts.lang(), UiLang::En);
  EXPECT_EQ(texts.get("lang"), "FR");
  EXPECT_EQ(texts.format("importedN", three), "3 preset(s) imported");
  EXPECT_EQ(texts.format("generating", forty), "Growing pattern… 40 %");
  EXPECT_EQ(texts.get("noSuchKey"), "noSuchKey");
  EXPECT_EQ(texts.format("stReady", three), "Ready");

  // The repeated flowNote: the flowing-noise effect's later row is in force in both languages.
  EXPECT_TRUE(texts.get("flowNote").starts_with("The image slides"));
  EXPECT_TRUE(french_flow.starts_with("L’image glisse"));
}

TEST(UiTexts, EveryKeyTheInterfaceUsesHasBothTexts) {
  std::set<std::string_view> keys;
  for (const TextRow& row : text_table()) {
    EXPECT_FALSE(row.french.empty()) << row.key;
    EXPECT_FALSE(row.english.empty()) << row.key;
    keys.insert(row.key);
  }
  // Keys the right panel, the video import and the folder picker look up beyond the
  // catalogue's own rows.
  for (std::string_view key : {"videoTitle", "videoFile", "videoStart", "videoEnd", "videoFps",
                               "videoMax", "videoRun", "errVideo", "flNote", "chooseFolder", "folderAccept"}) {
    EXPECT_TRUE(keys.contains(key)) << key;
  }
  const UiTexts french = UiTexts::create(UiLang::Fr);
  const UiTexts english = UiTexts::create(UiLang::En);
  for (std::string_view key : keys) {
    EXPECT_NE(french.get(key), key);
    EXPECT_NE(english.get(key), key);
  }
}

TEST(UiTexts, FrenchTextsPutASpaceBeforeColonsAndSemicolons) {
  for (const TextRow& row : text_table()) {
    const std::string_view fr = row.french;
    for (std::size_t i = 1; i < fr.size(); ++i) {
      if (fr[i] != ':' && fr[i] != ';') continue;
      // Shortcut and clock notations ("Ctrl+Z|...", "1:1") are not sentences.
      if (i + 1 < fr.size() && fr[i + 1] != ' ' && fr[i + 1] != '\n') continue;
      EXPECT_EQ(fr[i - 1], ' ') << row.key << ": " << fr;
    }
  }
}

TEST(IsEnglishTag, OnlyALowerCaseEnPrefix) {
  struct Case {
    std::string_view tag;
    bool english;
  };
  for (Case c : {Case{"en", true}, Case{"en_US.UTF-8", true}, Case{"en-GB", true},
                 Case{"e", false}, Case{"EN_US", false}, Case{"fr_FR", false}, Case{"", false}}) {
    EXPECT_EQ(is_english_tag(c.tag), c.english) << c.tag;
  }
}

}  // namespace
}  // namespace ondarine
