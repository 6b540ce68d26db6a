/*
 * Splits the decoded size of interleaved samples into a kept and a discarded share, then weighs
 * the discarded one against the picture.
 */
#include "input/tiff_samples_kept.hpp"

#include "input/decode.hpp"

#include <algorithm>

namespace ondarine::decoders {

std::uint64_t kept_part(std::uint64_t decoded, std::uint16_t samples) {
  // Also keeps a count of zero away from the divisions below.
  if (samples <= 4) return decoded;
  // decoded / samples * 4, without overflow for any decoded size.
  return decoded / samples * 4 + decoded % samples * 4 / samples;
}

bool unkept_samples_beyond_picture(std::uint64_t decoded, std::uint16_t samples, std::uint32_t width,
                                   std::uint32_t height) {
  // Cannot wrap: the kept part is at most `decoded`.
  const std::uint64_t unkept = decoded - kept_part(decoded, samples);
  const std::uint64_t picture = std::uint64_t{width} * height * 4;
  return unkept > std::max(32 * picture, max_decoded_bytes / 4);
}

}  // namespace ondarine::decoders
