// The interpreted-code and overlay-compile commands: the counters and per-address table
// of the interpreter that runs changed or uncovered guest code, the changed-page and
// game-text bitmaps, the last unsupported instruction, its one-record logs (which nothing
// in this build writes, so they answer empty), and the overlay capture and compiler. The
// log files go into the
// diagnostics folder under a plain name, created afresh.
#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/debug/device_commands.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/reply_text.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_loader.h"

// Reports on the interpreter for changed guest code and on overlay capture and compilation. The
// statistics handler builds one large reply from a table and three bitmaps, and this helper writes
// each bitmap by calling the given reader once per word. It stops adding words when the text
// passes 65471 characters, which keeps a little of the 65536-character reply for closing the JSON,
// so a long bitmap can be cut short. The log handlers share two helpers that differ only in key
// names or default file name. The remaining handlers query the capture and compile modules or
// start work in them.
static void add_bitmap(PsxJsonWriter &w, const char *key, uint32_t (*word)(uint32_t), uint32_t words) {
  w.add(",\"%s\":[", key);
  for (uint32_t i = 0; i < words && w.len <= 65471; i++) w.add("%s\"0x%08X\"", i ? "," : "", word(i));
  w.add("]");
}

void handle_dirty_ram_stats(int id, const char *line) {
  uint32_t lo = 0, hi = 0;
  json_get_hex(line, "lo", &lo);
  // Without hi there is no upper limit, and the flag is what separates that case from an explicit
  // hi of 0.
  const bool bounded = json_get_hex(line, "hi", &hi);
  // Dropping the top three bits lets cached, uncached and physical addresses select the same
  // entries: 0x80010000 and 0xA0010000 both become 0x00010000. Table addresses get the same mask
  // before they are compared.
  lo &= 0x1FFFFFFFu, hi &= 0x1FFFFFFFu;
  const long skip = std::max(json_int_or(line, "skip", 0), 0L);
  const DirtyRamDispatchCounts counts = dirty_ram_dispatch_counts();
  DebugReplyText t(65536);
  t.w.add(
      "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
      "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
      id, (unsigned long long)counts.blocks_run, (unsigned long long)interp_insns_run(),
      (unsigned long long)interp_aborts(), (unsigned long long)counts.guard_yields,
      (unsigned long long)counts.native_handoffs, dirty_ram_get_bitmap_word(0));
  uint32_t size = 0;
  const DirtyRamPcEntry *table = dirty_ram_pc_table(&size);
  long matching = 0, emitted = 0;
  for (uint32_t i = 0; i < size; i++) {
    const DirtyRamPcEntry &e = table[i];
    const uint32_t phys = e.phys & 0x1FFFFFFFu;
    // Slots with a zero address or no dispatches are passed over. The range includes lo and
    // excludes hi.
    if (!e.phys || !e.dispatches || phys < lo || (bounded && phys >= hi)) continue;
    // The counter advances for each match, even one that is skipped or no longer fits, so
    // per_pc_matching is the full number. Once the text passes 63487 characters rows stop, keeping
    // about 2 KiB for the fields below. To continue, add per_pc_skipped and per_pc_emitted: 300
    // skipped and 250 emitted of 900 means the next skip is 550.
    if (matching++ < skip || t.len() > 63487) continue;
    t.w.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
            "\"ext_ra\":\"0x%08X\"}",
            emitted++ ? "," : "", e.phys, (unsigned long long)e.dispatches, (unsigned long long)e.insns,
            (unsigned long long)e.nonchained, e.overlay_crc, e.crc_valid, e.last_ra);
  }
  uint64_t mismatches = 0;
  // Zero-initialised, so the fields below print as 0 wherever the call fills nothing in.
  DirtyRamTextMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
  // A skip larger than the number of matches is reported as the number of matches, since no more
  // than that were passed over.
  t.w.add("],\"per_pc_matching\":%ld,\"per_pc_skipped\":%ld,\"per_pc_emitted\":%ld", matching, std::min(matching, skip),
          emitted);
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  add_bitmap(t.w, "dirty_bitmap_words", dirty_ram_get_bitmap_word, words);
  t.w.add(",\"text_native_blocked\":%llu,\"text_diverged_pages\":%llu,\"text_exact_mismatches\":%llu,"
          "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
          "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
          (unsigned long long)dirty_ram_text_native_blocked(), (unsigned long long)dirty_ram_text_diverged_pages(),
          (unsigned long long)mismatches, last.range_start, last.range_length, last.address, last.ram_byte,
          last.image_byte);
  add_bitmap(t.w, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word, words);
  add_bitmap(t.w, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word, words);
  t.w.add("}");
  t.send();
}

void handle_dirty_ram_unsupported(int id, const char *) {
  const DirtyRamUnsupportedNote n = dirty_ram_last_unsupported();
  DebugReplyText t(1024);
  t.w.add(
      "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
      "\"entry_sp\":\"0x%08X\",\"entry_insns\":%llu,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"",
      id, (unsigned long long)interp_aborts(), (unsigned long long)n.midblock, n.entry, n.entry_ra, n.entry_sp,
      (unsigned long long)n.insns, n.pc, n.insn);
  // The reason is free text, so it is escaped; a bare quote in it would end the JSON string early.
  debug_add_escaped(t.w, n.reason, 255);
  t.w.add("\"}");
  t.send();
}

