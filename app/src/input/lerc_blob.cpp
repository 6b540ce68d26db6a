#include "input/lerc_blob.hpp"

#include <tiffio.h>
#include <zlib.h>
#if defined(ONDARINE_ZSTD)
#include <zstd.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace ondarine::decoders {

namespace {

constexpr std::array<std::uint8_t, 6> lerc2_key = {'L', 'e', 'r', 'c', '2', ' '};
using BlobStart = std::array<std::uint8_t, lerc2_key.size()>;

// The stored bytes a few kilobytes at a time, as libtiff reads them: their bits reversed when asked.
class StoredChunks {
 public:
  StoredChunks(std::span<const std::uint8_t> stored, bool bits_reversed) : stored_(stored), reversed_(bits_reversed) {}

  // The next chunk, from where the last one's `used` bytes end; empty at the end.
  std::span<const std::uint8_t> next(std::size_t used) {
    at_ += used;
    const std::span<const std::uint8_t> chunk = stored_.subspan(at_, std::min(scratch_.size(), stored_.size() - at_));
    if (!reversed_) return chunk;
    std::copy(chunk.begin(), chunk.end(), scratch_.begin());
    TIFFReverseBits(scratch_.data(), static_cast<tmsize_t>(chunk.size()));
    return std::span(scratch_).first(chunk.size());
  }

 private:
  std::span<const std::uint8_t> stored_;
  bool reversed_;
  std::size_t at_ = 0;
  std::array<std::uint8_t, 4096> scratch_{};
};

// The first bytes of what a zlib stream inflates to; fewer where it gives fewer before it ends or
// fails.
std::size_t inflated_start(StoredChunks chunks, BlobStart& start) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  stream.next_out = start.data();
  stream.avail_out = static_cast<uInt>(start.size());
  for (std::span<const std::uint8_t> in = chunks.next(0); stream.avail_out > 0 && !in.empty();) {
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK) break;
    in = chunks.next(in.size() - stream.avail_in);
  }
  const std::size_t got = start.size() - stream.avail_out;
  inflateEnd(&stream);
  return got;
}

// The same for zstd frames, as far as libzstd decodes them a little at a time.
std::size_t zstd_decoded_start([[maybe_unused]] StoredChunks chunks, [[maybe_unused]] BlobStart& start) {
#if defined(ONDARINE_ZSTD)
  const std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return 0;
  ZSTD_outBuffer out{start.data(), start.size(), 0};
  for (std::span<const std::uint8_t> in = chunks.next(0); out.pos < out.size && !in.empty();) {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    if (ZSTD_isError(ZSTD_decompressStream(stream.get(), &out, &input)) || (input.pos == 0 && out.pos < out.size)) break;
    in = chunks.next(input.pos);
  }
  return out.pos;
#else
  // Built without libzstd, whose libtiff has no zstd either.
  return 0;
#endif
}

}  // namespace

bool lerc_blob_not_lerc2(std::span<const std::uint8_t> stored, int added_compression, bool bits_reversed) {
  BlobStart start{};
  std::size_t got = 0;
  const StoredChunks chunks(stored, bits_reversed);
  switch (added_compression) {
    case LERC_ADD_COMPRESSION_NONE: {
      StoredChunks plain = chunks;
      const std::span<const std::uint8_t> first = plain.next(0);
      got = std::min(first.size(), start.size());
      std::copy_n(first.begin(), got, start.begin());
      break;
    }
    case LERC_ADD_COMPRESSION_DEFLATE:
      got = inflated_start(chunks, start);
      break;
    case LERC_ADD_COMPRESSION_ZSTD:
      got = zstd_decoded_start(chunks, start);
      break;
    default:
      return false;
  }
  return got < start.size() || start != lerc2_key;
}

}  // namespace ondarine::decoders
