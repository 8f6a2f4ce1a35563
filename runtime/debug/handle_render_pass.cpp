// The render-pass debug commands (see handle_render_pass.h). They read, except the
// arming of the stereo and generation dumps (into the diagnostics folder only) and the
// forced refusal.
#include "runtime/debug/handle_render_pass.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/reply_text.h"
#include "runtime/render_passes/render_pass.h"
#include "runtime/render_passes/render_pass_plan.h"

namespace {

// Makes the argument match %llu: uint64_t is unsigned long on some platforms, which is a different
// type to the format.
unsigned long long u(uint64_t v) { return (unsigned long long)v; }

// Writes a leading comma, so it cannot give an object its first member. A null word becomes an
// empty string before it reaches the escaper.
void add_word(DebugReplyText &t, const char *key, const char *word) {
  t.w.add(",\"%s\":\"", key);
  debug_add_escaped(t.w, word ? word : "", 64);
  t.w.add("\"");
}

}  // namespace

// With "x" (a position in the presented generation's interval, any real number) the
// "showing" member answers what a blend would show there instead of now.
void handle_render_pass_stats(int id, const char *line) {
  char x_text[32];
  const bool at_x = json_get_str(line, "x", x_text, sizeof x_text) != nullptr;
  double x = 0.0;
  if (at_x) {
    char *end = nullptr;
    x = std::strtod(x_text, &end);
    // The whole text must be a finite number: "1.5" passes, "1.5x" and the empty text are refused,
    // and so are "nan" and "inf", which strtod itself accepts.
    if (end == x_text || *end || !std::isfinite(x)) return send_error(id, "x must be a number");
  }
  RenderPassStats s;
  render_pass_get_stats(&s);
  DebugReplyText t(2048);
  t.w.add(
      "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"passes\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
      "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,"
      "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,"
      "\"vram_leaks\":%llu,\"device_reads\":%llu,\"last_device_read\":%u,\"verify_checks\":%llu,"
      "\"verify_mismatch\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"disabled\":%u,\"status\":%d",
      id, u(s.pass_attempts), u(s.passes), u(s.argument_refused), u(s.status_refused), u(s.begin_refused),
      u(s.checkpoint_refused), u(s.local_views), u(s.local_attempts), u(s.aborted), u(s.discarded), u(s.watchdog),
      u(s.vram_leaks), u(s.device_reads), s.last_device_read, u(s.verify_checks), u(s.verify_mismatch), u(s.spans),
      u(s.span_failures), s.disabled, render_pass_status(1));
  add_word(t, "last_refusal", s.last_refusal.reason);
  // The six names stand for indices 0 to 5 of dropped_writes, so a change in the array's order
  // must be made here as well.
  t.w.add(",\"dropped_writes\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
          "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
          "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu",
          u(s.dropped_writes[0]), u(s.dropped_writes[1]), u(s.dropped_writes[2]), u(s.dropped_writes[3]),
          u(s.dropped_writes[4]), u(s.dropped_writes[5]), s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms,
          s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms, u(s.guest_cycles_last));
  RenderPassGenDiag g;
  render_pass_gen_diag(&g);
  GlPassPlanDiag p;
  render_pass_plan_diag(&p);
  // Opens the frames object and leaves it open: last_plan and showing are members of it, and the
  // two braces at the end close frames and then the reply.
  t.w.add(",\"frames\":{\"status\":%d,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"plan_refused\":%llu,"
          "\"zero_credit_refusals\":%llu,\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,"
          "\"early_presents\":%llu,\"expired\":%llu,\"unmatched_flips\":%llu,\"late_presents\":%llu,"
          "\"cost_rewarms\":%llu,\"cost_us\":%llu,\"frame_images\":%llu,\"dumped\":%llu",
          psx_mod_render_pass_status(), u(s.plans), u(s.planned), u(s.wanted), u(s.plan_refused),
          u(p.zero_credit_refusals), u(g.promotions), u(g.pass_presents), u(g.blended_presents),
          u(g.early_presents), u(g.expired), u(g.unmatched_flips), u(g.late_presents), u(g.cost_rewarms),
          u(g.cost_us), u(g.frame_images), u(g.dumped));
  t.w.add(",\"last_plan\":{\"plans\":%llu,\"frame\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
          "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
          "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
          u(p.plans), u(p.frame), p.idle_ms, p.present_ms, p.prior_pass_ms, p.present_reserve_ms, p.spare_ms,
          p.frame_ms, p.cost_ms, p.budget_ms, p.wanted, p.planned);
  // What a blended present would show from the presented generation: now, or at x.
  uint32_t phases[17];
  double now = 0.0;
  const uint32_t n = render_pass_gen_current(phases, 17, &now);
  uint32_t lower = 0, upper = 0;
  float weight = 0.0f;
  // With no phases nothing is selected. A given x goes to render_pass_select, the current position
  // to render_pass_gen_select. lower, upper and weight are reported only when the chosen call
  // succeeds; otherwise showing is null.
  const int shown = n && (at_x ? render_pass_select(phases, n, x, &lower, &upper, &weight)
                               : render_pass_gen_select(phases, n, now, &lower, &upper, &weight));
  if (shown) {
    t.w.add(",\"showing\":{\"x\":%.4f,\"phases\":[", at_x ? x : now);
    for (uint32_t i = 0; i < n; i++) t.w.add("%s%u", i ? "," : "", phases[i]);
    t.w.add("],\"lower\":%u,\"upper\":%u,\"weight\":%.4f}", lower, upper, weight);
  } else {
    t.w.add(",\"showing\":null");
  }
  t.w.add("}}");
  t.send();
}

