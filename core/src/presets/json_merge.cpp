/*
 * Changes the target in place, recursing only where the patch value is an object, so that nested
 * keys the patch omits survive.
 */
#include "presets/json_merge.hpp"

namespace ondarine {

void json_merge(JsonValue& target, const JsonValue& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [key, value] : patch.items()) {
    if (value.is_object()) {
      JsonValue& entry = target[key];
      if (!entry.is_object()) entry = JsonValue::object();
      json_merge(entry, value);
    } else {
      target[key] = value;
    }
  }
}

}  // namespace ondarine
