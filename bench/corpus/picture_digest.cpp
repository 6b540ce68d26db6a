// Prints what the picture readers make of each file named: its size and a digest of its RGBA
// bytes, or the refusal. Two builds' lists, compared line for line, tell whether a reader change
// reads any file differently (bench/corpus/readers.sh).
#include "input/decode.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace {

// FNV-1a over 64 bits: enough to tell two decodes apart, and the same on every machine.
std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    const ondarine::PictureResult picture = ondarine::read_picture_file(path);
    if (picture) {
      std::printf("%s\t%ux%u\t%016llx\n", argv[i], picture->width, picture->height,
                  static_cast<unsigned long long>(digest(picture->pixels)));
    } else {
      std::printf("%s\trefused\t%s\n", argv[i], ondarine::picture_failure_french(picture.error()).c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
