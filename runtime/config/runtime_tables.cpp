// The runtime record's reading frame and its [localization], [runtime],
// [tembari_timing] and [timing] tables.
#include <fmt/format.h>

#include <stdexcept>

#include "runtime/config/config_text.h"
#include "runtime/config/hex_fields.h"
#include "runtime/config/runtime_config_reader.h"
#include "runtime/config/toml_access.h"
#include "runtime/support/log.h"
#include "runtime/disc/runtime_paths.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

// Does not return, so code below a check can rely on the value being in range, as the narrowing
// casts in the readers do.
[[noreturn]] static void fail(const std::string &msg) { throw std::runtime_error(msg); }

// The last key read wins: `default` replaces `language`, and [runtime] language, read later by
// parse_runtime_block, replaces both. With language "de" and default "fr" the result is "fr",
// unless [runtime] names another.
static void read_localization(const toml::value &t, RuntimeConfig &rc) {
  toml_opt(t, "language", rc.language);
  toml_opt(t, "default", rc.language);
  const toml::value *langs = toml_entry(t, "languages");
  // A `languages` value that is not an array is passed over without an error, leaving the list
  // empty.
  if (!langs || !langs->is_array()) return;
  for (const toml::value &entry : langs->as_array()) {
    if (!entry.contains("code")) continue;
    RuntimeConfig::LanguageOption opt;
    opt.code = toml_string(entry, "code");
    // The code stands in only for an absent label; a label written as an empty string stays empty.
    opt.label = entry.contains("label") ? toml_string(entry, "label") : opt.code;
    if (!opt.code.empty()) rc.languages.push_back(opt);
  }
}

// One read-ahead route; `name` is how messages call it.
static void read_warm_cd_route(RuntimeConfig &rc, const toml::value &route, const std::string &name) {
  // Tested first so that the message names the route; the reads below would otherwise fail with
  // the TOML library's general error for a missing key.
  if (!route.contains("arm_lba") || !route.contains("lbas")) fail(name + " arm_lba and lbas are required");
  RuntimeConfig::WarmCdRoute r;
  int64_t arm = toml_int(route, "arm_lba");
  // Checked on the 64-bit value, before the cast could wrap a negative or oversized number into a
  // plausible sector.
  if (arm < 0 || arm > 0x7FFFFFFF) fail(fmt::format("{} arm_lba out of range: {}", name, arm));
  r.arm_lba = (uint32_t)arm;
  std::vector<toml::integer> lbas = toml::find<std::vector<toml::integer>>(route, "lbas");
  // The lower bound matters beyond the file format: the duplicate test below calls front(), which
  // is undefined on an empty vector.
  if (lbas.empty() || lbas.size() > 64) fail(name + " lbas must contain 1..64 entries");
  for (toml::integer lba : lbas) {
    if (lba < 0 || lba > 0x7FFFFFFF) fail(fmt::format("{} LBA out of range: {}", name, lba));
    r.lbas.push_back((uint32_t)lba);
  }
  if (route.contains("instant_max_per_frame")) {
    int64_t n = toml_int(route, "instant_max_per_frame");
    if (n < 1 || n > 4096) fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", name, n));
    r.instant_max_per_frame = (int32_t)n;
  }
  // Only the arm address and the first LBA are compared. Arm 100 with 200, 300 clashes with arm
  // 100 with 200, 400, but not with arm 100 with 201, 300.
  for (const RuntimeConfig::WarmCdRoute &other : rc.warm_cd_routes)
    if (other.arm_lba == r.arm_lba && other.lbas.front() == r.lbas.front())
      fail(fmt::format("{} duplicates route arm {} / first LBA {}", name, r.arm_lba, r.lbas.front()));
  // The deprecated single route and the array share the CD-ROM model's 16 slots.
  if (rc.warm_cd_routes.size() >= kMaxWarmCdRoutes)
    fail(
        fmt::format("{} would be route 17: at most 16 read-ahead routes in all ([runtime.warm_cd_route] counts "
                    "as one)",
                    name));
  // Added only after the checks above have passed. The move empties r's list, so nothing may read
  // r.lbas after this.
  rc.warm_cd_routes.push_back(std::move(r));
}