void handle_stereo_stats(int id, const char *) {
  RenderStereoStats s;
  render_stereo_get_stats(&s);
  DebugReplyText t(32768);
  t.w.add("{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
          "\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],"
          "\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"last_eye\":%d,\"status\":%d",
          id, u(s.attempts), u(s.pairs), u(s.refused), u(s.failed), u(s.shed), u(s.last_pair_id),
          u(s.last_guest_cycle), s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0],
          s.eye_view[1][1], s.eye_view[1][2], s.last_pair_ms, s.avg_pair_ms, s.last_eye,
          psx_mod_render_stereo_status());
  add_word(t, "last_failure", s.last_failure);
  add_word(t, "last_failed_reason", s.last_failed_reason);
  // Room for 100 captures, the largest count one arming accepts. The 32768-byte buffer leaves a
  // little over 300 bytes for each.
  RenderStereoCapture c[100];
  const int n = render_stereo_captures(c, 100);
  t.w.add(",\"captures\":[");
  for (int i = 0; i < n; i++)
    t.w.add("%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%d,\"height\":%d,\"left_eye\":0,\"right_eye\":1,"
            "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
            i ? "," : "", u(c[i].pair_id), u(c[i].guest_cycle), c[i].width, c[i].height, c[i].views[0][0],
            c[i].views[0][1], c[i].views[0][2], c[i].views[1][0], c[i].views[1][1], c[i].views[1][2]);
  t.w.add("]}");
  // One check for both an unusable buffer and a full one. With under 2 bytes of room left the list
  // may have been cut, so an error goes out in place of broken JSON.
  if (!t.ok() || t.w.room() < 2) return send_error(id, "capture metadata response overflow");
  t.send();
}

namespace {

// A dump's arming: the pictures go into a folder of the diagnostics folder, named
// plainly, as every file a command writes (an existing folder is taken, a link never, and
// each picture is a new file in it); an empty name disarms.
void arm_dump(int id, const char *line, int (*arm)(const char *folder, int count)) {
  char path[400];
  // A missing path is an error while an empty one disarms, so leaving the argument out does not
  // disarm by accident.
  if (!json_get_str(line, "path", path, sizeof path)) return send_error(id, "missing path");
  const long count = json_int_or(line, "count", 1);
  // The range holds for disarming too. It is checked before the folder is opened, so a bad count
  // has no effect on the disk.
  if (count < 1 || count > 100) return send_error(id, "count must be 1..100");
  std::string folder;
  if (path[0]) {
    std::string err;
    const int fd = diag_open_subfolder(path, &err);
    if (fd < 0)
      return send_error(id, ((diag_name_refusal(path) ? "refused path: " : "cannot make dir: ") + err).c_str());
    // The descriptor just proves that the folder can be opened. The dump gets the path as text, so
    // keeping this open would leak one descriptor per command.
    close(fd);
    folder = diag_folder_path() + "/" + path;
  }
  // The string lives until this function returns, so the pointer handed to arm is valid no longer
  // than that. After an empty path it points to an empty string.
  arm(folder.c_str(), (int)count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%ld}", id, count);
}

}  // namespace

// Both dump commands share the argument checks and the reply of arm_dump and differ just in the
// function that does the arming.
void handle_stereo_dump(int id, const char *line) { arm_dump(id, line, render_stereo_dump_arm); }

void handle_render_pass_dump(int id, const char *line) { arm_dump(id, line, render_pass_dump_arm); }

void handle_render_pass_refuse(int id, const char *line) {
  // A bare command turns the forced refusal on, and on=0 lifts it. The status in the reply is read
  // after the change.
  const int on = json_int_or(line, "on", 1) != 0;
  render_pass_force_refuse(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%d}", id, on, render_pass_status(1));
}
