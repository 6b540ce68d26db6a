/*
 * Checks the path from raw window input to drawn frames, and the small state the shell keeps
 * between runs. Keys are first turned into logical keys and tracked while held, then queued events
 * are cut into frames, and after each frame the settling rule says whether another is needed.
 * Separate tables cover what a turn of the loop does, how much is released at the end, and how
 * times from the window system are mapped. The store tests write and read real files in a private
 * folder. Where a test steps one object through a table, the order of the rows matters, because
 * the object remembers the earlier ones.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "imgui_harness.hpp"
#include "platform/window_events.hpp"
#include "shell/input_queue.hpp"
#include "shell/window_input.hpp"
#include "shell/shell_frame.hpp"
#include "shell/store_file.hpp"
#include "shell/window_gpu.hpp"
#include "shell/window_shell.hpp"

namespace ondarine {
namespace {

TEST(LogicalKey, FollowsTheCharacterTheLayoutGivesTheKey) {
  struct Case {
    int glfw_key;
    const char* layout_name;
    Key expected;
  };
  // The second column decides wherever there is one: the key at the US W position gives Z when the
  // layout names it "z". The key's own code counts only when the name is null, and a character
  // that has no logical key, such as "&", gives None.
  const Case cases[] = {
      {GLFW_KEY_W, "z", Key::Z},          // AZERTY: the key at the US W position types z
      {GLFW_KEY_Z, "w", Key::W},
      {GLFW_KEY_Q, "a", Key::A},
      {GLFW_KEY_SEMICOLON, "m", Key::M},  // AZERTY's M sits where US has the semicolon
      {GLFW_KEY_Z, "z", Key::Z},          // QWERTY
      {GLFW_KEY_0, "0", Key::Num0},
      {GLFW_KEY_1, "&", Key::None},       // AZERTY's top row types symbols without Shift
      {GLFW_KEY_EQUAL, "=", Key::Equals},
      {GLFW_KEY_MINUS, "-", Key::Minus},
      {GLFW_KEY_KP_ADD, "+", Key::Plus},
      {GLFW_KEY_KP_1, "1", Key::Num1},
      {GLFW_KEY_ESCAPE, nullptr, Key::Escape},
      {GLFW_KEY_SPACE, nullptr, Key::Space},
      {GLFW_KEY_ENTER, nullptr, Key::Enter},
      {GLFW_KEY_G, nullptr, Key::G},      // no layout name: the key's own letter
      {GLFW_KEY_F5, nullptr, Key::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(logical_key(c.glfw_key, c.layout_name), c.expected)
        << c.glfw_key << " " << (c.layout_name ? c.layout_name : "(none)");
}

TEST(InputEvents, APressIsTakenOnceWithExactlyItsModifiers) {
  InputEvents input;
  input.keys.push_back({Key::Z, true, false, {true, false, false, false}, false});
  input.keys.push_back({Key::Z, false, false, {true, false, false, false}, false});
  input.keys.push_back({Key::S, true, false, {true, true, true, false}, false});  // Alt Gr held
  // The queued press has Ctrl alone. Asking for Ctrl and Shift must fail without consuming it, or
  // the next line would find nothing.
  EXPECT_FALSE(input.take_press(Key::Z, true, true));
  EXPECT_TRUE(input.take_press(Key::Z, true, false));
  EXPECT_FALSE(input.take_press(Key::Z, true, false));  // consumed; the release is no press
  // Ctrl and Shift match, but the press also has the third modifier set. An extra modifier refuses
  // the match just as a missing one does, so typing with Alt Gr triggers no shortcut.
  EXPECT_FALSE(input.take_press(Key::S, true, true));
  EXPECT_EQ(key_name(Key::Z), "Z");
  EXPECT_EQ(key_name(Key::Escape), "Escape");
  EXPECT_EQ(key_name(Key::Num7), "7");
}

UserEvent move(float x, float y) {
  UserEvent event;
  event.kind = UserEvent::Kind::Move;
  event.x = x;
  event.y = y;
  return event;
}

UserEvent button(int which, bool down) {
  UserEvent event;
  event.kind = UserEvent::Kind::Button;
  event.button = which;
  event.down = down;
  return event;
}

UserEvent key(Key which, bool down, bool ctrl = false) {
  UserEvent event;
  event.kind = UserEvent::Kind::Key;
  // The modifiers are stored twice, in the event and in its key, and must agree. With Key::None
  // the event stands for a change of modifiers alone.
  event.modifiers.ctrl = ctrl;
  event.key = {which, down, false, event.modifiers, false};
  return event;
}

UserEvent text(char c) {
  UserEvent event;
  event.kind = UserEvent::Kind::Text;
  // Going through unsigned char keeps a character above 127 from turning into a huge code point
  // where char is signed.
  event.codepoint = static_cast<unsigned char>(c);
  return event;
}

UserEvent wheel(float y) {
  UserEvent event;
  event.kind = UserEvent::Kind::Wheel;
  event.y = y;
  return event;
}

// How a queue is cut into frames: the sizes of the successive frames.
std::vector<std::size_t> frames_of(std::vector<UserEvent> queue) {
  std::vector<std::size_t> frames;
  std::span<const UserEvent> rest(queue);
  while (!rest.empty()) {
    // The call only says how many events from the front belong to the next frame; dropping them
    // from the queue is left to the caller.
    const std::size_t taken = events_for_next_frame(rest);
    // Without this stop an answer of 0 would loop forever. The list then comes out short and the
    // comparison fails.
    if (taken == 0) break;
    frames.push_back(taken);
    rest = rest.subspan(taken);
  }
  return frames;
}

TEST(UserEvents, EachPressAndReleaseGetsAFrameOfItsOwnInArrivalOrder) {
  struct Case {
    const char* what;
    std::vector<UserEvent> queue;
    std::vector<std::size_t> frames;
  };
  // Moves may share a frame with the button change that follows them, but nothing follows a button
  // change in its frame: move, press, release gives 2 then 1. Presses of different keys may share
  // a frame, while the release of a key waits for the frame after its press, so that both are
  // seen. Text and keys do not mix, which keeps "a", Backspace, "b" in order over three frames. A
  // wheel turn waits for the frame after a move.
  const Case cases[] = {
      {"a tap: move, press and release together", {move(5, 5), button(0, true), button(0, false)}, {2, 1}},
      {"a double click", {button(0, true), button(0, false), button(0, true), button(0, false)}, {1, 1, 1, 1}},
      {"the pointer moves on after a press", {button(0, true), move(9, 9), button(0, false)}, {1, 2}},
      {"moves fold into one frame", {move(1, 1), move(2, 2), move(3, 3)}, {3}},
      {"two buttons", {button(0, true), button(1, true)}, {1, 1}},
      {"a key pressed and released", {key(Key::P, true), key(Key::P, false)}, {1, 1}},
      {"two keys at once", {key(Key::P, true), key(Key::O, true), key(Key::P, false)}, {2, 1}},
      {"Ctrl+S: modifier first", {key(Key::None, true, true), key(Key::S, true, true), key(Key::S, false, true)},
       {2, 1}},
      {"a modifier released after a key", {key(Key::S, true, true), key(Key::None, false)}, {1, 1}},
      {"typing", {text('a'), text('b'), text('c')}, {3}},
      {"text then a key", {text('a'), key(Key::Backspace, true), text('b')}, {1, 1, 1}},
      {"wheel then a press", {wheel(1), button(0, true)}, {1, 1}},
      {"wheel after a move", {move(1, 1), wheel(1), wheel(1)}, {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames_of(c.queue), c.frames) << c.what;
}

TEST(ClickCounter, RepeatsByTheEventTimesNotTheFrames) {
  using std::chrono::milliseconds;
  const DoubleClickRule rule{milliseconds(400), 5.0f};
  // Only the differences between times count, so any fixed start will do.
  const InputClock::time_point t0{};
  struct Press {
    int ms;
    int button;
    float x;
    bool repeats;
  };
  // Each press is compared with the one just before it, whether or not that one repeated. The
  // press at 1300 fails because button 1 came between, the one at 1400 because it lies 19 away
  // with 5 allowed. It still becomes the new reference, so 1800, exactly 400 ms later at the same
  // place, repeats.
  const Press presses[] = {
      {0, 0, 10, false},    {150, 0, 11, true},  // a double click
      {300, 0, 11, true},                        // a third press within the interval still repeats
      {900, 0, 11, false},                       // too late
      {1200, 1, 11, false}, {1300, 0, 11, false},  // another button in between
      {1400, 0, 30, false},                      // too far
      {1800, 0, 30, true},  // exactly the interval
  };
  ClickCounter counter;
  // One counter runs through all the rows, so a row added or moved changes what the next one is
  // compared with.
  for (const Press& p : presses) {
    EXPECT_EQ(counter.repeats(p.button, t0 + milliseconds(p.ms), p.x, 0.0f, rule), p.repeats) << p.ms;
  }
}

TEST(SettleFrames, FramesFollowInputUntilTwoLookTheSame) {
  SettleFrames settle;
  EXPECT_FALSE(settle.drawn(1));  // no input: no frame asked for
  settle.input_taken();
  EXPECT_TRUE(settle.drawn(1));   // the input's frame, even if it looks as before
  EXPECT_TRUE(settle.drawn(2));   // a popup closed
  EXPECT_FALSE(settle.drawn(2));  // settled
  // New input starts the count of frames again for the endless case below.
  settle.input_taken();
  int frames = 0;
  while (settle.drawn(static_cast<std::uint64_t>(frames))) ++frames;  // never settles (a spinner)
  // The loop counts the frames that asked for another. The last one, which asked for none, was
  // drawn too, hence the one added.
  EXPECT_EQ(frames + 1, SettleFrames::most);
}

TEST(FrameLoop, EachTurnDrawsWhenSomethingIsDueAndTheWindowShowsAndSleepsOtherwise) {
  // Every combination of the four facts: a shown window draws when input waits, the toolkit
  // settles or a repaint is due, and sleeps when nothing is; a minimised one cannot take its
  // input (nothing is drawn), so the input stays queued and the window sleeps, and a repaint
  // that comes due meanwhile ticks the application without a frame.
  struct Row {
    bool minimised, settling, input_waiting, repaint_due;
    TurnPlan plan;
  };
  // In the first half, one true value among the last three is enough to draw. In the second half
  // the plan follows repaint_due alone, whatever the two columns before it say.
  const Row rows[] = {
      {false, false, false, false, TurnPlan::Wait}, {false, false, false, true, TurnPlan::Draw},
      {false, false, true, false, TurnPlan::Draw},  {false, false, true, true, TurnPlan::Draw},
      {false, true, false, false, TurnPlan::Draw},  {false, true, false, true, TurnPlan::Draw},
      {false, true, true, false, TurnPlan::Draw},   {false, true, true, true, TurnPlan::Draw},
      {true, false, false, false, TurnPlan::Wait},  {true, false, false, true, TurnPlan::Tick},
      {true, false, true, false, TurnPlan::Wait},   {true, false, true, true, TurnPlan::Tick},
      {true, true, false, false, TurnPlan::Wait},   {true, true, false, true, TurnPlan::Tick},
      {true, true, true, false, TurnPlan::Wait},    {true, true, true, true, TurnPlan::Tick},
  };
  for (const Row& row : rows) {
    // The values are given by position, so their order here has to be the order of the fields in
    // TurnFacts.
    const TurnFacts facts{row.minimised, row.settling, row.input_waiting, row.repaint_due};
    EXPECT_EQ(plan_turn(facts), row.plan) << "minimised " << row.minimised << ", settling " << row.settling
                                          << ", input " << row.input_waiting << ", repaint " << row.repaint_due;
  }
}

TEST(Teardown, TheDeviceGoesOnlyWhenNothingUsesItAndAnUnfinishedFrameKeepsEverything) {
  struct Row {
    bool frame_finished, workers_ended, window_share_last;
    Teardown teardown;
  };
  // An unfinished frame outweighs the other two facts. With the frame finished, the device is
  // released only if the workers have ended and the window has the last share; one of the two
  // missing is enough to leave it.
  const Row rows[] = {
      {true, true, true, Teardown::ReleaseAll},        {true, true, false, Teardown::LeaveDevice},
      {true, false, true, Teardown::LeaveDevice},      {true, false, false, Teardown::LeaveDevice},
      {false, true, true, Teardown::LeaveEverything},  {false, true, false, Teardown::LeaveEverything},
      {false, false, true, Teardown::LeaveEverything}, {false, false, false, Teardown::LeaveEverything},
  };
  for (const Row& row : rows) {
    const Teardown teardown = choose_teardown({row.frame_finished, row.workers_ended, row.window_share_last});
    EXPECT_EQ(teardown, row.teardown) << row.frame_finished << row.workers_ended << row.window_share_last;
    // Leaving everything includes leaving the device, so this is true for both of the other
    // outcomes.
    EXPECT_EQ(device_left(teardown), row.teardown != Teardown::ReleaseAll);
  }
}

TEST(SystemClockMap, EventTimesKeepTheirSpacingAcrossTheClocks) {
  using std::chrono::milliseconds;
  platform::SystemClockMap map;
  // The current time is passed in with each event, so the test can play late reading without
  // sleeping.
  const platform::EventTime now = platform::EventTime{} + std::chrono::hours(100);
  // A server clock far from ours, near its 32-bit wrap: events 150 ms apart stay 150 ms apart,
  // and the freshest is taken as happening now.
  const std::uint32_t base = 0xFFFFFF00u;
  // The base lies 256 ms before the 32-bit counter returns to 0. The event at 150 is still before
  // the wrap, and the one at 400 comes after it with the raw value 144, so the last check below
  // also crosses the wrap. That event is read at 900 but stays at 400, because the offset learned
  // from the fresher events is kept.
  const platform::EventTime first = map.map(base, now);
  const platform::EventTime second = map.map(base + 150u, now + milliseconds(150));
  EXPECT_EQ(second - first, milliseconds(150));
  EXPECT_EQ(second, now + milliseconds(150));
  // An event read late keeps its own time.
  EXPECT_EQ(map.map(base + 400u, now + milliseconds(900)), now + milliseconds(400));
}

TEST(RepaintSignal, KeepsTheEarliestRequestAndClearsItWhenDue) {
  // Static, so that the lambda can count without capturing anything.
  static int wakes = 0;
  RepaintSignal signal([] { ++wakes; });
  const auto t0 = RepaintClock::now();
  signal.request_at(t0 + std::chrono::milliseconds(200));
  signal.request_at(t0 + std::chrono::milliseconds(50));
  signal.request_at(t0 + std::chrono::milliseconds(500));
  // Each request wakes the loop, even the third, which is later than the deadline already set and
  // does not move it.
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(signal.deadline(), t0 + std::chrono::milliseconds(50));
  // Asking 1 ms too early must leave the request in place, since the next line still expects to
  // take it.
  EXPECT_FALSE(signal.take_due(t0 + std::chrono::milliseconds(49)));
  EXPECT_TRUE(signal.take_due(t0 + std::chrono::milliseconds(50)));
  EXPECT_FALSE(signal.deadline().has_value());
  // Requests from another thread land as well.
  std::thread worker([&] { signal.request(); });
  // The join comes before the time is read below, so the request is already made and due by then.
  worker.join();
  EXPECT_TRUE(signal.take_due(RepaintClock::now()));
}

TEST(ShellStore, RoundTripsAndSkipsWhatItCannotRead) {
  const ShellStore full{120, -30, "[Window][Debug##Default]\nPos=60,60\n"};
  EXPECT_EQ(store_from_text(store_to_text(full)), full);
  // Here the positions are absent, which is not the same as 0, and the round trip has to keep that
  // difference.
  const ShellStore empty{};
  EXPECT_EQ(store_from_text(store_to_text(empty)), empty);
  EXPECT_EQ(store_from_text("not a store at all"), empty);
  // A field that cannot be read loses only itself: window_x survives beside a broken window_y.
  const ShellStore position_only = store_from_text("(window_x: Some(5), window_y: oops)");
  EXPECT_EQ(position_only.window_x, 5);
  EXPECT_FALSE(position_only.window_y.has_value());
  // A text holding the closing fence is dropped rather than breaking the file.
  const ShellStore fenced{1, 2, "a\"#b"};
  EXPECT_EQ(store_from_text(store_to_text(fenced)).gui_memory, "");
  EXPECT_EQ(store_path().filename(), "app.ron");
}

TEST(ShellStore, TheToolkitGetsOnlyWindowSectionsItCanRead) {
  const std::string window = "[Window][Debug##Default]\nPos=60,60\nSize=400,-56\nCollapsed=0\n\n";
  const struct {
    std::string memory;
    // No value means the whole text was refused. An empty string is a valid answer: nothing was
    // wrong and there is nothing to hand over.
    std::optional<std::string> handed;
  } cases[] = {
      {"", ""},
      {window, window},
      // Table sections are dropped; their header must still be one the toolkit writes.
      {window + "[Table][0xC9A2B3F0,2]\nRefScale=13\nColumn 0  Width=42\n", window},
      {"[Table][0x00000001,64]\nColumn 63 Width=1\n" + window, window},
      {"[Table][0x00000001,2147483647]\n", std::nullopt},
      {"[Table][0x00000001,-56]\n", std::nullopt},
      {"[Table][0x00000001,0]\n", std::nullopt},
      {"[Table][0x00000001,65]\n", std::nullopt},
      {"[Table][0x0001,2]\n", std::nullopt},
      {"[Table][0x0000000G,2]\n", std::nullopt},
      {"[Docking][Data]\n", std::nullopt},
      {"Pos=1,2\n" + window, std::nullopt},
      {"[Window][A]\nPos=32768,0\n", std::nullopt},
      {"[Window][A]\nSize=1,-32769\n", std::nullopt},
      {"[Window][A]\nPos=1\n", std::nullopt},
      {"[Window][A]\nCollapsed=2\n", std::nullopt},
      {"[Window][A]\nScroll=0,0\n", std::nullopt},
      {"[Window][A\n", std::nullopt},
  };
  // One bad line refuses the whole text, even beside a good window section. The rows mark the
  // limits: 1 to 64 table columns, so 0 and 65 fail; an id of eight hexadecimal digits; positions
  // and sizes within a signed 16-bit number, so 32768 and -32769 fail; Collapsed only as 0 or 1;
  // and no setting before the first header.
  for (const auto& c : cases) EXPECT_EQ(checked_gui_memory(c.memory), c.handed) << c.memory;

  // The window's position has the same range as the numbers in the memory, and both of its ends
  // are allowed.
  EXPECT_TRUE(usable_store(store_to_text(ShellStore{-32768, 32767, window})).has_value());
  // The number fits an int and the memory is sound, yet a position out of range refuses the whole
  // store.
  EXPECT_FALSE(usable_store(store_to_text(ShellStore{2147483647, 0, window})).has_value());
  EXPECT_FALSE(usable_store(store_to_text(ShellStore{0, -40000, ""})).has_value());
}

TEST(ShellStore, ADamagedStoreIsSetAsideAndAScreenshotFolderIsPrivateAndRemoved) {
  auto folder = PrivateStoreFolder::create();
  ASSERT_TRUE(folder.has_value());
  // This is a copy of the path, still needed at the end, when the folder object is gone.
  const std::filesystem::path root = folder->folder();
  EXPECT_TRUE(root.filename().string().starts_with("ondarine-shot-"));
  EXPECT_EQ(folder->store(), root / "app.ron");
  {
    // The second folder lives only in this block. Its removal must not touch the first, which the
    // rest of the test goes on using.
    auto other = PrivateStoreFolder::create();
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->folder(), root);
  }
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(root).permissions(), std::filesystem::perms::owner_all);
#endif

  // A missing store is empty and leaves nothing behind.
  EXPECT_EQ(read_store(folder->store()), ShellStore{});
  // Reading must neither create the file nor leave an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder->store()));
  // A damaged one is empty too, and kept aside.
  const std::string damaged = store_to_text(ShellStore{1, 2, "[Table][0x00000001,2147483647]\n"});
  // The text is well formed as a store; what condemns it is the column count in its table header.
  write_store(folder->store(), ShellStore{1, 2, "[Table][0x00000001,2147483647]\n"});
  EXPECT_EQ(read_store(folder->store()), ShellStore{});
  // The damaged file is renamed, not copied, so the next start finds no store instead of the same
  // damage.
  EXPECT_FALSE(std::filesystem::exists(folder->store()));
  // Binary mode keeps the line ends as they are, since the copy set aside is compared byte for
  // byte.
  std::ifstream aside(root / "app.ron.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), damaged);
  // A sound one comes back with its table sections left out.
  write_store(folder->store(), ShellStore{5, 6, "[Window][A]\nPos=1,2\n[Table][0x00000001,3]\nRefScale=13\n"});
  EXPECT_EQ(read_store(folder->store()), (ShellStore{5, 6, "[Window][A]\nPos=1,2\n"}));

  // Resetting the optional destroys the folder object, which removes the folder with the store and
  // the damaged copy still in it.
  folder.reset();
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(SettleFrames, AChangeWithoutInputIsSeenWhole) {
  struct Frame {
    std::uint64_t hash;
    // Set when the toolkit measured an area in this frame without showing it. The picture then
    // looks unchanged although something is still to come.
    bool held_back;
    bool another;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
  };
  // The first frame of each case only gives a hash to compare with and asks for nothing. In the
  // toast case the second frame has the same hash, 1, and only held_back asks for the third. In
  // the last case the hashes 2 and 3 each ask for another frame, but 4 does not: without input,
  // the chain of changes is cut there.
  const Case cases[] = {
      {"an idle repaint draws what was there", {{1, false, false}, {1, false, false}}},
      // A toast raised by the render: its area is measured, unseen, then shown, then settled.
      {"a new area held back to be measured", {{1, false, false}, {1, true, true}, {2, false, true}, {2, false, false}}},
      {"a job's result changes the canvas", {{1, false, false}, {3, false, true}, {3, false, false}}},
      {"something that changes every frame stops after a few",
       {{1, false, false}, {2, false, true}, {3, false, true}, {4, false, false}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that no hash or count is carried over from the one before.
    SettleFrames settle;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      EXPECT_EQ(settle.drawn(f.hash, f.held_back), f.another) << c.what << ", frame " << i;
    }
  }
}

TEST(SettleFrames, ANewAutoSizedAreaIsHeldBackForOneFrameAndThatIsSeen) {
  // The toast as the frame draws it: an auto-sized area, shown from one frame to the next.
  testing::ImGuiHarness ui;
  // Captured by reference, so setting it between two frames makes the area appear in the next one.
  bool shown = false;
  const auto frame = [&] {
    ui.frame([&] {
      if (!shown) return;
      // Dear ImGui does not yet know the size of a new auto-sized window. It lays the content out
      // once while hidden and shows the window in the following frame.
      ImGui::Begin("toast", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
      ImGui::TextUnformatted("Diffusion limited to 8 Mpx");
      ImGui::End();
    });
  };
  frame();
  EXPECT_FALSE(toolkit_held_back_area());
  shown = true;
  frame();
  EXPECT_TRUE(toolkit_held_back_area());  // measured, not drawn
  frame();
  EXPECT_FALSE(toolkit_held_back_area());
}

TEST(HeldKeys, TwoPhysicalKeysOfOneLogicalKeyHoldItTogether) {
  struct Step {
    bool press;
    int code;
    Key key;  // press: the key it gives; release: the key expected back (None: not held)
    bool last;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // A logical key stays held until the last physical key giving it is released: with both Enter
  // keys down, the first release has last false and the second true. Pressing the same physical
  // key again adds no hold, so a single release ends it and a further one finds nothing.
  const Case cases[] = {
      {"Enter and keypad Enter",
       {{true, GLFW_KEY_ENTER, Key::Enter, false}, {true, GLFW_KEY_KP_ENTER, Key::Enter, false},
        {false, GLFW_KEY_KP_ENTER, Key::Enter, false}, {false, GLFW_KEY_ENTER, Key::Enter, true}}},
      {"+ (a German keyboard's key beside P) and keypad +",
       {{true, GLFW_KEY_RIGHT_BRACKET, Key::Plus, false}, {true, GLFW_KEY_KP_ADD, Key::Plus, false},
        {false, GLFW_KEY_RIGHT_BRACKET, Key::Plus, false}, {false, GLFW_KEY_KP_ADD, Key::Plus, true}}},
      {"one key alone", {{true, GLFW_KEY_G, Key::G, false}, {false, GLFW_KEY_G, Key::G, true}}},
      {"a release whose press was not seen", {{false, GLFW_KEY_ENTER, Key::None, true}}},
      {"a repeated press is one hold",
       {{true, GLFW_KEY_ENTER, Key::Enter, false}, {true, GLFW_KEY_ENTER, Key::Enter, false},
        {false, GLFW_KEY_ENTER, Key::Enter, true}, {false, GLFW_KEY_ENTER, Key::None, true}}},
  };
  for (const Case& c : cases) {
    HeldKeys held;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.press) {
        held.press(step.code, step.key);
        // True for the second press of a logical key as well, since it was already held.
        EXPECT_TRUE(held.held(step.key)) << c.what << ", step " << i;
        continue;
      }
      const std::optional<HeldKeys::Release> released = held.release(step.code);
      // A release with no press behind it gives no value, so the last column of such a row is not
      // looked at.
      if (step.key == Key::None) {
        EXPECT_FALSE(released) << c.what << ", step " << i;
        continue;
      }
      ASSERT_TRUE(released) << c.what << ", step " << i;
      EXPECT_EQ(released->key, step.key) << c.what << ", step " << i;
      EXPECT_EQ(released->last, step.last) << c.what << ", step " << i;
      // The key must still count as held exactly when this release was not the last one.
      EXPECT_EQ(held.held(step.key), !step.last) << c.what << ", step " << i;
    }
  }
}

TEST(HeldKeys, KeysTheWindowLibraryDoesNotKnowAreHeldEachByItsPhysicalKey) {
  // The library gives every key it does not know the same code (-1): two of them held together
  // must still be told apart, each release with the key its own press gave, once.
  struct Step {
    int glfw_key;
    int scancode;
    int action;
    const char* layout_name;
    Key reported;  // None: no key event at all
    bool pressed;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  constexpr int unknown = GLFW_KEY_UNKNOWN;
  // The scancode tells the unknown keys apart, and the press decides what the release reports. Key
  // 201 pressed as "+" is released as Plus even if the layout now calls it "=". With keypad +
  // still down, the release of 201 gives no event, and Plus is reported released only when the
  // keypad key goes up. A repeat passes on as a press but adds no hold.
  const Case cases[] = {
      {"two unknown keys released in the order pressed",
       {{unknown, 201, GLFW_PRESS, "+", Key::Plus, true}, {unknown, 202, GLFW_PRESS, "-", Key::Minus, true},
        {unknown, 201, GLFW_RELEASE, "+", Key::Plus, false}, {unknown, 202, GLFW_RELEASE, "-", Key::Minus, false}}},
      {"two unknown keys released the other way round",
       {{unknown, 201, GLFW_PRESS, "+", Key::Plus, true}, {unknown, 202, GLFW_PRESS, "-", Key::Minus, true},
        {unknown, 202, GLFW_RELEASE, "-", Key::Minus, false}, {unknown, 201, GLFW_RELEASE, "+", Key::Plus, false}}},
      {"an unknown key whose layout name changed while it was held (a layout switch)",
       {{unknown, 201, GLFW_PRESS, "+", Key::Plus, true}, {unknown, 201, GLFW_RELEASE, "=", Key::Plus, false}}},
      {"two physical keys of one logical key, one of them unknown",
       {{unknown, 201, GLFW_PRESS, "+", Key::Plus, true}, {GLFW_KEY_KP_ADD, 86, GLFW_PRESS, "+", Key::Plus, true},
        {unknown, 201, GLFW_RELEASE, "+", Key::None, false}, {GLFW_KEY_KP_ADD, 86, GLFW_RELEASE, "+", Key::Plus, false}}},
      {"a repeat is no new hold",
       {{unknown, 201, GLFW_PRESS, "+", Key::Plus, true}, {unknown, 201, GLFW_REPEAT, "+", Key::Plus, true},
        {unknown, 201, GLFW_RELEASE, "+", Key::Plus, false}}},
      {"an unknown key without a character gives nothing",
       {{unknown, 203, GLFW_PRESS, nullptr, Key::None, true}, {unknown, 203, GLFW_RELEASE, nullptr, Key::None, false}}},
  };
  for (const Case& c : cases) {
    HeldKeys held;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // The modifier bits are 0 and the last argument is false: no input is being dropped in these
      // cases.
      const std::optional<UserEvent> event =
          key_event(held, {step.glfw_key, step.scancode, step.action, 0, step.layout_name}, false);
      if (step.reported == Key::None) {
        EXPECT_FALSE(event) << c.what << ", step " << i;
        continue;
      }
      ASSERT_TRUE(event) << c.what << ", step " << i;
      EXPECT_EQ(event->kind, UserEvent::Kind::Key) << c.what << ", step " << i;
      // Comparing names makes a failure show which key came out.
      EXPECT_EQ(key_name(event->key.key), key_name(step.reported)) << c.what << ", step " << i;
      EXPECT_EQ(event->key.pressed, step.pressed) << c.what << ", step " << i;
    }
  }
}

TEST(HeldKeys, AModifierPassesAsAChangeOfTheModifiersAndDroppedInputPressesNothing) {
  HeldKeys held;
  // The last argument says that input is being dropped. A modifier still gets through, so its
  // state stays right once the dialog has closed.
  const std::optional<UserEvent> ctrl = key_event(held, {GLFW_KEY_LEFT_CONTROL, 37, GLFW_PRESS, 0, nullptr}, true);
  ASSERT_TRUE(ctrl);
  EXPECT_EQ(ctrl->key.key, Key::None);
  EXPECT_TRUE(ctrl->modifiers.ctrl);  // its own press counts, though the library's bits come from before it
  // While a native dialog drops input, a press is not seen, so neither is its release.
  EXPECT_FALSE(key_event(held, {GLFW_KEY_Z, 52, GLFW_PRESS, GLFW_MOD_CONTROL, "z"}, true));
  // The dropped press was never recorded as held, so this release finds nothing to end.
  EXPECT_FALSE(key_event(held, {GLFW_KEY_Z, 52, GLFW_RELEASE, GLFW_MOD_CONTROL, "z"}, true));
  // A key pressed before the dialog is still released during it.
  ASSERT_TRUE(key_event(held, {GLFW_KEY_Y, 29, GLFW_PRESS, 0, "y"}, false));
  // The press was recorded before input was dropped, so the release has to pass; otherwise Y would
  // stay down after the dialog.
  const std::optional<UserEvent> released = key_event(held, {GLFW_KEY_Y, 29, GLFW_RELEASE, 0, "y"}, true);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->key.key, Key::Y);
  EXPECT_FALSE(released->key.pressed);
}

}  // namespace
}  // namespace ondarine
