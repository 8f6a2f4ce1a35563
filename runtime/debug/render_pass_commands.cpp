// The render-pass debug commands (see render_pass_commands.h). They only read.
#include "runtime/debug/render_pass_commands.h"

#include "runtime/debug/debug_command.h"
#include "runtime/debug/reply_text.h"
#include "runtime/render_passes/render_pass.h"

namespace {

// Answers two debug commands, each with one JSON object of counters and timings. A handler copies
// the statistics into a local struct, appends to a reply buffer in several steps and sends the
// result once. The first step leaves the object open, the reason texts are added as further
// members, and the last step closes it, so the order of the calls is what keeps the JSON well
// formed. The command's argument text is ignored.
unsigned long long u(uint64_t v) { return (unsigned long long)v; }

// Begins with a comma, so it must follow an existing member of an open object. A null word becomes
// an empty string. The 64-byte limit applies to the escaped text: a control byte takes six bytes,
// so at most ten of them fit. The key is written unescaped.
void add_word(DebugReplyText &t, const char *key, const char *word) {
  t.w.add(",\"%s\":\"", key);
  debug_add_escaped(t.w, word ? word : "", 64);
  t.w.add("\"");
}

}  // namespace

void handle_render_pass_stats(int id, const char *) {
  RenderPassStats s;
  render_pass_get_stats(&s);
  DebugReplyText t(2048);
  // The arguments must keep the order and types of the format; a swapped pair of counters would
  // still print, under the wrong keys.
  t.w.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"passes\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
          "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,"
          "\"vram_leaks\":%llu,\"device_reads\":%llu,\"last_device_read\":%u,\"verify_checks\":%llu,"
          "\"verify_mismatch\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"disabled\":%u,\"status\":%d",
          id, u(s.pass_attempts), u(s.passes), u(s.argument_refused), u(s.status_refused), u(s.begin_refused),
          u(s.checkpoint_refused), u(s.aborted), u(s.discarded), u(s.watchdog), u(s.vram_leaks), u(s.device_reads),
          s.last_device_read, u(s.verify_checks), u(s.verify_mismatch), u(s.spans), u(s.span_failures), s.disabled,
          render_pass_status(1));
  add_word(t, "last_refusal", s.last_refusal.reason);
  // The keys are tied to dropped_writes by position, from 0 for spu to 5 for other, so reordering
  // that array means changing this text too. The final brace closes the whole object.
  t.w.add(",\"dropped_writes\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
          "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
          "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu}",
          u(s.dropped_writes[0]), u(s.dropped_writes[1]), u(s.dropped_writes[2]), u(s.dropped_writes[3]),
          u(s.dropped_writes[4]), u(s.dropped_writes[5]), s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms,
          s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms, u(s.guest_cycles_last));
  t.send();
}

void handle_stereo_stats(int id, const char *) {
  RenderStereoStats s;
  render_stereo_get_stats(&s);
  DebugReplyText t(1024);
  // The status at the end comes from its own call, not from the copied statistics.
  t.w.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
          "\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],"
          "\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"last_eye\":%d,\"status\":%d",
          id, u(s.attempts), u(s.pairs), u(s.refused), u(s.failed), u(s.shed), u(s.last_pair_id),
          u(s.last_guest_cycle), s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0],
          s.eye_view[1][1], s.eye_view[1][2], s.last_pair_ms, s.avg_pair_ms, s.last_eye,
          psx_mod_render_stereo_status());
  add_word(t, "last_failure", s.last_failure);
  add_word(t, "last_failed_reason", s.last_failed_reason);
  t.w.add("}");
  t.send();
}
