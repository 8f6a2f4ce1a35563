// Host hotkey map over config.ini's [KeyMap] section.
#include "runtime/config/hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/config/config_text.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_input.h"

// Turns the [KeyMap] section into a table of bindings per action and answers key questions from
// it. host_keymap_load is the only writer of s_actions: it clears the table, lets bind_action fill
// it line by line, then has apply_defaults complete the actions the file left alone. The match,
// held and label functions only read the table, so loading comes first; before that no binding
// matches. The three key queries share any_binding, which compares modifiers, and differ only in
// how they test the key.
static constexpr int kMaxBindings = 4;
// config.ini is a short hand-written file; anything larger is not read.
static constexpr uint64_t kConfigIniCap = 1u << 20;

struct HostKeyAction {
  HostKeyBinding bindings[kMaxBindings];
  int32_t count;
  int32_t unbound;  // the file bound the action to nothing on purpose
};

static HostKeyAction s_actions[kHostKeyActionCount];

using PSXVarnV4::ascii_lower;
using PSXVarnV4::text_lines;
using PSXVarnV4::trim_chars;

// Indexed by HostKeymapAction, as is kDefaults, so a new action needs its entry at the same
// position in the enum and both tables.
static const char *const kActionNames[kHostKeyActionCount] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf", "Rewind",
    "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher"};

// Up to two defaults per action; a zero key marks an empty slot, which apply_defaults skips.
static const HostKeyBinding kDefaults[kHostKeyActionCount][2] = {
    {{0x0D, 40, kHostModAlt}, {0x66, 9, kHostModCtrl}},
    {{0x09, 43, 0}, {}},
    {{0x40000057, 87, 0}, {}},
    {{0x40000056, 86, 0}, {}},
    {{0x66, 9, 0}, {}},
    {{0x40000041, 65, 0}, {}},
    {{0x40000040, 64, 0}, {}},
    {{0x4000003F, 63, 0}, {}},
    {{0x40000042, 66, 0}, {}},
    {{0x6D, 16, kHostModCtrl}, {}},
    {{0x6C, 15, kHostModCtrl}, {0x40000043, 67, 0}},
};

static bool ieq(const std::string &a, const char *b) { return ascii_lower(a) == ascii_lower(b); }

static bool iprefix(const std::string &s, const char *prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && ieq(s.substr(0, n), prefix);
}

std::string host_keymap_config_path(const std::string &exe_dir) {
  std::string beside = exe_dir + "/config.ini";
  // An empty folder must be ruled out, since the joined path would then be "/config.ini" in the
  // root folder.
  if (!exe_dir.empty() && plat_is_regular_file(beside)) return beside;
  if (plat_is_regular_file("config.ini")) return "config.ini";
  return std::string();
}

static void apply_defaults() {
  for (int a = 0; a < kHostKeyActionCount; a++) {
    HostKeyAction &act = s_actions[a];
    if (act.count || act.unbound) continue;
    for (const HostKeyBinding &b : kDefaults[a])
      if (b.key) act.bindings[act.count++] = b;
  }
}

// Replaces the action's bindings with a comma-separated list, so the last line naming an action
// wins. "Ctrl+Shift+F7, None" gives one binding with mods 0x00C3. An unknown key is reported and
// skipped while the other items still count.
static void bind_action(HostKeyAction &act, const std::string &value) {
  act.count = 0;
  size_t pos = 0;
  while (pos <= value.size() && act.count < kMaxBindings) {
    size_t comma = value.find(',', pos);
    std::string item =
        trim_chars(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), " \t");
    // One past the end stops the loop after the last item; a position equal to the size is still
    // allowed and yields an empty item, as after a trailing comma.
    pos = comma == std::string::npos ? value.size() + 1 : comma + 1;
    if (item.empty() || ieq(item, "(unbound)") || ieq(item, "None")) continue;
    int32_t mods = 0;
    // Repeats until a pass removes nothing, so prefixes work in any order: "Ctrl+Shift+X" loses
    // Ctrl in the first pass and Shift in the second. "Ctrl++" leaves "+" as the key.
    for (bool more = true; more;) {
      more = false;
      for (auto [prefix, group] : {std::pair{"Shift+", kHostModShift}, {"Ctrl+", kHostModCtrl}, {"Alt+", kHostModAlt}})
        if (iprefix(item, prefix)) {
          mods |= group;
          item = item.substr(std::strlen(prefix));
          more = true;
        }
    }
    item = trim_chars(item, " \t");
    int32_t key = plat_sdl_key_from_name(item.c_str());
    if (!key) {
      std::fprintf(stderr, "host_keymap: unknown key '%s'\n", item.c_str());
      continue;
    }
    act.bindings[act.count++] = HostKeyBinding{key, plat_sdl_scancode_from_name(item.c_str()), mods};
  }
  // An empty value or "None" ends here with no bindings; the flag then keeps apply_defaults from
  // restoring the default keys.
  act.unbound = act.count == 0;
}

