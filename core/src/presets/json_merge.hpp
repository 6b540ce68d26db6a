// Recursive merge of a partial JSON object into a JSON value: how presets and partial records
// are laid over whole ones.
#pragma once

#include "json/json_value.hpp"

namespace ondarine {

// Objects merge key by key at every depth (a patch object replaces a target entry that is not
// an object by an empty one first); every other patch value, arrays and null included,
// replaces the old value whole. A patch that is not an object, or a target that is not one,
// makes the target a copy of the patch.
void json_merge(JsonValue& target, const JsonValue& patch);

}  // namespace ondarine
