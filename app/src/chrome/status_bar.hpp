// The status bar's texts, built apart from drawing.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"

namespace ondarine {

// The App's status text; else "lot {done}/{total}" while an export job runs; else
// `stNoCustomTile` while the current document is in mode "cu" without its tile; else `stReady`.
// While the job's own tab is not the current one, "lot {done}/{total} · " and the `jobWaitsTab`
// text follow (after the App's status text, when there is one); while ffmpeg makes an
// animation's MP4, the `mp4Making` text in the same way.
std::string status_text(const App& app);
// "{w}×{h} px · {w cm}×{h cm} cm" of the output size, or none without a picture.
std::optional<std::string> output_text(const Doc& doc, std::uint32_t max_texture_side);
// "{w}×{h} {info}" of the threshold tile, the info left out when it holds "●"; none without a tile.
std::optional<std::string> pattern_text(const Doc& doc);
// "P {} · G {} · Ctrl S PNG · v{version}".
// The last render's duration, "12 ms"; shown with or without a picture.
std::string render_time_text(const Doc& doc);

std::string footer_text(const UiTexts& texts);

}  // namespace ondarine
