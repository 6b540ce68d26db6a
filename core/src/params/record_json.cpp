/*
 * Gives the record types one set of JSON functions, each a thin layer over the codec's function
 * for text or value form. The template bodies stand here and not in the header, so other source
 * files can only link to the instantiations listed at the end. The debug text of the dither
 * settings is built by hand instead of through the codec.
 */
#include "params/record_json.hpp"

#include "json/codec.hpp"
#include "json/float_text.hpp"
#include "params/record_tables.hpp"

namespace ondarine {

template <ParamRecord R>
std::string serialize_pretty(const R& record, int level) {
  std::string out;
  out.reserve(128);
  write_json_pretty(record, out, level);
  return out;
}

// Appends to out without clearing it, so a record can be written into a larger text that is
// already under way.
template <ParamRecord R>
void serialize_pretty(const R& record, std::string& out, int level) {
  write_json_pretty(record, out, level);
}

template <ParamRecord R>
std::string serialize_compact(const R& record) {
  std::string out;
  write_json_compact(record, out);
  return out;
}

template <ParamRecord R>
void serialize_compact(const R& record, std::string& out) {
  write_json_compact(record, out);
}

// A failed read comes back as the error text of the expected value, not as a partly filled record.
template <ParamRecord R>
std::expected<R, std::string> from_json_text(std::string_view text) {
  return read_json_text<R>(text);
}

template <ParamRecord R>
std::expected<R, std::string> read_json_document(std::string_view file_text) {
  return read_json_file_text<R>(file_text);
}

template <ParamRecord R>
JsonValue to_json_value(const R& record) {
  return json_value_of(record);
}

template <ParamRecord R>
std::expected<R, std::string> from_json_value(const JsonValue& value) {
  return read_json_value<R>(value);
}

// Walks the value anew and keeps nothing from an earlier from_json_value call, so the caller must
// still hold the same value when asking for the path.
template <ParamRecord R>
std::string json_value_error_path(const JsonValue& value) {
  return json_failure_path<R>(value);
}

// The algorithm name is written as a quoted JSON string, so a quote or comma inside it cannot be
// mistaken for the start of the next field.
std::string dither_debug_text(const DitherParams& params) {
  std::string out = "DitherParams { algo: ";
  append_json_string(out, params.algo);
  out += params.serpentine ? ", serpentine: true, strength: " : ", serpentine: false, strength: ";
  append_f32_text(out, params.strength);
  out += " }";
  return out;
}

// Explicitly instantiates every function template above for one record type. A new template needs
// a line here, and its signature must match the definition exactly.
#define ONDARINE_RECORD_JSON(R)                                                      \
  template std::string serialize_pretty<R>(const R&, int);                           \
  template void serialize_pretty<R>(const R&, std::string&, int);                    \
  template std::string serialize_compact<R>(const R&);                               \
  template void serialize_compact<R>(const R&, std::string&);                        \
  template std::expected<R, std::string> from_json_text<R>(std::string_view);        \
  template std::expected<R, std::string> read_json_document<R>(std::string_view);    \
  template JsonValue to_json_value<R>(const R&);                                     \
  template std::expected<R, std::string> from_json_value<R>(const JsonValue&);          \
  template std::string json_value_error_path<R>(const JsonValue&);

// This list has to hold the same types as the ParamRecord concept. A type added only to the
// concept would compile at the call and then fail to link.
ONDARINE_RECORD_JSON(PatParams)
ONDARINE_RECORD_JSON(SpiralParams)
ONDARINE_RECORD_JSON(LinesParams)
ONDARINE_RECORD_JSON(RockerParams)
ONDARINE_RECORD_JSON(FlowParams)
ONDARINE_RECORD_JSON(AmParams)
ONDARINE_RECORD_JSON(DitherParams)
ONDARINE_RECORD_JSON(BlueParams)
ONDARINE_RECORD_JSON(CustomParams)
ONDARINE_RECORD_JSON(ImgParams)
ONDARINE_RECORD_JSON(Ink)
ONDARINE_RECORD_JSON(BatchParams)
ONDARINE_RECORD_JSON(AnimTrack)
ONDARINE_RECORD_JSON(State)
ONDARINE_RECORD_JSON(Project)
ONDARINE_RECORD_JSON(CustomTile)
ONDARINE_RECORD_JSON(FactoryPreset)

#undef ONDARINE_RECORD_JSON

}  // namespace ondarine
