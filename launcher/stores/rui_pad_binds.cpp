// The gamepad mapping store: per console spec, one base mapping (section [mapping]) that
// every gamepad uses, up to 16 known pads (sections [mapping.<guid>] with deadzone and
// name flag, names under [gamepads]) and the file they live in. The store reads the file
// when an operation names a path it does not hold, heals direction inputs left on the same
// d-pad control, upgrades files older than the stick inputs, and rewrites only its own
// sections, carrying every other line of the file over. Launcher thread only.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "launcher/stores/ini_edit.h"
#include "launcher/stores/launcher_text.h"
#include "launcher/stores/psx_binds.h"
#include "runtime/config/config_text.h"
#include "runtime/platform/plat_files.h"

namespace {

// Position is the input number: kPsxDefaults[i] is the default source of kPsxKeys[i], and the
// store's source arrays use the same index. The 24 entries fill kMaxInputs exactly, so another
// input needs a larger limit.
const char *const kPsxKeys[] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char *const kPsxDefaults[] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};
// Line starts that show a PSX file already has the stick inputs. load rewrites a file in which no
// line begins with one of them; the null entry ends the list.
const char *const kPsxProbe[] = {"ls_", "rs_", nullptr};
// Text for the top of a file that has no lines of its own to keep. Once written, its lines count
// as the user's and are carried over, so the seed is not added again.
const char kPsxSeed[] =
    "; PSXVarn input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Paired by position with kSnesDefaults, where "a" takes SDL's "b" and "x" takes "y": SDL names
// the face buttons by position, and the SNES letters sit the other way round.
const char *const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
const char *const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                     "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; snesvarn input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// Unlike the other two lists, this one has four buttons before the d-pad, which is why kN64PadSpec
// ends in 4, the index of "dpad_up".
const char *const kN64Keys[] = {"a",          "b",          "z",         "start",      "dpad_up",     "dpad_down",
                                "dpad_left",  "dpad_right", "l",         "r",          "c_up",        "c_down",
                                "c_left",     "c_right",    "stick_up",  "stick_down", "stick_left",  "stick_right"};
