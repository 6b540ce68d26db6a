// The fast path for the common PNG: 8-bit gray, gray with alpha, RGB or RGBA, not interlaced,
// without a transparency chunk, every chunk whole with a right CRC. Two threads share the work
// as a pipeline over bands of rows: the caller inflates the image data with zlib, band after band
// into a small ring, while a helper undoes the row filters of the bands already inflated and
// widens their rows into the picture. A row's filter reads the row above, so undoing the filters
// stays on one thread, beside the inflating rather than after it. zlib checks every code and the
// Adler-32, as libpng does, so no damaged stream gets through. The picture is the only large
// buffer. Any other file, and any fault found on the way, is left to libpng, whose refusals and
// texts stay the decoder's.
#include "input/png_layout.hpp"

#include "base/parallel.hpp"
#include "codec/png_paeth.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ondarine::decoders {

namespace {

// Undoes one row's filter in place; `above` is the row above, already unfiltered, or null.
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp) {
  const std::size_t lead = std::min(bpp, n);
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (above != nullptr) {
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      }
      return true;
    case 3:
      if (above == nullptr) {
        for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] >> 1));
        return true;
      }
      for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      }
      return true;
    case 4:
      if (above == nullptr) {
        for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
        return true;
      }
      for (std::size_t i = 0; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + png_paeth(row[i - bpp], above[i], above[i - bpp]));
      }
      return true;
    default:
      return false;
  }
}

void widen_row(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, std::size_t channels) {
  switch (channels) {
    case 1:
      for (std::size_t x = 0; x < width; ++x, dst += 4) dst[0] = dst[1] = dst[2] = src[x], dst[3] = 255;
      break;
    case 2:
      for (std::size_t x = 0; x < width; ++x, dst += 4) dst[0] = dst[1] = dst[2] = src[2 * x], dst[3] = src[2 * x + 1];
      break;
    case 3:
      for (std::size_t x = 0; x < width; ++x, dst += 4, src += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
      break;
    default:
      std::memcpy(dst, src, width * 4);
      break;
  }
}

// One decode: the zlib stream read band by band into the ring, each band then unfiltered and
// widened into the picture. Nothing here allocates or throws once it is built.
class BandDecoder {
 public:
  BandDecoder(const PngLayout& png, RgbaImage& image)
      : png_(png), image_(image),
        stride_(std::size_t{png.width} * png.samples + 1),
        ring_(png_ring(stride_, png.height)),
        band_rows_(ring_.band_rows),
        bands_((png.height + band_rows_ - 1) / band_rows_) {}

  ~BandDecoder() {
    if (started_) inflateEnd(&stream_);
  }

  std::size_t bands() const { return bands_; }
  std::size_t slots() const { return ring_.slots; }
  std::size_t ring_bytes() const { return ring_.bytes(stride_); }
  void set_ring(std::uint8_t* ring) { ring_memory_ = ring; }

  bool start() {
    started_ = inflateInit(&stream_) == Z_OK;
    return started_;
  }

  // Inflates band k into its slot; false when the stream is damaged or ends early.
  bool inflate_band(std::size_t k) {
    std::uint8_t* slot = slot_of(k);
    stream_.next_out = slot;
    stream_.avail_out = static_cast<uInt>(rows_of(k) * stride_);
    while (stream_.avail_out > 0) {
      feed();
      if (ended_) return false;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) ended_ = true;
      else if (status != Z_OK) return false;
    }
    return true;
  }

  // After the last band: the stream ends there, its Adler-32 is right and no data follows it.
  bool stream_ends() {
    std::uint8_t extra = 0;
    while (!ended_) {
      feed();
      stream_.next_out = &extra;
      stream_.avail_out = 1;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.avail_out == 0) return false;
      if (status == Z_STREAM_END) ended_ = true;
      else if (status != Z_OK) return false;
    }
    if (stream_.avail_in != 0) return false;
    for (std::size_t i = next_chunk_; i < png_.image_data.size(); ++i) {
      if (!png_.image_data[i].empty()) return false;
    }
    return true;
  }

  // Sizes the picture within the memory the caller reserved for it, so it neither allocates nor
  // throws.
  void fill_picture(std::size_t rgba_bytes) { image_.pixels.resize(rgba_bytes); }

  // Undoes the filters of band k's rows and widens them into the picture.
  bool finish_band(std::size_t k) {
    const std::size_t width = png_.width, channels = png_.samples, row_bytes = stride_ - 1;
    const std::size_t first = k * band_rows_;
    std::uint8_t* slot = slot_of(k);
    const std::uint8_t* above = k > 0 ? slot_of(k - 1) + (band_rows_ - 1) * stride_ + 1 : nullptr;
    for (std::size_t r = 0; r < rows_of(k); ++r) {
      std::uint8_t* row = slot + r * stride_;
      if (!unfilter_row(row[0], row + 1, above, row_bytes, channels)) return false;
      widen_row(row + 1, image_.pixels.data() + (first + r) * width * 4, width, channels);
      above = row + 1;
    }
    return true;
  }

 private:
  std::uint8_t* slot_of(std::size_t k) const { return ring_memory_ + (k % slots()) * band_rows_ * stride_; }
  std::size_t rows_of(std::size_t k) const {
    return std::min<std::size_t>(band_rows_, png_.height - k * band_rows_);
  }
  void feed() {
    while (stream_.avail_in == 0 && next_chunk_ < png_.image_data.size()) {
      const Bytes chunk = png_.image_data[next_chunk_++];
      stream_.next_in = const_cast<Bytef*>(chunk.data());
      stream_.avail_in = static_cast<uInt>(chunk.size());
    }
  }

  const PngLayout& png_;
  RgbaImage& image_;
  std::size_t stride_;
  PngRing ring_;
  std::uint8_t* ring_memory_ = nullptr;
  std::size_t band_rows_, bands_;
  z_stream stream_{};
  bool started_ = false, ended_ = false;
  std::size_t next_chunk_ = 0;
};

