/*
 * Checks how one frame's key events become shortcuts, and who gets an Escape when a pop-up is
 * open. take_shortcuts reads the events with the held modifiers and a focus flag, returns the
 * shortcuts and marks used events in the caller's list. In the pop-up tests close_popup_on_escape
 * sees the same list first, while the frame is drawn, so an Escape that closed a pop-up yields no
 * shortcut afterwards. Those tests drive a toolkit context frame by frame, because its pop-ups
 * open and close across frames.
 */
#include <gtest/gtest.h>

#include "app/shortcuts.hpp"
#include "imgui_harness.hpp"

namespace ondarine {
namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers ctrl_shift{.ctrl = true, .shift = true};
constexpr KeyModifiers ctrl_alt{.ctrl = true, .alt = true};
constexpr KeyModifiers shift{.shift = true};

// Filled by position: press and release differ only in the second field, so swapping the bools in
// KeyEvent would still compile and change what both mean.
KeyEvent press(Key key, KeyModifiers modifiers = none) { return {key, true, false, modifiers, false}; }
KeyEvent release(Key key, KeyModifiers modifiers = none) { return {key, false, false, modifiers, false}; }

// Takes the events by value, so the consumed marks are lost with the copy; tests that check them
// call take_shortcuts on their own vector.
std::vector<Shortcut> run(std::vector<KeyEvent> events, KeyModifiers held, bool focus = false) {
  return take_shortcuts(events, held, focus);
}

TEST(Shortcuts, CtrlTable) {
  struct Case {
    KeyEvent event;
    std::vector<Shortcut> expected;
  };
  // Shift decides between SVG and PNG, and Alt changes nothing for S. Ctrl+P gives nothing at all:
  // it does not fall back to what P does alone.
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
  // The second press carries Ctrl alone while Ctrl+Shift is held: it must not add an Undo to the
  // Redo.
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
  // P and O mean something else here than with Ctrl: O shows the source, Ctrl+O opens images.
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
  // The press usually came frames earlier, so a release alone must be enough.
  EXPECT_EQ(run({release(Key::Space, shift)}, none), std::vector<Shortcut>{Shortcut::SpaceUp});
  // A tap within one frame gives both, down before up; the other order would end on the source
  // view.
  EXPECT_EQ(run({press(Key::Space), release(Key::Space)}, none),
            (std::vector<Shortcut>{Shortcut::SpaceDown, Shortcut::SpaceUp}));
}

TEST(Shortcuts, EscapeIsLeftInTheInputForTheQuickMenu) {
  std::vector<KeyEvent> events = {press(Key::Escape)};
  EXPECT_EQ(take_shortcuts(events, none, false), std::vector<Shortcut>{Shortcut::CloseDialog});
  EXPECT_FALSE(events[0].consumed);
}


// The toolkit's pop-ups as the window has them: a menu bar with a menu and its submenu, a combo
// list, and a button beside them. Escape is handled before anything is drawn, as in a frame.
struct PopupScene {
  testing::ImGuiHarness ui;
  // Empty except during the one frame that escape() draws with its press.
  std::vector<KeyEvent> keys;
  // Only ever set by draw(), so escape() clears it before its frame.
  bool escape_closed = false;
  bool button_clicked = false;
  int item = 0;

