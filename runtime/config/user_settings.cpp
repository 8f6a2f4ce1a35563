// settings.toml reader, driven by the settings table: tolerant by design. A key of the
// wrong type or with a value outside its rule is skipped, and named in the record's
// rejected list for the caller to report, so that one bad hand edit never costs the user
// the rest of the file; a file that is not TOML yields defaults with parse_error.
#include "runtime/config/user_settings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/config/pad_mode_names.h"
#include "runtime/config/toml_access.h"
#include "runtime/config/user_settings_fields.h"
#include "runtime/config/value_parsers.h"
#include "runtime/platform/plat_files.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

const char *const kDevKeys[kUserSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char *const kModeKeys[kUserSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char *const kDzKeys[kUserSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                                   "p5_deadzone"};
static const char *const kAnalogKeys[kUserSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                                              "p5_analog"};

namespace {

// One section of the document. A section bound to something other than a table makes
// the first lookup throw the library's type error, which reaches the caller on purpose.
class Section {
 public:
  explicit Section(const toml::value &table) : t_(table) {}

  const toml::value *get(const char *key) const { return t_.contains(key) ? &t_.at(key) : nullptr; }

  bool integer(const char *key, int64_t *out) const {
    const toml::value *v = get(key);
    if (!v || !v->is_integer()) return false;
    *out = v->as_integer();
    return true;
  }
  // Keys documented as 32-bit integers are narrowed before their rule is applied.
  bool int32(const char *key, int32_t *out) const {
    int64_t v = 0;
    if (!integer(key, &v)) return false;
    *out = (int32_t)v;
    return true;
  }
  bool string(const char *key, std::string *out) const {
    const toml::value *v = get(key);
    if (!v || !v->is_string()) return false;
    *out = v->as_string().str;
    return true;
  }
  bool number(const char *key, double *out) const {
    const toml::value *v = get(key);
    if (!v || !(v->is_integer() || v->is_floating())) return false;
    *out = toml_number(t_, key);
    return true;
  }

 private:
  const toml::value &t_;
};

}  // namespace

// The allowed value nearest to v; a larger one wins only when strictly closer.
static int32_t nearest(int32_t v, std::span<const int32_t> allowed) {
  int32_t best = allowed[0];
  for (int32_t a : allowed)
    if (std::llabs((int64_t)v - a) < std::llabs((int64_t)v - best)) best = a;
  return best;
}

// Stores an accepted value and sets its flag.
template <typename T>
static void accept(const UserSettingsField &f, UserSettings &u, T value) {
  const auto &slot = std::get<SettingSlot<T>>(f.ref);
  slot.get(u) = std::move(value);
  slot.has(u) = true;
}

// The [controller] deadzone is player 1's unless a file sets it apart: the writer writes
// player 1's there when the record has no other, and a file that gives player 1 one but
// no deadzone reads as that copy too. A deadzone that is not player 1's is the older
// single-deadzone form's: it is also every other player's the file gives none.
static void read_deadzone(const Section &s, const UserSettingsField &f, UserSettings &u) {
  int64_t v = 0;
  if (!s.integer(f.key.c_str(), &v) || v < f.lo || v > f.hi) {
    if (u.has_player_deadzone[0]) {
      u.deadzone = u.player_deadzone[0];
      u.has_deadzone = true;
    }
    return;
  }
  u.deadzone = (int32_t)v;
  u.has_deadzone = true;
  if (u.has_player_deadzone[0] && u.player_deadzone[0] == u.deadzone) return;
  for (int p = 0; p < kUserSettingsPlayers; p++)
    if (!u.has_player_deadzone[p]) {
      u.player_deadzone[p] = u.deadzone;
      u.has_player_deadzone[p] = true;
    }
}

static void read_setting(const Section &s, const UserSettingsField &f, UserSettings &u) {
  const char *key = f.key.c_str();
  int64_t n = 0;
  int32_t n32 = 0;
  std::string text;
  switch (f.rule) {
    case SettingRule::kBool:
      if (const toml::value *v = s.get(key); v && v->is_boolean()) accept(f, u, (bool)v->as_boolean());
      break;
    case SettingRule::kInt:
      if (s.integer(key, &n) && n >= f.lo && n <= f.hi) accept(f, u, (int32_t)n);
      break;
    case SettingRule::kDeadzone:
      read_deadzone(s, f, u);
      break;
    case SettingRule::kOneOf:
      if (s.integer(key, &n))
        for (int32_t a : f.allowed)
          if (n == a) accept(f, u, a);
      break;
    case SettingRule::kNearest:
      if (s.int32(key, &n32)) accept(f, u, nearest(n32, f.allowed));
      break;
    case SettingRule::kFps:
      if (s.int32(key, &n32) && (n32 == 0 || n32 >= 90)) accept(f, u, n32);
      break;
    case SettingRule::kDiscNumber:
      if (s.int32(key, &n32)) accept(f, u, n32 < 2 ? 1 : n32);
      break;
    case SettingRule::kFullscreen:
      if (const toml::value *v = s.get(key); v && (v->is_integer() || v->is_boolean())) {
        n32 = v->is_integer() ? (int32_t)v->as_integer() : v->as_boolean() ? 1 : 0;
        accept(f, u, n32 >= 0 && n32 <= 2 ? n32 : 0);
      }
      break;
    case SettingRule::kWord:
      if (s.string(key, &text) && word_value(*f.words, text, &n32)) accept(f, u, n32);
      break;
    case SettingRule::kResolution:
      if (const toml::value *v = s.get(key); v && toml_internal_resolution(*v, &n32)) accept(f, u, n32);
      break;
    case SettingRule::kReal:
      // A value without a range of its own must be a finite number: nan or inf would
      // reach the game as they are and never read back equal to what was saved.
      if (double d = 0; s.number(key, &d) && (f.limit || std::isfinite(d))) accept(f, u, f.limit ? f.limit(d) : d);
      break;
    case SettingRule::kText:
      if (s.string(key, &text) && !text.empty()) accept(f, u, text);
      break;
    case SettingRule::kQuality:
      if (s.string(key, &text)) {
        const auto &slot = std::get<SettingSlot<std::string>>(f.ref);
        slot.has(u) = !text.empty();
        slot.get(u) = text;
      }
      break;
    case SettingRule::kPath:
      if (s.string(key, &text) && !text.empty()) accept(f, u, fs::path(text));
      break;
    case SettingRule::kAspect: {
      int32_t w = 0, h = 0;
      if (s.string(key, &text) && parse_aspect_ratio(text, w, h)) {
        accept(f, u, w);
        u.*f.second = h;
      }
      break;
    }
    case SettingRule::kChoice:
      if (s.string(key, &text) && word_value(*f.words, text, &n32)) accept(f, u, std::string(word_text(*f.words, n32)));
      break;
    case SettingRule::kPadMode: {
      const int p = std::get<SettingSlot<int32_t>>(f.ref).player;
      // The mode key overrides the legacy analog key when a file has both.
      if (const toml::value *v = s.get(kAnalogKeys[p]); v && v->is_boolean())
        accept(f, u, v->as_boolean() ? kPadModeAnalog : kPadModeDigital);
      if (s.string(key, &text)) accept(f, u, pad_mode_from_settings_string(text, kPadModeAnalog));
      break;
    }
  }
}

// Whether the file gives the setting a value its rule does not take (read_setting has
// run): its flag stayed clear. Texts are refused only when they are not strings (an
// empty one is the default's), and the deadzone by its own rule (it falls back to
// player 1's).
static bool value_rejected(const Section &s, const UserSettingsField &f, const UserSettings &u) {
  const toml::value *v = s.get(f.key.c_str());
  if (!v) return false;
  switch (f.rule) {
    case SettingRule::kText:
    case SettingRule::kQuality:
    case SettingRule::kPath:
    case SettingRule::kPadMode:
      return !v->is_string();
    case SettingRule::kDeadzone:
      return !v->is_integer() || v->as_integer() < f.lo || v->as_integer() > f.hi;
    default:
      return !std::visit([&](const auto &slot) { return slot.has(u); }, f.ref);
  }
}

// The sections in the order they are read.
static const char *const kReadOrder[] = {"video",   "audio",   "hotkeys",      "launcher",       "netplay",   "bios",
                                         "disc",    "memcard", "localization", "tembari_timing", "controller"};

static void read_document(const toml::value &doc, UserSettings &u) {
  for (const char *name : kReadOrder) {
    if (!doc.contains(name)) continue;
    Section section(doc.at(name));
    for (const UserSettingsField &f : user_settings_fields())
      if (std::strcmp(f.section, name) == 0) {
        read_setting(section, f, u);
        if (value_rejected(section, f, u)) u.rejected.push_back("[" + std::string(name) + "] " + f.key);
      }
  }
}

UserSettings load_user_settings(const fs::path &file) {
  UserSettings u;
  if (file.empty()) return u;
  plat_remove_stale_temps(file.string());  // left by a save that was killed part-way
  std::error_code ec;
  if (fs::status(file, ec).type() == fs::file_type::not_found) return u;

  toml::value doc;
  try {
    doc = toml_parse_file(file);  // anything but a readable regular file throws too
  } catch (const std::exception &) {
    u.parse_error = true;
    return u;
  }

  read_document(doc, u);
  return u;
}

UserSettings parse_user_settings_text(const std::string &text) {
  UserSettings u;
  toml::value doc;
  try {
    doc = toml_parse_text(text, "settings.toml");
  } catch (const std::exception &) {
    u.parse_error = true;
    return u;
  }
  read_document(doc, u);
  return u;
}

}  // namespace PSXVarnV4
