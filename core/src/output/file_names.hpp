// Output file names made from document and plate names: only safe names reach the file
// system, and no file of an export overwrites another of the same export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/export_file.hpp"

namespace ondarine {

// A name that is safe as a single file name in any folder: path separators, the characters
// that Windows reserves (: * ? " < > |) and control characters become "_", as does every dot of
// a run of two or more and any trailing dot or space; a device name of Windows (CON, PRN, AUX,
// NUL, COM1..9, LPT1..9, before the first dot, in any case) gets a leading "_"; an empty result
// is "_". Malformed UTF-8 becomes "_"; the name is cut to at most 240 bytes, keeping its
// extension and whole characters.
std::string sanitize_file_name(std::string_view name);

// True when sanitize_file_name leaves the name unchanged.
bool is_safe_file_name(std::string_view name);

// "{base}_{suffix}{extension}" made safe: photo, C, .png -> photo_C.png.
std::string output_file_name(std::string_view base, std::string_view suffix, std::string_view extension);

// Gives later files whose names equal an earlier one (ignoring ASCII case, as Windows does)
// the suffix "-2", "-3", ... before the extension, choosing the first number whose name no
// other file of the list has.
void make_file_names_unique(std::vector<ExportFile>& files);

}  // namespace ondarine
