/*
 * Renders one document into its screened plates, skipping the work whose inputs have not changed.
 * Text keys built from the document's settings are compared with those stored in the document's
 * `RenderCache`, and a match lets a table, the tone image, the dithered plates or a whole
 * screening be reused. `render_frame` drives the sequence: picture upload, targets, tables,
 * resampling, tone passes, screening or CPU dithering, then clean-up, rounding and morphology
 * between the two plate targets. A key is stored after the data it describes has been made, and a
 * stop on the way marks the cache as not rendered, so views find no half-made plates.
 */
#include "engine/render_driver.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

#include "curve/curve_lut.hpp"
#include "dither/error_diffusion.hpp"
#include "engine/half_pass.hpp"
#include "engine/tone_pass.hpp"
#include "gpu/simple_passes.hpp"
#include "gpu/textures.hpp"
#include "inks/separation.hpp"
#include "params/record_json.hpp"
#include "params/record_key.hpp"
#include "presets/plates.hpp"

namespace ondarine {

namespace {

// Key parts. Texts carry their length, so no text can run into the next part.
void add_text(std::string& key, std::string_view text) {
  // "ab" is written as "2:ab"; without the length, the texts "a|" and "b" would give the same key
  // as "a" and "|b" once joined.
  key += std::to_string(text.size());
  key += ':';
  key += text;
}

void add_number(std::string& key, float value) {
  // This to_chars form writes the shortest text that reads back as the same float, whatever the
  // locale, so two different finite values never share a key. Such a text fits well within 32
  // characters, so the result's error code is not looked at.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  key.append(buffer, result.ptr);
}

template <typename Int>
void add_integer(std::string& key, Int value) {
  key += std::to_string(value);
}

// 0 stands for a document without a picture.
std::uint64_t picture_id(const Doc& doc) { return doc.image ? doc.image->id : 0; }

// Key parts: the output size and the picture.
void add_output(std::string& key, const Doc& doc, std::uint32_t width, std::uint32_t height) {
  add_integer(key, width);
  key += '|';
  add_integer(key, height);
  key += '|';
  add_integer(key, picture_id(doc));
}

// Key parts: the animation's progress and stagger settings, which the tone pass reads and which
// change from one animated frame to the next while the image record stays the same.
void add_animation(std::string& key, const Doc& doc) {
  const BatchParams& batch = doc.state.batch;
  key += '|';
  add_number(key, doc.anim_progress);
  key += '|';
  add_number(key, batch.anim_stagger);
  key += '|';
  add_text(key, batch.anim_order);
  key += '|';
  add_text(key, batch.anim_ease);
}

// What the tone pass and the plate targets are made of for this document.
struct Layout {
  std::uint32_t inks = 1;
  bool underbase = false;
  bool single_channel = false;
  TextureFormat plates_format = TextureFormat::Rgba8Unorm;
  TextureFormat resampled_format = TextureFormat::Rgba8Unorm;
};

// Derives the plate count and texture formats from the image record. The result decides whether
// the size-bound targets can be kept, so a setting that changes a target's format has to pass
// through here.
Layout layout_of(const ImgParams& img, bool transparent) {
  Layout layout;
  layout.inks = ink_plate_count(img);
  layout.underbase = has_underbase(img);
  // The underbase takes a plate of its own: one ink without it gives a single-channel layout, one
  // ink with it gives two plates and so RGBA.
  layout.single_channel = layout.inks + (layout.underbase ? 1 : 0) == 1;
  layout.plates_format = layout.single_channel ? TextureFormat::R8Unorm : TextureFormat::Rgba8Unorm;
  // Only ink mode "k" screens the luminance alone, which the resampling writes into red. A single
  // spot ink is separated by the picture's colour (or luminance from colour), and the flow
  // hand-off reads colour too, so its resampled picture stays four-channel; so does a picture
  // with alpha, whose ink the tone pass scales by it.
  layout.resampled_format = layout.single_channel && img.mode == "k" && !transparent ? TextureFormat::R8Unorm
                                                                                     : TextureFormat::Rgba8Unorm;
  return layout;
}

// Makes the four targets needed by every render. The two sharpening targets are merely dropped
// here, as `render_frame` creates them when sharpening is on.
std::expected<void, std::string> make_size_bound_targets(GpuContext& context, RenderCache& cache,
                                                         std::uint32_t w, std::uint32_t h, const Layout& layout) {
  auto resampled = create_target(context, w, h, layout.resampled_format);
  if (!resampled) return std::unexpected(resampled.error());
  auto tone = create_target(context, w, h, layout.plates_format);
  if (!tone) return std::unexpected(tone.error());
  auto first = create_target(context, w, h, layout.plates_format);
  if (!first) return std::unexpected(first.error());
  auto second = create_target(context, w, h, layout.plates_format);
  if (!second) return std::unexpected(second.error());
  // The cache is touched only once all four targets exist. After a failure it still holds the old
  // targets with their old size, so the next render at the new size sees the mismatch and tries
  // again. The price is that old and new targets exist side by side for a moment.
  cache.resampled = std::move(*resampled);
  cache.tone = std::move(*tone);
  cache.final_plates.first = std::move(*first);
  cache.final_plates.second = std::move(*second);
  cache.sharp_h.reset();
  cache.sharp_v.reset();
  cache.tone_key.reset();
  cache.out_w = w;
  cache.out_h = h;
  cache.single_channel = layout.single_channel;
  return {};
}

// Rebuilds the ink separation table when the inks or the paper changed. What goes into the table
// here must also go into `separation_key`, or a change would leave the old table in use.
std::expected<void, std::string> update_separation_table(GpuContext& context, RenderCache& cache,
                                                         const ImgParams& img) {
  std::string key = separation_key(img);
  if (cache.lut_key == key) return {};
  std::vector<std::string> hexes;
  for (std::size_t i = 0; i < img.inks.size() && i < 4; ++i) hexes.push_back(img.inks[i].hex);
  // With an underbase the inks are separated against white instead of the paper colour;
  // `separation_key` makes the same substitution, so changing the paper then causes no rebuild.
  const std::string paper = has_underbase(img) ? std::string("#FFFFFF") : img.paper;
  const SeparationLut lut = build_separation_lut(hexes, paper, separation_grid);
  auto texture = upload_rgba_texture(context, lut.width, lut.height, lut.data);
  if (!texture) return std::unexpected(texture.error());
  cache.lut_texture = std::move(*texture);
  cache.lut_n = lut.n;
  // Stored last: a failed upload returns earlier and leaves the old table together with its own
  // key.
  cache.lut_key = std::move(key);
  return {};
}

// Same pattern as the separation table: the curve is sampled into 256 bytes, and the cache takes
// texture and key only after the write succeeded.
std::expected<void, std::string> update_curve_table(GpuContext& context, RenderCache& cache, const ImgParams& img) {
  std::string key = curve_key(img);
  if (cache.curve_key == key) return {};
  const std::vector<std::uint8_t> table = curve_lut(img.curve, 256);
  auto texture = create_target(context, 256, 1, TextureFormat::R8Unorm);
  if (!texture) return std::unexpected(texture.error());
  if (auto written = write_texture(context, *texture, table); !written) return std::unexpected(written.error());
  cache.curve_texture = std::move(*texture);
  cache.curve_key = std::move(key);
  return {};
}

}  // namespace

// Turns texels read back from the resampled picture into one value from 0 to 1 per pixel. A
// one-channel texture already holds luminance, so a byte of 51 gives 0.2; four-channel texels are
// weighted from red, green and blue. Pixels beyond the end of `texels` stay 0, and the result has
// `pixels` entries in any case.
std::vector<float> luminance_of(std::span<const std::uint8_t> texels, TextureFormat format, std::size_t pixels,
                                bool premultiplied) {
  std::vector<float> luminance(pixels, 0.0f);
  if (format == TextureFormat::R8Unorm) {
    for (std::size_t i = 0; i < pixels && i < texels.size(); ++i) luminance[i] = static_cast<float>(texels[i]) / 255.0f;
    return luminance;
  }
  if (premultiplied) {
    // The picture as it prints, laid over white paper: a transparent pixel is white, whatever it
    // hid, and the lines follow the edges the print shows.
    for (std::size_t i = 0; i < pixels && 4 * i + 3 < texels.size(); ++i) {
      const float r = texels[4 * i], g = texels[4 * i + 1], b = texels[4 * i + 2];
      // The colour is already scaled by alpha, so adding the uncovered share of white is the whole
      // blend. Black at alpha 128 leaves 127 of paper and gives 127 / 255, about 0.498; a fully
      // transparent pixel (0, 0, 0, 0) gives 1.
      const float paper = 255.0f - static_cast<float>(texels[4 * i + 3]);
      // The minimum catches sums that land just above 1, through float rounding or a colour byte
      // larger than its alpha.
      luminance[i] = std::min((0.2126f * r + 0.7152f * g + 0.0722f * b + paper) / 255.0f, 1.0f);
    }
    return luminance;
  }
  for (std::size_t i = 0; i < pixels && 4 * i + 2 < texels.size(); ++i) {
    const float r = texels[4 * i], g = texels[4 * i + 1], b = texels[4 * i + 2];
    luminance[i] = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
  }
  return luminance;
}

namespace {

HalfTile half_tile_of(const ThresholdTile& tile) { return {tile.width, tile.height, tile.scale_ratio}; }

// The tiles the screening reads: the main one, then the five plate slots'.
std::array<std::shared_ptr<const ThresholdTile>, 6> screening_tiles(const Doc& doc) {
  // Entries without a tile stay null. The order must match `screened_tiles` in the cache, which is
  // compared and filled index by index.
  std::array<std::shared_ptr<const ThresholdTile>, 6> tiles;
  if (doc.motif) tiles[0] = doc.motif->tile;
  for (std::size_t i = 0; i < plate_slot_count; ++i) tiles[i + 1] = doc.plate_slots[i].tile;
  return tiles;
}

// Compares which tile objects are held, not their contents: a tile prepared again with equal
// texels still counts as a different one.
bool same_tiles_as_screened(const RenderCache& cache, const Doc& doc) {
  const auto tiles = screening_tiles(doc);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (cache.screened_tiles[i].lock() != tiles[i]) return false;
  }
  return true;
}

}  // namespace

