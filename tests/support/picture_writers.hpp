// Picture files written by the formats' own libraries, for the tests and the benchmarks alike
// (no test framework here).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

namespace ondarine::picture_writers {

// The noise that generated samples are made of: Marsaglia's xorshift, 32 bits, the whole state
// given at each step. Each test starts it from its own seed, so that its pixels are the same on
// every run and every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed = 2463534242u) : state_(seed) {}

  std::uint32_t next() {
    state_ ^= state_ << 13, state_ ^= state_ >> 17, state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// How a JPEG's coded data is laid out beyond baseline or progressive.
struct JpegCoding {
  bool arithmetic = false;  // arithmetic coding in place of Huffman's
  int restart_rows = 0;     // rows of blocks in each restart interval, or none
};

// A JPEG of `width` x `height` (1 component gray, 3 RGB, 4 CMYK, which libjpeg writes with an
// Adobe marker) whose rows `fill(y, row)` makes one at a time as libjpeg takes them, so that no
// picture of them all need be held; `configure` sets what libjpeg's defaults leave (quality,
// sampling, progression) before the compression starts.
template <typename Configure, typename Fill>
std::vector<std::uint8_t> jpeg_of_rows(std::uint32_t width, std::uint32_t height, int components, Configure&& configure,
                                       Fill&& fill) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * static_cast<std::size_t>(components));
  for (std::uint32_t y = 0; y < height; ++y) {
    fill(y, row);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A JPEG of the samples (1 component gray, 3 RGB, 4 CMYK) at the given quality and dots per inch,
// baseline or progressive, with libjpeg's standard Huffman tables or tables made for the picture,
// or coded as `coding` says.
inline std::vector<std::uint8_t> jpeg_file(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                                           int quality, bool progressive, int dpi, bool optimized = false,
                                           JpegCoding coding = {}) {
  return jpeg_of_rows(
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), components,
      [&](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, quality, TRUE);
        if (progressive) jpeg_simple_progression(&info);
        info.optimize_coding = optimized ? TRUE : FALSE;
        info.arith_code = coding.arithmetic ? TRUE : FALSE;
        info.restart_in_rows = coding.restart_rows;
        info.density_unit = 1;
        info.X_density = static_cast<UINT16>(dpi);
        info.Y_density = static_cast<UINT16>(dpi);
      },
      [&](std::uint32_t y, std::vector<std::uint8_t>& row) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(y * row.size()), row.size(), row.begin());
      });
}

// A TIFF that libtiff writes, in one strip, in strips of `rows_per_strip` rows or in square tiles
// of `tile_side` pixels, and the stored bytes of its first strip or tile and where they lie in the
// file. `samples` holds the rows one after another, each as the file stores it (bits packed, 16-bit
// samples in this machine's order), or for subsampled YCbCr its rows of blocks, each block its
// luma samples row by row then Cb and Cr; `extras` are the kinds of the extra samples, none when
// every sample is a colour.
struct WrittenTiff {
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> first_strip;
  std::size_t first_strip_at = 0;
};

struct TiffLayout {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::uint16_t samples_per_pixel = 1;
  std::uint16_t bits = 8;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::vector<std::uint16_t> extras = {};
  std::uint32_t rows_per_strip = 0;
  bool separate_planes = false;  // for samples of 8 bits or more
  std::uint32_t tile_side = 0;    // a multiple of 16
  std::uint16_t predictor = 0;    // written when not 0
  std::uint16_t orientation = 0;  // written when not 0
  // A palette picture's colours: 2^bits red entries, then as many green, then blue.
  std::vector<std::uint16_t> colormap = {};
  // YCbCr's blocks, pixels across and down; strips of subsampled YCbCr are whole blocks high.
  std::array<std::uint16_t, 2> subsampling = {1, 1};
  // Sets fields beyond these (a fill order, a codec's own) before the samples are written.
  std::function<void(TIFF*)> more_fields = {};
};

// A palette of 2^bits colours spread over the whole range of each channel, as TiffLayout holds it.
inline std::vector<std::uint16_t> spread_colormap(std::uint16_t bits) {
  std::vector<std::uint16_t> colormap;
  for (std::size_t i = 0; i < (std::size_t{3} << bits); ++i) colormap.push_back(static_cast<std::uint16_t>(i * 40503 % 65536));
  return colormap;
}

