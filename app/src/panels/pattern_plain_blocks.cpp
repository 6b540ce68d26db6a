// Blocks of the modes without presets: AM dots and ordered matrices, error diffusion, flow
// lines, blue noise and the custom tile.
#include <array>
#include <string>

#include "panels/pattern_blocks.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

// Held as a string_view so it can be passed as a slider unit as it stands. Joining it to other
// text needs a std::string first, as in tile_size_text.
constexpr std::string_view kTimes = "\xC3\x97";  // ×
constexpr const char* kMiddleDot = " \xC2\xB7 ";

}  // namespace

// Sides of 256 and 128 give "256×128 px". The custom tile's line and the note under the tile
// preview both use it, so the two read alike.
std::string tile_size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + std::string(kTimes) + std::to_string(height) + " px";
}

// The widgets edit the AM record in place, and a change to the shape, cell or aspect raises one
// flag. The tab turns that flag into a full regeneration after drawing.
void pattern_am_block(PatternContext& ctx) {
  AmParams& am = ctx.pat().am;
  std::vector<CodeLabel> shapes = keyed_option_labels(
      std::array<std::pair<std::string_view, std::string_view>, 8>{{{"round", "shRound"},
                                                                    {"euclid", "shEuclid"},
                                                                    {"ellipse", "shEllipse"},
                                                                    {"line", "shLine"},
                                                                    {"square", "shSquare"},
                                                                    {"diamond", "shDiamond"},
                                                                    {"cross", "shCross"},
                                                                    {"invround", "shInvRound"}}},
      ctx.texts);
  // The matrix names are literals added after the translated shapes, so they need no text key. The
  // literal is split before the digit because a hex escape takes in every hex digit that follows:
  // "\x972" would be read as one escape, not as × and a 2.
  shapes.push_back({"bayer2", "Bayer 2\xC3\x97" "2"});
  shapes.push_back({"bayer4", "Bayer 4\xC3\x97" "4"});
  shapes.push_back({"bayer8", "Bayer 8\xC3\x97" "8"});
  shapes.push_back({"bayer16", "Bayer 16\xC3\x97" "16"});
  // The results are joined with |= and not ||, which would stop at the first change and leave the
  // remaining widgets undrawn for that frame.
  bool changed = ui_row(ctx.palette, ctx.text("amShape"), am.shape, shapes);
  changed |= pattern_slider(ctx, "amCell", am.cell, 2.0f, 64.0f, 0.5, "px", 8.0f);
  changed |= pattern_slider(ctx, "amAspect", am.aspect, 1.0f, 3.0f, 0.1, kTimes, 1.6f);
  if (changed) ctx.pattern_changed = true;
  ui_caption(ctx.palette, ctx.text("amNote"));
}

// Unlike the other blocks, this one raises neither flag of the context: its settings act when the
// plates are rendered, so the pattern and its tile are kept.
void pattern_ed_block(PatternContext& ctx) {
  DitherParams& ed = ctx.pat().ed;
  const std::vector<CodeLabel> algorithms{
      {"fs", "Floyd-Steinberg"}, {"atkinson", "Atkinson"}, {"jjn", "Jarvis-Judice-Ninke"},
      {"stucki", "Stucki"},      {"burkes", "Burkes"},     {"sierra", "Sierra"},
      {"sierralite", "Sierra lite"}};
  bool changed = ui_row(ctx.palette, ctx.text("edAlgo"), ed.algo, algorithms);
  changed |= ui_toggle_row(ctx.palette, ctx.text("edSerp"), ed.serpentine);
  changed |= pattern_slider(ctx, "edStrength", ed.strength, 0.3f, 1.0f, 0.05, "", 1.0f);
  if (changed) {
    // The dithered plates depend on these settings, not only on the tone image: drop them so
    // the next render dithers again.
    ctx.doc.render.dither_key.reset();
    // The key and the plates are dropped together, before the render is asked for, so that no old
    // plate is left for a key to match.
    ctx.doc.render.dither_plates.clear();
    ctx.render_now();
  }
  ui_caption(ctx.palette, ctx.text("edNote"));
}

// All seven sliders feed one flag, so moving several of them still costs a single regeneration.
void pattern_fl_block(PatternContext& ctx) {
  FlowParams& fl = ctx.pat().fl;
  bool changed = false;
  changed |= pattern_slider(ctx, "flSep", fl.sep, 2.0f, 40.0f, 0.5, "px", 6.0f);
  changed |= pattern_slider(ctx, "flSmooth", fl.smooth, 1.0f, 40.0f, 0.5, "px", 8.0f);
  changed |= pattern_slider(ctx, "flBlur", fl.blur, 0.0f, 8.0f, 0.5, "px", 2.0f);
  changed |= pattern_slider(ctx, "flCoh", fl.coh_pow, 0.2f, 3.0f, 0.1, "", 1.0f);
  changed |= pattern_slider(ctx, "flMaxLen", fl.max_len, 20.0f, 2000.0f, 10.0, "px", 600.0f);
  changed |= pattern_slider(ctx, "cross", fl.cross, 0.0f, 1.0f, 0.05, "", 0.0f);
  changed |= pattern_slider(ctx, "crossRatio", fl.cross_ratio, 0.5f, 3.0f, 0.1, kTimes, 1.0f);
  if (changed) ctx.pattern_changed = true;
  ui_caption(ctx.palette, ctx.text("flNote"));
}

void pattern_bn_block(PatternContext& ctx) {
  if (pattern_slider(ctx, "sigma", ctx.pat().bn.sigma, 1.0f, 2.5f, 0.05, "", 1.5f)) {
    ctx.pattern_changed = true;
  }
  ui_caption(ctx.palette, ctx.text("blueNote"));
}

void pattern_cu_block(PatternContext& ctx) {
  const UiPalette& p = ctx.palette;
  const float width = ImGui::GetContentRegionAvail().x;
  // A click only queues the action. The document is not touched here, so the line below still
  // describes the tile it holds now.
  if (ui_button(p, ctx.text("loadTile"), false, true, ImVec2(width, 28.0f)).clicked) {
    ctx.actions.push_back(Action::plain(ActionKind::LoadTile));
  }
  // With no tile loaded the line is left out. A tile named "grain" with sides of 64 reads "grain ·
  // 64×64 px".
  if (const auto& tile = ctx.doc.custom_tile) {
    text_label({tile->name + kMiddleDot + tile_size_text(tile->width, tile->height), TextFamily::Proportional, 11.0f,
                p.text_muted});
  }
  // Only the ranking of the loaded tile changes.
  if (ui_toggle_row(p, ctx.text("equalize"), ctx.pat().cu.equalize)) ctx.tile_changed = true;
  ui_caption(p, ctx.text("customNote"));
}

}  // namespace ondarine