const char *const kN64Defaults[] = {"a",       "b",       "lefttrigger+", "start",  "dpup",         "dpdown",
                                    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+", "lefty-",       "lefty+", "leftx-",       "leftx+"};
const char kN64Seed[] =
    "; Kelvra input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

constexpr int kMaxStores = 4, kMaxMaps = 16, kMaxInputs = 24;

// An empty source is written to the file as "none". The guid is kept in lower case, and in_use
// tells a known pad from a free slot; deleting a pad leaves a gap that the next new pad can fill.
struct PadMap {
  std::string guid, name;
  int name_custom = 0, deadzone = 0, in_use = 0;
  std::string sources[kMaxInputs];
};

// Everything held for one console: the base mapping, the pads and the path they were read from. A
// slot belongs to its spec by pointer, so the same RuiPadSpec object must be passed each time.
struct Store {
  const RuiPadSpec *spec = nullptr;
  std::string base[kMaxInputs];
  PadMap maps[kMaxMaps];
  int loaded = 0;
  std::string file_path;
};

Store s_stores[kMaxStores];

// The source arrays have kMaxInputs places, so a spec with a larger count is served up to that
// limit. Loops and range checks use this number rather than spec->count.
int inputs(const RuiPadSpec *spec) { return spec->count < kMaxInputs ? spec->count : kMaxInputs; }
std::string lower(const std::string &s) { return PSXVarnV4::ascii_lower(s); }
std::string cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
const char *default_of(const RuiPadSpec *spec, int i) { return spec->defaults[i] ? spec->defaults[i] : ""; }

// A GUID as SDL writes it: hexadecimal digits only. Anything else could carry a line end
// or a bracket into the file, so it is refused rather than stored.
bool guid_ok(const char *guid) {
  if (!guid || !*guid) return false;
  for (const char *p = guid; *p; p++)
    if (!std::isxdigit((unsigned char)*p)) return false;
  return true;
}

// A pad name as it may stand in the file: control characters (line ends among them) gone,
// surrounding blanks trimmed, at most 63 characters.
std::string clean_name(const char *name) {
  std::string out;
  // The cast matters for names in UTF-8: their bytes from 0x80 up are negative where char is
  // signed and would be dropped as control characters.
  for (const char *p = name ? name : ""; *p; p++)
    if ((unsigned char)*p >= 0x20 && *p != 0x7F) out += *p;
  return cut(ini_trim(out), 63);
}

// The comparison is exact, so the caller must pass the GUID in lower case, the form alloc_map
// stores.
PadMap *find_map(Store &s, const std::string &guid) {
  for (PadMap &m : s.maps)
    if (m.in_use && m.guid == guid) return &m;
  return nullptr;
}

bool heal_cardinals(const RuiPadSpec *spec, std::string *src);

PadMap *alloc_map(Store &s, const std::string &guid_text) {
  // Lower case and length are settled before the search, so "03AB" and "03ab" reach the same pad
  // instead of taking two slots.
  const std::string guid = cut(lower(guid_text), 39);
  if (PadMap *m = find_map(s, guid)) return m;
  for (PadMap &m : s.maps) {
    if (m.in_use) continue;
    m = PadMap{};
    m.in_use = 1;
    m.guid = guid;
    m.deadzone = s.spec->default_deadzone;
    // A new pad starts from a copy of the base mapping as it stands at this moment, with the
    // spec's default where the base has nothing. Later changes to the base do not reach the pad.
    for (int i = 0; i < inputs(s.spec); i++) m.sources[i] = s.base[i].empty() ? default_of(s.spec, i) : s.base[i];
    // Healed as the file's reader heals it, so what is held is what reads back.
    heal_cardinals(s.spec, m.sources);
    return &m;
  }
  // All sixteen slots are taken. The callers that store something then return without writing the
  // file.
  return nullptr;
}

// One healing pass: an input moved back to its default can free another's default, so the
// caller repeats it until nothing changes (each pass only moves inputs to their defaults).
bool heal_pass(const RuiPadSpec *spec, std::string *src) {
  int end = spec->first_cardinal + spec->cardinal_count;
  if (end > inputs(spec)) end = inputs(spec);
  bool changed = false;
  for (int i = spec->first_cardinal; i < end; i++) {
    // An unbound input and one already on its default are left alone, so each move settles an
    // input for good and the repeated passes must end.
    if (src[i].empty() || src[i] == default_of(spec, i)) continue;
    for (int k = spec->first_cardinal; k < end; k++)
      if (k != i && src[i] == default_of(spec, k) && src[k] == default_of(spec, k)) {
        src[i] = default_of(spec, i);
        changed = true;
        break;
      }
  }
  return changed;
}

bool heal_cardinals(const RuiPadSpec *spec, std::string *src) {
  // One move can make another due. From up = dpdown, down = dpleft, left = dpleft, the first pass
  // returns down to dpdown; that now clashes with up, which the second pass returns to dpup. The
  // third finds nothing to do.
  bool changed = false;
  while (heal_pass(spec, src)) changed = true;
  return changed;
}

void parse_mapping_line(const RuiPadSpec *spec, const std::string &key, const std::string &value, std::string *src) {
  const std::string k = cut(lower(key), 31);
  for (int i = 0; i < inputs(spec); i++) {
    if (k != spec->keys[i]) continue;
    std::string v;
    for (char c : cut(value, 47))
      if ((unsigned char)c >= 0x20 && c != 0x7F) v += c;  // no control character survives into the file
    // The first entry of a comma list is the one kept: "A, B" is stored as "a". The text is
    // lower-cased because the defaults it is compared with are in lower case.
    v = lower(ini_trim(v.substr(0, v.find(','))));
    // "none" and "disabled" both become the empty source, which write_file turns back into "none".
    src[i] = v == "none" || v == "disabled" ? "" : v;
    return;
  }
}

void write_file(Store &s);

void load(Store &s, const char *path) {
  const RuiPadSpec *spec = s.spec;
  // Base and pads are cleared before reading, so nothing from an earlier path stays in the store
  // and an input the file does not mention has its default.
  for (int i = 0; i < kMaxInputs; i++) s.base[i] = i < inputs(spec) ? default_of(spec, i) : "";
  for (PadMap &m : s.maps) m = PadMap{};
  // ensure cuts the path to the same length before comparing. Without the same cut in both places,
  // a longer path would look new on each call and be read again each time.
  s.file_path = cut(path, 1023);
  std::string text;
  const bool exists = ini_read_whole(s.file_path.c_str(), &text);
  bool probe_seen = false;
  std::string section;
  for (std::string raw : ini_split_lines(text)) {
    // A long line is shortened for reading rather than skipped. write_file reads the file again
    // for the lines it keeps, so a long line of the user's goes back whole.
    if (raw.size() > 255) raw.resize(255);
    const std::string line = ini_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    for (int p = 0; spec->legacy_probe && spec->legacy_probe[p]; p++)
      probe_seen |= line.rfind(spec->legacy_probe[p], 0) == 0;
    if (line[0] == '[') {
      section = lower(cut(ini_section_name(line), 95));
      // The header alone makes the pad known, even with no keys below it. "mapping." is eight
      // characters, so the GUID starts at offset 8 and must not be empty.
      if (section.rfind("mapping.", 0) == 0 && section.size() > 8 && guid_ok(section.c_str() + 8))
        alloc_map(s, section.substr(8));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = ini_trim(line.substr(0, eq)), value = ini_trim(line.substr(eq + 1));
    if (section == "mapping") {
      parse_mapping_line(spec, key, value, s.base);
    } else if (section == "gamepads") {
      if (!guid_ok(key.c_str())) continue;
      // A name listed here makes a pad known too, even if it has no mapping section of its own.
      if (PadMap *m = alloc_map(s, key)) m->name = clean_name(value.c_str());
    } else if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
      // The header has already made the pad, so this only looks it up. It finds none when the GUID
      // was refused or the table was full, and the section's lines are then ignored.
      PadMap *m = find_map(s, cut(section.substr(8), 39));
      if (!m) continue;
      const std::string k = cut(lower(key), 31);
      if (k == "deadzone") {
        const int v = std::atoi(value.c_str());
        // Limits the value to 0 to 100: 250 becomes 100 and -5 becomes 0. Text that is not a
        // number reads as 0.
        m->deadzone = v < 0 ? 0 : v > 100 ? 100 : v;
      } else if (k == "name_custom") {
        m->name_custom = std::atoi(value.c_str()) != 0;
      } else if (k == "name") {
        // A name in the pad's own section fills in only where none is held, so the one under
        // [gamepads] wins whichever section comes first.
        if (m->name.empty()) m->name = clean_name(value.c_str());
      } else {
        parse_mapping_line(spec, key, value, m->sources);
      }
    }
  }
  // Healing waits for the end of the file, because a clash seen halfway may be resolved by a later
  // line.
  bool healed = heal_cardinals(spec, s.base);
  for (PadMap &m : s.maps)
    if (m.in_use) healed |= heal_cardinals(spec, m.sources);
  const bool legacy = spec->legacy_probe && spec->legacy_probe[0] && !probe_seen;
  s.loaded = 1;
  // An existing file that needed no change is not written. Upgrading an old file happens once,
  // since the rewrite adds the stick lines that the probe looks for.
  if (!exists || healed || legacy) write_file(s);
}

Store *store_of(const RuiPadSpec *spec) {
  for (Store &s : s_stores)
    if (s.spec == spec) return &s;
  // A free slot is claimed after the whole table has been searched, so a spec cannot end up with
  // two stores. The claim is not given up again, which limits the program to kMaxStores different
  // specs.
  for (Store &s : s_stores)
    if (!s.spec) {
      s = Store{};
      s.spec = spec;
      return &s;
    }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p — raise RUI_PAD_MAX_STORES\n", (const void *)spec);
  return nullptr;
}

Store *ensure(const RuiPadSpec *spec, const char *path) {
  if (!spec) return nullptr;
  Store *s = store_of(spec);
  if (!s) return nullptr;
  const char *p = path && *path ? path : "input.ini";
  // While the path stays the same, the store answers from memory and does not notice changes
  // others make to the file; rui_pad_binds_init forces a new read. A different path replaces the
  // held contents, which the setters have already saved.
  if (!s->loaded || s->file_path != cut(p, 1023)) load(*s, p);
  return s;
}

std::string padded(const std::string &key, int width) {
  std::string k = key;
  while ((int)k.size() < width) k += ' ';
  return k;
}

// Reads the file again, keeps the lines outside the store's own sections, then appends those
// sections from memory: names first, then the base mapping, then one block per pad.
void write_file(Store &s) {
  const RuiPadSpec *spec = s.spec;
  int width = spec->key_width;
  if (width <= 0) {
    // 11 is the length of "name_custom", the longest key written besides the spec's own. The width
    // only lines up the equals signs: a longer key is written unpadded, and load trims the spaces.
    width = 11;
    for (int i = 0; i < inputs(spec); i++) width = std::max(width, (int)std::strlen(spec->keys[i]));
  }
  std::string old;
  ini_read_whole(s.file_path.c_str(), &old);
  std::vector<std::string> lines;
  bool dropping = false;
  for (const std::string &l : ini_split_lines(old)) {
    // Blank lines are not carried over. The ones this function writes after its sections would
    // otherwise pile up with each save.
    if (l.empty()) continue;
    const std::string t = ini_trim(l, false);
    if (!t.empty() && t[0] == '[') {
      const std::string name = lower(cut(ini_section_name(t), 95));
      // Decided at each header and kept until the next, so everything inside one of the store's
      // sections is dropped, comments included. Lines before the first header are kept.
      dropping = name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
    }
    if (!dropping) lines.push_back(l);
  }
  std::string text;
  if (lines.empty()) {
    text = spec->seed ? spec->seed : "";
  } else {
    for (const std::string &l : lines) text += l + "\n";
  }
  bool named = false;
  // The [gamepads] section appears only if a pad has a name. A pad without one is still remembered
  // by its mapping section.
  for (const PadMap &m : s.maps) named |= m.in_use && !m.name.empty();
  if (named) {
    text += "[gamepads]\n";
    for (const PadMap &m : s.maps)
      if (m.in_use && !m.name.empty()) text += m.guid + " = " + m.name + "\n";
    text += "\n";
  }
  auto block = [&](const std::string *src) {
    for (int i = 0; i < inputs(spec); i++)
      text += padded(spec->keys[i], width) + " = " + (src[i].empty() ? "none" : src[i]) + "\n";
  };
  text += "[mapping]\n";
  block(s.base);
  text += "\n";
  for (const PadMap &m : s.maps) {
    if (!m.in_use) continue;
    text += "[mapping." + m.guid + "]\n";
    text += padded("deadzone", width) + " = " +
            std::to_string(m.deadzone < 0     ? 0
                           : m.deadzone > 100 ? 100
                                              : m.deadzone) +
            "\n";
    text += padded("name_custom", width) + " = " + (m.name_custom ? "1" : "0") + "\n";
    block(m.sources);
    text += "\n";
  }
  plat_write_file_atomic(s.file_path, text, nullptr);
}

// A null buffer or a size of 0 is skipped, so a caller of known_at may ask for the GUID or the
// name alone.
void copy_out(char *out, int size, const std::string &text) {
  if (out && size > 0) lm_copy(out, (size_t)size, text.c_str());
}

// The shown name of a known pad: its own when usable, else one made from the GUID.
std::string display_name(const PadMap &m) {
  if (!m.name.empty() && m.name != "Gamepad") return m.name;
  // Takes the last eight digits: "00112233aabbccdd" shows as "Controller …aabbccdd". The escaped
  // bytes are the ellipsis in UTF-8.
  if (m.guid.size() > 7) return "Controller \xE2\x80\xA6" + m.guid.substr(m.guid.size() - 8);
  return "Controller";
}

}  // namespace

