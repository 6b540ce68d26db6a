// The twenty built-in presets, each a partial pattern and a partial image setting, and how a
// preset is applied to a document's state.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "params/records.hpp"

namespace ondarine {

// The built-in list in its fixed order, parsed on the first call and kept: the panels ask for
// it every frame. The embedded text always parses; a failure stops the program with
// "préréglages usine".
const std::vector<FactoryPreset>& load_factory_presets();

// The state with the preset applied: the pattern becomes the preset's `pat` merged over the
// pattern defaults, keeping the current seed; unless `pattern_only`, the image becomes its
// `img` merged over the image defaults, keeping the current `scale` and `maxMpx`. The batch
// settings are kept. For built-in presets: a failed merge stops the program with "json".
State apply_factory_preset(const State& state, const FactoryPreset& preset, bool pattern_only);

// The same for a preset read from an outside file: a merge that does not read back gives the
// reader's error and no state.
std::expected<State, std::string> try_apply_factory_preset(const State& state,
                                                           const FactoryPreset& preset,
                                                           bool pattern_only);

}  // namespace ondarine
