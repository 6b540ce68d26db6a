// Windows: the message being handled carries its time, read while GLFW's callback runs.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <GLFW/glfw3.h>

#include "platform/window_events.hpp"

namespace ondarine::platform {

std::vector<ButtonStamp> waiting_button_stamps() { return {}; }

std::optional<EventTime> current_message_time() {
  static SystemClockMap map;
  return map.map(static_cast<std::uint32_t>(GetMessageTime()), std::chrono::steady_clock::now());
}

bool wait_for_window_events(std::chrono::milliseconds) { return false; }

void wake_window_wait() {}

void sync_window_events() {}

void set_uncovered_colour(GLFWwindow*, std::uint8_t, std::uint8_t, std::uint8_t) {}

// Showing a window waits for nobody here.
void show_window(GLFWwindow* window) { glfwShowWindow(window); }

// The desktop composes every window from what it last presented, and shows that picture again
// when the window is restored or uncovered, whatever its thread does.
bool system_keeps_window_picture() { return true; }

void on_display_lost(DisplayLoss) {}

void keep_display_lost_handler() {}

void remove_when_display_lost(std::filesystem::path) {}

}  // namespace ondarine::platform