// The count must match the length of both arrays, because entries are read up to it. The last
// value is where the four d-pad inputs begin, the range that healing covers.
const RuiPadSpec kPsxPadSpec = {kPsxKeys, kPsxDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbe, 0};
const RuiPadSpec kSnesPadSpec = {kSnesKeys, kSnesDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
const RuiPadSpec kN64PadSpec = {kN64Keys, kN64Defaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

void rui_pad_binds_init(const RuiPadSpec *spec, const char *path) {
  Store *s = spec ? store_of(spec) : nullptr;
  if (!s) return;
  // Clearing the flag makes ensure read the file even when the path has not changed.
  s->loaded = 0;
  ensure(spec, path);
}

void rui_pad_binds_label(const RuiPadSpec *spec, const char *path, const char *guid, int input, char *out, int size) {
  Store *s = ensure(spec, path);
  // Written before the checks, so the caller gets a readable text even for a null spec or an input
  // out of range.
  copy_out(out, size, "(unbound)");
  if (!s || input < 0 || input >= inputs(spec)) return;
  const PadMap *m = guid_ok(guid) ? find_map(*s, lower(guid)) : nullptr;
  // Searches from the particular to the general: the pad's own source, then the base mapping, then
  // the spec's default. An unknown or malformed GUID starts at the base.
  if (m && !m->sources[input].empty()) return copy_out(out, size, m->sources[input]);
  if (!s->base[input].empty()) return copy_out(out, size, s->base[input]);
  if (*default_of(spec, input)) copy_out(out, size, default_of(spec, input));
}

void rui_pad_binds_set(const RuiPadSpec *spec, const char *path, const char *guid, int input, int kind, int control,
                       int direction) {
  Store *s = ensure(spec, path);
  if (!s || !guid_ok(guid) || input < 0 || input >= inputs(spec)) return;
  PadMap *m = alloc_map(*s, guid);
  if (!m) return;
  std::string source;
  // Kind 1 names a button and kind 2 an axis with its direction: the left Y axis with direction -1
  // becomes "lefty-". Another kind leaves the source empty, which saves the input as "none".
  if (kind == 1) {
    const char *n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)control);
    source = n ? n : "";
  } else if (kind == 2) {
    const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)control);
    source = std::string(n ? n : "axis") + (direction >= 0 ? "+" : "-");
  }
  m->sources[input] = cut(lower(source), 47);
  write_file(*s);
}

