// Documents: creation, ids shared with pictures, dirty flags and their times, undo through the
// document, and the derived values forwarded to the picture size.
#include <gtest/gtest.h>

#include "doc/doc.hpp"

namespace ondarine {
namespace {

using namespace std::chrono_literals;

const MonotonicTime t0 = MonotonicTime{} + 100s;

SourceImage picture(std::uint32_t w, std::uint32_t h, std::string name) {
  return SourceImage::create(std::vector<std::uint8_t>(4u * w * h, 128), w, h, std::move(name));
}

TEST(DocState, NewDocumentStartsEmptyAndDirty) {
  State state;
  state.pat.seed = 77;
  const Doc doc(state, "demo.png", t0);
  EXPECT_EQ(doc.name, "demo.png");
  EXPECT_EQ(doc.state, state);
  EXPECT_EQ(doc.history.size(), 1u);
  EXPECT_EQ(doc.cursor(), 0u);
  EXPECT_TRUE(doc.pattern_dirty);
  EXPECT_TRUE(doc.image_dirty);
  EXPECT_FALSE(doc.history_pending);
  EXPECT_FALSE(doc.applying_history);
  EXPECT_FALSE(doc.tile_only);
  EXPECT_EQ(doc.history_changed_at, t0);
  EXPECT_FALSE(doc.pattern_changed_at);
  EXPECT_FALSE(doc.image_changed_at);
  EXPECT_EQ(doc.anim_progress, 1.0f);
  EXPECT_EQ(doc.stagger_phase(), 1.0f);
  EXPECT_EQ(doc.zoom, 1.0f);
  EXPECT_EQ(doc.view, view_plates);
  EXPECT_TRUE(doc.fit_pending);
  EXPECT_FALSE(doc.image);
  EXPECT_FALSE(doc.custom_tile);
  // Engine state: no tile, no jobs, five empty slots, an empty render cache.
  EXPECT_FALSE(doc.motif);
  EXPECT_FALSE(doc.pattern_job);
  EXPECT_FALSE(doc.flow_job);
  EXPECT_FALSE(doc.flow_tile_key);
  for (const PlateSlot& slot : doc.plate_slots) {
    EXPECT_TRUE(slot.key.empty());
    EXPECT_FALSE(slot.pending);
    EXPECT_FALSE(slot.holds_tile());
  }
  EXPECT_FALSE(doc.render.source_texture);
  EXPECT_FALSE(doc.render.resampled.valid());
  EXPECT_EQ(doc.render.out_w, 0u);
  EXPECT_FALSE(doc.render.rendered);
  EXPECT_FALSE(doc.render.final_plates.in_second);
  EXPECT_EQ(doc.render.current_plates(), nullptr);
}

TEST(DocState, DocumentsAndPicturesDrawFromOneCounter) {
  const Doc a(State{}, "a");
  const SourceImage image = picture(2, 2, "p.png");
  const Doc b(State{}, "b");
  EXPECT_LT(a.id, image.id);
  EXPECT_LT(image.id, b.id);
  EXPECT_GE(a.id, 1u);
}

TEST(DocState, SettersSetFlagsAndTimes) {
  Doc doc(State{}, "d", t0);
  doc.image_dirty = doc.pattern_dirty = false;

  doc.mark_render_dirty(t0 + 5s);
  EXPECT_TRUE(doc.image_dirty);
  EXPECT_EQ(doc.image_changed_at, t0 + 5s);
  EXPECT_TRUE(doc.history_pending);
  EXPECT_EQ(doc.history_changed_at, t0 + 5s);
  EXPECT_FALSE(doc.pattern_dirty);

  doc.mark_pattern_dirty(true, t0 + 7s);
  EXPECT_TRUE(doc.pattern_dirty);
  EXPECT_TRUE(doc.tile_only);
  EXPECT_EQ(doc.pattern_changed_at, t0 + 7s);
  EXPECT_EQ(doc.history_changed_at, t0 + 7s);

  doc.request_pattern_now(t0 + 9s);
  EXPECT_FALSE(doc.tile_only);
  EXPECT_EQ(doc.pattern_changed_at, t0 + 8s);
  EXPECT_EQ(doc.history_changed_at, t0 + 9s);
}

// A cell size edit (a full pattern change) then a dot strength edit (a tile-only change) within
// the debounce: the waiting full change stays full, or the cell edit would never be built.
TEST(DocState, AWaitingFullPatternChangeStaysFull) {
  struct Case {
    const char* name;
    bool first_tile_only;
    bool taken_between;  // the tick started the first change's job before the second edit
    bool second_tile_only;
    bool tile_only;
  };
  const Case cases[] = {
      {"full then tile", false, false, true, false},
      {"tile then full", true, false, false, false},
      {"tile then tile", true, false, true, true},
      {"full taken, then tile", false, true, true, true},
  };
  for (const Case& c : cases) {
    Doc doc(State{}, "d", t0);
    doc.pattern_dirty = false;  // the document's first pattern was built
    doc.mark_pattern_dirty(c.first_tile_only, t0 + 1s);
    if (c.taken_between) doc.pattern_dirty = false;
    doc.mark_pattern_dirty(c.second_tile_only, t0 + 1s + 100ms);
    EXPECT_TRUE(doc.pattern_dirty) << c.name;
    EXPECT_EQ(doc.tile_only, c.tile_only) << c.name;
    EXPECT_EQ(doc.pattern_changed_at, t0 + 1s + 100ms) << c.name;
  }
}

TEST(DocState, NoSnapshotIsScheduledWhileHistoryIsApplied) {
  Doc doc(State{}, "d", t0);
  doc.applying_history = true;
  doc.mark_render_dirty(t0 + 1s);
  doc.mark_pattern_dirty(false, t0 + 1s);
  doc.request_pattern_now(t0 + 1s);
  EXPECT_TRUE(doc.image_dirty);
  EXPECT_TRUE(doc.pattern_dirty);
  EXPECT_FALSE(doc.history_pending);
  EXPECT_EQ(doc.history_changed_at, t0);
}

TEST(DocState, UndoAndRedoGoThroughTheHistory) {
  Doc doc(State{}, "d", t0);
  EXPECT_FALSE(doc.undo_state());
  EXPECT_FALSE(doc.redo_state());
  State changed;
  changed.img.bright = 20.0f;
  doc.push_history(changed);
  doc.push_history(changed);  // equal to the entry at the cursor: nothing added
  EXPECT_EQ(doc.history.size(), 2u);
  const auto undone = doc.undo_state();
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, State{});
  EXPECT_FALSE(doc.history_pending);
  const auto redone = doc.redo_state();
  ASSERT_TRUE(redone);
  EXPECT_EQ(redone->img.bright, 20.0f);
  EXPECT_EQ(doc.cursor(), 1u);
}

TEST(DocState, DerivedValuesFollowThePicture) {
  State state;
  state.img.scale_mode = "rel";
  state.img.ref_w = 600.0f;
  state.img.lpi = 10.0f;
  Doc doc(state, "scan");
  EXPECT_EQ(doc.output_size(8192), (PixelSize{0, 0}));
  EXPECT_EQ(doc.rel_scale_factor(8192), 1.0f);
  EXPECT_EQ(doc.doc_base_name(), "scan");
  // Without a picture the dpi form is used: 10 / lpi x dpi / 72.
  EXPECT_FLOAT_EQ(doc.screen_scale(8192).scale, 300.0f / 72.0f);

  doc.image = picture(1200, 800, "photo.final.png");
  EXPECT_EQ(doc.doc_base_name(), "photo.final");
  EXPECT_EQ(doc.output_size(8192), (PixelSize{1200, 800}));
  EXPECT_EQ(doc.output_size(600), (PixelSize{600, 400}));
  EXPECT_FLOAT_EQ(doc.rel_scale_factor(8192), 2.0f);
  EXPECT_FLOAT_EQ(doc.screen_scale(8192).scale, 2.0f);
  EXPECT_EQ(doc.export_title(0, 300, 300).rfind("photo.final - ", 0), 0u);
}

}  // namespace
}  // namespace ondarine
