// In-game text translation. The game keeps and prints its text in Shift-JIS; translators
// write tables (every ".toml" file directly in the translations folder beside the
// program, texts by language code with "en" as fallback) and this module applies them
// without changing the game's code, only where the bytes it expects are present:
// string arguments in a0-a3 are pointed at translated copies below the stack pointer at
// each dispatch; glyph labels, in-place messages and separators are written into RAM
// once their bytes are seen; VRAM glyph patches are written after every upload that
// brings their image back. With capture on, Japanese-looking strings reaching the
// dispatch hook are recorded for translators (the debug server's "xlate" command).
// Owns the tables, the capture and the scratch ring, all behind one mutex; the flags and
// counts the hooks test first are atomics read without it.
#include "runtime/content/text_xlate.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/content/text_xlate_tables.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/psx_switch.h"

namespace fs = std::filesystem;

namespace {

struct Translation {
  std::string text;
  uint32_t term = XLATE_TERM_NUL;
};

// A string seen by capture: its first bytes, where and from which dispatch it came.
struct CapturedString {
  uint8_t bytes[96] = {};
  uint16_t stored = 0;
  uint16_t length = 0;
  uint32_t address = 0, pc = 0, ra = 0;
  uint32_t first_frame = 0;
  uint64_t count = 0;
  uint32_t term = XLATE_TERM_NUL;
  bool xl = false;
};

constexpr size_t kMaxCaptured = 60000;
constexpr size_t kMaxString = 512;
constexpr uint32_t kWindowBits = 0x1F800000u;  // outside the 8 MiB RAM window in any segment
constexpr uint32_t kScratchBelowSp = 0x900;
// A copy's area: the longest copy and its terminator, rounded to keep 8-byte alignment.
// The ring skips strings within kScratchSpan of any copy it lists.
constexpr uint32_t kScratchSpan = 516;
constexpr uint32_t kScratchStride = 520;
constexpr int kScratchRing = 32;
constexpr uint64_t kOneShotPeriod = 512;

}  // namespace

static std::mutex g_mtx;
static std::unordered_map<uint64_t, Translation> g_table;
static std::unordered_map<uint64_t, CapturedString> g_inv;
static std::vector<GlyphLabel> g_glyph_labels;
static std::vector<MsgInplace> g_msg_inplace;
static std::vector<MsgSep> g_msg_seps;
static std::vector<VramPatch> g_vram_patches;
static std::string g_lang = "en";
static std::string g_dir;
// The languages the tables read last hold texts in.
static std::set<std::string> g_languages;
static bool g_little_endian = false;  // "PSX_XLATE_LE": string copies low byte first
static bool g_allow_nul = false;      // "PSX_XLATE_ALLOW_NUL": control bytes allowed before a 0x00 end

// Read by the hooks before they take the mutex.
static std::atomic<bool> g_capture_on{false};
static std::atomic<bool> g_apply_armed{false};
static std::atomic<uint64_t> g_calls{0};
static std::atomic<uint64_t> g_hits{0};
static std::atomic<int32_t> g_glyph_pending{0};
static std::atomic<int32_t> g_msg_inplace_pending{0};
static std::atomic<int32_t> g_msg_sep_pending{0};
static std::atomic<int32_t> g_vram_patch_n{0};
// The first two bytes of every entry's source, one bit per pair: a string that starts
// otherwise can match no entry, so the dispatch hook skips it without a scan unless
// capture wants every string. Rebuilt with the table.
static std::atomic<uint64_t> g_lead_pairs[65536 / 64];
// Their first bytes, 1 each: the dispatch hook reads one byte per register to pass over
// every register that cannot start a translated string.
static std::atomic<uint8_t> g_lead_firsts[256];

// The scratch copies written most recently (0: none); the dispatch hook alone uses them.
static uint32_t g_scratch_ring[kScratchRing];
static uint32_t g_scratch_pos = 0;
// The span [lo, hi) the ring's copies cover, so most look-ups end at one compare.
static uint64_t g_scratch_lo = UINT64_MAX, g_scratch_hi = 0;