void rui_pad_binds_reset(const RuiPadSpec *spec, const char *path, const char *guid) {
  Store *s = ensure(spec, path);
  if (!s || !guid_ok(guid)) return;
  PadMap *m = alloc_map(*s, guid);
  if (!m) return;
  // Goes back to the spec's defaults, not to the base mapping. The pad's name and dead zone stay,
  // and a pad not yet known is added.
  for (int i = 0; i < inputs(spec); i++) m->sources[i] = default_of(spec, i);
  write_file(*s);
}

void rui_pad_binds_remember(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone) {
  Store *s = ensure(spec, path);
  if (!s || !guid_ok(guid)) return;
  PadMap *m = alloc_map(*s, guid);
  if (!m) return;
  const std::string n = clean_name(name);
  // A name the user chose is kept, while one taken from the device may be replaced. The generic
  // "Gamepad" is not stored, so it cannot push out a better name.
  if (!n.empty() && n != "Gamepad" && (m->name.empty() || !m->name_custom)) m->name = n;
  // A negative dead zone means no change here, whereas rui_pad_binds_save_profile takes it as a
  // request for the spec's default.
  if (deadzone >= 0) m->deadzone = deadzone > 100 ? 100 : deadzone;
  write_file(*s);
}

void rui_pad_binds_save_profile(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                                int name_custom, int deadzone) {
  Store *s = ensure(spec, path);
  if (!s || !guid_ok(guid)) return;
  PadMap *m = alloc_map(*s, guid);
  if (!m) return;
  const std::string n = clean_name(name);
  // An empty name leaves the held one in place, while the custom flag below is set in either case.
  if (!n.empty()) m->name = n;
  m->name_custom = name_custom != 0;
  if (deadzone < 0) deadzone = spec->default_deadzone;
  m->deadzone = deadzone > 100 ? 100 : deadzone;
  write_file(*s);
}

