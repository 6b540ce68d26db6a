// The per-frame tick, first thing of every frame: worker results, pattern jobs, renders, the
// toast's expiry and the repaints that keep work moving.
#pragma once

namespace ondarine {

struct App;
struct ShellFrame;

void tick_frame(App& app, ShellFrame& frame);

}  // namespace ondarine
