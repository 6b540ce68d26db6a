// The in-memory JSON value: objects keep their keys in insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace ondarine {

using JsonValue = nlohmann::ordered_json;

}  // namespace ondarine