void rui_pad_binds_rename(const RuiPadSpec *spec, const char *path, const char *guid, const char *name) {
  Store *s = ensure(spec, path);
  const std::string n = clean_name(name);
  if (!s || !guid_ok(guid) || n.empty()) return;
  PadMap *m = alloc_map(*s, guid);
  if (!m) return;
  m->name = n;
  // The flag keeps rui_pad_binds_remember from putting the device's name back over the user's.
  m->name_custom = 1;
  write_file(*s);
}

void rui_pad_binds_delete(const RuiPadSpec *spec, const char *path, const char *guid) {
  Store *s = ensure(spec, path);
  // Uses find_map rather than alloc_map, so deleting an unknown pad neither creates it nor touches
  // the file. Clearing the slot is enough: write_file then leaves out the pad's name and its
  // section.
  PadMap *m = s && guid_ok(guid) ? find_map(*s, lower(guid)) : nullptr;
  if (!m) return;
  *m = PadMap{};
  write_file(*s);
}

int rui_pad_binds_known_count(const RuiPadSpec *spec, const char *path) {
  Store *s = ensure(spec, path);
  int n = 0;
  for (int i = 0; s && i < kMaxMaps; i++) n += s->maps[i].in_use;
  return n;
}

int rui_pad_binds_known_at(const RuiPadSpec *spec, const char *path, int n, char *guid, int guid_size, char *name,
                           int name_size) {
  Store *s = ensure(spec, path);
  for (int i = 0; s && i < kMaxMaps; i++) {
    // n counts pads in use, not slots. With slots 0, 2 and 5 in use and n = 1, slot 0 brings n
    // down to 0, slot 1 is passed without counting, and slot 2 is the answer.
    if (!s->maps[i].in_use || n-- > 0) continue;
    copy_out(guid, guid_size, s->maps[i].guid);
    copy_out(name, name_size, display_name(s->maps[i]));
    return 1;
  }
  return 0;
}

