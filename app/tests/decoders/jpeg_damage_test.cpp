// Damaged JPEG coded data, judged alike by the JPEG file reader and by the TIFF reader's JPEG
// strips and tiles: libjpeg only warns of it and fills the picture as best it can. Each damage is
// made on one picture laid out five ways, a JPEG file, TIFFs of JPEG strips and of JPEG tiles each
// a whole stream, and TIFFs of strips and of tiles that share their tables as libtiff writes them
// (the damage in the second strip or tile), and each layout gives the same outcome: damaged data
// refused with the same fault, also behind a warning that is tolerated, beside the honest layout,
// which is read; a few stray bytes after coded data, as some cameras write, and any number
// between the header's segments read to the clean picture's pixels.
#include "input/decode.hpp"
#include "input/decoder_common.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace ondarine {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t width = 512, height = 384;
constexpr std::uint32_t strip_rows = 128, tile_side = 256;

// Gradients under rings: coded data of a few bytes a block, as a photograph's.
Bytes picture() {
  Bytes rgb(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x * x + 3 * y * y) / 37);
    }
  }
  return rgb;
}

// The part of the picture at (left, top), of the given size; zeros beyond the picture.
Bytes part(const Bytes& rgb, std::uint32_t left, std::uint32_t top, std::uint32_t part_width, std::uint32_t part_height) {
  Bytes out(std::size_t{part_width} * part_height * 3, 0);
  for (std::uint32_t y = top; y < std::min(top + part_height, height); ++y) {
    for (std::uint32_t x = left; x < std::min(left + part_width, width); ++x) {
      for (int c = 0; c < 3; ++c) {
        out[(std::size_t{y - top} * part_width + (x - left)) * 3 + c] = rgb[(std::size_t{y} * width + x) * 3 + c];
      }
    }
  }
  return out;
}

struct Coding {
  bool progressive = false;
  bool arithmetic = false;
  int restart_rows = 0;  // rows of blocks in each restart interval, or none
};

// RGB samples as libjpeg writes them at quality 90, in YCbCr with chroma halved both ways.
Bytes jpeg_of(const Bytes& rgb, std::uint32_t jpeg_width, std::uint32_t jpeg_height, Coding coding) {
  return picture_writers::jpeg_file(static_cast<int>(jpeg_width), static_cast<int>(jpeg_height), 3, rgb, 90,
                                    coding.progressive, 72, false, {coding.arithmetic, coding.restart_rows});
}

