#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <thread>

#include "shell/input_queue.hpp"
#include "shell/shell_frame.hpp"
#include "shell/store_file.hpp"

namespace ondarine {
namespace {

TEST(LogicalKey, FollowsTheCharacterTheLayoutGivesTheKey) {
  struct Case {
    int glfw_key;
    const char* layout_name;
    Key expected;
  };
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
  EXPECT_FALSE(input.take_press(Key::Z, true, true));
  EXPECT_TRUE(input.take_press(Key::Z, true, false));
  EXPECT_FALSE(input.take_press(Key::Z, true, false));  // consumed; the release is no press
  EXPECT_FALSE(input.take_press(Key::S, true, true));
  EXPECT_EQ(key_name(Key::Z), "Z");
  EXPECT_EQ(key_name(Key::Escape), "Escape");
  EXPECT_EQ(key_name(Key::Num7), "7");
}

TEST(RepaintSignal, KeepsTheEarliestRequestAndClearsItWhenDue) {
  static int wakes = 0;
  RepaintSignal signal([] { ++wakes; });
  const auto t0 = RepaintClock::now();
  signal.request_at(t0 + std::chrono::milliseconds(200));
  signal.request_at(t0 + std::chrono::milliseconds(50));
  signal.request_at(t0 + std::chrono::milliseconds(500));
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(signal.deadline(), t0 + std::chrono::milliseconds(50));
  EXPECT_FALSE(signal.take_due(t0 + std::chrono::milliseconds(49)));
  EXPECT_TRUE(signal.take_due(t0 + std::chrono::milliseconds(50)));
  EXPECT_FALSE(signal.deadline().has_value());
  // Requests from another thread land as well.
  std::thread worker([&] { signal.request(); });
  worker.join();
  EXPECT_TRUE(signal.take_due(RepaintClock::now()));
}

TEST(ShellStore, RoundTripsAndSkipsWhatItCannotRead) {
  const ShellStore full{120, -30, "[Window][Debug##Default]\nPos=60,60\n"};
  EXPECT_EQ(store_from_text(store_to_text(full)), full);
  const ShellStore empty{};
  EXPECT_EQ(store_from_text(store_to_text(empty)), empty);
  EXPECT_EQ(store_from_text("not a store at all"), empty);
  const ShellStore position_only = store_from_text("(window_x: Some(5), window_y: oops)");
  EXPECT_EQ(position_only.window_x, 5);
  EXPECT_FALSE(position_only.window_y.has_value());
  // A text holding the closing fence is dropped rather than breaking the file.
  const ShellStore fenced{1, 2, "a\"#b"};
  EXPECT_EQ(store_from_text(store_to_text(fenced)).gui_memory, "");
  EXPECT_EQ(store_path(true).filename(), "app.ron");
  EXPECT_TRUE(store_path(true).parent_path().filename().string().starts_with("ondarine-shot-"));
}

}  // namespace
}  // namespace ondarine
