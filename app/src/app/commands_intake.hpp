// What the commands and export jobs need beside the image intake: a picture placed into a given
// document (an export job's own "lot" tab), and the render guard with the plate read-back of
// the plate exports.
#pragma once

#include <optional>

#include "engine/source_image.hpp"
#include "output/plate_bitmaps.hpp"

namespace ondarine {

struct App;
struct Doc;

// `doc` takes the picture: its name, a fitted view, fresh flow and dither results, the pattern
// rebuilt at once and a new render.
void put_picture_in_doc(App& app, Doc& doc, SourceImage picture);

// The render guard and the plate read-back of an export: nothing when the document has no
// finished screened result, or (with the error as a toast) when the read-back fails.
std::optional<PlateBitmaps> plates_for_export(App& app, const Doc& doc);

}  // namespace ondarine