// The one-record logs: nothing in this build writes them.
static void send_empty_log(int id, const char *line, const char *lo_key, const char *hi_key, bool insn) {
  // The default range is the whole 32-bit address space. The bounds select nothing here and are
  // only echoed, so a client can confirm how its request was parsed.
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  json_get_hex(line, lo_key, &lo);
  json_get_hex(line, hi_key, &hi);
  if (insn)
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                          "\"changed_only\":%ld,\"entries\":[],\"emitted\":0}",
                          id, lo, hi, json_int_or(line, "changed_only", 0));
  else
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\","
                          "\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}",
                          id, lo, hi);
}

void handle_dirty_block_log(int id, const char *line) { send_empty_log(id, line, "target_lo", "target_hi", false); }
void handle_dirty_flow_log(int id, const char *line) { send_empty_log(id, line, "target_lo", "target_hi", false); }
void handle_dirty_insn_log(int id, const char *line) { send_empty_log(id, line, "pc_lo", "pc_hi", true); }

// The log written as a file of the diagnostics folder: "[" and "]" around its records.
static void dump_log_file(int id, const char *line, const char *fallback) {
  char name[512];
  // An empty path counts as missing and also gets the fallback name.
  if (!json_get_str(line, "path", name, sizeof name) || !name[0]) std::snprintf(name, sizeof name, "%s", fallback);
  std::string err;
  FILE *f = diag_create(name, &err);
  if (!f) return send_error(id, "open failed");
  const bool written = std::fputs("[]\n", f) >= 0;
  // The fclose result matters because buffered text may reach the disk only then. It is tested
  // first so that the file is closed even when fputs failed; with the operands swapped, a failed
  // write would leave it open.
  if (std::fclose(f) != 0 || !written) return send_error(id, "open failed");
  char escaped[600];
  PsxJsonWriter w(escaped, sizeof escaped);
  debug_add_escaped(w, name, 511);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":0}", id, escaped);
}

void handle_dirty_insn_dump_file(int id, const char *line) { dump_log_file(id, line, "dirty_insn_log.json"); }
void handle_dirty_block_dump_file(int id, const char *line) { dump_log_file(id, line, "dirty_block_log.json"); }

// The autocapture's gates and the compiler's status object.
void handle_autocompile_status(int id, const char *) {
  int enabled = 0, active = 0, write_state = 0, job = 0, pending = 0;
  uint64_t triggers = 0, dispatch_delta = 0, futile = 0;
  uint32_t backoff = 1, job_attempts = 0, provider_attempts = 0;
  overlay_autocapture_get_status(&enabled, &triggers, &dispatch_delta);
  overlay_autocapture_get_futility(&backoff, &futile);
  overlay_autocapture_get_gates(&active, &write_state, &job, &job_attempts, &pending, &provider_attempts);
  // Being static, the 4 KiB buffer stays off the stack but is shared by all calls, so two calls
  // must not overlap.
  static char compile[4096];
  autocompile_status_json(compile, sizeof compile);
  // "wedged" needs both a pending write job and at least 10 attempts: a pending job with 9
  // attempts gives 0, with 10 it gives 1, and 12 attempts with no job pending give 0.
  // "last_pressure" is the dispatch delta fetched above.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%llu,\"futile_skips\":%llu,\"backoff_mult\":%u,"
      "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
      "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
      "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}",
      id, enabled, (unsigned long long)triggers, (unsigned long long)futile, backoff,
      (unsigned long long)dispatch_delta, (unsigned long long)overlay_autocapture_last_insns_delta(),
      job && job_attempts >= 10 ? 1 : 0, overlay_autocapture_gate_name(),
      (unsigned long long)overlay_autocapture_ms_since_sample(), active, write_state, job, job_attempts, pending,
      provider_attempts, compile);
}

// The request is made while the reply's arguments are evaluated, and its result becomes "started".
// Removing that argument would stop the command from starting anything.
void handle_autocompile_run(int id, const char *) {
  const PsxCodeProvider *p = code_provider_active();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, p->request(), p->name);
}

void handle_overlay_capture_dump(int id, const char *) {
  // The write comes first, and its signature doubles as the status: 0 makes "ok" false, though the
  // path and image count are still sent. A nonzero signature is printed as 16 zero-padded hex
  // digits.
  const uint64_t sig = overlay_capture_write_json();
  char path[1600];
  PsxJsonWriter w(path, sizeof path);
  debug_add_escaped(w, overlay_capture_path(), 767);
  debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"path\":\"%s\",\"fnv64\":\"%016llX\",\"images\":%d}", id,
                        sig ? "true" : "false", path, (unsigned long long)sig, overlay_capture_count());
}

// The reply goes out after the rescan call returns, and it carries no result from it.
void handle_overlay_rescan(int id, const char *) {
  overlay_loader_rescan();
  send_ok(id);
}