  void draw() {
    if (close_popup_on_escape(keys)) escape_closed = true;
    // Fixed position and size, since the tests click at absolute coordinates.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar);
    if (ImGui::BeginMenuBar()) {
      if (ImGui::BeginMenu("File")) {
        ImGui::MenuItem("Open");
        if (ImGui::BeginMenu("Recent")) {
          ImGui::MenuItem("photo.png");
          ImGui::EndMenu();
        }
        ImGui::EndMenu();
      }
      ImGui::EndMenuBar();
    }
    ImGui::SetCursorScreenPos(ImVec2(20, 200));
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##ink", item == 0 ? "Black" : "Cyan")) {
      if (ImGui::Selectable("Black")) item = 0;
      if (ImGui::Selectable("Cyan")) item = 1;
      ImGui::EndCombo();
    }
    ImGui::SetCursorScreenPos(ImVec2(400, 300));
    // Covers (400,300) to (480,330), so the tests' click at (440,315) lands in its middle.
    if (ImGui::Button("Tab", ImVec2(80, 30))) button_clicked = true;
    ImGui::End();
  }
  void frame() { ui.frame([&] { draw(); }); }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // The toolkit compares input between frames, so moving, pressing and releasing each get a frame
  // of their own: the target is hovered before the press, and the button reports its click on the
  // release.
  void click(ImVec2 at) {
    ui.move_mouse(at);
    frame();
    ui.press();
    frame();
    ui.release();
    frames(2);
  }
  // One frame with an Escape press in the frame's input; what the shortcuts make of it after.
  std::vector<Shortcut> escape() {
    keys = {press(Key::Escape)};
    escape_closed = false;
    frame();
    // Runs on the list draw() has already seen, so it finds only what close_popup_on_escape left.
    std::vector<Shortcut> taken = take_shortcuts(keys, none, false);
    // Left in place, the same press would be handled again in each of the following frames.
    keys.clear();
    frames(2);
    return taken;
  }
  // Counts nested levels: an open menu is 1, with its submenu 2.
  int popups_open() const { return ui.context()->OpenPopupStack.Size; }
};

TEST(EscapeOnPopups, ClosesTheOpenMenuOrComboListAndTheNextClickActs) {
  struct Case {
    const char* what;
    ImVec2 opener;
  };
  const Case cases[] = {{"the File menu", ImVec2(20, 10)}, {"the ink combo", ImVec2(60, 210)}};
  for (const Case& c : cases) {
    PopupScene scene;
    scene.frames(2);
    scene.click(c.opener);
    // Without an open pop-up, finding none after Escape would prove nothing.
    ASSERT_EQ(scene.popups_open(), 1) << c.what;
    // Escape closes it and does nothing else: no dialog closing, no quick menu.
    EXPECT_EQ(scene.escape(), std::vector<Shortcut>{}) << c.what;
    EXPECT_TRUE(scene.escape_closed) << c.what;
    EXPECT_EQ(scene.popups_open(), 0) << c.what;
    // The next click is not spent on closing the pop-up: it presses the button.
    scene.click(ImVec2(440, 315));
    EXPECT_TRUE(scene.button_clicked) << c.what;
  }
}

TEST(EscapeOnPopups, AMenuAndItsSubmenuCloseTogether) {
  PopupScene scene;
  scene.frames(2);
  scene.click(ImVec2(20, 10));
  ASSERT_EQ(scene.popups_open(), 1);
  // Point at "Recent": the toolkit opens the submenu on hover.
  const ImGuiWindow* menu = nullptr;
  // The toolkit keeps closed windows in this list, hence the Active test; with one pop-up open,
  // the match is the menu.
  for (const ImGuiWindow* window : scene.ui.context()->Windows)
    if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->Active) menu = window;
  ASSERT_NE(menu, nullptr);
  // The menu's size follows its content, so the point is worked out from its rectangle: 12 pixels
  // above the bottom edge is on the last item, "Recent".
  scene.ui.move_mouse(ImVec2(menu->Pos.x + 20, menu->Pos.y + menu->Size.y - 12));
  scene.frames(4);
  ASSERT_EQ(scene.popups_open(), 2);
  // With the pointer still on "Recent", one Escape closes both for good.
  scene.escape();
  // Had only the submenu closed, the resting pointer would open it again within these frames.
  scene.frames(3);
  EXPECT_EQ(scene.popups_open(), 0);
}

TEST(EscapeOnPopups, WithoutAPopupEscapeIsLeftToTheDialogAndTheQuickMenu) {
  PopupScene scene;
  scene.frames(2);
  EXPECT_EQ(scene.escape(), std::vector<Shortcut>{Shortcut::CloseDialog});
  EXPECT_FALSE(scene.escape_closed);
}

}  // namespace
}  // namespace ondarine