// The dispatcher passes dispatches here while capture or the tables may want them.
static void watch_dispatches_if_armed() {
  if (g_capture_on.load(std::memory_order_relaxed) || g_apply_armed.load(std::memory_order_relaxed))
    psx_dispatch_watch_set(PSX_WATCH_TRANSLATE);
}

// ---- Shift-JIS output ---------------------------------------------------------------------

// The full-width Shift-JIS code of an ASCII character; the full-width space for any other.
static uint16_t fw_sjis_for_ascii(uint32_t c) {
  if (c >= '0' && c <= '9') return (uint16_t)(0x824F + (c - '0'));
  if (c >= 'A' && c <= 'Z') return (uint16_t)(0x8260 + (c - 'A'));
  if (c >= 'a' && c <= 'z') return (uint16_t)(0x8281 + (c - 'a'));
  static const struct {
    char ascii;
    uint16_t code;
  } kPunctuation[] = {{'!', 0x8149}, {'"', 0x8168}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
                      {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
                      {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181},
                      {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {']', 0x816E}, {'_', 0x8151}};
  for (const auto &p : kPunctuation)
    if ((uint32_t)(uint8_t)p.ascii == c) return p.code;
  return 0x8140;
}

// The next character of UTF-8 text at *i, folded to ASCII: full-width forms to their
// ASCII twins, the ideographic space and everything else beyond ASCII to a space. A
// byte that starts no sequence, or a sequence cut short, is one space.
static uint32_t next_ascii(const std::string &s, size_t *i) {
  const uint8_t c = (uint8_t)s[*i];
  uint32_t cp = 0x20;
  if (c < 0x80) {
    cp = c;
    *i += 1;
  } else if (c >= 0xC0 && c <= 0xDF && *i + 1 < s.size()) {
    cp = (uint32_t)(c & 0x1F) << 6 | ((uint8_t)s[*i + 1] & 0x3F);
    *i += 2;
  } else if (c >= 0xE0 && c <= 0xEF && *i + 2 < s.size()) {
    cp = (uint32_t)(c & 0x0F) << 12 | (uint32_t)((uint8_t)s[*i + 1] & 0x3F) << 6 | ((uint8_t)s[*i + 2] & 0x3F);
    *i += 3;
  } else {
    *i += 1;
  }
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
  if (cp == 0x3000 || cp >= 0x7F) cp = 0x20;
  return cp;
}

static void put_code(std::vector<uint8_t> *out, uint16_t code, bool low_first) {
  const uint8_t hi = (uint8_t)(code >> 8), lo = (uint8_t)code;
  out->push_back(low_first ? lo : hi);
  out->push_back(low_first ? hi : lo);
}

// Control characters of table text as the game's message codes; false for others.
// A line feed is 0xFE, 0xFF where `line_feed` allows it and dropped elsewhere.
static bool put_control(std::vector<uint8_t> *out, uint32_t c, bool line_feed) {
  if (c == '\r') out->insert(out->end(), {0x10, 0xFC});
  else if (c == '\f') out->insert(out->end(), {0x30, 0xFC});
  else if (c == '\n') {
    if (line_feed) out->insert(out->end(), {0xFE, 0xFF});
  } else
    return false;
  return true;
}

// A translation as a string copy: the mapping in the copies' byte order with the message
// codes; *any says whether the text gave any character at all.
static std::vector<uint8_t> sj_transcode(const std::string &text, uint32_t term, bool *any) {
  std::vector<uint8_t> out;
  *any = false;
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = next_ascii(text, &i);
    *any = true;
    if (!put_control(&out, c, term == XLATE_TERM_FFFF)) put_code(&out, fw_sjis_for_ascii(c), g_little_endian);
  }
  return out;
}

// ---- guest RAM ---------------------------------------------------------------------------

// A range of guest addresses inside the 8 MiB window, its first and last byte checked.
static bool usable(uint32_t address, uint32_t length) {
  return length && !(address & kWindowBits) && !((address + length - 1) & kWindowBits);
}

static uint8_t *ram_at(uint8_t *ram, uint32_t address) {
  return ram + (address & 0x1FFFFFFF & g_psx_ram_mask);
}

static bool ram_holds(uint8_t *ram, uint32_t address, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); i++)
    if (*ram_at(ram, address + (uint32_t)i) != bytes[i]) return false;
  return true;
}