// A little-endian TIFF of 8-bit YCbCr whose strips of piece_height rows, or tiles of
// piece_width x piece_height, are `pieces`: JPEG streams, whole or, with `tables`, abbreviated.
Bytes tiff_of_jpeg_pieces(bool tiled, std::uint32_t piece_width, std::uint32_t piece_height, const std::vector<Bytes>& pieces,
                          const Bytes& tables = {}) {
  struct Field {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG, 7 UNDEFINED (bytes)
    std::vector<std::uint32_t> values;
  };
  std::vector<std::uint32_t> counts;
  for (const Bytes& piece : pieces) counts.push_back(static_cast<std::uint32_t>(piece.size()));
  std::vector<Field> fields = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {6}}};
  if (tiled) {
    fields.insert(fields.end(), {{277, 3, {3}}, {322, 4, {piece_width}}, {323, 4, {piece_height}},
                                 {324, 4, std::vector<std::uint32_t>(pieces.size())}, {325, 4, counts}});
  } else {
    fields.insert(fields.end(), {{273, 4, std::vector<std::uint32_t>(pieces.size())}, {277, 3, {3}},
                                 {278, 4, {piece_height}}, {279, 4, counts}});
  }
  if (!tables.empty()) fields.push_back({347, 7, std::vector<std::uint32_t>(tables.begin(), tables.end())});
  auto size_of = [](std::uint16_t type) -> std::size_t { return type == 7 ? 1 : type == 3 ? 2 : 4; };
  // Values outside the directory start on a word.
  auto bytes_of = [&](const Field& f) { return (f.values.size() * size_of(f.type) + 1) / 2 * 2; };
  // The directory, then the values that do not fit in their entries, then the pieces.
  std::size_t outside = 8 + 2 + 12 * fields.size() + 4;
  for (const Field& f : fields) outside += bytes_of(f) > 4 ? bytes_of(f) : 0;
  std::uint32_t at = static_cast<std::uint32_t>(outside);
  for (Field& f : fields) {
    if (f.tag != 273 && f.tag != 324) continue;
    for (std::size_t i = 0; i < pieces.size(); ++i) f.values[i] = at, at += counts[i];
  }
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [](Bytes& out, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(file, static_cast<std::uint32_t>(fields.size()), 2);
  Bytes values;
  std::size_t values_at = 8 + 2 + 12 * fields.size() + 4;
  for (const Field& f : fields) {
    put(file, f.tag, 2), put(file, f.type, 2), put(file, static_cast<std::uint32_t>(f.values.size()), 4);
    Bytes packed;
    for (const std::uint32_t v : f.values) put(packed, v, size_of(f.type));
    if (packed.size() % 2 == 1 && packed.size() > 4) packed.push_back(0);
    if (packed.size() <= 4) {
      packed.resize(4, 0);
      file.insert(file.end(), packed.begin(), packed.end());
    } else {
      put(file, static_cast<std::uint32_t>(values_at + values.size()), 4);
      values.insert(values.end(), packed.begin(), packed.end());
    }
  }
  put(file, 0, 4);  // no next directory
  file.insert(file.end(), values.begin(), values.end());
  for (const Bytes& piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
  return file;
}

// The segment that starts at `at` (its marker), up to the next segment.
std::size_t segment_end(const Bytes& jpeg, std::size_t at) { return at + 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]); }

// The stream with its JFIF segment dropped and, of the tables before its first scan, the
// quantization tables taken out into `tables`, and the Huffman and arithmetic conditioning ones
// when `all_tables`; bytes between the segments stay.
Bytes abbreviated(const Bytes& stream, bool all_tables, Bytes* tables) {
  Bytes piece = {0xFF, 0xD8};
  std::size_t at = 2;
  while (at < stream.size()) {
    if (stream[at] != 0xFF || stream[at + 1] == 0xDA) {
      const std::size_t end = stream[at] == 0xFF ? stream.size() : at + 1;
      piece.insert(piece.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end));
      at = end;
      continue;
    }
    const std::uint8_t marker = stream[at + 1];
    const std::size_t end = segment_end(stream, at);
    const bool table = marker == 0xDB || (all_tables && (marker == 0xC4 || marker == 0xCC));
    Bytes& into = table ? *tables : piece;
    if (marker != 0xE0) into.insert(into.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return piece;
}

// The streams as libtiff writes the JPEG pieces of a TIFF: the tables before their first scan
// taken out into one stream of tables, with no JFIF segment. Progressive streams, whose Huffman
// tables are made for each, keep those. Empty when the tables taken out differ.
std::pair<Bytes, std::vector<Bytes>> sharing_tables(const std::vector<Bytes>& streams) {
  std::vector<Bytes> first_tables(2);
  bool same_huffman = true;
  for (const Bytes& stream : streams) {
    Bytes tables;
    abbreviated(stream, true, &tables);
    if (&stream == &streams[0]) abbreviated(stream, false, &first_tables[0]), first_tables[1] = tables;
    same_huffman = same_huffman && tables == first_tables[1];
  }
  const Bytes& shared = first_tables[same_huffman ? 1 : 0];
  std::vector<Bytes> pieces;
  for (const Bytes& stream : streams) {
    Bytes tables;
    pieces.push_back(abbreviated(stream, same_huffman, &tables));
    if (tables != shared) return {};
  }
  Bytes tables = {0xFF, 0xD8};
  tables.insert(tables.end(), shared.begin(), shared.end());
  tables.insert(tables.end(), {0xFF, 0xD9});
  return {tables, pieces};
}

enum class Layout { File, Strips, Tiles, StripsSharingTables, TilesSharingTables };

const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::File: return "JPEG file";
    case Layout::Strips: return "TIFF of JPEG strips";
    case Layout::Tiles: return "TIFF of JPEG tiles";
    case Layout::StripsSharingTables: return "TIFF of JPEG strips sharing their tables";
    case Layout::TilesSharingTables: return "TIFF of JPEG tiles sharing their tables";
  }
  return "";
}

