// Exact change key of a record: every field of the record's table in table order,
// floats by their bits. Unlike the JSON text, which writes NaN and both infinities as null, two
// records give the same key only when every field holds the same value, so a cache keyed by it
// can never hand one record's work to another.
#pragma once

#include <string>

#include "params/img_params.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// Appends the record's exact key to `out`.
void append_exact_key(const PatParams& record, std::string& out);
void append_exact_key(const FlowParams& record, std::string& out);
void append_exact_key(const ImgParams& record, std::string& out);

}  // namespace ondarine