// Writes the bytes at `address` and tells code tracking the runtime made the change.
static void ram_write_blessed(uint8_t *ram, uint32_t address, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); i++) *ram_at(ram, address + (uint32_t)i) = bytes[i];
  dirty_ram_text_bless(address & 0x1FFFFFFF & g_psx_ram_mask, bytes.data(), (uint32_t)bytes.size());
}

// ---- loading -----------------------------------------------------------------------------

static bool tables_disabled() { return g_lang.empty() || g_lang == "off" || g_lang == "jp"; }

// The ".toml" files directly in the folder, by name so a later one wins the same way on
// every machine.
static std::vector<fs::path> table_files(const std::string &dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->path().extension() == ".toml" && it->is_regular_file(type_ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

static void lead_pairs_clear() {
  for (auto &w : g_lead_pairs) w.store(0, std::memory_order_relaxed);
  for (auto &w : g_lead_firsts) w.store(0, std::memory_order_relaxed);
}

static void lead_pair_add(const std::vector<uint8_t> &src) {
  if (src.size() < 2) return;  // too short to pass the hook's string test anyway
  const uint32_t pair = (uint32_t)src[0] << 8 | src[1];
  g_lead_pairs[pair >> 6].fetch_or(1ull << (pair & 63), std::memory_order_relaxed);
  g_lead_firsts[src[0]].store(1, std::memory_order_relaxed);
}

static bool lead_pair_known(uint8_t first, uint8_t second) {
  const uint32_t pair = (uint32_t)first << 8 | second;
  return (g_lead_pairs[pair >> 6].load(std::memory_order_relaxed) >> (pair & 63)) & 1;
}


static void load_tables_locked() {
  g_languages.clear();
  g_table.clear();
  lead_pairs_clear();
  g_glyph_labels.clear();
  g_vram_patches.clear();
  g_msg_inplace.clear();
  g_msg_seps.clear();
  g_glyph_pending = g_vram_patch_n = g_msg_inplace_pending = g_msg_sep_pending = 0;
  for (auto &kv : g_inv) kv.second.xl = false;
  std::error_code ec;
  if (g_dir.empty() || !fs::is_directory(g_dir, ec)) {
    g_apply_armed = false;
    return;
  }
  const bool disabled = tables_disabled();
  size_t kept = 0, files = 0;
  for (const fs::path &file : table_files(g_dir)) {
    std::string error;
    XlateTableFile t;
    if (!text_xlate_table_read_file(file.string(), g_lang, !disabled, &t, &error)) {
      std::fprintf(stderr, "[xlate] skipped %s\n", error.c_str());
      continue;
    }
    g_languages.insert(t.languages.begin(), t.languages.end());
    for (XlateEntry &e : t.entries) {
      g_table[e.hash] = Translation{e.text, e.term};
      lead_pair_add(e.src);
      if (e.ram_addr) g_msg_inplace.push_back(MsgInplace{e.ram_addr, std::move(e.src), e.text, e.term, false});
      kept++;
    }
    std::move(t.glyph_labels.begin(), t.glyph_labels.end(), std::back_inserter(g_glyph_labels));
    std::move(t.vram_patches.begin(), t.vram_patches.end(), std::back_inserter(g_vram_patches));
    g_msg_seps.insert(g_msg_seps.end(), t.msg_seps.begin(), t.msg_seps.end());
    files++;
  }
  g_glyph_pending = (int32_t)g_glyph_labels.size();
  g_vram_patch_n = (int32_t)g_vram_patches.size();
  g_msg_inplace_pending = (int32_t)g_msg_inplace.size();
  g_msg_sep_pending = (int32_t)g_msg_seps.size();
  g_apply_armed = !disabled && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                                !g_msg_inplace.empty() || !g_msg_seps.empty());
  watch_dispatches_if_armed();
  for (auto &kv : g_inv) kv.second.xl = g_table.count(kv.first) != 0;
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in "
               "%s (lang=%s apply=%s)\n",
               kept, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), files, g_dir.c_str(),
               g_lang.c_str(), g_apply_armed ? "on" : "off");
}

