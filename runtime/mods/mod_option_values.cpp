// Option value texts, manifest conditions on them, and ordering constraints.
#include "runtime/mods/mod_option_values.h"

#include <stdexcept>

#include "runtime/mods/mod_manifest_read.h"

namespace PSXVarnV4 {

// Judges option texts by a round trip: a text is an integer only if converting it and printing the
// result gives the same text, so "+5", "007", " 5" and "-0" are refused. Option values and
// ordering constraints both rest on that parse. Manifest conditions are checked against the
// options as they are read, so the options of a package must be read before anything that carries
// conditions.
bool parse_canonical_int64(const std::string &text, int64_t &value) {
  size_t used = 0;
  long long converted = 0;
  try {
    // stoll throws both for text without a number and for one beyond 64 bits; either ends as a
    // plain false with value untouched.
    converted = std::stoll(text, &used, 10);
  } catch (const std::exception &) {
    return false;
  }
  value = converted;
  return used == text.size() && std::to_string(converted) == text;
}

bool valid_option_value(const ModOption &option, const std::string &text) {
  switch (option.type) {
    case ModOptionType::boolean:
      return text == "true" || text == "false";
    case ModOptionType::choice:
      for (const ModChoice &c : option.choices)
        if (c.value == text) return true;
      return false;
    default: {
      int64_t v = 0;
      // A step of zero or less is refused here, before the remainder below could divide by zero.
      if (!parse_canonical_int64(text, v) || v < option.min || v > option.max || option.step <= 0) return false;
      // The grid starts at min, not at 0: with min -10 and step 4, -2 fits (8 % 4 is 0) and -3
      // does not. Unsigned subtraction keeps the distance exact where a signed one could overflow.
      return ((uint64_t)v - (uint64_t)option.min) % (uint64_t)option.step == 0;
    }
  }
}

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModValueSource &values,
                          std::string *reason) {
  if (constraint.kind != ModConstraintKind::ordered_integer) return false;
  const bool up = constraint.direction == ModOrderDirection::nondecreasing;
  auto display = [&](const std::string &id) {
    const ModOption *o = find_option(package, constraint.feature, id);
    return o ? o->label : id;
  };
  // Checking neighbours is enough because the order is transitive: 3, 5, 4 fails nondecreasing at
  // the pair 5, 4. Equal values pass in both directions, and a list of fewer than two options is
  // satisfied.
  for (size_t i = 1; i < constraint.options.size(); i++) {
    const std::string &prev = constraint.options[i - 1], &next = constraint.options[i];
    int64_t a = 0, b = 0;
    if (!parse_canonical_int64(values(prev), a) || !parse_canonical_int64(values(next), b)) {
      if (reason) *reason = "constraint references a non-integer value";
      return false;
    }
    if (up ? a <= b : a >= b) continue;
    if (reason)
      *reason = display(prev) + (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                display(next);
    return false;
  }
  return true;
}

// Merges the single when_option/when_value pair and the when table into one map, then checks the
// whole map. The code counts on manifest_fail not returning, since the option pointer is
// dereferenced right after its null check.
void read_conditions(const toml::value &entry, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &when, const char *kind) {
  const std::string name = kind;
  const std::string option = manifest_string_or(entry, "when_option", "");
  const std::string value = manifest_string_or(entry, "when_value", "");
  if (option.empty() != value.empty()) manifest_fail(name + " condition requires both when_option and when_value");
  if (!option.empty()) when[option] = value;
  if (entry.contains("when")) {
    // A table of strings, visited in key order.
    for (const auto &[key, text] : toml::find<std::map<std::string, std::string>>(entry, "when")) {
      auto it = when.find(key);
      // A key given in both forms is accepted when the values agree; emplace then keeps the entry
      // already there.
      if (it != when.end() && it->second != text) manifest_fail(name + " has conflicting conditions for " + key);
      when.emplace(key, text);
    }
  }
  for (const auto &[key, text] : when) {
    const ModOption *o = find_option(options, feature, key);
    if (!o) manifest_fail(name + " references unknown option");
    if (!valid_option_value(*o, text)) manifest_fail(name + " condition has invalid option value");
  }
}

}  // namespace PSXVarnV4