inline WrittenTiff tiff_file(const TiffLayout& layout, const std::vector<std::uint8_t>& samples) {
  std::random_device random;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ondarine-writer-" + std::to_string(random()) + std::to_string(random()) + ".tif");
  WrittenTiff written;
  if (TIFF* tiff = TIFFOpen(path.string().c_str(), "w")) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (layout.tile_side == 0) TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip ? layout.rows_per_strip : layout.height);
    if (!layout.extras.empty()) {
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(layout.extras.size()), layout.extras.data());
    }
    if (layout.predictor != 0) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (!layout.colormap.empty()) {
      const std::size_t entries = layout.colormap.size() / 3;
      TIFFSetField(tiff, TIFFTAG_COLORMAP, layout.colormap.data(), layout.colormap.data() + entries,
                   layout.colormap.data() + 2 * entries);
    }
    if (layout.compression == COMPRESSION_JPEG && layout.photometric == PHOTOMETRIC_YCBCR) {
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const auto [block_width, block_height] = layout.subsampling;
    if (layout.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, block_width, block_height);
    if (layout.more_fields) layout.more_fields(tiff);
    const std::size_t row = (std::size_t{layout.width} * layout.samples_per_pixel * layout.bits + 7) / 8;
    if (block_width * block_height > 1) {
      // Strips take whole rows of blocks; tiles the blocks they cover, those beyond the picture zero.
      const std::size_t block = std::size_t{block_width} * block_height + 2;
      const std::size_t across = (layout.width + block_width - 1) / block_width;
      const std::size_t down = (layout.height + block_height - 1) / block_height;
      if (layout.tile_side == 0) {
        const std::uint32_t rows = layout.rows_per_strip ? layout.rows_per_strip : layout.height;
        const std::size_t strip_blocks = (rows + block_height - 1) / block_height;
        for (std::size_t first = 0, strip = 0; first < down; first += strip_blocks, ++strip) {
          const std::size_t count = std::min(strip_blocks, down - first) * across * block;
          std::vector<std::uint8_t> data(samples.begin() + static_cast<std::ptrdiff_t>(first * across * block),
                                         samples.begin() + static_cast<std::ptrdiff_t>(first * across * block + count));
          TIFFWriteEncodedStrip(tiff, static_cast<std::uint32_t>(strip), data.data(), static_cast<tmsize_t>(data.size()));
        }
      } else {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_side);
        const std::size_t tile_across = layout.tile_side / block_width, tile_down = layout.tile_side / block_height;
        std::vector<std::uint8_t> tile(tile_across * tile_down * block);
        for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tile_side) {
          for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tile_side) {
            std::fill(tile.begin(), tile.end(), 0);
            for (std::size_t by = 0; by < tile_down && ty / block_height + by < down; ++by) {
              for (std::size_t bx = 0; bx < tile_across && tx / block_width + bx < across; ++bx) {
                const std::size_t from = ((ty / block_height + by) * across + tx / block_width + bx) * block;
                std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from), block,
                            tile.begin() + static_cast<std::ptrdiff_t>((by * tile_across + bx) * block));
              }
            }
            TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
          }
        }
      }
    } else if (layout.compression == COMPRESSION_JBIG) {
      // libtiff's JBIG codec writes a whole picture in one strip, never row by row.
      std::vector<std::uint8_t> strip(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(row * layout.height));
      TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    } else if (layout.tile_side != 0 && layout.separate_planes) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_side);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_side);
      // Each plane's tiles take every samples_per_pixel-th sample, the parts beyond the picture zero.
      const std::size_t size = layout.bits / 8, pixel = size * layout.samples_per_pixel;
      std::vector<std::uint8_t> tile(std::size_t{layout.tile_side} * layout.tile_side * size);
      for (std::uint16_t plane = 0; plane < layout.samples_per_pixel; ++plane) {
        for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tile_side) {
          for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tile_side) {
            std::fill(tile.begin(), tile.end(), 0);
            for (std::uint32_t y = ty; y < std::min(ty + layout.tile_side, layout.height); ++y) {
              for (std::uint32_t x = tx; x < std::min(tx + layout.tile_side, layout.width); ++x) {
                std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(row * y + pixel * x + size * plane), size,
                            tile.begin() + static_cast<std::ptrdiff_t>(((y - ty) * layout.tile_side + (x - tx)) * size));
              }
            }
            TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane);
          }
        }
      }
    } else if (layout.tile_side != 0) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_side);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_side);
      // Each tile's rows are cut from the picture's at a whole byte, the parts beyond it zero.
      const std::size_t tile_row = (std::size_t{layout.tile_side} * layout.samples_per_pixel * layout.bits + 7) / 8;
      std::vector<std::uint8_t> tile(tile_row * layout.tile_side);
      for (std::uint32_t ty = 0; ty < layout.height; ty += layout.tile_side) {
        for (std::uint32_t tx = 0; tx < layout.width; tx += layout.tile_side) {
          std::fill(tile.begin(), tile.end(), 0);
          const std::size_t from = std::size_t{tx} * layout.samples_per_pixel * layout.bits / 8;
          const std::size_t count = std::min(tile_row, row - from);
          for (std::uint32_t y = ty; y < std::min(ty + layout.tile_side, layout.height); ++y) {
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(row * y + from), count,
                        tile.begin() + static_cast<std::ptrdiff_t>(tile_row * (y - ty)));
          }
          TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
        }
      }
    } else if (layout.separate_planes) {
      // Each plane's rows take every samples_per_pixel-th sample of the interleaved ones.
      const std::size_t size = layout.bits / 8, pixel = size * layout.samples_per_pixel;
      std::vector<std::uint8_t> line(std::size_t{layout.width} * size);
      for (std::uint16_t plane = 0; plane < layout.samples_per_pixel; ++plane) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
          for (std::uint32_t x = 0; x < layout.width; ++x) {
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(row * y + pixel * x + size * plane), size,
                        line.begin() + static_cast<std::ptrdiff_t>(size * x));
          }
          TIFFWriteScanline(tiff, line.data(), y, plane);
        }
      }
    } else {
      std::vector<std::uint8_t> line(row);
      for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(row * y), row, line.begin());
        TIFFWriteScanline(tiff, line.data(), y, 0);
      }
    }
    TIFFClose(tiff);
  }
  {
    std::ifstream in(path, std::ios::binary);
    written.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (TIFF* tiff = TIFFOpen(path.string().c_str(), "r")) {
    written.first_strip.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, 0)));
    written.first_strip_at = static_cast<std::size_t>(TIFFGetStrileOffset(tiff, 0));
    if (TIFFIsTiled(tiff)) {
      TIFFReadRawTile(tiff, 0, written.first_strip.data(), static_cast<tmsize_t>(written.first_strip.size()));
    } else {
      TIFFReadRawStrip(tiff, 0, written.first_strip.data(), static_cast<tmsize_t>(written.first_strip.size()));
    }
    TIFFClose(tiff);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return written;
}