// "PSX_LANG" when set and not empty, else `language` (null: empty).
static std::string language_choice(const char *language) {
  const char *env = psx_switch_given(PSX_SW_LANG);
  if (env && *env) return env;
  return language ? language : "";
}

static bool switch_begins_with_1(PsxSwitch id) {
  const char *v = psx_switch_given(id);
  return v && v[0] == '1';
}

void text_xlate_init(const char *exe_dir, const char *language) {
  std::lock_guard<std::mutex> lock(g_mtx);
  const std::string chosen = language_choice(language);
  if (!chosen.empty()) g_lang = chosen;
  if (exe_dir && *exe_dir) g_dir = (fs::path(exe_dir) / "translations").string();
  if (const char *capture = psx_switch_given(PSX_SW_XLATE_CAPTURE)) {
    if (capture[0] == '0') g_capture_on = false;
    if (capture[0] == '1') g_capture_on = true;
    watch_dispatches_if_armed();
  }
  g_little_endian = switch_begins_with_1(PSX_SW_XLATE_LE);
  g_allow_nul = switch_begins_with_1(PSX_SW_XLATE_ALLOW_NUL);
  // The patch hook joins whatever else of the content library the GPU already calls.
  GpuContentHooks hooks = gpu_content_hooks();
  hooks.text_vram_upload = text_xlate_vram_upload;
  gpu_set_content_hooks(&hooks);
  load_tables_locked();
}

std::vector<std::string> text_xlate_languages() {
  std::lock_guard<std::mutex> lock(g_mtx);
  return std::vector<std::string>(g_languages.begin(), g_languages.end());
}

void text_xlate_set_language(const char *language) {
  std::lock_guard<std::mutex> lock(g_mtx);
  const std::string chosen = language_choice(language);
  if (chosen == g_lang) return;
  g_lang = chosen;
  load_tables_locked();
}

// ---- the one-shot passes -----------------------------------------------------------------

static void glyph_labels_patch_locked(uint8_t *ram) {
  int32_t pending = 0;
  for (GlyphLabel &g : g_glyph_labels) {
    if (g.patched) continue;
    if (!usable(g.address, g.width) || g.width < g.src.size() || !ram_holds(ram, g.address, g.src)) {
      pending++;
      continue;
    }
    const uint32_t room = g.width & ~1u;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < g.text.size() && out.size() + 2 <= room;)
      put_code(&out, fw_sjis_for_ascii(next_ascii(g.text, &i)), true);
    if (out.empty()) {
      pending++;
      continue;
    }
    while (out.size() + 2 <= g.width) out.insert(out.end(), {0x40, 0x81});
    ram_write_blessed(ram, g.address, out);
    g.patched = true;
  }
  g_glyph_pending = pending;
}

static void msg_inplace_patch_locked(uint8_t *ram) {
  int32_t pending = 0;
  for (MsgInplace &m : g_msg_inplace) {
    if (m.patched) continue;
    const uint32_t term_bytes = m.term == XLATE_TERM_FFFF ? 2 : m.term == XLATE_TERM_NUL ? 1 : 0;
    // The terminator lands right after the source's room, so it must stay inside too.
    if (!usable(m.address, (uint32_t)m.src.size() + term_bytes) || !ram_holds(ram, m.address, m.src)) {
      pending++;
      continue;
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i < m.text.size();) {
      const uint32_t c = next_ascii(m.text, &i);
      if (!put_control(&out, c, true)) put_code(&out, fw_sjis_for_ascii(c), true);
    }
    while (out.size() > m.src.size()) out.resize(out.size() - 2);
    m.patched = true;
    if (out.empty()) continue;
    if (m.term != XLATE_TERM_NONE) {
      while (out.size() + 2 <= m.src.size()) out.insert(out.end(), {0x40, 0x81});
      if (m.term == XLATE_TERM_FFFF) out.insert(out.end(), {0xFF, 0xFF});
      else out.push_back(0x00);
    }
    ram_write_blessed(ram, m.address, out);
  }
  g_msg_inplace_pending = pending;
}