constexpr Layout layouts[] = {Layout::File, Layout::Strips, Layout::Tiles, Layout::StripsSharingTables, Layout::TilesSharingTables};

using Damage = Bytes (*)(const Bytes& jpeg);

Bytes unchanged(const Bytes& jpeg) { return jpeg; }

// The picture laid out, with `damage` made to the JPEG file, or to the second strip or tile (before
// its tables are taken out), and where the pieces share their tables, `tables_damage` made to
// the stream of tables.
// The picture's JPEG streams under the coding, made once: the whole picture, or its strips or
// tiles of piece_width x piece_height.
const std::vector<Bytes>& clean_streams(std::uint32_t piece_width, std::uint32_t piece_height, Coding coding) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, bool, bool, int>, std::vector<Bytes>> made;
  std::vector<Bytes>& pieces = made[{piece_width, piece_height, coding.progressive, coding.arithmetic, coding.restart_rows}];
  if (!pieces.empty()) return pieces;
  const Bytes rgb = picture();
  for (std::uint32_t top = 0; top < height; top += piece_height) {
    for (std::uint32_t left = 0; left < width; left += piece_width) {
      // A strip at the foot of the picture holds only its rows; a tile is whole.
      const std::uint32_t rows = piece_width == width ? std::min(piece_height, height - top) : piece_height;
      pieces.push_back(jpeg_of(part(rgb, left, top, piece_width, rows), piece_width, rows, coding));
    }
  }
  return pieces;
}

Bytes laid_out(Layout layout, Coding coding, Damage damage, Damage tables_damage = unchanged) {
  if (layout == Layout::File) return damage(clean_streams(width, height, coding)[0]);
  const bool tiled = layout == Layout::Tiles || layout == Layout::TilesSharingTables;
  const std::uint32_t piece_width = tiled ? tile_side : width, piece_height = tiled ? tile_side : strip_rows;
  std::vector<Bytes> pieces = clean_streams(piece_width, piece_height, coding);
  pieces[1] = damage(pieces[1]);
  if (pieces[1].empty()) return {};
  if (layout == Layout::Strips || layout == Layout::Tiles) return tiff_of_jpeg_pieces(tiled, piece_width, piece_height, pieces);
  const auto [tables, abbreviated] = sharing_tables(pieces);
  if (tables.empty()) return {};
  return tiff_of_jpeg_pieces(tiled, piece_width, piece_height, abbreviated, tables_damage(tables));
}

// ---- What libjpeg itself says of a stream, so that each damage is known to be what it is named.

struct Warning {
  int code;
  unsigned stray_bytes;  // with JWRN_EXTRANEOUS_DATA: their count and the marker after them
  int marker;
};

struct Listener {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
  std::vector<Warning> warnings;
};

