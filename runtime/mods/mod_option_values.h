// Option values of mod packages, which travel as text: the canonical integer text,
// which texts an option accepts, and whether the integer options an ordering
// constraint names are in order (with the reason when they are not).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/mods/mod_package.h"

namespace PSXVarnV4 {

// Exactly the texts std::to_string gives for a 64-bit integer. The converted value is
// stored whenever the conversion itself succeeds, also when the text is not canonical.
bool parse_canonical_int64(const std::string &text, int64_t &value);
// boolean: "true"/"false"; choice: a choice's value (not its label); integer: canonical
// text on the min..max grid of step.
bool valid_option_value(const ModOption &option, const std::string &text);

// The value text of an option (by id) of the constraint's feature.
using ModValueSource = std::function<std::string(const std::string &option)>;
// An ordered_integer constraint over the values `values` gives. False for another kind
// (reason untouched); otherwise false with the first broken pair's reason, e.g.
// "<label> must be less than or equal to <label>".
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModValueSource &values,
                          std::string *reason);

}  // namespace PSXVarnV4