void host_keymap_load(const char *path) {
  std::memset(s_actions, 0, sizeof s_actions);
  std::vector<uint8_t> bytes;
  if (path && *path && plat_read_file(path, &bytes, nullptr, kConfigIniCap)) {
    bool in_keymap = false;
    // Lines as a reader with a 512-byte buffer hands them over.
    for (const std::string &raw : text_lines(std::string(bytes.begin(), bytes.end()), 511)) {
      // A line of blanks makes the search return npos; taking the smaller of that and the size
      // gives an empty line, where substr(npos) would throw.
      std::string line = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t")));
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      if (line[0] == '[') {
        size_t close = line.find(']');
        // For "[KeyMap]" the bracket is at index 7, so 6 characters are taken after the opening
        // one. Without a closing bracket the rest of the line is the name.
        in_keymap = ieq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
        continue;
      }
      size_t eq = line.find('=');
      if (!in_keymap || eq == std::string::npos) continue;
      std::string name = trim_chars(line.substr(0, eq), " \t\r\n");
      std::string value = trim_chars(line.substr(eq + 1), " \t\r\n").substr(0, 255);
      for (int a = 0; a < kHostKeyActionCount; a++)
        if (ieq(name, kActionNames[a])) bind_action(s_actions[a], value);
    }
  }
  // Runs even when no file was read, which is how a missing config.ini still gives working keys.
  apply_defaults();
}

// Widens one side of a group to both: left Ctrl alone (0x0040) becomes 0x00C0, so either key
// satisfies a binding. Other bits, such as Num Lock, are dropped and cannot spoil a match.
static int32_t mod_groups(int32_t mods) {
  return ((mods & kHostModShift) ? kHostModShift : 0) | ((mods & kHostModCtrl) ? kHostModCtrl : 0) |
         ((mods & kHostModAlt) ? kHostModAlt : 0);
}

// The bindings of an action whose groups equal the caller's, each offered to `test`.
template <class Test>
static int any_binding(int action, int32_t mods, Test test) {
  if (action < 0 || action >= kHostKeyActionCount) return 0;
  const HostKeyAction &act = s_actions[action];
  // The groups must be equal, not merely included: Ctrl+Shift with a key does not trigger a
  // binding of Ctrl with that key.
  for (int i = 0; i < act.count; i++)
    if (mod_groups(act.bindings[i].mods) == mod_groups(mods) && test(act.bindings[i])) return 1;
  return 0;
}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, int32_t mods) {
  return any_binding(action, mods, [&](const HostKeyBinding &b) {
    // Zero means no scancode on both sides, so without the check an event lacking one would match
    // every binding lacking one.
    return b.key == key || (scancode > 0 && b.scancode == scancode);
  });
}

int host_keymap_match(int action, int32_t key, int32_t mods) {
  return any_binding(action, mods, [&](const HostKeyBinding &b) { return b.key == key; });
}

int host_keymap_down(int action, const uint8_t *state, int32_t mods) {
  if (!state) return 0;
  return any_binding(action, mods, [&](const HostKeyBinding &b) {
    // The scancode is used as an index, so 0 (none) and values beyond the state array are excluded
    // before the read.
    return b.scancode >= 1 && b.scancode < kPlatScancodeCount && state[b.scancode] != 0;
  });
}

// Words for one-character key names, which would be unreadable or ambiguous on screen.
static const char *punctuation_word(char c) {
  static const struct {
    const char *chars;
    const char *word;
  } kWords[] = {{"'\"", "APOS"}, {"+", "PLUS"}, {",<", "COMMA"}, {"-_", "MINUS"}, {".>", "DOT"},
                {"/?", "SLASH"}, {":;", "SEMI"}, {"=", "EQUAL"},  {"[{", "LBRK"},  {"\\|", "BSLH"},
                {"]}", "RBRK"},  {"`~", "GRAVE"}};
  for (const auto &w : kWords)
    if (std::strchr(w.chars, c)) return w.word;
  return nullptr;
}

const char *host_keymap_label(int action, char *buf, size_t size) {
  if (!buf || !size) return "";
  buf[0] = '\0';
  if (action < 0 || action >= kHostKeyActionCount) return buf;
  const HostKeyAction &act = s_actions[action];
  std::string text;
  if (!act.count) {
    // After a load each action has a binding or is marked unbound, so these fixed names appear
    // only before the first load.
    if (!act.unbound) text = action == kHostKeySaveStateMenu ? "F7" : action == kHostKeyRewind ? "F8" : "";
  } else {
    const HostKeyBinding &b = act.bindings[0];
    if (b.mods & kHostModCtrl) text += "Ctrl+";
    if (b.mods & kHostModAlt) text += "Alt+";
    if (b.mods & kHostModShift) text += "Shift+";
    std::string name = plat_sdl_key_name(b.key);
    if (name.empty()) name = "?";
    // Must come before the loop below, which would turn "[", "\", "]" and "`" into "?" because
    // they lie above "Z".
    if (name.size() == 1)
      if (const char *word = punctuation_word(name[0])) name = word;
    // Limits the label to the range from space to "Z" by raising lower-case letters; each byte of
    // a non-ASCII name becomes a "?".
    for (char &c : name) {
      if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
      if ((unsigned char)c < 0x20 || (unsigned char)c > 0x5A) c = '?';
    }
    text += name;
  }
  std::snprintf(buf, size, "%s", text.c_str());
  return buf;
}
