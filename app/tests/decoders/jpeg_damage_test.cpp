// Damaged JPEG coded data, judged alike by the JPEG file reader and by the TIFF reader's JPEG
// strips and tiles: libjpeg only warns of it and fills the picture as best it can. Each damage is
// made on one picture laid out three ways, a JPEG file, a TIFF of JPEG strips and a TIFF of JPEG
// tiles (the damage in its second strip or tile), and each layout gives the same outcome: damaged
// data refused with the same fault, beside the honest layout, which is read; a few stray bytes
// before the end marker, as some cameras write, read to the clean picture's pixels.
#include "input/decode.hpp"
#include "input/decoder_common.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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
// piece_width x piece_height, are `pieces`: whole JPEG streams, each with its own tables.
Bytes tiff_of_jpeg_pieces(bool tiled, std::uint32_t piece_width, std::uint32_t piece_height, const std::vector<Bytes>& pieces) {
  struct Field {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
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
  auto bytes_of = [](const Field& f) { return f.values.size() * (f.type == 3 ? 2 : 4); };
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
    for (const std::uint32_t v : f.values) put(packed, v, f.type == 3 ? 2 : 4);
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

enum class Layout { File, Strips, Tiles };

const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::File: return "JPEG file";
    case Layout::Strips: return "TIFF of JPEG strips";
    case Layout::Tiles: return "TIFF of JPEG tiles";
  }
  return "";
}

using Damage = Bytes (*)(const Bytes& jpeg);

// The picture laid out, with `damage` made to the JPEG file, or to the second strip or tile.
Bytes laid_out(Layout layout, Coding coding, Damage damage) {
  const Bytes rgb = picture();
  if (layout == Layout::File) return damage(jpeg_of(rgb, width, height, coding));
  const bool tiled = layout == Layout::Tiles;
  const std::uint32_t piece_width = tiled ? tile_side : width, piece_height = tiled ? tile_side : strip_rows;
  std::vector<Bytes> pieces;
  for (std::uint32_t top = 0; top < height; top += piece_height) {
    for (std::uint32_t left = 0; left < width; left += piece_width) {
      // A strip at the foot of the picture holds only its rows; a tile is whole.
      const std::uint32_t rows = tiled ? piece_height : std::min(piece_height, height - top);
      pieces.push_back(jpeg_of(part(rgb, left, top, piece_width, rows), piece_width, rows, coding));
    }
  }
  pieces[1] = damage(pieces[1]);
  return tiff_of_jpeg_pieces(tiled, piece_width, piece_height, pieces);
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
    std::uint32_t state = seed * 2654435761u;
    for (int i = 0; i < 20; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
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

// The fewest zero bytes before the end marker of which libjpeg counts `count`: its Huffman and
// arithmetic readers take a few bytes ahead, which it does not count. Empty when none do.
template <unsigned count>
Bytes counted_stray_bytes(const Bytes& jpeg) {
  for (std::size_t added = count; added <= count + 16; ++added) {
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    out.insert(out.end(), added, 0x00);
    out.insert(out.end(), {0xFF, 0xD9});
    const std::vector<Warning> warnings = libjpeg_warnings(out);
    if (warnings.size() == 1 && warnings[0].code == JWRN_EXTRANEOUS_DATA && warnings[0].stray_bytes == count) return out;
  }
  return {};
}

Bytes unchanged(const Bytes& jpeg) { return jpeg; }

// What a case gives: the clean picture's pixels, a picture, or a refusal.
enum class Outcome { SamePixels, Read, Truncated, Damaged };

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
};

TEST(JpegDamage, BothReadersRefuseDamagedCodedDataAndReadAFewStrayBytes) {
  for (const Layout layout : {Layout::File, Layout::Strips, Layout::Tiles}) {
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
          ASSERT_FALSE(image.has_value()) << name << " read";
          EXPECT_EQ(image.error().fault, c.outcome == Outcome::Truncated ? PictureFault::Truncated : PictureFault::Damaged)
              << name << ": " << picture_failure_french(image.error());
          break;
      }
    }
  }
}

// Junk between the header's segments, as a writer that gets a segment's length wrong leaves:
// libjpeg skips it before any coded data, and the pixels are the clean file's.
TEST(JpegDamage, AJpegFileReadsStrayBytesBetweenItsHeaderSegments) {
  const Bytes clean = jpeg_of(picture(), width, height, baseline);
  ASSERT_EQ(clean[2], 0xFF);
  const std::size_t after_first_segment = 4 + ((std::size_t{clean[4]} << 8) | clean[5]);
  Bytes junk = clean;
  junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(after_first_segment), 40, 0x00);
  const std::vector<Warning> warnings = libjpeg_warnings(junk);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0].code, JWRN_EXTRANEOUS_DATA);
  const auto expected = read_picture_memory(clean);
  const auto image = read_picture_memory(junk);
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(image.has_value()) << picture_failure_french(image.error());
  EXPECT_EQ(image->pixels, expected->pixels);
}

// The TIFF reader has only libjpeg's text, as libtiff hands it on: each warning's text is judged
// as its code is, the count of stray bytes read from it.
TEST(JpegDamage, LibjpegsWarningTextsAreJudgedAsTheirCodes) {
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
  const struct {
    int code;
    int first, second;
    std::optional<PictureFault> fault;
  } warnings[] = {
      {JWRN_JPEG_EOF, 0, 0, PictureFault::Truncated},
      {JWRN_HIT_MARKER, 0, 0, PictureFault::Damaged},
      {JWRN_HUFF_BAD_CODE, 0, 0, PictureFault::Damaged},
      {JWRN_ARITH_BAD_CODE, 0, 0, PictureFault::Damaged},
      {JWRN_MUST_RESYNC, 0xD5, 2, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 1, 0xD9, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 2, 0xD9, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 16, 0xDA, std::nullopt},
      {JWRN_EXTRANEOUS_DATA, 17, 0xD9, PictureFault::Damaged},
      {JWRN_EXTRANEOUS_DATA, 297, 0xD9, PictureFault::Damaged},
      {JWRN_BOGUS_ICC, 0, 0, std::nullopt},
      {JWRN_NOT_SEQUENTIAL, 0, 0, std::nullopt},
      {JWRN_BOGUS_PROGRESSION, 0, 5, std::nullopt},
  };
  for (const auto& w : warnings) {
    const std::string message = text(w.code, w.first, w.second);
    EXPECT_EQ(decoders::jpeg_warning_fault(w.code, static_cast<unsigned>(w.first)), w.fault) << message;
    EXPECT_EQ(decoders::jpeg_message_fault(message), w.fault) << message;
  }
  jpeg_destroy_decompress(&info);
}

}  // namespace
}  // namespace ondarine