// A little-endian Deflate TIFF of width x height in one tile of tile_width x tile_length
// (multiples of 16, at least the picture's sides), or in one strip when tile_width is 0: gray of
// 8 bits, or RGBA of 16 bits with straight alpha when `rgba_16`. Its samples are a diagonal
// gradient, alpha half opaque, the part of the tile past the picture zero, compressed a band of
// rows at a time so that the tile is never held whole.
inline std::vector<std::uint8_t> tiff_in_one_tile(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
                                                   std::uint32_t tile_length, bool rgba_16 = false) {
  const bool strip = tile_width == 0;
  const std::uint32_t piece_width = strip ? width : tile_width, piece_length = strip ? height : tile_length;
  const std::size_t pixel = rgba_16 ? 8 : 1;
  std::vector<std::uint8_t> stream;
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<std::uint8_t> rows(std::size_t{piece_width} * pixel * 64), out(1 << 20);
  for (std::uint32_t top = 0; top < piece_length; top += 64) {
    const std::uint32_t count = std::min<std::uint32_t>(64, piece_length - top);
    std::fill(rows.begin(), rows.end(), 0);
    for (std::uint32_t y = top; y < top + count && y < height; ++y) {
      std::uint8_t* row = rows.data() + std::size_t{y - top} * piece_width * pixel;
      for (std::uint32_t x = 0; x < width; ++x) {
        if (!rgba_16) {
          row[x] = static_cast<std::uint8_t>((x + y) / 64);
          continue;
        }
        const std::uint16_t samples[4] = {static_cast<std::uint16_t>((x + y) * 8), static_cast<std::uint16_t>(x * 16),
                                          static_cast<std::uint16_t>(y * 16), 32768};
        for (int k = 0; k < 4; ++k) {
          row[x * 8 + 2 * k] = static_cast<std::uint8_t>(samples[k]);
          row[x * 8 + 2 * k + 1] = static_cast<std::uint8_t>(samples[k] >> 8);
        }
      }
    }
    z.next_in = rows.data();
    z.avail_in = static_cast<uInt>(std::size_t{piece_width} * pixel * count);
    const bool last = top + count >= piece_length;
    int status = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  // Fields of one value each, little-endian, then RGBA's bits of its four samples, then the piece.
  const std::uint32_t fields = (strip ? 9 : 10) + (rgba_16 ? 1 : 0);
  const std::uint32_t directory_end = 8 + 2 + fields * 12 + 4;
  const std::uint32_t data_at = directory_end + (rgba_16 ? 8 : 0);
  std::vector<std::array<std::uint32_t, 4>> entries = {  // tag, type, count, value
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, rgba_16 ? 4u : 1u, rgba_16 ? directory_end : 8u},
      {259, 3, 1, 8}, {262, 3, 1, rgba_16 ? 2u : 1u}};
  if (strip) entries.push_back({273, 4, 1, data_at});
  entries.push_back({277, 3, 1, rgba_16 ? 4u : 1u});
  if (strip) {
    entries.push_back({278, 4, 1, height});
    entries.push_back({279, 4, 1, static_cast<std::uint32_t>(stream.size())});
  } else {
    entries.insert(entries.end(), {{322, 4, 1, tile_width}, {323, 4, 1, tile_length}, {324, 4, 1, data_at},
                                   {325, 4, 1, static_cast<std::uint32_t>(stream.size())}});
  }
  if (rgba_16) entries.push_back({338, 3, 1, 2});
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<std::uint8_t>(fields), 0};
  auto put = [&file](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const auto& [tag, type, count, value] : entries) {
    put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
  }
  put(0, 4);
  if (rgba_16) {
    for (int k = 0; k < 4; ++k) put(16, 2);
  }
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

}  // namespace ondarine::picture_writers