// Any mode text other than these two counts as spot, an unknown one included.
bool is_spot_mode(const ImgParams& img) { return img.mode != "k" && img.mode != "cmyk"; }

// The settings and the seed are captured by value, so the returned operation may outlive the
// arguments. A negative seed wraps modulo 2^64: -1 becomes the largest 64-bit value.
DitherOperation dither_with_ed(const DitherParams& params, std::int64_t seed) {
  return [params, seed](std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                        std::uint32_t plates) {
    return error_diffuse(rgba, width, height, plates, params, static_cast<std::uint64_t>(seed));
  };
}

// Gives the dithering one input form whatever the tone target's format. One-channel bytes go to
// red, with green and blue 0 and alpha 255: the bytes 10, 20 become 10, 0, 0, 255, 20, 0, 0, 255.
// If fewer bytes than pixels come in, the result is shorter too.
std::vector<std::uint8_t> expand_to_rgba(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                         std::uint32_t height, bool four_channel) {
  if (four_channel) return {bytes.begin(), bytes.end()};
  const std::size_t pixels = std::min<std::size_t>(static_cast<std::size_t>(width) * height, bytes.size());
  std::vector<std::uint8_t> rgba(4 * pixels, 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgba[4 * i] = bytes[i];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// Takes the red byte of the pixels from `start` up to but not including `end`. It undoes
// `expand_to_rgba` when plates go into a one-channel target.
std::vector<std::uint8_t> extract_channel(std::span<const std::uint8_t> rgba, std::size_t start, std::size_t end) {
  // With 8 bytes there are two pixels, so a request for 0 to 5 is cut to 0 to 2 and returns bytes
  // 0 and 4. An empty or reversed range gives an empty list.
  end = std::min(end, rgba.size() / 4);
  if (start >= end) return {};
  std::vector<std::uint8_t> channel(end - start);
  for (std::size_t i = start; i < end; ++i) channel[i - start] = rgba[4 * i];
  return channel;
}

// One ink "#FF0000" on paper "#FFFFFF" gives "7:#FF0000,|7:#FFFFFF". Inks after the fourth do not
// enter, as the table is built from the first four.
std::string separation_key(const ImgParams& img) {
  std::string key;
  for (std::size_t i = 0; i < img.inks.size() && i < 4; ++i) {
    add_text(key, img.inks[i].hex);
    key += ',';
  }
  key += '|';
  add_text(key, has_underbase(img) ? std::string_view("#FFFFFF") : std::string_view(img.paper));
  return key;
}

// The points are written in order, so the curve (0, 0), (1, 1) gives "0,0;1,1;". An empty curve
// gives an empty key, which still differs from the cache's initial state of having no key.
std::string curve_key(const ImgParams& img) {
  std::string key;
  for (const auto& [x, y] : img.curve) {
    add_number(key, x);
    key += ',';
    add_number(key, y);
    key += ';';
  }
  return key;
}

// Identifies the input of a flow job, and later the tile it produced. The hand-off reads the
// resampled picture, before the tone passes, so the tone curve and the ink colours are left out
// and changing them does not start a new job.
std::string flow_key(const Doc& doc, std::uint32_t width, std::uint32_t height) {
  const ImgParams& img = doc.state.img;
  std::string key;
  add_integer(key, picture_id(doc));
  key += '|';
  add_integer(key, width);
  key += '|';
  add_integer(key, height);
  key += '|';
  add_text(key, img.mode);
  key += '|';
  append_exact_key(doc.state.pat.fl, key);
  key += '|';
  add_number(key, img.angle);
  key += '|';
  add_integer(key, doc.state.pat.seed);
  key += '|';
  add_text(key, img.scale_mode);
  key += '|';
  add_number(key, img.ref_w);
  return key;
}

// Identifies the plates as they leave the dithering, before clean-up and morphology. Of the
// pattern record only the "ed" settings and the seed enter, so editing another pattern setting
// keeps the plates, while any change to the image record makes them anew.
std::string dither_key(const Doc& doc, std::uint32_t width, std::uint32_t height) {
  std::string key;
  add_output(key, doc, width, height);
  key += '|';
  append_exact_key(doc.state.img, key);
  key += '|';
  key += dither_debug_text(doc.state.pat.ed);
  key += '|';
  add_integer(key, doc.state.pat.seed);
  add_animation(key, doc);
  return key;
}

// Identifies the contents of the tone image. Fields are blanked in a copy instead of listing the
// ones that matter, so a field added to the record and to its key counts as relevant until it is
// cleared here too. A field may be cleared only if neither the resampling, the blur nor the tone
// passes read it.
std::string tone_key(const Doc& doc, std::uint32_t width, std::uint32_t height) {
  // The ruling reaches the plates only through the cell scale, that is the tiles' preparation
  // and the rounding's width; the tone passes read neither.
  ImgParams img = doc.state.img;
  img.lpi = 0.0f;
  img.dpi = 0.0f;
  img.press.clear();
  img.scale_mode.clear();
  img.ref_w = 0.0f;
  std::string key;
  add_output(key, doc, width, height);
  key += '|';
  append_exact_key(img, key);
  add_animation(key, doc);
  return key;
}

// Extends the tone key with the whole pattern record. The ruling stays out, so equal keys alone do
// not prove equal plates: `render_frame` also compares the tiles and requires rounding to be off.
std::string screening_key(const Doc& doc, std::uint32_t width, std::uint32_t height) {
  std::string key = tone_key(doc, width, height);
  key += '|';
  append_exact_key(doc.state.pat, key);
  return key;
}

// Brings the GPU copy of the picture in step with the document. Success does not mean there is a
// texture: without a picture the function clears it and returns normally, so the caller has to
// test `source_texture`.
std::expected<void, std::string> sync_source_texture(GpuContext& context, Doc& doc) {
  RenderCache& cache = doc.render;
  if (!doc.image) {
    cache.source_texture.reset();
    return {};
  }
  const SourceImage& image = *doc.image;
  if (cache.source_texture && cache.source_texture_id == image.id) return {};
  // A picture that failed once gives its stored error again without another upload, until a
  // picture with a different id arrives.
  if (cache.source_failure && cache.source_failure->id == image.id) return std::unexpected(cache.source_failure->error);
  // The old picture's texture goes first: the old and the new one may not fit side by side.
  cache.source_texture.reset();
  cache.source_texture_id = 0;
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t>& pixels = image.pixels ? *image.pixels : empty;
  std::expected<RenderTarget, std::string> texture;
  try {
    texture = upload_rgba_texture(context, std::max<std::uint32_t>(image.width, 1),
                                  std::max<std::uint32_t>(image.height, 1), pixels);
  } catch (const std::bad_alloc&) {
    // Host memory exhaustion is turned into an error text like the GPU layer's, and this spelling
    // is one that `is_allocation_failure` searches for; the two must stay the same.
    texture = std::unexpected(std::string("std::bad_alloc"));
  }
  if (!texture) {
    cache.source_failure = RenderCache::SourceFailure{image.id, texture.error(), is_allocation_failure(texture.error())};
    return std::unexpected(texture.error());
  }
  cache.source_failure.reset();
  cache.source_texture = std::move(*texture);
  cache.source_texture_id = image.id;
  return {};
}

// Looks for the result names anywhere inside the text, so an error with words around the name is
// still recognised.
bool is_allocation_failure(std::string_view gpu_error) {
  constexpr std::string_view allocation_results[] = {"VK_ERROR_OUT_OF_HOST_MEMORY", "VK_ERROR_OUT_OF_DEVICE_MEMORY",
                                                     "VK_ERROR_MEMORY_MAP_FAILED", "std::bad_alloc"};
  return std::ranges::any_of(allocation_results,
                             [&](std::string_view result) { return gpu_error.find(result) != std::string_view::npos; });
}

// Runs one render and leaves the plates in `doc.render`. An outcome without an error is no proof
// of new plates: the render also stops quietly when the picture, the tile or the flow result is
// not there yet, and it may keep the last plates. `cache.rendered` tells whether plates can be
// shown.
RenderOutcome render_frame(GpuContext& context, Doc& doc, const DitherOperation& dither) {
  RenderCache& cache = doc.render;
  RenderOutcome outcome;
  // Ends the render without plates: clearing `rendered` makes `current_plates` return null. What
  // was already put into `outcome`, such as a flow hand-off or the pixel limit flag, still reaches
  // the caller. `outcome` is moved from, so each use must return at once.
  auto stop = [&](std::optional<std::string> error = std::nullopt) {
    cache.rendered = false;
    outcome.error = std::move(error);
    return std::move(outcome);
  };

  // 1. Source.
  if (auto synced = sync_source_texture(context, doc); !synced) return stop(synced.error());
  // From here on `doc.image` is set, because the sync leaves no texture behind for a document
  // without a picture. The tone frame below dereferences it on that ground.
  if (!cache.source_texture) return stop();

  // 2. Pattern mode: every mode but "fl" and "ed" screens with the document's tile.
  const std::string& pattern_mode = doc.state.pat.mode;
  const bool flow_mode = pattern_mode == "fl";
  const bool dither_mode = pattern_mode == "ed";
  // Modes "fl" and "ed" may go on without a motif: the first gets its tile from the flow job, the
  // second reads no tile.
  if (!doc.motif && !flow_mode && !dither_mode) return stop();

  // 3. Output size.
  const std::uint32_t max_side = context.max_texture_side();
  const PixelSize size = doc.output_size(max_side);
  const std::uint32_t w = size.width, h = size.height;
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  outcome.over_pixel_limit = (flow_mode || dither_mode) && pixels > cpu_stage_pixel_limit;

  // 4, 5. Plate layout and the targets bound to size and layout.
  const bool transparent = doc.image && doc.image->has_transparency;
  const Layout layout = layout_of(doc.state.img, transparent);
  if (!cache.resampled.valid() || w != cache.out_w || h != cache.out_h ||
      layout.single_channel != cache.single_channel || cache.resampled.format() != layout.resampled_format) {
    // Both flags are cleared before the targets are replaced: `in_second` speaks of plates in the
    // old targets, and a failure in between must not leave them marked as finished. The format
    // test beside the size catches a switch from mode "k" to one spot ink, where the plates stay
    // one-channel but the resampled picture needs colour.
    cache.final_plates.in_second = false;
    cache.rendered = false;
    if (auto made = make_size_bound_targets(context, cache, w, h, layout); !made) return stop(made.error());
  }

  // 6, 7. Tables.
  const bool spot = is_spot_mode(doc.state.img);
  // The other modes leave an older table in the cache untouched, so returning to the same spot
  // inks finds it by its key.
  if (spot) {
    if (auto updated = update_separation_table(context, cache, doc.state.img); !updated) return stop(updated.error());
  }
  if (auto updated = update_curve_table(context, cache, doc.state.img); !updated) return stop(updated.error());

  // 8. Values shared by the rest of the render.
  const ImgParams img = doc.state.img;
  const float cell_scale = screen_scale(img, w).scale;
  if (doc.motif && !doc.motif->from_flow && doc.motif->raw && doc.motif->tile) {
    outcome.retile = std::fabs(doc.motif->tile->requested_scale - doc.motif->raw->scale * cell_scale) > 1e-6f;
  }
  // A new ruling whose tile is still to be prepared: when nothing else differs from the last
  // complete render and the tiles are the ones it screened with, screening again would make its
  // plates once more, byte for byte, while the canvas waits for the tile job anyway. Those plates
  // stay; the caller starts the tile job at once, and the tile's arrival renders.
  std::string screened = screening_key(doc, w, h);
  // Rounding has to be off because its blur width follows `cell_scale`: a new ruling would then
  // change the plates even with the same tiles. `rendered` stays true on this return, so the old
  // plates remain visible.
  if (outcome.retile && cache.rendered && !(img.round > 0.0f) && cache.screened_key == screened &&
      same_tiles_as_screened(cache, doc)) {
    return outcome;
  }

  // 9-13 make the tone image, which no tile and no pattern setting reaches; when nothing they read
  // changed since they last ran (a new tile arrived, a new ruling's among them), `resampled`, the
  // sharpening targets and `tone` still hold what they would make again: no other pass writes them.
  std::string toned = tone_key(doc, w, h);
  const bool tone_current = cache.tone_key == toned;
  // Dropped before the first pass overwrites anything. If the render stops halfway, no key is left
  // that would claim the targets hold a finished tone image.
  if (!tone_current) cache.tone_key.reset();

  // 9. Resample.
  const RenderTarget& source = *cache.source_texture;
  if (!tone_current) {
    const ResampleUniforms block = resample_uniforms(w, h, source.width(), source.height(), img.mode, transparent);
    auto ran = run_pass(context, PassId::Resample, uniform_bytes(block), {&source}, {SamplerKind::LinearClamp},
                        cache.resampled, TargetEncoding::Stored, resample_variant(block));
    if (!ran) return stop(ran.error());
  }

  // 10. Flow hand-off.
  if (flow_mode) {
    std::string key = flow_key(doc, w, h);
    // The motif must come from the flow as well: the key may still match while the document has
    // since taken another kind of tile.
    const bool flow_tile_current =
        doc.flow_tile_key == key && doc.motif.has_value() && doc.motif->from_flow;
    if (!flow_tile_current) {
      if (!doc.flow_job || doc.flow_job->key != key) {
        // A hand-off is made when no job with this key is running. With an earlier flow tile at
        // hand the render goes on and screens with that one until the new tile arrives; otherwise
        // it stops, and `outcome` carries the hand-off to the caller.
        if (pixels <= cpu_stage_pixel_limit) {
          auto texels = read_back_texture(context, cache.resampled);
          if (!texels) return stop(texels.error());
          outcome.flow_handoff = FlowHandoff{luminance_of(*texels, cache.resampled.format(), pixels, transparent),
                                             w, h, std::move(key)};
          if (!doc.motif || !doc.motif->from_flow) return stop();
        } else {
          // Above the limit no new job is started, and one for an older key is dropped, since its
          // result would not fit the present settings.
          doc.flow_job.reset();
        }
      }
      // Reached without a hand-off when the matching job is still running or the output is too
      // large. A tile left over from another pattern mode must not be screened as if it were the
      // flow's.
      if (!outcome.flow_handoff && (!doc.motif || !doc.motif->from_flow)) return stop();
    }
  }

  // 11. Sharpening blur.
  const RenderTarget* blur_input = &cache.resampled;
  // Both targets are created on first use and kept until the size or layout changes. They take the
  // format of `resampled`, because the tone pass reads the blurred picture beside it.
  if (!tone_current && img.sharpen > 0.0f) {
    for (auto* target : {&cache.sharp_h, &cache.sharp_v}) {
      if (*target) continue;
      auto made = create_target(context, w, h, cache.resampled.format());
      if (!made) return stop(made.error());
      *target = std::move(*made);
    }
    const auto runs = sharpen_blur_runs(w, h, img.sharp_r);
    // The first run writes `sharp_h` and the second reads it, so the order is fixed; the second is
    // skipped if the first failed, and the one check below covers both.
    auto ran = run_pass(context, PassId::Blur, uniform_bytes(runs[0]), {&cache.resampled},
                        {SamplerKind::NearestClamp}, *cache.sharp_h);
    if (ran) {
      ran = run_pass(context, PassId::Blur, uniform_bytes(runs[1]), {&*cache.sharp_h}, {SamplerKind::NearestClamp},
                     *cache.sharp_v);
    }
    if (!ran) return stop(ran.error());
    blur_input = &*cache.sharp_v;
  }

  // 12, 13. Tone passes; the last one always writes `tone`.
  const bool table_bound = spot && cache.lut_key.has_value();
  // The tone pass takes a table texture in every mode; outside the spot modes the resampled
  // picture fills that place, and `lut_n` falls back to the default grid.
  const RenderTarget& lut = table_bound ? cache.lut_texture : cache.resampled;
  ToneFrame frame;
  frame.width = w;
  frame.height = h;
  frame.source = ToneSource{doc.image->levels, doc.image->gray, transparent};
  frame.lut_n = table_bound ? cache.lut_n : separation_grid;
  frame.anim_progress = doc.anim_progress;
  const std::uint32_t tone_passes = tone_current ? 0 : tone_pass_count(img);
  for (std::uint32_t k = 0; k < tone_passes; ++k) {
    // The targets alternate so that the last pass lands in `tone`. With one pass, 0 + 1 is odd and
    // it writes `tone` directly; with two, pass 0 writes `second` and pass 1 reads it and writes
    // `tone`; with three the order is `tone`, `second`, `tone`.
    const bool into_second = (k + tone_passes) % 2 == 0;
    const RenderTarget& target = into_second ? cache.final_plates.second : cache.tone;
    const RenderTarget& prev = into_second ? cache.tone : cache.final_plates.second;
    frame.echo_pass = k > 0;
    const ToneUniforms block = make_tone_uniforms(img, doc.state.batch, frame);
    auto ran = run_tone_pass(context, block, cache.resampled, *blur_input, lut, cache.curve_texture, prev, target);
    if (!ran) return stop(ran.error());
  }
  // Reached only when the tone passes succeeded or were not needed, so the key describes what
  // `tone` now holds.
  cache.tone_key = std::move(toned);

  // 14. Screening, or 15. CPU dithering in mode "ed".
  if (!dither_mode) {
    // The motif is present here: step 2 stopped the pattern modes without one, and step 10 lets
    // flow mode through only with a flow tile.
    const MotifSlot& motif = *doc.motif;
    HalfFrame half;
    half.width = w;
    half.height = h;
    half.main_tile = motif.tile ? half_tile_of(*motif.tile) : HalfTile{};
    half.main_from_flow = motif.from_flow;
    for (std::size_t i = 0; i < 4; ++i) {
      if (doc.plate_slots[i].holds_tile()) half.plate_tiles[i] = half_tile_of(*doc.plate_slots[i].tile);
    }
    if (doc.plate_slots[zone_slot].holds_tile()) half.zone_tile = half_tile_of(*doc.plate_slots[zone_slot].tile);
    std::array<const RenderTarget*, 4> plate_textures{};
    for (std::size_t i = 0; i < 4; ++i) {
      // The textures are chosen from the same `img` and `half` that the uniforms are made from, so
      // `half` must be completely filled before this loop. A plate without a tile of its own uses
      // the main texture.
      plate_textures[i] = half_uses_plate_tile(img, half, i) ? &*doc.plate_slots[i].texture : &motif.texture;
    }
    const RenderTarget& second_pattern =
        half_zones_active(img, half) ? *doc.plate_slots[zone_slot].texture : motif.texture;
    const HalfUniforms block = make_half_uniforms(img, doc.state.pat, doc.state.batch, half);
    auto ran = run_half_pass(context, block, cache.tone, plate_textures, second_pattern, cache.final_plates.first);
    if (!ran) return stop(ran.error());
  } else {
    // Stops without an error text; `over_pixel_limit`, set in step 3, is what tells the caller
    // why.
    if (pixels > cpu_stage_pixel_limit) return stop();
    std::string key = dither_key(doc, w, h);
    // On a match the dithering is skipped but the plates are still uploaded below, because `first`
    // may since have been overwritten by rounding or morphology.
    if (cache.dither_key != key) {
      if (!dither) return stop("no dithering operation for pattern mode \"ed\"");
      auto texels = read_back_texture(context, cache.tone);
      if (!texels) return stop(texels.error());
      const std::vector<std::uint8_t> rgba =
          expand_to_rgba(*texels, w, h, cache.tone.format() == TextureFormat::Rgba8Unorm);
      std::vector<std::uint8_t> plates = dither(rgba, w, h, plate_count(img));
      // The check comes before the cache is changed, so a result of the wrong size is neither
      // stored nor uploaded. For 100 x 50 pixels the operation has to return 20000 bytes, even for
      // a single plate.
      if (plates.size() != 4 * pixels) {
        return stop("dithering gave " + std::to_string(plates.size()) + " bytes for " + std::to_string(w) + " x " +
                    std::to_string(h) + " pixels");
      }
      cache.dither_plates = std::move(plates);
      cache.dither_key = std::move(key);
    }
    auto written = cache.final_plates.first.format() == TextureFormat::Rgba8Unorm
                       ? write_texture(context, cache.final_plates.first, cache.dither_plates)
                       : write_texture(context, cache.final_plates.first,
                                       extract_channel(cache.dither_plates, 0, pixels));
    if (!written) return stop(written.error());
  }

  // 16-18. Post-processing of the plates, ping-ponging between the two plate targets.
  const RenderTarget* current = &cache.final_plates.first;
  // `current` is the target with the newest plates and `scratch` the one free to be written. A
  // pass that writes `scratch` must be followed by a swap, or the next step would read the older
  // plates.
  const RenderTarget* scratch = &cache.final_plates.second;
  if (img.clean > 0.0f) {
    const CleanUniforms block = clean_uniforms(w, h, img.clean);
    auto ran = run_pass(context, PassId::Clean, uniform_bytes(block), {current}, {SamplerKind::NearestClamp}, *scratch);
    if (!ran) return stop(ran.error());
    std::swap(current, scratch);
  }
  if (img.round > 0.0f) {
    // Two runs, out to `scratch` and back, leave the result in `current`, so there is no swap
    // here. The width depends on the cell scale, which is why a new ruling cannot reuse rounded
    // plates.
    const auto runs = round_blur_runs(w, h, cell_scale, img.round);
    auto ran = run_pass(context, PassId::Blur, uniform_bytes(runs[0]), {current}, {SamplerKind::NearestClamp}, *scratch);
    if (ran) {
      ran = run_pass(context, PassId::Blur, uniform_bytes(runs[1]), {scratch}, {SamplerKind::NearestClamp}, *current);
    }
    if (!ran) return stop(ran.error());
  }
  {
    const std::int32_t under = underbase_index(img);
    const std::optional<std::size_t> under_channel =
        under >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(under)) : std::nullopt;
    const MorphUniforms block = morph_uniforms(w, h, img.choke, under_channel, img.under_choke);
    if (morph_needed(block)) {
      auto ran = run_pass(context, PassId::Morph, uniform_bytes(block), {current}, {SamplerKind::NearestClamp}, *scratch);
      if (!ran) return stop(ran.error());
      std::swap(current, scratch);
    }
  }

  // 19, 20.
  cache.final_plates.in_second = current == &cache.final_plates.second;
  // Set only after the last pass succeeded. Clean-up and morphology swap once each: with one of
  // them the plates end in `second`, with both or neither in `first`, and `in_second` has just
  // recorded which.
  cache.rendered = true;
  cache.screened_key = std::move(screened);
  const auto tiles = screening_tiles(doc);
  for (std::size_t i = 0; i < tiles.size(); ++i) cache.screened_tiles[i] = tiles[i];
  return outcome;
}

// Frees the GPU textures of a rendered document except its finished plates and the two tables.
// `rendered` and `in_second` are left alone, so `current_plates` still works; the target freed is
// the one that does not hold the plates. The next render uploads the picture and makes the
// size-bound targets again.
void keep_only_plates(RenderCache& cache) {
  cache.source_texture.reset();
  cache.source_texture_id = 0;
  cache.resampled = RenderTarget{};
  cache.sharp_h.reset();
  cache.sharp_v.reset();
  cache.tone = RenderTarget{};
  cache.tone_key.reset();
  (cache.final_plates.in_second ? cache.final_plates.first : cache.final_plates.second) = RenderTarget{};
  // Targets of the old size must not pass for the next render's.
  cache.out_w = 0;
  cache.out_h = 0;
}

// Collects what a view may draw from. The pointers lead into `doc.render`, so they hold only until
// the next render or `keep_only_plates` replaces or frees the targets.
ViewSources view_sources(const Doc& doc) {
  const RenderCache& cache = doc.render;
  ViewSources sources;
  sources.rendered = cache.rendered;
  sources.plates = cache.current_plates();
  sources.tone = cache.tone.valid() ? &cache.tone : nullptr;
  sources.source = cache.source_texture ? &*cache.source_texture : nullptr;
  // The ids are compared because the document may already have a new picture while the texture
  // still shows the old one; the new picture's transparency must not be applied to it.
  sources.source_transparent =
      sources.source && doc.image && cache.source_texture_id == doc.image->id && doc.image->has_transparency;
  sources.source_width = doc.image ? doc.image->width : 0;
  sources.out_width = cache.out_w;
  sources.out_height = cache.out_h;
  return sources;
}

}  // namespace ondarine
