/*
 * Checks the canvas arithmetic with plain numbers, without a GUI context or a device. Regions lead
 * to an image area, pictures to a fitted zoom and pan, and both feed the rulers and the minimap. A
 * view puts picture point p at p x zoom + pan, and the wheel, zoom and drag tests rest on this.
 * Pan and canvas_px count pixels, so distances given in points are multiplied by the display scale
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas_geometry.hpp"

namespace ondarine {
namespace {

TEST(CanvasLayout, RulersMoveTheImageAreaEighteenPointsIn) {
  const CanvasRect region{{10.0f, 20.0f}, {1012.0f, 622.0f}};
  const CanvasLayout plain = canvas_layout(region, false, 1.0f);
  // The region shrinks by its 1-point frame on each side to v and w; u is where the image area
  // begins, equal to v without rulers.
  EXPECT_EQ(plain.v, (CanvasPoint{11.0f, 21.0f}));
  EXPECT_EQ(plain.w, (CanvasPoint{1011.0f, 621.0f}));
  EXPECT_EQ(plain.u, plain.v);
  EXPECT_EQ(plain.canvas_px, (std::array<std::uint32_t, 2>{1000, 600}));
  const CanvasLayout ruled = canvas_layout(region, true, 1.5f);
  EXPECT_EQ(ruled.u, (CanvasPoint{29.0f, 39.0f}));
  EXPECT_EQ(ruled.canvas_px, (std::array<std::uint32_t, 2>{1473, 873}));  // (1000 - 18) x 1.5, (600 - 18) x 1.5
  // 5 - 2 - 18 is negative, so the size is held at 1 x 1 and does not reach zero.
  EXPECT_EQ(canvas_layout({{0, 0}, {5, 5}}, true, 1.0f).canvas_px, (std::array<std::uint32_t, 2>{1, 1}));
}

TEST(FitView, LeavesTheMarginAndCentresThePicture) {
  const ViewTransform fit = fitted_view({1000, 600}, 2000.0f, 1000.0f, 1.0f);
  // The width decides: (1000 - 48) / 2000 = 0.476, below (600 - 48) / 1000 = 0.552. Centring then
  // gives (600 - 476) / 2 = 62 for the vertical pan.
  EXPECT_FLOAT_EQ(fit.zoom, 0.476f);
  EXPECT_FLOAT_EQ(fit.pan[0], 24.0f);
  EXPECT_FLOAT_EQ(fit.pan[1], 62.0f);
}

TEST(FitView, StaysWithinTheZoomBounds) {
  EXPECT_EQ(fitted_view({1000, 600}, 1.0f, 1.0f, 1.0f).zoom, 64.0f);
  // A canvas smaller than the 48-point margin leaves no room at all, and the zoom stops at the
  // lower bound.
  EXPECT_EQ(fitted_view({30, 30}, 2000.0f, 1000.0f, 1.0f).zoom, 0.02f);
  // The margin grows with the display scale: 2 x 48 = 96 pixels, leaving 99904.
  EXPECT_EQ(fitted_view({100000, 100000}, 1.0e6f, 1.0e6f, 2.0f).zoom, clamp_canvas_zoom(std::min(99904.0f / 1.0e6f, 1.0f)));
}

TEST(WheelView, OneNotchZoomsAboutThePointer) {
  const ViewTransform start{.pan = {100.0f, 50.0f}, .zoom = 1.0f};
  const std::array<float, 2> pointer{400.0f, 300.0f};
  const ViewTransform zoomed = wheel_view(start, 0.0f, 50.0f, 1.0f, pointer, 1.0f);
  EXPECT_NEAR(zoomed.zoom, 1.232f, 0.001f);
  // The picture point under the pointer stays under it.
  for (int i = 0; i < 2; ++i) {
    const float before = (pointer[i] - start.pan[i]) / start.zoom;
    const float after = (pointer[i] - zoomed.pan[i]) / zoomed.zoom;
    EXPECT_NEAR(after, before, 1e-3f);
  }
}

TEST(WheelView, GesturesTakePrecedenceAndHorizontalScrollPans) {
  const ViewTransform start{.pan = {0.0f, 0.0f}, .zoom = 2.0f};
  // A pinch factor other than 1 wins over the scroll of 50 in the same call: 2 x 2 = 4 exactly.
  const ViewTransform pinched = wheel_view(start, 0.0f, 50.0f, 2.0f, {0.0f, 0.0f}, 1.0f);
  EXPECT_EQ(pinched.zoom, 4.0f);
  const ViewTransform panned = wheel_view(start, 10.0f, 0.0f, 1.0f, {0.0f, 0.0f}, 2.0f);
  EXPECT_EQ(panned.zoom, 2.0f);
  EXPECT_EQ(panned.pan[0], 20.0f);
  EXPECT_EQ(panned.pan[1], 0.0f);
  const ViewTransform capped = wheel_view({.pan = {0, 0}, .zoom = 60.0f}, 0.0f, 240.0f, 1.0f, {0, 0}, 1.0f);
  EXPECT_EQ(capped.zoom, 64.0f);
}

TEST(ZoomAbout, TheCanvasCentreStaysPut) {
  const ViewTransform zoomed = zoom_about({.pan = {100.0f, 50.0f}, .zoom = 1.0f}, {500.0f, 300.0f}, 2.0f);
  EXPECT_EQ(zoomed.zoom, 2.0f);
  // The point 500 stays in place: 500 - (500 - 100) x 2 = -300.
  EXPECT_EQ(zoomed.pan[0], -300.0f);
  EXPECT_EQ(zoomed.pan[1], -200.0f);
}

TEST(DragView, MovesByThePointerInPixels) {
  const ViewTransform dragged = drag_view({.pan = {1.0f, 2.0f}, .zoom = 3.0f}, 10.0f, -4.0f, 2.0f);
  EXPECT_EQ(dragged.pan[0], 21.0f);
  EXPECT_EQ(dragged.pan[1], -6.0f);
  EXPECT_EQ(dragged.zoom, 3.0f);
}

TEST(Rulers, TickStepFollowsTheLengthOfACentimetre) {
  // 300 dots per inch / 2.54 x zoom 0.5 = 59.055 points, just short of the 60 above which each
  // centimetre gets a tick.
  EXPECT_NEAR(ruler_centimetre(300.0f, 0.5f, 1.0f), 59.055f, 0.001f);
  EXPECT_EQ(ruler_step(ruler_centimetre(300.0f, 0.5f, 1.0f)), 2.0f);
  struct Case {
    float centimetre;
    std::optional<float> step;
  };
  // The limits at 60 and 10 are exclusive, so the exact value takes the coarser step. At 1 the
  // step is still 10; below it there is none.
  for (const Case& c : {Case{60.5f, 1.0f}, Case{60.0f, 2.0f}, Case{25.0f, 5.0f}, Case{10.5f, 5.0f}, Case{10.0f, 10.0f},
                        Case{1.0f, 10.0f}, Case{0.99f, std::nullopt}}) {
    EXPECT_EQ(ruler_step(c.centimetre), c.step) << c.centimetre;
  }
  EXPECT_FLOAT_EQ(ruler_centimetre(0.0f, 2.54f, 1.0f), 1.0f);  // a dpi below 1 counts as 1
}

TEST(Rulers, TicksStartAtTheImageAreaAndCountFromThePictureEdge) {
  // Picture edge 25 points left of the image area, 10 points per cm, a tick every 5 cm.
  const auto ticks = ruler_ticks(75.0f, 100.0f, 200.0f, 10.0f, 5.0f);
  // Zero would fall at 75, before the image area, so ticks begin at 75 + 5 x 10 = 125; the one at
  // 225 lies past the end.
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].at, 125.0f);
  EXPECT_EQ(ticks[0].label, "5");
  EXPECT_EQ(ticks[1].at, 175.0f);
  EXPECT_EQ(ticks[1].label, "10");
  const auto left = ruler_ticks(150.0f, 100.0f, 160.0f, 10.0f, 5.0f);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].label, "-5");
  EXPECT_EQ(left[1].label, "0");
  EXPECT_TRUE(ruler_ticks(0.0f, 0.0f, 100.0f, 0.5f, 10.0f).empty());
}

TEST(Minimap, PictureAndViewportRectangles) {
  const CanvasPoint w{1000.0f, 700.0f};
  const ViewTransform whole{.pan = {10.0f, 10.0f}, .zoom = 0.1f};
  const MinimapLayout wide = minimap_layout(w, 3000, 1000, whole, {1000, 600}, {3000, 1000});
  // A box of 120 x 80, set 16 points in from the corner w. A 3:1 picture fills its width, a square
  // one its height, centred.
  EXPECT_EQ(wide.box, (CanvasRect{{864.0f, 604.0f}, {984.0f, 684.0f}}));
  EXPECT_EQ(wide.picture.max.x - wide.picture.min.x, 120.0f);
  EXPECT_EQ(wide.picture.max.y - wide.picture.min.y, 40.0f);
  const MinimapLayout square = minimap_layout(w, 1000, 1000, whole, {1000, 600}, {1000, 1000});
  EXPECT_EQ(square.picture, (CanvasRect{{884.0f, 604.0f}, {964.0f, 684.0f}}));
  // Zoomed out, the viewport covers the whole picture.
  EXPECT_EQ(square.viewport, square.picture);
  // Zoom 1 on a 1000 x 1000 output seen through 500 x 250 pixels from its corner.
  const MinimapLayout part = minimap_layout(w, 1000, 1000, {.pan = {0, 0}, .zoom = 1.0f}, {500, 250}, {1000, 1000});
  // The square picture is drawn at 80 / 1000 = 0.08, so the visible 500 x 250 pixels become 40 x
  // 20 points.
  EXPECT_EQ(part.viewport, (CanvasRect{{884.0f, 604.0f}, {924.0f, 624.0f}}));
}

}  // namespace
}  // namespace ondarine