static void msg_seps_patch_locked(uint8_t *ram) {
  int32_t pending = 0;
  for (MsgSep &s : g_msg_seps) {
    if (s.done) continue;
    if ((s.address & kWindowBits) || ((s.address + 1) & 0x800000) || *ram_at(ram, s.address) != 0x40 ||
        *ram_at(ram, s.address + 1) != 0x81) {
      pending++;
      continue;
    }
    ram_write_blessed(ram, s.address, {0xFF, 0xFF});
    s.done = true;
  }
  g_msg_sep_pending = pending;
}

static void one_shot_passes(uint8_t *ram) {
  if (g_glyph_pending > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    glyph_labels_patch_locked(ram);
  }
  if (g_msg_inplace_pending > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    msg_inplace_patch_locked(ram);
  }
  if (g_msg_sep_pending > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    msg_seps_patch_locked(ram);
  }
}

// ---- string arguments --------------------------------------------------------------------

static bool sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
static bool sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A string a register points at, as far as its terminator.
// The bytes live in the record: the hook scans several registers at every dispatch, and a
// heap buffer each time was most of its cost.
struct ScannedString {
  uint8_t bytes[kMaxString];
  uint32_t size = 0;
  uint32_t term = XLATE_TERM_NUL;
  int double_byte = 0, counted = 0;
  int d = 0, j = 0, k = 0;  // capture's counts over the double-byte characters
  bool stray_control = false;  // a single byte below 0x20 other than 0x0A and 0x10
};

// False when 512 bytes pass without a terminator.
static bool scan_string(uint8_t *ram, uint32_t g, ScannedString *s) {
  auto at = [&](uint32_t i) { return *ram_at(ram, g + i); };
  auto inside = [&](uint32_t i) { return !((g + i) & kWindowBits); };
  for (uint32_t i = 0; inside(i);) {
    const uint8_t b = at(i);
    if (b == 0x00) return true;
    if (b == 0xFF && inside(i + 1) && at(i + 1) == 0xFF) {
      s->term = XLATE_TERM_FFFF;
      return true;
    }
    if (s->size >= kMaxString) return false;
    if (sjis_lead(b) && inside(i + 1) && sjis_trail(at(i + 1)) && s->size + 2 <= kMaxString) {
      const uint8_t t = at(i + 1);
      s->bytes[s->size++] = b;
      s->bytes[s->size++] = t;
      s->double_byte++;
      s->counted++;
      s->d++;
      if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) s->j++;
      if (b == 0x83 || (b == 0x82 && t > 0x4E)) s->k++;
      i += 2;
      continue;
    }
    s->bytes[s->size++] = b;
    if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) s->counted++;
    else if (b < 0x20 && b != 0x0A && b != 0x10) s->stray_control = true;
    i++;
  }
  return s->size < kMaxString;  // the window ended: a 0x00 end
}

static bool in_scratch_ring(uint32_t g) {
  if (g < g_scratch_lo || g >= g_scratch_hi) return false;
  for (uint32_t s : g_scratch_ring)
    if (s && g >= s && g - s < kScratchSpan) return true;
  return false;
}

static void capture_string(uint8_t *ram, uint32_t g, const ScannedString &s, uint64_t hash, uint32_t pc,
                           uint32_t ra) {
  const bool starts = (g & 0x7FFFFF) == 0 || *ram_at(ram, g - 1) == 0x00 ||
                      ((g & 0x7FFFFF) >= 2 && *ram_at(ram, g - 1) == 0xFF && *ram_at(ram, g - 2) == 0xFF);
  const int length = (int)s.size;
  if (!starts || length < 4) return;
  if (!(s.k >= 2 && s.d >= 1 && 5 * s.j >= 4 * s.d && 4 * s.j >= length)) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  auto it = g_inv.find(hash);
  if (it == g_inv.end()) {
    if (g_inv.size() >= kMaxCaptured) return;
    CapturedString c;
    c.stored = (uint16_t)std::min<size_t>(s.size, sizeof c.bytes);
    std::memcpy(c.bytes, s.bytes, c.stored);
    c.length = (uint16_t)length;
    c.first_frame = psx_machine_frame();
    c.term = s.term;
    c.xl = g_table.count(hash) != 0;
    it = g_inv.emplace(hash, c).first;
  }
  it->second.count++;
  it->second.address = g;
  it->second.pc = pc;
  it->second.ra = ra;
}

