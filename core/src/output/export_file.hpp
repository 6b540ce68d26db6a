// One output file held in memory until the save step writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondarine {

struct ExportFile {
  std::string name;                 // file name only, no folder (photo_C.png)
  std::vector<std::uint8_t> bytes;  // the complete file content
};

}  // namespace ondarine
