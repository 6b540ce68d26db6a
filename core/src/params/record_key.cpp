/*
 * Turns a parameter record into a compact text key. Each append_exact_key wraps the caller's
 * string in a KeyWriter, which walks the record's field table and picks a put overload by the type
 * of each member. Nested records, lists and optionals call put again, so one pass covers the whole
 * tree. Text already in the string is kept.
 */
#include "params/record_key.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "json/codec.hpp"
#include "params/record_tables.hpp"

namespace ondarine {

namespace {

// Each value starts with a mark of its kind, and texts and lists with their length, so
// neighbouring fields can never run into each other.
class KeyWriter {
 public:
  explicit KeyWriter(std::string& out) : out_(out) {}

  // The bit pattern keeps 0.0 and -0.0 apart; 1.0f becomes f3f800000;
  void put(float value) { hex('f', std::bit_cast<std::uint32_t>(value)); }
  void put(bool value) { out_ += value ? "b1" : "b0"; }
  void put(std::uint32_t value) { hex('u', value); }
  void put(std::int32_t value) { hex('i', static_cast<std::uint32_t>(value)); }
  void put(std::int64_t value) { hex('l', static_cast<std::uint64_t>(value)); }
  void put(const std::string& value) {
    // The length makes the text's end certain even when it contains marks: "a;b" gives s3;a;b.
    hex('s', value.size());
    out_ += value;
  }
  template <typename T>
  void put(const std::optional<T>& value) {
    if (!value) {
      out_ += 'n';
      return;
    }
    out_ += 'o';
    put(*value);
  }
  template <typename T>
  void put(const std::vector<T>& values) {
    hex('v', values.size());
    for (const T& value : values) put(value);
  }
  // No length is written, since N is fixed by the type.
  template <typename T, std::size_t N>
  void put(const std::array<T, N>& values) {
    for (const T& value : values) put(value);
  }
  template <JsonRecordType R>
  void put(const R& record) {
    out_ += '{';
    std::apply([&](const auto&... field) { (put(record.*(field.member)), ...); }, JsonRecord<R>::fields);
    out_ += '}';
  }

 private:
  void hex(char kind, std::uint64_t value) {
    out_ += kind;
    // Sixteen hex digits hold any 64-bit value, so to_chars cannot run out of room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    out_.append(digits, end);
    out_ += ';';
  }

  std::string& out_;
};

}  // namespace

void append_exact_key(const PatParams& record, std::string& out) { KeyWriter(out).put(record); }
void append_exact_key(const FlowParams& record, std::string& out) { KeyWriter(out).put(record); }
void append_exact_key(const ImgParams& record, std::string& out) { KeyWriter(out).put(record); }

}  // namespace ondarine