// The translation's copy into the area below the stack; 0 when none is written.
static uint32_t write_copy(uint8_t *ram, uint32_t area, uint32_t sp, const std::vector<uint8_t> &bytes, uint32_t term) {
  const uint32_t end = area + (uint32_t)bytes.size() + 2;
  if ((area & kWindowBits) || sp < 0x80001000u || bytes.size() > kMaxString || (end & 0x800000) || (end & 0x1000000))
    return 0;
  for (size_t i = 0; i < bytes.size(); i++) *ram_at(ram, area + (uint32_t)i) = bytes[i];
  const uint32_t tail = area + (uint32_t)bytes.size();
  *ram_at(ram, tail) = term == XLATE_TERM_FFFF ? 0xFF : 0x00;
  if (term == XLATE_TERM_FFFF) *ram_at(ram, tail + 1) = 0xFF;
  g_scratch_ring[g_scratch_pos++ % kScratchRing] = area;
  g_scratch_lo = UINT64_MAX, g_scratch_hi = 0;
  for (uint32_t s : g_scratch_ring)
    if (s) g_scratch_lo = std::min<uint64_t>(g_scratch_lo, s), g_scratch_hi = std::max<uint64_t>(g_scratch_hi, (uint64_t)s + kScratchSpan);
  return area;
}

