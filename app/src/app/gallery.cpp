#include "app/gallery.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "app/blocking_render.hpp"
#include "app/intake_rules.hpp"
#include "doc/doc.hpp"
#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"
#include "engine/source_image.hpp"
#include "engine/tile_builder.hpp"
#include "engine/view_pass.hpp"
#include "export/export_plates.hpp"
#include "export/view_export.hpp"
#include "export/write_file.hpp"
#include "input/decode.hpp"
#include "input/demo_image.hpp"
#include "json/message_excerpt.hpp"
#include "output/file_names.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "presets/factory_presets.hpp"
#include "presets/plates.hpp"
#include "store/file_text.hpp"
#include "store/stored_file.hpp"
#include "store/user_presets.hpp"
#include "ui/texts.hpp"

namespace ondarine {

GalleryRequest parse_gallery_items(std::span<const std::string> items) {
  GalleryRequest request;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const bool presets = item == "--presets";
    if (presets || item == "--image") {
      std::optional<std::filesystem::path>& option = presets ? request.presets_file : request.image_file;
      option.reset();
      if (i + 1 < items.size()) option = platform::path_from_utf8(items[++i]);
      continue;
    }
    request.keys.push_back(item);
  }
  return request;
}

std::vector<FactoryPreset> select_gallery_presets(std::vector<FactoryPreset> presets,
                                                  std::span<const std::string> keys) {
  if (keys.empty()) return presets;
  std::erase_if(presets, [&](const FactoryPreset& preset) {
    return std::find(keys.begin(), keys.end(), preset.key) == keys.end();
  });
  return presets;
}

std::uint32_t ink_coverage_permille(std::span<const std::uint8_t> plate) {
  if (plate.empty()) return 0;
  const auto ink = static_cast<std::uint64_t>(std::count(plate.begin(), plate.end(), std::uint8_t{0}));
  const std::uint64_t total = plate.size();
  // Exact integer rounding of ink / total x 1000, halves up.
  return static_cast<std::uint32_t>((ink * 2000 + total) / (2 * total));
}

std::string coverage_list_text(std::span<const std::uint32_t> permilles) {
  std::string text = "[";
  for (std::size_t i = 0; i < permilles.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(permilles[i] / 10) + "." + std::to_string(permilles[i] % 10);
  }
  return text + "]";
}

std::string gallery_file_name(std::string_view key) { return sanitize_file_name(key) + ".png"; }

std::vector<std::string> gallery_file_names(std::span<const FactoryPreset> presets) {
  std::vector<ExportFile> files;
  files.reserve(presets.size());
  for (const FactoryPreset& preset : presets) files.push_back({gallery_file_name(preset.key), {}});
  make_file_names_unique(files);
  std::vector<std::string> names;
  names.reserve(files.size());
  for (ExportFile& file : files) names.push_back(std::move(file.name));
  return names;
}

void print_gallery_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