// Every warning libjpeg gives as it decodes the whole stream, in order; a failure as code -1.
std::vector<Warning> libjpeg_warnings(const Bytes& jpeg) {
  jpeg_decompress_struct info;
  Listener listener;
  info.err = jpeg_std_error(&listener.manager);
  listener.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Listener*>(common->err)->jump, 1); };
  listener.manager.emit_message = [](j_common_ptr common, int level) {
    if (level >= 0) return;
    const jpeg_error_mgr& err = *common->err;
    reinterpret_cast<Listener*>(common->err)->warnings.push_back({err.msg_code, static_cast<unsigned>(err.msg_parm.i[0]), err.msg_parm.i[1]});
  };
  jpeg_create_decompress(&info);
  if (setjmp(listener.jump) == 0) {
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
  } else {
    listener.warnings.push_back({-1, 0, 0});
  }
  jpeg_destroy_decompress(&info);
  return listener.warnings;
}

bool first_warning_is(const Bytes& jpeg, int code) {
  const std::vector<Warning> warnings = libjpeg_warnings(jpeg);
  return !warnings.empty() && warnings[0].code == code;
}

// ---- The damages, each made to one JPEG stream.

// Where the coded data of the `which`-th scan starts (after its header) and ends (at the next
// marker that is neither a stuffed 0xFF nor a restart).
std::pair<std::size_t, std::size_t> scan_data(const Bytes& jpeg, int which = 0) {
  std::size_t at = 2, start = 0;
  for (int found = -1; found < which; ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) ++found, start = at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  }
  std::size_t end = start;
  while (!(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0)) ++end;
  return {start, end};
}

// 20 bytes of the scan changed at random, with the first seed that leaves libjpeg nothing to say
// but that more than 16 bytes came before the end marker: its blocks were all decoded before the
// coded data ended, out of step from the first byte changed on. Empty when no seed does.
Bytes out_of_step(const Bytes& jpeg) {
  const auto [start, end] = scan_data(jpeg);
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    Bytes damaged = jpeg;
    picture_writers::Noise grain(seed * 2654435761u);
    for (int i = 0; i < 20; ++i) {
      const std::uint32_t state = grain.next();
      damaged[start + state % (end - start)] = static_cast<std::uint8_t>(state >> 24);
    }
    const std::vector<Warning> warnings = libjpeg_warnings(damaged);
    if (warnings.size() == 1 && warnings[0].code == JWRN_EXTRANEOUS_DATA && warnings[0].stray_bytes > 16 && warnings[0].marker == 0xD9) {
      return damaged;
    }
  }
  return {};
}

// Eight stuffed 0xFF bytes, 64 one bits, in place of 16 coded bytes: no table holds a code of 16
// ones. libjpeg's fast Huffman decoder takes such a code as a zero without a word; the careful one,
// which decodes the last blocks of a scan and every scan of a progressive file, warns of it.
Bytes ones_at(const Bytes& jpeg, std::size_t at) {
  while (jpeg[at - 1] == 0xFF) ++at;  // not inside a stuffed pair
  Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (int i = 0; i < 8; ++i) damaged.insert(damaged.end(), {0xFF, 0x00});
  damaged.insert(damaged.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 16), jpeg.end());
  return damaged;
}

Bytes bad_code_near_the_end(const Bytes& jpeg) {
  const Bytes damaged = ones_at(jpeg, scan_data(jpeg).second - 100);
  return first_warning_is(damaged, JWRN_HUFF_BAD_CODE) ? damaged : Bytes{};
}

Bytes bad_code_in_the_third_scan(const Bytes& jpeg) {
  const auto [start, end] = scan_data(jpeg, 2);
  const Bytes damaged = ones_at(jpeg, (start + end) / 2);
  return first_warning_is(damaged, JWRN_HUFF_BAD_CODE) ? damaged : Bytes{};
}

// The third restart marker numbered as the sixth: libjpeg finds a marker it did not expect.
Bytes restart_marker_lost(const Bytes& jpeg) {
  Bytes damaged = jpeg;
  int seen = 0;
  for (std::size_t at = scan_data(jpeg).first; at + 1 < damaged.size(); ++at) {
    if (damaged[at] != 0xFF || (damaged[at + 1] & 0xF8) != 0xD0 || ++seen < 3) continue;
    damaged[at + 1] = static_cast<std::uint8_t>(0xD0 | ((damaged[at + 1] + 3) & 7));
    return first_warning_is(damaged, JWRN_MUST_RESYNC) ? damaged : Bytes{};
  }
  return {};
}

