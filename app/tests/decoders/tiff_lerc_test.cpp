// LERC strips as liblerc reads them. libtiff hands liblerc every LERC strip or tile to read its
// header before it compares the blob with the piece, and liblerc reads any blob but a Lerc2 one as
// its older form, Lerc1, whose reader trusts the blob's counts: a division by zero, reading past
// the blob, gigabytes taken. Such blobs are refused before libtiff decodes them, plain or inflated
// or zstd-decoded first as the file's LERC parameters say, in either fill order; LERC files that
// libtiff writes read as their uncompressed twins.
#include "input/decode.hpp"
#include "address_limit.hpp"
#include "lying_pictures.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>
#if __has_include(<zstd.h>)
#include <zstd.h>
#endif

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace ondarine {
namespace {

using namespace lying_pictures;

#if !defined(_WIN32)

// What decoding gives: the picture's size, ", other pixels" when they are not `pixels` (unless
// that is empty), or the refusal's French text; in a child under 256 MiB of address space, with
// the resident memory it touched when that passes 32 MiB (under a sanitizer, which takes its own
// address space, here).
std::string bounded_text(const Bytes& file, const std::vector<std::uint8_t>& pixels = {}) {
  auto read = [&] {
    const auto image = decode_image_memory(file);
    if (!image) return image.error();
    const std::string size = std::to_string(image->width) + " x " + std::to_string(image->height);
    return pixels.empty() || image->pixels == pixels ? size : size + ", other pixels";
  };
  if (!test_support::address_limit_applies) return read();
  return test_support::under_address_limit_touching(std::uint64_t{256} << 20, 32, read);
}

void put_le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A Lerc1 blob of width x height: its type, version 11, its kind (counts and values), the size, no
// error allowed, then its count part's tiles, `rows_of_tiles` by `tiles_across` over `bytes` bytes,
// and `after`.
Bytes lerc1_blob(std::int32_t width, std::int32_t height, std::int32_t rows_of_tiles, std::int32_t tiles_across,
                 std::int32_t bytes, const Bytes& after) {
  Bytes blob;
  put_text(blob, "CntZImage ", 10);
  for (const std::int32_t v : {11, 8, height, width}) put_le32(blob, static_cast<std::uint32_t>(v));
  blob.insert(blob.end(), 8, 0);  // the largest error, 0.0
  for (const std::int32_t v : {rows_of_tiles, tiles_across, bytes, 0}) put_le32(blob, static_cast<std::uint32_t>(v));
  blob.insert(blob.end(), after.begin(), after.end());
  blob.resize(std::max<std::size_t>(blob.size(), 80), 0);
  return blob;
}

Bytes deflated(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A 64 x 48 8-bit gray TIFF of one LERC strip, its blob `blob` stored under `added_compression`
// (none, deflate or zstd), its bits reversed under a fill order of least significant bit first.
Bytes tiff_of_lerc(const Bytes& blob, int added_compression, bool least_first) {
  Bytes stored = blob;
  if (added_compression == LERC_ADD_COMPRESSION_DEFLATE) stored = deflated(blob);
#if __has_include(<zstd.h>)
  if (added_compression == LERC_ADD_COMPRESSION_ZSTD) {
    stored.resize(ZSTD_compressBound(blob.size()));
    stored.resize(ZSTD_compress(stored.data(), stored.size(), blob.data(), blob.size(), 3));
  }
#endif
  if (least_first) TIFFReverseBits(stored.data(), static_cast<tmsize_t>(stored.size()));
  std::vector<TiffField> fields = {{256, 4, {64}}, {257, 4, {48}}, {258, 3, {8}}, {259, 3, {COMPRESSION_LERC}}, {262, 3, {1}}};
  if (least_first) fields.push_back({266, 3, {FILLORDER_LSB2MSB}});
  fields.insert(fields.end(), {{273, 4, {0}}, {277, 3, {1}}, {278, 4, {48}}, {279, 4, {static_cast<std::uint32_t>(stored.size())}},
                               {50674, 4, {4, static_cast<std::uint32_t>(added_compression)}}});
  return tiff_of(fields, stored);
}

// Lerc1 blobs in a 64 x 48 LERC strip (222 bytes plain): one of no rows of tiles and one tile
// across, whose reading divides by zero (SIGFPE); one of 20000 x 20000 pixels in one tile of
// counts stored as floats, whose reading takes 3.2 GB and minutes, then runs past the blob
// (SIGSEGV); one of 20000 x 20000 constant counts, whose values part divides by zero after the same
// (where memory is short, the 3.2 GB are refused and libtiff reports the failure). Each is refused
// at once, taking no memory, whether stored plainly, deflated or zstd-compressed, in either fill
// order; a blob cut within the Lerc2 key too. Beside them, LERC files that libtiff writes (gray and RGB, 8 and 16
// bits, strips and tiles, plain, deflated and zstd-compressed, in either fill order) read to the
// pixels of their uncompressed twins.
TEST(TiffLerc, OlderBlobsAreRefusedBeforeLiblercReadsThemAndLibtiffsFilesRead) {
  if (!TIFFIsCODECConfigured(COMPRESSION_LERC)) GTEST_SKIP() << "libtiff without LERC";
  const std::string unsupported = "TIFF illisible : variante non prise en charge";
  const struct {
    const char* name;
    Bytes blob;
  } blobs[] = {
      {"Lerc1, no rows of tiles", lerc1_blob(64, 48, 0, 1, 0, {})},
      {"Lerc1, 20000 x 20000 counts stored as floats", lerc1_blob(20000, 20000, 1, 1, 0, {0})},
      {"Lerc1, 20000 x 20000 constant counts", lerc1_blob(20000, 20000, 0, 0, 0, {})},
      {"cut within its key", {'L', 'e', 'r', 'c', '2'}},
  };
  std::vector<int> added = {LERC_ADD_COMPRESSION_NONE, LERC_ADD_COMPRESSION_DEFLATE};
#if __has_include(<zstd.h>)
  added.push_back(LERC_ADD_COMPRESSION_ZSTD);
#endif
  for (const auto& blob : blobs) {
    for (const int compression : added) {
      for (const bool least_first : {false, true}) {
        EXPECT_EQ(bounded_text(tiff_of_lerc(blob.blob, compression, least_first)), unsupported)
            << blob.name << ", added compression " << compression << (least_first ? ", least significant bit first" : "");
      }
    }
  }

  for (const auto& [samples_per_pixel, bits, tile_side] : {std::tuple{1, 8, 0}, std::tuple{1, 16, 0}, std::tuple{3, 8, 0},
                                                           std::tuple{3, 8, 16}, std::tuple{3, 16, 16}}) {
    picture_writers::TiffLayout layout;
    layout.width = 37, layout.height = 29;
    layout.samples_per_pixel = static_cast<std::uint16_t>(samples_per_pixel);
    layout.bits = static_cast<std::uint16_t>(bits);
    layout.photometric = samples_per_pixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    layout.tile_side = static_cast<std::uint32_t>(tile_side);
    const Bytes samples = noise(std::size_t{37} * 29 * samples_per_pixel * bits / 8);
    picture_writers::TiffLayout plain = layout;
    plain.tile_side = 0;
    const auto twin = decode_image_memory(picture_writers::tiff_file(plain, samples).file);
    ASSERT_TRUE(twin.has_value()) << twin.error();
    const std::string name = std::to_string(samples_per_pixel) + " samples of " + std::to_string(bits) + " bits" +
                             (tile_side != 0 ? " in tiles" : " in strips");
    for (const int compression : added) {
      for (const std::uint16_t fill_order : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
        picture_writers::TiffLayout lerc = layout;
        lerc.compression = COMPRESSION_LERC;
        lerc.more_fields = [compression, fill_order](TIFF* tiff) {
          TIFFSetField(tiff, TIFFTAG_LERC_ADD_COMPRESSION, compression);
          TIFFSetField(tiff, TIFFTAG_FILLORDER, fill_order);
        };
        const Bytes file = picture_writers::tiff_file(lerc, samples).file;
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(bounded_text(file, twin->pixels), "37 x 29")
            << name << ", added compression " << compression << ", fill order " << fill_order;
      }
    }
  }
}

#endif

}  // namespace
}  // namespace ondarine
