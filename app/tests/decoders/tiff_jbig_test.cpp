// JBIG strips as libjbig reads them. libjbig takes the memory of the picture its stream's header
// declares, its height lowered by the NEWLEN marker that libjbig's own search finds, and ends the
// program (abort) when it cannot have that memory. Streams that declare more than their strip are
// refused before libjbig sees them, however their NEWLEN markers lie, whatever their width, height,
// planes or layers; honest fax pages and pages whose provisional height a NEWLEN lowers read.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ondarine {
namespace {

using namespace lying_pictures;

#if !defined(_WIN32)

// What decoding gives: the picture's size, ", other pixels" when they are not `pixels` (unless
// that is empty), or the refusal's French text.
std::string decoded_text(const Bytes& file, const std::vector<std::uint8_t>& pixels) {
  const auto image = decode_image_memory(file);
  if (!image) return image.error();
  const std::string size = std::to_string(image->width) + " x " + std::to_string(image->height);
  return pixels.empty() || image->pixels == pixels ? size : size + ", other pixels";
}

// The same, in a child under 256 MiB of address space, with the resident memory it touched when
// that passes 32 MiB; under a sanitizer, which takes its own address space, here.
std::string bounded_text(const Bytes& file, const std::vector<std::uint8_t>& pixels = {}) {
  auto read = [&] { return decoded_text(file, pixels); };
  if (!test_support::address_limit_applies) return read();
  return test_support::under_address_limit_touching(std::uint64_t{256} << 20, 32, read);
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A JBIG header: the lowest layer 0, `layers` the highest, `planes`, width x height, stripes of
// `stripe_rows` rows in the lowest layer, no template moves, the order byte 0 and `options`.
struct JbigHeader {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::uint8_t planes = 1;
  std::uint8_t layers = 0;
  std::uint32_t stripe_rows = 16;
  std::uint8_t options = 0;
};

constexpr std::uint8_t variable_length = 0x20, own_prediction_table = 0x06;

Bytes jbig_stream(const JbigHeader& header, std::initializer_list<Bytes> segments) {
  Bytes stream = {0, header.layers, header.planes, 0};
  put_be32(stream, header.width), put_be32(stream, header.height), put_be32(stream, header.stripe_rows);
  stream.insert(stream.end(), {0, 0, 0, header.options});
  for (const Bytes& segment : segments) stream.insert(stream.end(), segment.begin(), segment.end());
  return stream;
}

Bytes new_length(std::uint32_t height) {
  Bytes segment = {0xFF, 0x05};
  put_be32(segment, height);
  return segment;
}

const Bytes stripe_end = {0xFF, 0x02};
const Bytes abort_marker = {0xFF, 0x04};

Bytes comment(std::size_t length) {
  Bytes segment = {0xFF, 0x07};
  put_be32(segment, static_cast<std::uint32_t>(length));
  segment.resize(segment.size() + length, 'c');
  return segment;
}

// A 1-bit page of `width` x `height` as a fax holds one: blank paper with lines of black runs.
Bytes fax_page_bits(std::uint32_t width, std::uint32_t height) {
  const std::size_t row = (width + 7) / 8;
  Bytes bits(row * height, 0);
  for (std::uint32_t y = 40; y + 40 < height; ++y) {
    if (y % 24 >= 14) continue;
    for (std::uint32_t x = 60; x + 60 < width; ++x) {
      if ((x * 7 + y / 24 * 13) % 29 < 17 && (x / 37 + y / 24) % 5 != 0) bits[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return bits;
}

// The RGBA pixels of min-is-white bits.
std::vector<std::uint8_t> white_is_zero_pixels(const Bytes& bits, std::uint32_t width, std::uint32_t height) {
  const std::size_t row = (width + 7) / 8;
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t value = (bits[y * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      pixels.insert(pixels.end(), {value, value, value, 255});
    }
  }
  return pixels;
}

// A min-is-white page written by libtiff's JBIG codec (as tiffcp -c jbig writes it), its strip's
// bits stored in `fill_order`.
Bytes libtiff_jbig_page(const Bytes& bits, std::uint32_t width, std::uint32_t height, std::uint16_t fill_order) {
  picture_writers::TiffLayout layout;
  layout.width = width, layout.height = height, layout.bits = 1;
  layout.photometric = PHOTOMETRIC_MINISWHITE, layout.compression = COMPRESSION_JBIG;
  layout.more_fields = [fill_order](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_FILLORDER, fill_order); };
  return picture_writers::tiff_file(layout, bits).file;
}

// The JBIG stream of the one strip of `file`, as libjbig reads it.
Bytes jbig_stream_of(const Bytes& file) {
  Bytes stream;
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("ondarine-jbig-read-" + std::to_string(getpid()) + ".tif");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (TIFF* tiff = TIFFOpen(path.string().c_str(), "r")) {
    std::uint16_t fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
    stream.resize(static_cast<std::size_t>(TIFFRawStripSize64(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, stream.data(), static_cast<tmsize_t>(stream.size()));
    if (fill_order == FILLORDER_MSB2LSB) TIFFReverseBits(stream.data(), static_cast<tmsize_t>(stream.size()));
    TIFFClose(tiff);
  }
  std::filesystem::remove(path);
  return stream;
}

// The stream with its height left provisional (all ones) and the true height given by a NEWLEN
// marker segment straight after the end of its first stripe, as a fax that starts sending before
// it knows its page's length writes it; or with `at_end`, after its last stripe.
Bytes with_height_given_later(Bytes stream, std::uint32_t height, bool at_end) {
  for (std::size_t i = 8; i < 12; ++i) stream[i] = 0xFF;
  stream[19] |= variable_length;
  std::size_t at = stream.size();
  if (!at_end) {
    for (at = 20; at + 1 < stream.size(); ++at) {
      if (stream[at] == 0xFF && stream[at + 1] == 0x02) break;
      if (stream[at] == 0xFF) at += stream[at + 1] == 0x06 ? 7 : 1;  // stuffing, or a template move
    }
    at += 2;
  }
  const Bytes marker = new_length(height);
  stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), marker.begin(), marker.end());
  return stream;
}

const std::string larger = "TIFF illisible : données endommagées — JBIG image size exceeds expected dimensions, expected ";

// Streams whose header declares billions of rows, or widths up to 2^32 - 1, or up to 255 planes,
// behind NEWLEN markers that libjbig's search never comes to: straight after the header, straight
// after the stream's own table of deterministic prediction, at the stream's end or past the bytes
// libtiff hands libjbig of a strip far longer than its rows; or behind one it does come to, which
// lowers the height to billions of rows still. libjbig would take gigabytes (or, for 16 planes of
// 2^32 - 1 x 2^31, whose bytes wrap to 0 in 64 bits, 2^63 bytes) and end the program where it
// cannot have them. Each is refused before libjbig sees it, in the bit order of either fill order;
// so are those whose planes after the first would take memory the strip does not need. A stream
// that libjbig refuses before it takes memory (a provisional height no NEWLEN lowers, more than 31
// layers) is refused with libjbig's reason. Beside them, honest fax pages written by libtiff in
// either fill order read to their pixels, and so do the same pages whose height is left
// provisional and given by a NEWLEN marker after the first stripe or after the last, and a picture
// of the strip's size in three layers; one whose NEWLEN gives fewer rows than the strip is refused
// as cut, where libtiff would pad the rest.
TEST(TiffJbig, LyingHeadersAreRefusedBeforeLibjbigTakesTheirMemoryAndHonestPagesRead) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JBIG)) GTEST_SKIP() << "libtiff without JBIG";
  constexpr std::uint32_t billions = 0xFFFFFFF0u, most = 0xFFFFFFFFu;
  const Bytes prediction_table(1728, 0);
  struct Lie {
    std::string name;
    std::uint32_t width, height;  // the strip's
    Bytes stream;
    std::string text;
  };
  const std::string libjbig_refuses = "TIFF illisible : données endommagées — Error (";
  const std::string unimplemented = ") decoding: Input data stream uses unimplemented JBIG features";
  const std::vector<Lie> lies = {
      {"NEWLEN straight after the header", 16, 16,
       jbig_stream({.height = billions, .options = variable_length}, {new_length(16), stripe_end}),
       larger + "16x16, got 16x4294967280"},
      {"NEWLEN straight after the header, the stream's last segment", 256, 1,
       jbig_stream({.width = 256, .height = billions, .options = variable_length}, {new_length(1)}),
       larger + "256x1, got 256x4294967280"},
      {"NEWLEN straight after the table of deterministic prediction", 256, 1,
       jbig_stream({.width = 256, .height = billions, .options = variable_length | own_prediction_table},
                   {prediction_table, new_length(1), stripe_end}),
       larger + "256x1, got 256x4294967280"},
      {"NEWLEN straight after the header, then one to 2^31 rows", 16, 16,
       jbig_stream({.height = billions, .options = variable_length}, {new_length(16), stripe_end, new_length(0x80000000u)}),
       larger + "16x16, got 16x2147483648"},
      {"NEWLEN cut short at the stream's end", 16, 16,
       jbig_stream({.height = billions, .options = variable_length}, {stripe_end, {0xFF, 0x05, 0, 0, 0}}),
       larger + "16x16, got 16x4294967280"},
      {"NEWLEN past an abort marker", 16, 16,
       jbig_stream({.height = billions, .options = variable_length}, {stripe_end, abort_marker, new_length(16)}),
       larger + "16x16, got 16x4294967280"},
      {"NEWLEN raising the height, then one lowering it", 16, 16,
       jbig_stream({.height = 0x80000000u, .options = variable_length}, {stripe_end, new_length(billions), new_length(16)}),
       larger + "16x16, got 16x2147483648"},
      {"NEWLEN past the bytes libtiff hands libjbig of a 1 MB strip", 16, 16,
       jbig_stream({.height = billions, .options = variable_length}, {stripe_end, comment(1100000), new_length(16)}),
       larger + "16x16, got 16x4294967280"},
      {"width 2^32 - 1", 16, 16, jbig_stream({.width = most}, {stripe_end}), larger + "16x16, got 4294967295x16"},
      {"height 2^32 - 2", 16, 16, jbig_stream({.height = most - 1}, {stripe_end}), larger + "16x16, got 16x4294967294"},
      {"2^32 - 1 x 2^32 - 2 in 31 layers", 16, 16,
       jbig_stream({.width = most, .height = most - 1, .layers = 31, .stripe_rows = 1}, {stripe_end}),
       larger + "16x16, got 4294967295x4294967294"},
      {"16 x 2^31 in 3 layers", 16, 16, jbig_stream({.height = 0x80000000u, .layers = 3, .stripe_rows = 2}, {stripe_end}),
       larger + "16x16, got 16x2147483648"},
      {"16 planes of 2^32 - 1 x 2^31", 16, 16, jbig_stream({.width = most, .height = 0x80000000u, .planes = 16}, {stripe_end}),
       larger + "16x16, got 4294967295x2147483648 in 16 planes"},
      {"255 planes of 2^32 - 1 x 2^32 - 2", 16, 16, jbig_stream({.width = most, .height = most - 1, .planes = 255}, {stripe_end}),
       larger + "16x16, got 4294967295x4294967294 in 255 planes"},
      {"255 planes of the strip's size", 16, 16, jbig_stream({.planes = 255}, {stripe_end}),
       larger + "16x16, got 16x16 in 255 planes"},
      {"2 planes of the strip's size", 16, 16, jbig_stream({.planes = 2}, {stripe_end}), larger + "16x16, got 16x16 in 2 planes"},
      {"height left provisional", 16, 16, jbig_stream({.height = most, .options = variable_length}, {new_length(16), stripe_end}),
       libjbig_refuses + "113" + unimplemented},
      {"32 layers", 16, 16, jbig_stream({.height = billions, .layers = 32, .stripe_rows = 1}, {stripe_end}),
       libjbig_refuses + "114" + unimplemented},
  };
  for (const bool least_first : {false, true}) {
    const std::string order = least_first ? ", least significant bit first" : "";
    for (const Lie& lie : lies) {
      EXPECT_EQ(bounded_text(tiff_of_jbig(lie.width, lie.height, lie.stream, least_first)), lie.text) << lie.name << order;
    }
  }

  constexpr std::uint32_t width = 1728, height = 1143;
  const Bytes bits = fax_page_bits(width, height);
  const std::vector<std::uint8_t> pixels = white_is_zero_pixels(bits, width, height);
  const std::string page = std::to_string(width) + " x " + std::to_string(height);
  for (const std::uint16_t fill_order : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
    const bool least_first = fill_order == FILLORDER_LSB2MSB;
    const std::string order = least_first ? ", least significant bit first" : "";
    const Bytes honest = libtiff_jbig_page(bits, width, height, fill_order);
    ASSERT_FALSE(honest.empty());
    EXPECT_EQ(bounded_text(honest, pixels), page) << "written by libtiff" << order;
    const Bytes stream = jbig_stream_of(honest);
    ASSERT_GT(stream.size(), 20u);
    EXPECT_EQ(bounded_text(tiff_of_jbig(width, height, with_height_given_later(stream, height, false), least_first), pixels), page)
        << "height given after the first stripe" << order;
    EXPECT_EQ(bounded_text(tiff_of_jbig(width, height, with_height_given_later(stream, height, true), least_first), pixels), page)
        << "height given after the last stripe" << order;
    EXPECT_EQ(bounded_text(tiff_of_jbig(width, height, with_height_given_later(stream, 1024, false), least_first)), "TIFF tronqué")
        << "height given after the first stripe, short of the strip" << order;
    const Bytes layered = jbig_stream({.layers = 2, .stripe_rows = 4}, {stripe_end, stripe_end, stripe_end});
    EXPECT_EQ(bounded_text(tiff_of_jbig(16, 16, layered, least_first)), "16 x 16") << "16 x 16 in 3 layers" << order;
  }
}

#endif

}  // namespace
}  // namespace ondarine