Bytes cut_in_its_scan(const Bytes& jpeg) {
  const auto [start, end] = scan_data(jpeg);
  return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>((start + end) / 2));
}

Bytes end_marker_missing(const Bytes& jpeg) { return Bytes(jpeg.begin(), jpeg.end() - 2); }

// The coded data cut in the middle, the end marker after it: an arithmetic decoder that meets a
// marker takes zeros from there on, as the format lets it.
Bytes cut_before_its_end_marker(const Bytes& jpeg) {
  Bytes cut = cut_in_its_scan(jpeg);
  if (cut.back() == 0xFF) cut.pop_back();
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

// `count` zero bytes before the end marker.
template <std::size_t count>
Bytes stray_bytes(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  out.insert(out.end(), count, 0x00);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// `count` zero bytes inserted at `at`.
Bytes with_zeros_at(const Bytes& jpeg, std::size_t at, std::size_t count) {
  Bytes out = jpeg;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), count, 0x00);
  return out;
}

// Where the `which`-th marker `marker` is, at or after `from`; the end when there is none.
std::size_t marker_at(const Bytes& jpeg, std::uint8_t marker, int which = 0, std::size_t from = 2) {
  for (std::size_t at = from; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == marker && which-- == 0) return at;
  }
  return jpeg.size();
}

bool a_scan(int marker) { return marker == 0xDA; }
bool a_restart(int marker) { return (marker & 0xF8) == 0xD0; }
bool a_table(int marker) { return marker == 0xC4; }
bool the_end(int marker) { return marker == 0xD9; }
bool a_segment(int marker) { return !a_scan(marker) && !a_restart(marker) && !the_end(marker); }

// The fewest zero bytes inserted at `at` of which libjpeg counts `count` in its first warning, as
// stray bytes before a marker that `before` accepts, with a warning of code `then` after it when
// that is not 0. After a scan's last block or before a restart marker, its Huffman and arithmetic
// readers take a few bytes ahead, which it does not count. Empty when none do.
Bytes counted_zeros_at(const Bytes& jpeg, std::size_t at, unsigned count, bool (*before)(int marker), int then = 0) {
  for (std::size_t added = count; added <= count + 16; ++added) {
    const Bytes out = with_zeros_at(jpeg, at, added);
    const std::vector<Warning> warnings = libjpeg_warnings(out);
    if (warnings.empty() || warnings[0].code != JWRN_EXTRANEOUS_DATA || warnings[0].stray_bytes != count ||
        !before(warnings[0].marker)) {
      continue;
    }
    if (then == 0 || std::ranges::any_of(warnings, [then](const Warning& w) { return w.code == then; })) return out;
  }
  return {};
}

// Stray bytes after coded data: before the end marker, before the first restart marker, and in a
// progressive stream before the second scan or the Huffman table that comes ahead of it.
template <unsigned count>
Bytes counted_stray_bytes(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, jpeg.size() - 2, count, the_end);
}

template <unsigned count>
Bytes stray_bytes_before_a_restart_marker(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, marker_at(jpeg, 0xD0, 0, scan_data(jpeg).first), count, a_restart);
}

template <unsigned count>
Bytes stray_bytes_before_the_second_scan(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, marker_at(jpeg, 0xDA, 1), count, a_scan);
}

template <unsigned count>
Bytes stray_bytes_before_a_table_between_scans(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, marker_at(jpeg, 0xC4, 0, scan_data(jpeg).second), count, a_table);
}

// Header junk: stray bytes before the first scan, or after the first segment.
template <unsigned count>
Bytes stray_bytes_before_the_first_scan(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, marker_at(jpeg, 0xDA), count, a_scan);
}