// The single route is read first and takes a slot. An array of 16 beside it passes the size test
// here, then its last entry is refused by the total limit in read_warm_cd_route.
static void read_warm_cd_routes(const toml::value &t, RuntimeConfig &rc) {
  if (const toml::value *single = toml_entry(t, "warm_cd_route")) {
    psx_log_err("warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    read_warm_cd_route(rc, *single, "[runtime.warm_cd_route]");
  }
  const toml::value *routes = toml_entry(t, "warm_cd_routes");
  if (!routes) return;
  // Leaving the key out is fine, but an empty array is an error.
  if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > kMaxWarmCdRoutes)
    fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
  const toml::array &list = routes->as_array();
  for (size_t i = 0; i < list.size(); i++) {
    if (!list[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
    // Messages count entries from 0, so the first route in the file is "entry 0".
    read_warm_cd_route(rc, list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
  }
}

// A folder kept under the project: relative, and never climbing out of it.
static void check_project_relative(const std::string &text, const char *field) {
  // A TOML string can carry a NUL through an escape. Functions that take C strings would stop
  // there and use a different path from the one checked below.
  if (text.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", field));
  // Both slashes separate on every host, so a given project file is accepted or refused alike
  // everywhere.
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  // Catches "C:\\saves" and also "C:saves", which has no slash but still refers to another drive's
  // current folder on Windows.
  bool drive = text.size() >= 2 && text[1] == ':' &&
               (sep(text[0]) || (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if ((!text.empty() && sep(text[0])) || drive) fail(fmt::format("{} must be project-relative", field));
  size_t start = 0;
  // Runs one step past the last character so that the final segment is compared as well. For
  // "a/.." the segment starts at 2 and is tested at i = 4. Only a whole segment counts, so "..a"
  // passes, and so does an empty text.
  for (size_t i = 0; i <= text.size(); i++) {
    if (i < text.size() && !sep(text[i])) continue;
    if (text.compare(start, i - start, "..") == 0) fail(fmt::format("{} must stay inside the project", field));
    start = i + 1;
  }
}

static void read_overlay_region_floor(const toml::value &t, RuntimeConfig &rc) {
  const toml::value *v = toml_entry(t, "overlay_region_floor");
  if (!v) return;
  static const char kRange[] =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
      "prefix allowed): ";
  uint32_t floor;
  if (v->is_integer()) {
    // Refuses numbers wider than 32 bits before the cast; otherwise 0x180010000 would be cut to
    // 0x80010000 and pass the physical check.
    int64_t n = v->as_integer();
    if (n < 0 || n > 0xFFFFFFFFLL) fail(fmt::format("{}{}", kRange, n));
    floor = (uint32_t)n;
  } else {
    floor = toml_hex(t, "overlay_region_floor", "runtime.overlay_region_floor");
  }
  // Dropping the top three bits maps 0x80010000 and 0xA0010000 both to 0x10000, the lowest address
  // accepted. The range is tested on this value, while the message and the record use the address
  // as written.
  uint32_t phys = floor & 0x1FFFFFFFu;
  if (phys < 0x10000 || phys > 0x7FFFFF) fail(fmt::format("{}0x{:08X}", kRange, floor));
  rc.overlay_region_floor = floor;
  rc.has_overlay_region_floor = true;
}

// Values with a has_ flag are stored together with it, so callers can tell them from defaults. A
// refused value throws, which leaves no half-read record for the caller of parse_runtime_block.
static void read_runtime(const toml::value &t, const fs::path &project_root, RuntimeConfig &rc) {
  toml_opt(t, "language", rc.language);
  if (t.contains("debug_port")) {
    int64_t port = toml_int(t, "debug_port");
    // Must come before the cast to 16 bits, where 65536 would turn into 0.
    if (port < 0 || port > 65535) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
    rc.debug_port = (uint16_t)port;
    rc.has_debug_port = true;
  }
  if (t.contains("window_title")) {
    rc.window_title = toml_string(t, "window_title");
    rc.has_window_title = true;
  }
  if (t.contains("controller")) {
    // Lower-cased before the comparison, so "DualShock" is accepted and stored as "dualshock". The
    // error message shows the lower-cased text as well.
    std::string c = ascii_lower(toml_string(t, "controller"));
    if (c != "digital" && c != "dualshock")
      fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", c));
    rc.controller = c;
    rc.has_controller = true;
  }
  if (t.contains("memcard_dir")) {
    // Relative to the project root rather than the process's working folder.
    rc.memcard_dir = host_resolve(project_root, fs::path(toml_string(t, "memcard_dir")));
    rc.has_memcard_dir = true;
  }
  if (t.contains("disc_speed")) {
    rc.disc_speed = toml_string(t, "disc_speed");
    rc.has_disc_speed = true;
  }
  if (t.contains("instant_max_per_frame")) {
    int64_t n = toml_int(t, "instant_max_per_frame");
    if (n < 1 || n > 4096) fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", n));
    rc.instant_max_per_frame = (int32_t)n;
    rc.has_instant_max_per_frame = true;
  }
  read_warm_cd_routes(t, rc);
  toml_opt(t, "fast_boot", rc.fast_boot);
  toml_opt(t, "openbios", rc.openbios);
  toml_opt(t, "bios_hle", rc.bios_hle);
  toml_opt(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
  toml_opt(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
  toml_opt(t, "hle_scheduler", rc.hle_scheduler);
  toml_opt(t, "overlay_cache", rc.overlay_cache);
  toml_opt(t, "overlay_capture_history", rc.overlay_capture_history);
  if (t.contains("overlay_capture_persist_dir")) {
    rc.overlay_capture_persist_dir = toml_string(t, "overlay_capture_persist_dir");
    check_project_relative(rc.overlay_capture_persist_dir, "runtime.overlay_capture_persist_dir");
  }
  // The flag records that the key is present, not its value: turbo_loads = false gives a true flag
  // and a false setting. The same holds for offer_turbo_loads.
  rc.has_turbo_loads = t.contains("turbo_loads");
  toml_opt(t, "turbo_loads", rc.turbo_loads);
  rc.has_offer_turbo_loads = t.contains("offer_turbo_loads");
  toml_opt(t, "offer_turbo_loads", rc.offer_turbo_loads);
  toml_opt(t, "turbo_audio_sink", rc.turbo_audio_sink);
  toml_opt(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
  toml_opt_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                    rc.idle_skip_store_counter_sites);
  toml_opt(t, "idle_skip", rc.idle_skip);
  toml_opt(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd);
  // Derived from the text rather than from the key's presence, so an empty command counts as none;
  // the tcc command follows the same rule.
  rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
  toml_opt(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc);
  rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
  toml_opt(t, "overlay_backend", rc.overlay_backend);
  read_overlay_region_floor(t, rc);
  toml_opt_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

static int32_t read_tembari_extra(const toml::value &t, const char *key) {
  int64_t v = toml_int(t, key);
  if (v < 0 || v > 60) fail(fmt::format("[tembari_timing] {} out of range (0..60): {}", key, v));
  return (int32_t)v;
}

static void read_tembari_timing(const toml::value &t, RuntimeConfig &rc) {
  // The table's presence alone sets this, even when it is empty; the mode then stays "stock" and
  // both extras stay 0.
  rc.has_tembari_timing = true;
  if (t.contains("mode")) rc.tembari_mode = ascii_lower(toml_string(t, "mode"));
  if (t.contains("extra_early")) rc.tembari_extra_early = read_tembari_extra(t, "extra_early");
  if (t.contains("extra_late")) rc.tembari_extra_late = read_tembari_extra(t, "extra_late");
}

// Accepts the whole unsigned 32-bit range, which TOML's signed 64-bit integers can hold, so KSEG
// addresses can be written directly.
static uint32_t read_gate_word(const toml::value &t, const char *key) {
  int64_t v = toml_int(t, key);
  if (v < 0 || v > 0xFFFFFFFFLL) fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
  return (uint32_t)v;
}

static void read_timing(const toml::value &t, RuntimeConfig &rc) {
  if (t.contains("guest_cycle_scale")) {
    int64_t n = toml_int(t, "guest_cycle_scale");
    if (n < 1 || n > 64) fail("[timing] guest_cycle_scale must be 1..64");
    rc.guest_cycle_scale = (int32_t)n;
  }
  toml_opt(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
  toml_opt(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
  const toml::value *gate = toml_entry(t, "guest_cycle_scale_gate");
  if (!gate) return;
  std::vector<const toml::value *> preds;
  // A single predicate may be written as a plain table. The pointers lead into the parsed
  // document, which stays unchanged while this function runs.
  if (gate->is_table()) {
    preds.push_back(gate);
  } else {
    for (const toml::value &p : gate->as_array()) preds.push_back(&p);
  }
  // Counted before the first predicate is read, so an overlong list gives this message even if an
  // entry is malformed.
  if (preds.size() > kMaxGuestCycleScaleGatePreds) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
  for (const toml::value *p : preds) {
    RuntimeConfig::GuestCycleScaleGatePred pred;
    pred.addr = read_gate_word(*p, "addr");
    pred.value = read_gate_word(*p, "value");
    if (p->contains("size")) pred.size = read_gate_word(*p, "size");
    if (p->contains("mask")) pred.mask = read_gate_word(*p, "mask");
    // The size test has to stay first: it short-circuits, so the remainder is not taken with a
    // size of 0. For alignment, 0x80010002 is refused with size 4 (remainder 2) and accepted with
    // size 2.
    if ((pred.size != 1 && pred.size != 2 && pred.size != 4) || pred.addr % pred.size != 0 ||
        (pred.addr & 0x1F800000u) != 0)
      fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    rc.guest_cycle_scale_gate.push_back(pred);
  }
}

// Fills one default record table by table. [runtime] has to follow [localization] for its language
// to win; the other tables write separate fields. Any error leaves by exception, so a returned
// record has passed all the readers' checks.
RuntimeConfig parse_runtime_block(const toml::value &root, const fs::path &project_root) {
  RuntimeConfig rc;
  if (const toml::value *t = toml_entry(root, "localization")) read_localization(*t, rc);
  if (const toml::value *t = toml_entry(root, "runtime")) read_runtime(*t, project_root, rc);
  if (const toml::value *t = toml_entry(root, "tembari_timing")) read_tembari_timing(*t, rc);
  if (const toml::value *t = toml_entry(root, "timing")) read_timing(*t, rc);
  if (const toml::value *t = toml_entry(root, "video")) runtime_read_video(*t, project_root, rc);
  if (const toml::value *t = toml_entry(root, "audio")) runtime_read_audio(*t, rc);
  if (const toml::value *t = toml_entry(root, "controller")) runtime_read_controller(*t, rc);
  return rc;
}

}  // namespace PSXVarnV4
