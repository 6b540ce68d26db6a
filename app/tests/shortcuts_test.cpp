#include <gtest/gtest.h>

#include "app/shortcuts.hpp"

namespace ondarine {
namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers ctrl_shift{.ctrl = true, .shift = true};
constexpr KeyModifiers ctrl_alt{.ctrl = true, .alt = true};
constexpr KeyModifiers shift{.shift = true};

KeyEvent press(ShortcutKey key, KeyModifiers modifiers = none) { return {key, true, modifiers, false}; }
KeyEvent release(ShortcutKey key, KeyModifiers modifiers = none) { return {key, false, modifiers, false}; }

std::vector<Shortcut> run(std::vector<KeyEvent> events, KeyModifiers held, bool focus = false) {
  return take_shortcuts(events, held, focus);
}

TEST(Shortcuts, CtrlTable) {
  struct Case {
    KeyEvent event;
    std::vector<Shortcut> expected;
  };
  const Case cases[] = {
      {press(ShortcutKey::S, ctrl_shift), {Shortcut::ExportSvg}},
      {press(ShortcutKey::S, ctrl), {Shortcut::ExportPng}},
      {press(ShortcutKey::S, ctrl_alt), {Shortcut::ExportPng}},
      {press(ShortcutKey::P, ctrl_shift), {Shortcut::ExportPdf}},
      {press(ShortcutKey::P, ctrl), {}},
      {press(ShortcutKey::Z, ctrl_shift), {Shortcut::Redo}},
      {press(ShortcutKey::Y, ctrl), {Shortcut::Redo}},
      {press(ShortcutKey::Z, ctrl), {Shortcut::Undo}},
      {press(ShortcutKey::O, ctrl), {Shortcut::OpenImages}},
      {press(ShortcutKey::V, ctrl), {Shortcut::Paste}},
      {press(ShortcutKey::C, ctrl), {Shortcut::CopyImage}},
  };
  for (const Case& c : cases) {
    const KeyModifiers held = c.event.modifiers;
    EXPECT_EQ(run({c.event}, held), c.expected) << static_cast<int>(c.event.key);
  }
}

TEST(Shortcuts, ALogicalZOfAnAzertyKeyboardUndoes) {
  // On AZERTY the key labelled Z sits where QWERTY has W; the shell reports the logical key.
  std::vector<KeyEvent> events = {press(ShortcutKey::Z, ctrl)};
  EXPECT_EQ(take_shortcuts(events, ctrl, false), std::vector<Shortcut>{Shortcut::Undo});
  EXPECT_TRUE(events[0].consumed);
}

TEST(Shortcuts, APressServesOneShortcutAndAShortcutFiresOncePerFrame) {
  EXPECT_EQ(run({press(ShortcutKey::Z, ctrl), press(ShortcutKey::Z, ctrl)}, ctrl), std::vector<Shortcut>{Shortcut::Undo});
  EXPECT_EQ(run({press(ShortcutKey::Z, ctrl_shift), press(ShortcutKey::Z, ctrl)}, ctrl_shift),
            std::vector<Shortcut>{Shortcut::Redo});
}

TEST(Shortcuts, TheFocusGuardTakesNothing) {
  std::vector<KeyEvent> events = {press(ShortcutKey::S, ctrl), press(ShortcutKey::V, ctrl), press(ShortcutKey::G),
                                  press(ShortcutKey::Escape)};
  EXPECT_TRUE(take_shortcuts(events, none, true).empty());
  for (const KeyEvent& event : events) EXPECT_FALSE(event.consumed);
}

TEST(Shortcuts, PlainKeys) {
  struct Case {
    ShortcutKey key;
    Shortcut expected;
  };
  const Case cases[] = {
      {ShortcutKey::G, Shortcut::Regenerate},  {ShortcutKey::P, Shortcut::ShowPresets},
      {ShortcutKey::Num0, Shortcut::FitView},  {ShortcutKey::Num1, Shortcut::ZoomActual},
      {ShortcutKey::Plus, Shortcut::ZoomIn},   {ShortcutKey::Equals, Shortcut::ZoomIn},
      {ShortcutKey::Minus, Shortcut::ZoomOut}, {ShortcutKey::B, Shortcut::ViewPlates},
      {ShortcutKey::T, Shortcut::ViewTone},    {ShortcutKey::O, Shortcut::ViewSource},
      {ShortcutKey::Space, Shortcut::SpaceDown}, {ShortcutKey::Escape, Shortcut::CloseDialog},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({press(c.key)}, none), std::vector<Shortcut>{c.expected}) << static_cast<int>(c.key);
  }
  // Shift may be held; Ctrl or Alt may not.
  EXPECT_EQ(run({press(ShortcutKey::Equals, shift)}, shift), std::vector<Shortcut>{Shortcut::ZoomIn});
  EXPECT_TRUE(run({press(ShortcutKey::Num0, ctrl)}, ctrl).empty());
  EXPECT_TRUE(run({press(ShortcutKey::G, {.alt = true})}, {.alt = true}).empty());
  // "+" and "=" in one frame zoom once.
  EXPECT_EQ(run({press(ShortcutKey::Plus), press(ShortcutKey::Equals)}, none), std::vector<Shortcut>{Shortcut::ZoomIn});
}

TEST(Shortcuts, SpaceShowsTheSourceWhileHeldAndThePlatesOnRelease) {
  EXPECT_EQ(run({release(ShortcutKey::Space, shift)}, none), std::vector<Shortcut>{Shortcut::SpaceUp});
  EXPECT_EQ(run({press(ShortcutKey::Space), release(ShortcutKey::Space)}, none),
            (std::vector<Shortcut>{Shortcut::SpaceDown, Shortcut::SpaceUp}));
}

TEST(Shortcuts, EscapeIsLeftInTheInputForTheQuickMenu) {
  std::vector<KeyEvent> events = {press(ShortcutKey::Escape)};
  EXPECT_EQ(take_shortcuts(events, none, false), std::vector<Shortcut>{Shortcut::CloseDialog});
  EXPECT_FALSE(events[0].consumed);
}

}  // namespace
}  // namespace ondarine