void rui_pad_binds_name(const RuiPadSpec *spec, const char *path, const char *guid, char *out, int size) {
  Store *s = ensure(spec, path);
  const PadMap *m = s && guid_ok(guid) ? find_map(*s, lower(guid)) : nullptr;
  // Gives the stored name as it is, empty if there is none; the made-up "Controller" names come
  // only from rui_pad_binds_known_at.
  copy_out(out, size, m ? m->name : "");
}

int rui_pad_binds_name_is_custom(const RuiPadSpec *spec, const char *path, const char *guid) {
  Store *s = ensure(spec, path);
  const PadMap *m = s && guid_ok(guid) ? find_map(*s, lower(guid)) : nullptr;
  return m && m->name_custom;
}

int rui_pad_binds_deadzone(const RuiPadSpec *spec, const char *path, const char *guid) {
  Store *s = ensure(spec, path);
  const PadMap *m = s && guid_ok(guid) ? find_map(*s, lower(guid)) : nullptr;
  // A pad that is not known has the console's default dead zone: 15 for the N64, 10 for the PSX
  // and the SNES.
  if (!m) return spec ? spec->default_deadzone : 0;
  return m->deadzone < 0 ? 0 : m->deadzone > 100 ? 100 : m->deadzone;
}

void rui_pad_binds_sibling_path(const char *base, const char *file, char *out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!file || !*file) return;
  const char *b = base ? base : "";
  // The later of the two separators ends the directory, which stays in the result: "cfg/input.cfg"
  // with "input.ini" gives "cfg/input.ini". A base with no separator gives the bare file name.
  const char *slash = std::max(std::strrchr(b, '/'), std::strrchr(b, '\\'));
  const std::string dir = slash ? std::string(b, (size_t)(slash - b) + 1) : std::string();
  copy_out(out, size, dir + file);
}

