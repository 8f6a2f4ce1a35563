// Package versions: which texts are versions (three numbers, then an optional
// pre-release after the first '-'), how two version texts order, and whether a version
// matches a dependency's pattern. Versions travel as text and are parsed at each use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace PSXVarnV4 {

struct Semver {
  int64_t major = 0, minor = 0, patch = 0;
  std::string prerelease;
};

// Empty for anything but "N.N.N" or "N.N.N-anything" (each N one or more digits, at
// most the largest signed 64-bit value). There is no build-metadata part.
std::optional<Semver> parse_semver(const std::string &text);
// The sign orders a before b: numbers first, a release after its pre-releases,
// pre-releases byte by byte. Texts that are not versions compare byte by byte.
int compare_semver(const std::string &a, const std::string &b);
// Patterns: empty or "*" (any), ">=", "<=", ">", "<" (ordering), "^" (same major and
// not older), else the exact text.
bool version_satisfies(const std::string &version, const std::string &pattern);

}  // namespace PSXVarnV4
