// The sections of the single effects, shown in the effects tab below the stack when their
// effect is the open one. Each edits the image record in place and raises the flag it is given
// when one of its controls reports a change; the press section marks the document itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/doc.hpp"
#include "panels/fx_stack.hpp"

namespace ondarine {

void fx_flow_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, bool& image_changed);
void fx_zones_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                      const PatParams& pattern, ImgParams& img, std::vector<AnimTrack>& tracks,
                      bool& image_changed);
// Misregistration only shows with more than one plate to shift.
bool press_shows_misregistration(const ImgParams& img);
void fx_press_section(std::string_view title, const UiPalette& p, const UiTexts& texts, Doc& doc);

void fx_cells_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                      std::vector<AnimTrack>& tracks, bool& image_changed);
void fx_echo_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, bool& image_changed);
// Exactly "mirror" draws the mirror variant; any other name the polar one.
void fx_geom_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     std::vector<AnimTrack>& tracks, std::string_view effect, bool& image_changed);
void fx_slit_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                     bool& history_changed);
void fx_slices_section(std::string_view title, const UiPalette& p, const UiTexts& texts, ImgParams& img,
                       std::vector<AnimTrack>& tracks, bool& image_changed);

// The heading key of the open effect's section; any unknown effect shows the slices.
std::string_view fx_section_heading_key(std::string_view open_effect);
// Draws the open effect's section for the document, with the flag that effect raises.
void fx_open_section(std::string_view title, const UiPalette& p, const UiTexts& texts,
                     std::string_view open_effect, Doc& doc, FxFlags& flags);

}  // namespace ondarine