// The "--image" picture, or the demo picture.
std::expected<RgbaImage, std::string> gallery_picture(const std::optional<std::filesystem::path>& file) {
  if (!file) return demo_image();
  auto bytes = platform::read_file(*file, max_picture_file_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  const std::optional<ImageFormat> format = image_format_from_extension(*file);
  auto picture = format ? read_picture_as(*bytes, *format) : read_picture_file(*file);
  if (!picture) return std::unexpected(platform::path_to_utf8(*file) + " : " + picture_failure_french(picture.error()));
  return std::move(*picture);
}

// Starting the GPU failed while the picture was being read. A picture that holds a large part of
// memory, or that memory could not hold, most likely took what the GPU needed: that is what the
// user must hear, with the GPU's own text.
std::string gpu_failure(const std::optional<std::filesystem::path>& file,
                        const std::expected<RgbaImage, std::string>& picture, const std::string& gpu_error) {
  constexpr std::size_t large_picture_bytes = std::size_t{64} << 20;
  const bool picture_took_memory = picture ? picture->pixels.size() >= large_picture_bytes
                                           : picture.error().find("mémoire insuffisante") != std::string::npos;
  if (!file || !picture_took_memory) return "aucun GPU compatible";
  const std::string size =
      picture ? " (" + std::to_string(picture->width) + " x " + std::to_string(picture->height) + ")" : "";
  return platform::path_to_utf8(*file) + " : mémoire insuffisante pour l’image" + size + " et le GPU — " + gpu_error;
}

// The "--presets" list, or the built-in table.
std::expected<std::vector<FactoryPreset>, std::string> gallery_presets(
    const std::optional<std::filesystem::path>& file) {
  if (!file) return load_factory_presets();
  auto bytes = store_detail::read_json_file(*file);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto presets = parse_factory_preset_list(text);
  if (!presets) return std::unexpected(platform::path_to_utf8(*file) + " : " + presets.error());
  return presets;
}

struct PresetRender {
  std::string line;
  bool failed = false;  // the render itself failed: an "ECHEC" line, and the gallery goes on
};

// What a preset's render leaves for its file and its line once its document, and with it every
// GPU target, is gone.
struct PresetPrint {
  ViewRgb print;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> coverages;
  std::string mode;
  float dpi = 0.0f;
  std::optional<std::string> failure;  // the render failed: the "ECHEC" text
};

// Renders the preset on its own document and reads back what the file and the line need. The
// picture is taken by value: when the caller hands over the last holder of its pixels, they are
// freed as soon as they are on the GPU.
std::expected<PresetPrint, std::string> render_preset_print(GpuContext& context, SourceImage picture,
                                                            std::string_view picture_label,
                                                            const FactoryPreset& preset) {
  Doc doc = Doc::create(State{}, "galerie");
  doc.image = std::move(picture);
  // A preset from a file may hold values that do not read back; that is its error, not a stop.
  auto state = try_apply_factory_preset(doc.state, preset, false);
  if (!state) return std::unexpected(message_excerpt(preset.key) + ": " + state.error());
  doc.state = std::move(*state);

  // The picture goes to the GPU first; only the upload reads its pixels. It was fitted to the
  // largest texture side, so the upload fails for memory; any other failure says its own reason.
  if (auto synced = sync_source_texture(context, doc); !synced) {
    if (!is_allocation_failure(synced.error())) return std::unexpected(std::string(picture_label) + " : " + synced.error());
    return std::unexpected(std::string(picture_label) + " : mémoire insuffisante pour l’image (" +
                           std::to_string(doc.image->width) + " x " + std::to_string(doc.image->height) + ") — " +
                           synced.error());
  }
  if (doc.image) doc.image->pixels.reset();

  PresetPrint result;
  result.mode = doc.state.pat.mode;
  result.dpi = doc.state.img.dpi;
  if (result.mode != "fl" && result.mode != "ed") {
    const float scale = doc.screen_scale(context.max_texture_side()).scale;
    // Nothing cancels a console build and nobody reads its progress.
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto motif = build_motif(context, doc.state.pat, std::nullopt, scale, cancel, progress);
    if (!motif) return std::unexpected(motif.error());
    auto installed = set_render_result(context, doc, std::move(motif->raw), std::move(motif->tile), false,
                                       std::move(motif->mode));
    if (!installed) return std::unexpected(installed.error());
  }

  if (auto rendered = render_blocking(context, doc); !rendered) {
    result.failure = rendered.error();
    return result;
  }
  // Nothing renders this document again: only its plates stay on the GPU.
  const ViewSources sources = [&] {
    ViewSources kept = view_sources(doc);
    keep_only_plates(doc.render);
    kept.tone = nullptr;
    kept.source = nullptr;
    return kept;
  }();
  const ImgParams& img = doc.state.img;
  {
    auto plates = read_back_plates(context, doc.render.current_plates(), plate_count(img));
    if (!plates || !*plates) return std::unexpected(std::string("plaques illisibles"));
    result.width = (*plates)->width;
    result.height = (*plates)->height;
    for (const std::vector<std::uint8_t>& plate : (*plates)->plates)
      result.coverages.push_back(ink_coverage_permille(plate));
  }

  // Each preset's print, whichever plate the preset shows alone.
  auto print = render_print_rgb(context, img, sources);
  if (!print || !*print) return std::unexpected(std::string("composite"));
  result.print = std::move(**print);
  return result;
}

std::expected<PresetRender, std::string> render_preset(GpuContext& context, SourceImage picture,
                                                       std::string_view picture_label, const FactoryPreset& preset,
                                                       const std::filesystem::path& file) {
  const auto start = std::chrono::steady_clock::now();
  auto made = render_preset_print(context, std::move(picture), picture_label, preset);
  if (!made) return std::unexpected(made.error());
  if (made->failure) return PresetRender{.line = "  " + message_excerpt(preset.key) + ": ECHEC " + *made->failure, .failed = true};

  const ViewRgb& rgb = made->print;
  if (rgb.width == 0 || rgb.height == 0 || rgb.rgb.size() != std::size_t{3} * rgb.width * rgb.height) {
    return std::unexpected(std::string("composite"));
  }
  // The plate exports' dpi rule: no zero, negative or infinite density reaches the file.
  std::vector<std::uint8_t> png = encode_view_png(rgb.width, rgb.height, rgb.rgb, made->dpi);
  made->print = ViewRgb{};  // the picture is in the file's bytes now
  if (auto written = write_file(file, png); !written) {
    return std::unexpected(written.error());
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return PresetRender{.line = "  " + message_excerpt(preset.key) + ": " + message_excerpt(made->mode) + " " + std::to_string(made->width) + "×" +
                              std::to_string(made->height) + " px, encre " + coverage_list_text(made->coverages) +
                              " %, " + std::to_string(elapsed) + " ms"};
}

std::expected<void, std::string> run_gallery_with(GpuContext& context, const std::filesystem::path& folder,
                                                  const GalleryRequest& request, const GalleryPrinter& print,
                                                  std::expected<RgbaImage, std::string> picture) {
  if (!picture) return std::unexpected(picture.error());
  auto presets = gallery_presets(request.presets_file);
  if (!presets) return std::unexpected(presets.error());

  const std::string picture_label =
      request.image_file ? platform::path_to_utf8(*request.image_file) : std::string("image de démo");
  // The window's rule for a picture larger than the GPU's largest texture: fitted to it, with its
  // note, so that the gallery prints every picture the window opens.
  try {
    if (std::optional<RgbaImage> fitted = shrink_to_texture_side(*picture, context.max_texture_side())) {
      print(picture_label + " : " + texture_fit_note(UiTexts::create(UiLang::Fr), *fitted));
      picture = std::move(*fitted);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(picture_label + " : mémoire insuffisante pour l’image (" + std::to_string(picture->width) +
                           " x " + std::to_string(picture->height) + ")");
  }
  // One picture for every document: its pixels are shared, its levels computed once.
  SourceImage source = SourceImage::create(std::move(picture->pixels), picture->width, picture->height, "galerie");
  std::size_t failed = 0;
  const std::vector<FactoryPreset> selected = select_gallery_presets(std::move(*presets), request.keys);
  const std::vector<std::string> names = gallery_file_names(selected);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const FactoryPreset& preset = selected[i];
    // The last preset gets the picture itself, so that its pixels go once they are on the GPU.
    SourceImage picture_for_preset = i + 1 == selected.size() ? std::move(source) : source;
    auto rendered = render_preset(context, std::move(picture_for_preset), picture_label, preset,
                                  folder / platform::path_from_utf8(names[i]));
    if (!rendered) return std::unexpected(rendered.error());
    if (rendered->failed) ++failed;
    print(rendered->line);
  }
  // Every preset was tried; a run with a failed preset is not a success.
  if (failed == 1) return std::unexpected(std::string("1 préréglage en ECHEC"));
  if (failed > 1) return std::unexpected(std::to_string(failed) + " préréglages en ECHEC");
  return {};
}

}  // namespace

std::expected<void, std::string> run_gallery_on(GpuContext& context, const std::filesystem::path& folder,
                                                const GalleryRequest& request, const GalleryPrinter& print) {
  return run_gallery_with(context, folder, request, print, gallery_picture(request.image_file));
}

std::expected<void, std::string> run_gallery(const std::filesystem::path& folder, std::span<const std::string> items,
                                             const GalleryPrinter& print) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(platform::path_to_utf8(folder) + " : " + error.message());
  const GalleryRequest request = parse_gallery_items(items);
  // Each picture-sized buffer gives its memory back when freed: the peak is what is alive at once.
  platform::configure_allocator();
  // The picture is read and decoded while the GPU starts; a missing GPU is still the first error.
  // Without a thread for it, the picture is read once the GPU has started.
  std::future<std::expected<RgbaImage, std::string>> picture;
  try {
    picture = std::async(std::launch::async, [&request] { return gallery_picture(request.image_file); });
  } catch (const std::system_error&) {
  }
  auto context = GpuContext::create_headless();
  std::expected<RgbaImage, std::string> decoded =
      picture.valid() ? picture.get() : gallery_picture(request.image_file);
  if (!context) return std::unexpected(gpu_failure(request.image_file, decoded, context.error()));
  return run_gallery_with(**context, folder, request, print, std::move(decoded));
}

}  // namespace ondarine
