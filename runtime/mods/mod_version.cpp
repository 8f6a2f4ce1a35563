// Version parsing, ordering and pattern matching for mod packages.
#include "runtime/mods/mod_version.h"

#include <algorithm>
#include <cstring>

namespace PSXVarnV4 {

namespace {

// One or more digits, nothing else, no larger than INT64_MAX.
bool parse_number(const std::string &text, int64_t &out) {
  // Without this check an empty part, as in 1..2, would count as zero.
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = (uint64_t)(c - '0');
    // Tests before multiplying, so the value cannot overflow. After 922337203685477580 a digit 7
    // gives exactly INT64_MAX and passes; with 8 the limit falls to 922337203685477579 and the
    // number is refused.
    if (value > ((uint64_t)INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = (int64_t)value;
  return true;
}

int compare_bytes(const std::string &a, const std::string &b) {
  const size_t n = std::min(a.size(), b.size());
  // When one text is a prefix of the other, the lengths decide, so beta sorts before beta.1.
  if (int c = n ? std::memcmp(a.data(), b.data(), n) : 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare_numbers(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<Semver> parse_semver(const std::string &text) {
  Semver v;
  std::string core = text;
  if (const size_t dash = text.find('-'); dash != std::string::npos) {
    v.prerelease = text.substr(dash + 1);
    core = text.substr(0, dash);
  }
  const size_t dot1 = core.find('.');
  if (dot1 == std::string::npos) return std::nullopt;
  const size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string::npos) return std::nullopt;
  if (!parse_number(core.substr(0, dot1), v.major) || !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(core.substr(dot2 + 1), v.patch))
    return std::nullopt;
  return v;
}

int compare_semver(const std::string &a, const std::string &b) {
  const std::optional<Semver> va = parse_semver(a), vb = parse_semver(b);
  // If either text is not a version, both are compared as plain bytes, so there is a result for
  // any input.
  if (!va || !vb) return compare_bytes(a, b);
  if (int c = compare_numbers(va->major, vb->major)) return c;
  if (int c = compare_numbers(va->minor, vb->minor)) return c;
  if (int c = compare_numbers(va->patch, vb->patch)) return c;
  // With equal numbers, a prerelease comes before its release: 1.0.0-rc is below 1.0.0.
  if (va->prerelease.empty() != vb->prerelease.empty()) return va->prerelease.empty() ? 1 : -1;
  return compare_bytes(va->prerelease, vb->prerelease);
}

bool version_satisfies(const std::string &version, const std::string &pattern) {
  if (pattern.empty() || pattern == "*") return true;
  // The two-character operators must be tested first, or >=1.0.0 would match > and leave =1.0.0 as
  // the version.
  if (starts_with(pattern, ">=")) return compare_semver(version, pattern.substr(2)) >= 0;
  if (starts_with(pattern, "<=")) return compare_semver(version, pattern.substr(2)) <= 0;
  if (starts_with(pattern, ">")) return compare_semver(version, pattern.substr(1)) > 0;
  if (starts_with(pattern, "<")) return compare_semver(version, pattern.substr(1)) < 0;
  if (starts_with(pattern, "^")) {
    const std::string base = pattern.substr(1);
    const std::optional<Semver> v = parse_semver(version), b = parse_semver(base);
    // The same major number and no lower than the base: ^1.2.0 takes 1.9.3 but neither 1.1.9 nor
    // 2.0.0. If either side does not parse, nothing matches.
    return v && b && v->major == b->major && compare_semver(version, base) >= 0;
  }
  // A pattern without an operator must equal the version's text exactly.
  return version == pattern;
}

}  // namespace PSXVarnV4