template <unsigned count>
Bytes stray_bytes_between_header_segments(const Bytes& jpeg) {
  return counted_zeros_at(jpeg, segment_end(jpeg, 2), count, a_segment);
}

// A damage whose warning (`then`) comes behind a tolerated one, the only one that libtiff hands on:
// 10 stray bytes before the first scan, or 4 before the first restart marker (libjpeg counts none
// of 2 or 3 there in some streams, its Huffman reader having taken them).
template <Damage damage, int then>
Bytes behind_header_junk(const Bytes& jpeg) {
  const Bytes damaged = damage(jpeg);
  return damaged.empty() ? Bytes{} : counted_zeros_at(damaged, marker_at(damaged, 0xDA), 10, a_scan, then);
}

Bytes restart_marker_lost_behind_stray_bytes(const Bytes& jpeg) {
  const Bytes damaged = restart_marker_lost(jpeg);
  if (damaged.empty()) return {};
  return counted_zeros_at(damaged, marker_at(damaged, 0xD0, 0, scan_data(damaged).first), 4, a_restart, JWRN_MUST_RESYNC);
}

// The frame declares 12-bit samples, which this libjpeg does not decode.
Bytes twelve_bit_samples(const Bytes& jpeg) {
  Bytes out = jpeg;
  out[marker_at(jpeg, 0xC0) + 4] = 12;
  return out;
}

// What a case gives: the clean picture's pixels, a picture, or a refusal.
enum class Outcome { SamePixels, Read, Truncated, Damaged, Unsupported };

struct Case {
  const char* name;
  Coding coding;
  Damage damage;
  Outcome outcome;
};

const Coding baseline{}, progressive{.progressive = true}, arithmetic{.arithmetic = true}, restarts{.restart_rows = 1};

const Case cases[] = {
    {"scan bytes changed, coded data out of step", baseline, out_of_step, Outcome::Damaged},
    {"a code no table holds", baseline, bad_code_near_the_end, Outcome::Damaged},
    {"progressive, a code no table holds", progressive, bad_code_in_the_third_scan, Outcome::Damaged},
    {"restart marker lost", restarts, restart_marker_lost, Outcome::Damaged},
    {"cut in its scan", baseline, cut_in_its_scan, Outcome::Truncated},
    {"end marker missing", baseline, end_marker_missing, Outcome::Truncated},
    {"300 stray bytes before the end marker", baseline, stray_bytes<300>, Outcome::Damaged},
    {"stray bytes before the end marker, 17 counted", baseline, counted_stray_bytes<17>, Outcome::Damaged},
    {"stray bytes before the end marker, 16 counted", baseline, counted_stray_bytes<16>, Outcome::SamePixels},
    {"stray bytes before the end marker, 2 counted", baseline, counted_stray_bytes<2>, Outcome::SamePixels},
    {"stray bytes before the end marker, 1 counted", baseline, counted_stray_bytes<1>, Outcome::SamePixels},
    {"1 stray byte before the end marker", baseline, stray_bytes<1>, Outcome::SamePixels},
    {"2 stray bytes before the end marker", baseline, stray_bytes<2>, Outcome::SamePixels},
    {"16 stray bytes before the end marker", baseline, stray_bytes<16>, Outcome::SamePixels},
    {"progressive, 16 stray bytes before the end marker", progressive, stray_bytes<16>, Outcome::SamePixels},
    {"with restart markers, 2 stray bytes before the end marker", restarts, stray_bytes<2>, Outcome::SamePixels},
    {"arithmetic, 16 stray bytes before the end marker", arithmetic, stray_bytes<16>, Outcome::SamePixels},
    {"arithmetic, stray bytes before the end marker, 17 counted", arithmetic, counted_stray_bytes<17>, Outcome::Damaged},
    {"arithmetic, cut before its end marker", arithmetic, cut_before_its_end_marker, Outcome::Read},
    {"arithmetic, end marker missing", arithmetic, end_marker_missing, Outcome::Truncated},
    {"17 stray bytes before the first scan", baseline, stray_bytes_before_the_first_scan<17>, Outcome::SamePixels},
    {"100 stray bytes before the first scan", baseline, stray_bytes_before_the_first_scan<100>, Outcome::SamePixels},
    {"progressive, 100 stray bytes before the first scan", progressive, stray_bytes_before_the_first_scan<100>, Outcome::SamePixels},
    {"17 stray bytes between header segments", baseline, stray_bytes_between_header_segments<17>, Outcome::SamePixels},
    {"100 stray bytes between header segments", baseline, stray_bytes_between_header_segments<100>, Outcome::SamePixels},
    {"stray bytes before the first scan, then cut in its scan", baseline, behind_header_junk<cut_in_its_scan, JWRN_JPEG_EOF>, Outcome::Truncated},
    {"stray bytes before the first scan, then a code no table holds", baseline, behind_header_junk<bad_code_near_the_end, JWRN_HUFF_BAD_CODE>, Outcome::Damaged},
    {"progressive, stray bytes before the first scan, then a code no table holds", progressive,
     behind_header_junk<bad_code_in_the_third_scan, JWRN_HUFF_BAD_CODE>, Outcome::Damaged},
    {"restart marker lost behind 4 stray bytes before another", restarts, restart_marker_lost_behind_stray_bytes, Outcome::Damaged},
    {"4 stray bytes before a restart marker", restarts, stray_bytes_before_a_restart_marker<4>, Outcome::SamePixels},
    {"40 stray bytes before a restart marker", restarts, stray_bytes_before_a_restart_marker<40>, Outcome::Damaged},
    {"progressive, 40 stray bytes before the second scan", progressive, stray_bytes_before_the_second_scan<40>, Outcome::Damaged},
    {"progressive, 40 stray bytes before a table between scans", progressive, stray_bytes_before_a_table_between_scans<40>,
     Outcome::Damaged},
    {"12-bit samples", baseline, twelve_bit_samples, Outcome::Unsupported},
};

