// A headless Dear ImGui context for widget tests: its own context with the font atlas built on
// the CPU, a fixed display size and frame time, mouse, wheel and keys injected by the test, and
// frames stepped without any renderer. Draw lists stay readable after each frame, so a test can
// check what a widget painted as well as what it wrote.
#pragma once

#include <functional>
#include <string>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#endif
#include <imgui.h>
#include <imgui_internal.h>

namespace ondarine::testing {

class ImGuiHarness {
 public:
  explicit ImGuiHarness(ImVec2 display = {1360.0f, 860.0f}) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // Keys are injected by their ImGui names: the native index is the ImGuiKey value itself.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }

  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  ~ImGuiHarness() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }

  ImGuiContext* context() const { return context_; }
  ImGuiIO& io() { return ImGui::GetIO(); }

  void set_display(ImVec2 size) { io().DisplaySize = size; }
  void move_mouse(ImVec2 pos) { io().MousePos = pos; }
  void press(int button = 0) { io().MouseDown[button] = true; }
  void release(int button = 0) { io().MouseDown[button] = false; }
  // Wheel deltas are consumed by the next frame only.
  void wheel(float notches) { pending_wheel_ += notches; }
  void key_down(ImGuiKey key) { io().KeysDown[key] = true; }
  void key_up(ImGuiKey key) { io().KeysDown[key] = false; }
  void set_ctrl(bool down) { io().KeyCtrl = down; }
  void type_text(const std::string& text) { io().AddInputCharactersUTF8(text.c_str()); }

  // One frame: NewFrame, the body, Render (no renderer consumes the draw data).
  void frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    io().MouseWheel = pending_wheel_;
    pending_wheel_ = 0.0f;
    ImGui::NewFrame();
    body();
    ImGui::Render();
    ++frames_;
  }

  // Where frame_in_window puts its window (by default over the whole display).
  void use_window(ImVec2 pos, ImVec2 size) {
    window_pos_ = pos;
    window_size_ = size;
  }

  // The body inside one plain window without padding or decoration.
  void frame_in_window(const std::function<void()>& body) {
    frame([&] {
      ImGui::SetNextWindowPos(window_pos_);
      ImGui::SetNextWindowSize(window_size_.x > 0 ? window_size_ : io().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("harness", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      body();
      ImGui::End();
    });
  }

  // Press and release at a point over two frames (a click as the toolkit sees it), with the
  // same body each frame.
  void click(ImVec2 pos, const std::function<void()>& body, bool in_window = true) {
    move_mouse(pos);
    step(body, in_window);
    press();
    step(body, in_window);
    release();
    step(body, in_window);
  }

  void step(const std::function<void()>& body, bool in_window = true) {
    if (in_window) {
      frame_in_window(body);
    } else {
      frame(body);
    }
  }

  int frames() const { return frames_; }

 private:
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
  float pending_wheel_ = 0.0f;
  ImVec2 window_pos_{0, 0};
  ImVec2 window_size_{0, 0};
  int frames_ = 0;
};

}  // namespace ondarine::testing
