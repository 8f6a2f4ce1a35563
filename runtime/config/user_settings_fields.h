// The one table of settings.toml's settings: for each, its section, key, written
// spelling, the rule its value is read by, and where it lives in the UserSettings record.
// The reader, the writer and the quality code's per-key edits all walk this table, so a
// new setting is a record member and one row here.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "runtime/config/user_settings.h"
#include "runtime/config/value_parsers.h"

namespace PSXVarnV4 {

// Where one setting lives in the record: a set-flag and a value of their own, or one
// player's entries of the [controller] arrays.
template <typename T>
struct SettingSlot {
  bool UserSettings::*flag = nullptr;
  T UserSettings::*value = nullptr;
  std::array<bool, kUserSettingsPlayers> UserSettings::*flags = nullptr;
  std::array<T, kUserSettingsPlayers> UserSettings::*values = nullptr;
  int player = 0;

  bool &has(UserSettings &u) const { return flag ? u.*flag : (u.*flags)[player]; }
  bool has(const UserSettings &u) const { return flag ? u.*flag : (u.*flags)[player]; }
  T &get(UserSettings &u) const { return value ? u.*value : (u.*values)[player]; }
  const T &get(const UserSettings &u) const { return value ? u.*value : (u.*values)[player]; }
};

using SettingRef = std::variant<SettingSlot<bool>, SettingSlot<int32_t>, SettingSlot<double>,
                                SettingSlot<std::string>, SettingSlot<std::filesystem::path>>;

// How a setting's value is read and written. Every rule reads one TOML type (a value of
// another type is skipped) and sets value and flag only for an accepted value.
enum class SettingRule : uint8_t {
  kBool,        // boolean
  kInt,         // integer in lo..hi, compared as 64 bits
  kOneOf,       // integer equal to one of `allowed`
  kNearest,     // any integer (narrowed to 32 bits), snapped to the nearest of `allowed`
  kFps,         // integer (narrowed to 32 bits): 0, or 90 and above
  kDiscNumber,  // integer (narrowed to 32 bits); below 2 stored as 1
  kFullscreen,  // integer (narrowed to 32 bits) or boolean; anything but 0..2 stored as 0
  kWord,        // a word of `words`, written as the word of the value
  kResolution,  // lines 2..8640 or a preset word; a value without a spelling is not written
  kReal,        // integer or float, through `limit` when given
  kText,        // non-empty string
  kQuality,     // any string, stored as given; flagged when not empty
  kPath,        // non-empty string taken as a path; written relative to the settings folder
  kAspect,      // "W:H" into the value and `second`
  kChoice,      // a word of `words`, stored as that word (lower case) and written as stored
  kPadMode,     // the player's legacy analog boolean, then its mode word
  kDeadzone,    // the [controller] deadzone: integer in lo..hi, player 1's unless set apart
};

struct UserSettingsField {
  const char *section = nullptr;
  std::string key;
  std::string written;  // the text before the value in the written file; empty: never written
  SettingRule rule = SettingRule::kBool;
  SettingRef ref;
  int64_t lo = 0, hi = 0;
  std::span<const int32_t> allowed;
  const WordMap *words = nullptr;
  double (*limit)(double) = nullptr;
  int32_t UserSettings::*second = nullptr;
  bool omit_empty = false;  // a flagged empty text is not written
};

// Every setting, in the order the writer writes them.
const std::vector<UserSettingsField> &user_settings_fields();

// The setting of `key` in `section`, or null.
const UserSettingsField *user_settings_field(const std::string &section, const std::string &key);

// Clears one setting's flag; copies one setting (flag and value) from `src`.
void user_settings_clear(UserSettings &u, const UserSettingsField &field);
void user_settings_copy(UserSettings &dst, const UserSettings &src, const UserSettingsField &field);

}  // namespace PSXVarnV4