// The fault a refusing outcome names.
PictureFault fault_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Truncated: return PictureFault::Truncated;
    case Outcome::Unsupported: return PictureFault::Unsupported;
    default: return PictureFault::Damaged;
  }
}

TEST(JpegDamage, BothReadersRefuseDamagedCodedDataAndReadAFewStrayBytes) {
  for (const Layout layout : layouts) {
    for (const Case& c : cases) {
      const std::string name = std::string(layout_name(layout)) + ", " + c.name;
      const Bytes file = laid_out(layout, c.coding, c.damage);
      ASSERT_FALSE(file.empty()) << name << ": the damage was not made as named";
      const auto clean = read_picture_memory(laid_out(layout, c.coding, unchanged));
      ASSERT_TRUE(clean.has_value()) << name << ", clean: " << picture_failure_french(clean.error());
      const auto image = read_picture_memory(file);
      switch (c.outcome) {
        case Outcome::SamePixels:
          ASSERT_TRUE(image.has_value()) << name << ": " << picture_failure_french(image.error());
          EXPECT_EQ(image->pixels, clean->pixels) << name;
          break;
        case Outcome::Read:
          ASSERT_TRUE(image.has_value()) << name << ": " << picture_failure_french(image.error());
          EXPECT_EQ(image->width, width) << name;
          break;
        case Outcome::Truncated:
        case Outcome::Damaged:
        case Outcome::Unsupported:
          ASSERT_FALSE(image.has_value()) << name << " read";
          EXPECT_EQ(image.error().fault, fault_of(c.outcome)) << name << ": " << picture_failure_french(image.error());
          break;
      }
    }
  }
}