// How far the two sides of the pipeline have come; a fault on either side stops both.
struct Progress {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t inflated = 0;
  std::size_t finished = 0;
  bool failed = false;

  void publish(std::size_t Progress::*count, std::size_t value, bool ok) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (ok) this->*count = value;
      else failed = true;
    }
    changed.notify_all();
  }
  // Waits until `ready` holds or a fault is known; true when it holds.
  template <typename Ready>
  bool wait(Ready ready) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return failed || ready(); });
    return !failed;
  }
};

// Runs the decode on two threads; nothing when no thread can be had, before any work is done.
std::optional<bool> run_pipelined(BandDecoder& decoder, std::size_t rgba_bytes) {
  Progress progress;
  const std::size_t bands = decoder.bands();
  auto finish_all = [&] {
    decoder.fill_picture(rgba_bytes);
    for (std::size_t k = 0; k < bands; ++k) {
      if (!progress.wait([&] { return progress.inflated > k; })) return;
      progress.publish(&Progress::finished, k + 1, decoder.finish_band(k));
    }
  };
  std::jthread helper;
  try {
    helper = std::jthread(finish_all);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < bands; ++k) {
    if (!progress.wait([&] { return k + 1 < progress.finished + decoder.slots(); })) break;
    progress.publish(&Progress::inflated, k + 1, decoder.inflate_band(k));
  }
  helper.join();
  return !progress.failed;
}

}  // namespace

// The bands in flight: 8 MiB at most, or three bands where a band is larger; enough for the inflating to go on while the
// helper first fills the picture's memory. A band's slot is taken again only once the band after
// it is finished, since that band's first row reads the last row of the one before: three slots
// let one band inflate while the one before it is finished.
PngRing png_ring(std::size_t stride, std::size_t height) {
  constexpr std::size_t band_bytes = 256 * 1024, ring_budget = std::size_t{8} << 20, most_slots = 32;
  PngRing ring;
  ring.band_rows = std::max<std::size_t>(1, band_bytes / stride);
  const std::size_t bands = (height + ring.band_rows - 1) / ring.band_rows;
  const std::size_t affordable = std::max<std::size_t>(3, ring_budget / (ring.band_rows * stride));
  ring.slots = std::min({most_slots, affordable, bands});
  return ring;
}

std::optional<RgbaImage> decode_plain_png(const PngLayout& layout) {
  if (!layout.plain) return std::nullopt;
  // Every buffer is taken here, on the caller's thread: a failure is the caller's to report. The
  // picture's memory is filled (first touched) on the helper, while the first bands inflate.
  RgbaImage image;
  image.width = layout.width;
  image.height = layout.height;
  const std::size_t rgba_bytes = std::size_t{layout.width} * layout.height * 4;
  image.pixels.reserve(rgba_bytes);
  BandDecoder decoder(layout, image);
  const std::unique_ptr<std::uint8_t[]> ring = std::make_unique_for_overwrite<std::uint8_t[]>(decoder.ring_bytes());
  decoder.set_ring(ring.get());
  if (!decoder.start()) return std::nullopt;
  std::optional<bool> decoded;
  if (decoder.bands() > 2 && worker_count() > 1) decoded = run_pipelined(decoder, rgba_bytes);
  if (!decoded) {
    // Small pictures, one core, or no thread to be had: the same steps one after the other.
    image.pixels.resize(rgba_bytes);
    decoded = true;
    for (std::size_t k = 0; *decoded && k < decoder.bands(); ++k) {
      decoded = decoder.inflate_band(k) && decoder.finish_band(k);
    }
  }
  if (!*decoded || !decoder.stream_ends()) return std::nullopt;
  return image;
}

}  // namespace ondarine::decoders