// One console's family of wrappers: the generic operations over its spec.
#define RUI_PAD_FAMILY(prefix, spec, label_fn)                                                                       \
  void prefix##_init(const char *path) { rui_pad_binds_init(&spec, path); }                                           \
  void label_fn(const char *path, const char *guid, int input, char *out, int size) {                                 \
    rui_pad_binds_label(&spec, path, guid, input, out, size);                                                         \
  }                                                                                                                   \
  void prefix##_set(const char *path, const char *guid, int input, int kind, int control, int direction) {           \
    rui_pad_binds_set(&spec, path, guid, input, kind, control, direction);                                            \
  }                                                                                                                   \
  void prefix##_reset(const char *path, const char *guid) { rui_pad_binds_reset(&spec, path, guid); }                 \
  void prefix##_remember(const char *path, const char *guid, const char *name, int deadzone) {                        \
    rui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                        \
  }                                                                                                                   \
  void prefix##_save_profile(const char *path, const char *guid, const char *name, int name_custom, int deadzone) {  \
    rui_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                                       \
  }                                                                                                                   \
  void prefix##_rename(const char *path, const char *guid, const char *name) {                                        \
    rui_pad_binds_rename(&spec, path, guid, name);                                                                    \
  }                                                                                                                   \
  void prefix##_delete(const char *path, const char *guid) { rui_pad_binds_delete(&spec, path, guid); }               \
  int prefix##_known_count(const char *path) { return rui_pad_binds_known_count(&spec, path); }                      \
  int prefix##_known_at(const char *path, int n, char *guid, int guid_size, char *name, int name_size) {              \
    return rui_pad_binds_known_at(&spec, path, n, guid, guid_size, name, name_size);                                  \
  }                                                                                                                   \
  void prefix##_name(const char *path, const char *guid, char *out, int size) {                                       \
    rui_pad_binds_name(&spec, path, guid, out, size);                                                                 \
  }                                                                                                                   \
  int prefix##_name_is_custom(const char *path, const char *guid) {                                                   \
    return rui_pad_binds_name_is_custom(&spec, path, guid);                                                           \
  }                                                                                                                   \
  int prefix##_deadzone(const char *path, const char *guid) { return rui_pad_binds_deadzone(&spec, path, guid); }

// The label function has a parameter of its own because the N64 family calls it "source" instead
// of "label".
RUI_PAD_FAMILY(rui_psx_pad_binds, kPsxPadSpec, rui_psx_pad_binds_label)
RUI_PAD_FAMILY(rui_snes_pad_binds, kSnesPadSpec, rui_snes_pad_binds_label)
RUI_PAD_FAMILY(rui_n64_pad_binds, kN64PadSpec, rui_n64_pad_binds_source)

void rui_n64_pad_binds_path(const char *keybinds_path, char *out, int size) {
  rui_pad_binds_sibling_path(keybinds_path && *keybinds_path ? keybinds_path : "input.cfg", "input.ini", out, size);
}

const char *rui_snes_pad_binds_legacy_token(const char *token) {
  static const char *const kLegacyToken[][2] = {
      {"dpadup", "dpup"},     {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"},  {"dpadright", "dpright"},
      {"a", "a"},             {"b", "b"},             {"x", "x"},              {"y", "y"},
      {"back", "back"},       {"start", "start"},     {"guide", "guide"},      {"l1", "leftshoulder"},
      {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
      {"r2", "righttrigger"}, {"l3", "leftstick"},    {"r3", "rightstick"}};
  // Unknown, null and overlong tokens give null, which the caller must check. Letter case does not
  // matter: "LB" and "l1" both give "leftshoulder". The result points to static text and is not to
  // be freed.
  if (!token || std::strlen(token) >= 24) return nullptr;
  for (const auto &t : kLegacyToken)
    if (!strcasecmp(token, t[0])) return t[1];
  return nullptr;
}

int rui_snes_pad_binds_index_from_ui(int ui_index) {
  // Turns the UI's order into positions in kSnesKeys. The d-pad keeps its place, UI 4 becomes 6
  // ("a"), and the last two, 10 and 11, become 5 ("start") and 4 ("select"). Outside 0 to 11 the
  // result is -1, which rui_pad_binds_set ignores.
  static const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  return ui_index >= 0 && ui_index <= 11 ? kUiToStore[ui_index] : -1;
}