// The stream of tables that a TIFF's JPEG pieces share is all header: stray bytes between its
// segments touch no pixel, and the pieces read to the clean picture's pixels.
Bytes stray_bytes_between_tables(const Bytes& tables) { return with_zeros_at(tables, segment_end(tables, 2), 40); }

TEST(JpegDamage, StrayBytesBetweenTheSharedTablesAreRead) {
  for (const Layout layout : {Layout::StripsSharingTables, Layout::TilesSharingTables}) {
    for (const Coding coding : {baseline, progressive}) {
      const std::string name = std::string(layout_name(layout)) + (coding.progressive ? ", progressive" : "");
      const auto clean = read_picture_memory(laid_out(layout, coding, unchanged));
      const auto image = read_picture_memory(laid_out(layout, coding, unchanged, stray_bytes_between_tables));
      ASSERT_TRUE(clean.has_value()) << name << ", clean: " << picture_failure_french(clean.error());
      ASSERT_TRUE(image.has_value()) << name << ": " << picture_failure_french(image.error());
      EXPECT_EQ(image->pixels, clean->pixels) << name;
    }
  }
}

// Each warning is judged by its code, the count of stray bytes and where they stood; the old-style
// JPEG codec of the TIFF reader has only libjpeg's text, as libtiff hands it on, judged as its
// code is, the count read from it and the bytes taken as after coded data.
TEST(JpegDamage, LibjpegsWarningsAreJudgedByTheirCodesTextsAndPlaces) {
  jpeg_decompress_struct info;
  jpeg_error_mgr manager;
  info.err = jpeg_std_error(&manager);
  jpeg_create_decompress(&info);
  auto text = [&info](int code, int first = 0, int second = 0) {
    info.err->msg_code = code;
    info.err->msg_parm.i[0] = first;
    info.err->msg_parm.i[1] = second;
    char message[JMSG_LENGTH_MAX];
    (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), message);
    return std::string(message);
  };
  using decoders::JpegPlace;
  const struct {
    int code;
    int first, second;
    JpegPlace place;
    std::optional<PictureFault> fault;
  } warnings[] = {
      {JWRN_JPEG_EOF, 0, 0, JpegPlace::CodedData, PictureFault::Truncated},
      {JWRN_HIT_MARKER, 0, 0, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_HUFF_BAD_CODE, 0, 0, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_ARITH_BAD_CODE, 0, 0, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_MUST_RESYNC, 0xD5, 2, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 1, 0xD9, JpegPlace::CodedData, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 2, 0xD9, JpegPlace::CodedData, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 16, 0xDA, JpegPlace::CodedData, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 17, 0xD9, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 297, 0xD9, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 40, 0xD2, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 40, 0xC4, JpegPlace::CodedData, PictureFault::Damaged},
      {JWRN_BOGUS_ICC, 0, 0, JpegPlace::CodedData, std::nullopt},
      {JWRN_NOT_SEQUENTIAL, 0, 0, JpegPlace::CodedData, std::nullopt},
      {JWRN_BOGUS_PROGRESSION, 0, 5, JpegPlace::CodedData, std::nullopt},
      // Before the first scan stray bytes touch no pixel, however many; data ending there is cut.
      {JWRN_EXTRANEOUS_DATA, 17, 0xDA, JpegPlace::Header, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 100, 0xDB, JpegPlace::Header, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 5000, 0xC0, JpegPlace::Header, std::nullopt},
      {JWRN_JPEG_EOF, 0, 0, JpegPlace::Header, PictureFault::Truncated},
  };
  for (const auto& w : warnings) {
    const std::string message = text(w.code, w.first, w.second);
    EXPECT_EQ(decoders::jpeg_warning_fault(w.code, static_cast<unsigned>(w.first), w.place), w.fault) << message;
    if (w.place == JpegPlace::CodedData) {
      EXPECT_EQ(decoders::jpeg_message_fault(message), w.fault) << message;
    }
  }
  jpeg_destroy_decompress(&info);
}

}  // namespace
}  // namespace ondarine