// A byte a string the hook looks at may start with: printable ASCII, half-width kana or
// a Shift-JIS lead byte.
static constexpr bool string_start(uint8_t b) {
  return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF) || (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// The same as a table, for capture's pass over the registers.
struct StringStarts {
  uint8_t at[256];
  constexpr StringStarts() : at() {
    for (int b = 0; b < 256; b++) at[b] = string_start((uint8_t)b);
  }
};
static constexpr StringStarts kStringStarts;

// The registers a0-a3 that start strings the hook takes up, each one's first bytes looked
// at here.
static __attribute__((noinline)) void translate_arguments(CPUState *cpu, uint32_t address, uint8_t *ram, bool capture,
                                                          bool apply) {
  const uint32_t sp = cpu->gpr[29];
  // Each redirected register gets an area of its own, one below the other, so a later
  // copy never overwrites an earlier one.
  uint32_t area = (sp & ~7u) - kScratchBelowSp;
  for (int r = 4; r <= 7; r++) {
    const uint32_t g = cpu->gpr[r];
    if (g & kWindowBits) continue;
    const uint8_t first = *ram_at(ram, g);
    if (!string_start(first)) continue;
    if (!capture && (((g + 1) & kWindowBits) || !lead_pair_known(first, *ram_at(ram, g + 1)))) continue;
    if (in_scratch_ring(g)) continue;
    ScannedString s;
    if (!scan_string(ram, g, &s)) continue;
    if (s.double_byte < 2 && s.counted < 3) continue;
    const uint64_t hash = text_xlate_hash(s.bytes, s.size);
    if (capture) capture_string(ram, g, s, hash, address, cpu->gpr[31]);
    if (!apply) continue;
    Translation t;
    {
      std::lock_guard<std::mutex> lock(g_mtx);
      auto it = g_table.find(hash);
      if (it == g_table.end()) continue;
      t = it->second;
    }
    if (s.term == XLATE_TERM_NUL && !g_allow_nul && s.stray_control) continue;
    const uint32_t term = t.term == XLATE_TERM_FFFF || t.term == XLATE_TERM_NONE ? t.term : s.term;
    bool any = false;
    const std::vector<uint8_t> bytes = sj_transcode(t.text, term, &any);
    if (!any) continue;
    if (!write_copy(ram, area, sp, bytes, term)) continue;
    cpu->gpr[r] = area;
    area -= kScratchStride;
    g_hits.fetch_add(1, std::memory_order_relaxed);
  }
}

// The passes may write RAM the registers point at: every register is looked at after them.
static __attribute__((noinline)) void one_shot_then_translate(CPUState *cpu, uint32_t address, uint8_t *ram,
                                                              bool capture) {
  one_shot_passes(ram);
  translate_arguments(cpu, address, ram, capture, true);
}

// Whether any of a0-a3 points at a byte `starts` accepts. Without branches: an address
// outside the window reads the RAM byte its low bits name, and translate_arguments
// passes it over.
template <typename Starts>
static inline bool any_argument_starts(const CPUState *cpu, const uint8_t *ram, Starts starts) {
  const uint32_t mask = g_psx_ram_mask & 0x1FFFFFFF;
  return (starts(ram[cpu->gpr[4] & mask]) | starts(ram[cpu->gpr[5] & mask]) | starts(ram[cpu->gpr[6] & mask]) |
          starts(ram[cpu->gpr[7] & mask])) != 0;
}

// With capture on, every register that may start any string is worth the look.
static __attribute__((noinline)) void capture_arguments(CPUState *cpu, uint32_t address, uint8_t *ram, bool apply) {
  if (any_argument_starts(cpu, ram, [](uint8_t b) { return kStringStarts.at[b]; }))
    translate_arguments(cpu, address, ram, true, apply);
}

// Every dispatch passes here: one byte per register decides whether it can start a
// string worth a look (without capture only the first bytes of the table's entries can),
// and when any can, the rest is out of line, reached by a tail call so that the hook
// saves no registers. It looks at every register again: a redirected register's copy lies
// in the scratch ring, which later registers skip, so their bytes are as good read after
// it as before.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t address) {
  const bool capture = g_capture_on.load(std::memory_order_relaxed);
  const bool apply = g_apply_armed.load(std::memory_order_relaxed);
  if (!capture && !apply) {
    // Nothing to do: the dispatcher stops asking until capture or the tables arm again
    // (looked at once more in case they did meanwhile).
    psx_dispatch_watch_clear(PSX_WATCH_TRANSLATE);
    return watch_dispatches_if_armed();
  }
  uint8_t *ram = g_psx_ram;
  if (!ram) return;
  // Only this thread counts: a load and a store, not a locked add.
  const uint64_t n = g_calls.load(std::memory_order_relaxed);
  g_calls.store(n + 1, std::memory_order_relaxed);
  if (apply && n % kOneShotPeriod == 0) return one_shot_then_translate(cpu, address, ram, capture);
  if (capture) return capture_arguments(cpu, address, ram, apply);
  if (any_argument_starts(cpu, ram, [](uint8_t b) { return g_lead_firsts[b].load(std::memory_order_relaxed); }))
    return translate_arguments(cpu, address, ram, false, true);
}

// ---- VRAM patches ------------------------------------------------------------------------

// Writes every patch whose expected image VRAM holds; with `inside` only those lying
// wholly inside that rectangle (x, y, w, h). Answers how many it wrote.
static int vram_patches_apply_locked(const int *inside) {
  int applied = 0;
  for (VramPatch &p : g_vram_patches) {
    if (inside && (p.x < inside[0] || p.y < inside[1] || p.x + p.w > inside[0] + inside[2] ||
                   p.y + p.h > inside[1] + inside[3]))
      continue;
    bool match = true;
    for (int32_t row = 0; row < p.h && match; row++)
      for (int32_t col = 0; col < p.w && match; col++)
        match = gr_vram_read(p.x + col, p.y + row) == p.expected[(size_t)row * p.w + col];
    if (!match) continue;
    for (int32_t row = 0; row < p.h; row++)
      for (int32_t col = 0; col < p.w; col++) gr_vram_write(p.x + col, p.y + row, p.replacement[(size_t)row * p.w + col]);
    p.applied++;
    applied++;
  }
  return applied;
}

