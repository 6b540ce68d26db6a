#include <gtest/gtest.h>

#include "app/shortcuts.hpp"

namespace ondarine {
namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers ctrl_shift{.ctrl = true, .shift = true};
constexpr KeyModifiers ctrl_alt{.ctrl = true, .alt = true};
constexpr KeyModifiers shift{.shift = true};

KeyEvent press(Key key, KeyModifiers modifiers = none) { return {key, true, false, modifiers, false}; }
KeyEvent release(Key key, KeyModifiers modifiers = none) { return {key, false, false, modifiers, false}; }

std::vector<Shortcut> run(std::vector<KeyEvent> events, KeyModifiers held, bool focus = false) {
  return take_shortcuts(events, held, focus);
}

TEST(Shortcuts, CtrlTable) {
  struct Case {
    KeyEvent event;
    std::vector<Shortcut> expected;
  };
  const Case cases[] = {
      {press(Key::S, ctrl_shift), {Shortcut::ExportSvg}},
      {press(Key::S, ctrl), {Shortcut::ExportPng}},
      {press(Key::S, ctrl_alt), {Shortcut::ExportPng}},
      {press(Key::P, ctrl_shift), {Shortcut::ExportPdf}},
      {press(Key::P, ctrl), {}},
      {press(Key::Z, ctrl_shift), {Shortcut::Redo}},
      {press(Key::Y, ctrl), {Shortcut::Redo}},
      {press(Key::Z, ctrl), {Shortcut::Undo}},
      {press(Key::O, ctrl), {Shortcut::OpenImages}},
      {press(Key::V, ctrl), {Shortcut::Paste}},
      {press(Key::C, ctrl), {Shortcut::CopyImage}},
  };
  for (const Case& c : cases) {
    const KeyModifiers held = c.event.modifiers;
    EXPECT_EQ(run({c.event}, held), c.expected) << static_cast<int>(c.event.key);
  }
}

TEST(Shortcuts, ALogicalZOfAnAzertyKeyboardUndoes) {
  // On AZERTY the key labelled Z sits where QWERTY has W; the shell reports the logical key.
  std::vector<KeyEvent> events = {press(Key::Z, ctrl)};
  EXPECT_EQ(take_shortcuts(events, ctrl, false), std::vector<Shortcut>{Shortcut::Undo});
  EXPECT_TRUE(events[0].consumed);
}

TEST(Shortcuts, APressServesOneShortcutAndAShortcutFiresOncePerFrame) {
  EXPECT_EQ(run({press(Key::Z, ctrl), press(Key::Z, ctrl)}, ctrl), std::vector<Shortcut>{Shortcut::Undo});
  EXPECT_EQ(run({press(Key::Z, ctrl_shift), press(Key::Z, ctrl)}, ctrl_shift),
            std::vector<Shortcut>{Shortcut::Redo});
}

TEST(Shortcuts, TheFocusGuardTakesNothing) {
  std::vector<KeyEvent> events = {press(Key::S, ctrl), press(Key::V, ctrl), press(Key::G),
                                  press(Key::Escape)};
  EXPECT_TRUE(take_shortcuts(events, none, true).empty());
  for (const KeyEvent& event : events) EXPECT_FALSE(event.consumed);
}

TEST(Shortcuts, PlainKeys) {
  struct Case {
    Key key;
    Shortcut expected;
  };
  const Case cases[] = {
      {Key::G, Shortcut::Regenerate},  {Key::P, Shortcut::ShowPresets},
      {Key::Num0, Shortcut::FitView},  {Key::Num1, Shortcut::ZoomActual},
      {Key::Plus, Shortcut::ZoomIn},   {Key::Equals, Shortcut::ZoomIn},
      {Key::Minus, Shortcut::ZoomOut}, {Key::B, Shortcut::ViewPlates},
      {Key::T, Shortcut::ViewTone},    {Key::O, Shortcut::ViewSource},
      {Key::Space, Shortcut::SpaceDown}, {Key::Escape, Shortcut::CloseDialog},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({press(c.key)}, none), std::vector<Shortcut>{c.expected}) << static_cast<int>(c.key);
  }
  // Shift may be held; Ctrl or Alt may not.
  EXPECT_EQ(run({press(Key::Equals, shift)}, shift), std::vector<Shortcut>{Shortcut::ZoomIn});
  EXPECT_TRUE(run({press(Key::Num0, ctrl)}, ctrl).empty());
  EXPECT_TRUE(run({press(Key::G, {.alt = true})}, {.alt = true}).empty());
  // "+" and "=" in one frame zoom once.
  EXPECT_EQ(run({press(Key::Plus), press(Key::Equals)}, none), std::vector<Shortcut>{Shortcut::ZoomIn});
}

TEST(Shortcuts, SpaceShowsTheSourceWhileHeldAndThePlatesOnRelease) {
  EXPECT_EQ(run({release(Key::Space, shift)}, none), std::vector<Shortcut>{Shortcut::SpaceUp});
  EXPECT_EQ(run({press(Key::Space), release(Key::Space)}, none),
            (std::vector<Shortcut>{Shortcut::SpaceDown, Shortcut::SpaceUp}));
}

TEST(Shortcuts, EscapeIsLeftInTheInputForTheQuickMenu) {
  std::vector<KeyEvent> events = {press(Key::Escape)};
  EXPECT_EQ(take_shortcuts(events, none, false), std::vector<Shortcut>{Shortcut::CloseDialog});
  EXPECT_FALSE(events[0].consumed);
}

}  // namespace
}  // namespace ondarine