int text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return 0;
  std::lock_guard<std::mutex> lock(g_mtx);
  const int rect[4] = {x, y, w, h};
  return vram_patches_apply_locked(rect);
}

// ---- debug JSON --------------------------------------------------------------------------

// The text into the caller's buffer, cut to fit and terminated; its full length.
static int answer(const std::string &text, char *buffer, int size) {
  const size_t n = std::min(text.size(), (size_t)size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (int)std::min<size_t>(text.size(), INT32_MAX);
}

static const char *flag(bool b) { return b ? "true" : "false"; }

static void append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string *out, const char *format, ...) {
  char piece[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  if (n > 0) out->append(piece, std::min((size_t)n, sizeof piece - 1));
}

static std::string stats_json() {
  size_t glyph_patched = 0, msg_patched = 0;
  uint64_t vram_applied = 0;
  for (const GlyphLabel &g : g_glyph_labels) glyph_patched += g.patched;
  for (const MsgInplace &m : g_msg_inplace) msg_patched += m.patched;
  for (const VramPatch &p : g_vram_patches) vram_applied += p.applied;
  std::string out = "{\"lang\":\"" + psx_json_escaped(g_lang) + "\"";
  append(&out,
         ",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu,"
         "\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%llu,"
         "\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
         flag(g_apply_armed), flag(g_capture_on), g_table.size(), g_inv.size(), (unsigned long long)g_calls.load(),
         (unsigned long long)g_hits.load(), g_glyph_labels.size(), glyph_patched, (int)g_glyph_pending,
         g_vram_patches.size(), (unsigned long long)vram_applied, g_msg_inplace.size(), msg_patched,
         (int)g_msg_inplace_pending);
  return out;
}

static std::string glyph_json(size_t size) {
  std::string out = "[";
  for (const GlyphLabel &g : g_glyph_labels) {
    if (size < out.size() + 256) break;
    if (out.size() > 1) out += ",";
    append(&out, "{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", g.address, g.width, flag(g.patched));
    out += psx_json_escaped(g.text) + "\"}";
  }
  return out + "]";
}

static std::string vpatch_json(size_t size) {
  const int now = g_apply_armed ? vram_patches_apply_locked(nullptr) : 0;
  std::string out;
  append(&out, "{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const VramPatch &p : g_vram_patches) {
    if (size < out.size() + 160) break;
    append(&out, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
           (unsigned long long)p.applied);
    first = false;
  }
  return out + "]}";
}

// The captured strings, by hash so the list reads the same on every run.
static std::string captured_json(size_t size, bool untranslated_only) {
  std::vector<uint64_t> hashes;
  for (const auto &kv : g_inv)
    if (!untranslated_only || !kv.second.xl) hashes.push_back(kv.first);
  std::sort(hashes.begin(), hashes.end());
  std::string out = "[";
  for (uint64_t h : hashes) {
    if (size < out.size() + 512) break;
    const CapturedString &c = g_inv.at(h);
    append(&out,
           "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
           "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
           out.size() > 1 ? "," : "", (unsigned long long)h, c.address, c.pc, c.ra, (unsigned)c.length,
           (unsigned long long)c.count, c.term == XLATE_TERM_FFFF ? "ffff" : "nul", flag(c.xl));
    for (uint16_t i = 0; i < c.stored && size >= out.size() + 5; i++) append(&out, "%02x", c.bytes[i]);
    out += "\"}";
  }
  return out + "]";
}

int text_xlate_debug_json(const char *command, char *buffer, int size) {
  if (!buffer || size < 1) return 0;
  const std::string cmd = command ? command : "";
  std::lock_guard<std::mutex> lock(g_mtx);
  std::string out;
  if (cmd == "stats") {
    out = stats_json();
  } else if (cmd == "glyph") {
    out = glyph_json((size_t)size);
  } else if (cmd == "reload") {
    load_tables_locked();
    append(&out, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
  } else if (cmd == "vpatch") {
    out = vpatch_json((size_t)size);
  } else {
    out = captured_json((size_t)size, cmd == "todo");
  }
  return answer(out, buffer, size);
}
