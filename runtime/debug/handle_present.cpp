// Presentation and GL diagnostic commands: owns the GL hook record the frontend fills.
// The rings themselves belong to their writers (the present image ring, the GPU
// timeline, the renderer's coherence and present logs); these handlers only list them,
// oldest first, inside buffers sized from the count asked for.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/debug/capture.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/png.h"
#include "runtime/support/present_image_ring.h"

// Answers presentation and renderer queries through one shared table of optional callbacks, which
// handle_present_set_gl_hooks replaces as a whole. Where a callback is absent the handlers reply
// with zeroed fields, an empty list or a fixed fallback, except for the frame samples, which give
// an error. The capture and image commands call gl_sync before they read their rings. The log
// listings turn a running total into a window of sequence numbers and skip entries that can't be
// fetched.
static DebugGlHooks g_debug_gl;

// The record is copied, so the caller's own need not outlive the call, though the functions it
// points to must. Passing null clears every hook and puts the handlers back on their fallbacks.
void handle_present_set_gl_hooks(const DebugGlHooks *hooks) { g_debug_gl = hooks ? *hooks : DebugGlHooks{}; }

// Callers get the live record, not a copy. Its pointers may be null, so test one before calling
// it, as handle_pgxp does with pgxp_depth.
const DebugGlHooks &handle_present_gl_hooks() { return g_debug_gl; }

// Does nothing when the frontend has set no sync hook; the reason is merely passed on.
static void gl_sync(const char *reason) {
  if (g_debug_gl.render_thread_sync) g_debug_gl.render_thread_sync(reason);
}

// Marks, releases or just reports the capture state. All three operations end in the same reply,
// built after the change, so a mark or release shows its own result.
void handle_capture_mark(int id, const char *line) {
  char op[16];
  if (!json_get_str(line, "op", op, sizeof op)) std::snprintf(op, sizeof op, "status");
  const bool mark = !std::strcmp(op, "mark"), release = !std::strcmp(op, "release");
  if (!mark && !release && std::strcmp(op, "status")) return send_error(id, "op must be status|mark|release");
  if (mark) {
    // The sync has to come before the mark, so that the mark is taken after the render thread has
    // been synchronised.
    gl_sync("capture_mark");
    debug_server_capture_mark();
  }
  if (release) capture_mark_release();
  gl_sync("display_ring");
  uint32_t oldest = 0, newest = 0;
  frame_history_display_span(&oldest, &newest);
  CaptureMarkState m;
  capture_mark_state(&m);
  DebugReplyText t(1024);
  t.w.add("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%u,\"wide_path\":\"", id, m.frozen,
          (unsigned long long)m.frame, m.count);
  // The path is escaped because a backslash or a quote in it would break the JSON string.
  debug_add_escaped(t.w, m.wide_path.c_str(), 600);
  // This build keeps no GP0 word ring: its span is empty.
  t.w.add("\",\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[0,0],\"frame\":%u}", m.wide_written, oldest, newest,
          diag_frame());
  t.send();
}

// Reports two spans of the same ring, one by frame tag and one by sequence number. Either kind of
// number can then be given to handle_present_image_ring_get.
void handle_present_image_ring_stats(int id, const char *) {
  gl_sync("present_image_ring");
  uint32_t min_tag = 0, max_tag = 0, count = 0, max_seq = 0;
  int min_seq = 0;
  present_image_ring_span(&min_tag, &max_tag, &count);
  present_image_ring_sequence_span(&min_seq, &max_seq);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%u,\"oldest_sequence\":%d,"
                        "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
                        id, min_tag, max_tag, count, min_seq, max_seq, present_image_ring_frozen(), kPresentImageSlots,
                        kPresentImageRows);
}

// The image goes into a new file of the diagnostics folder under a plain name.
void handle_present_image_ring_get(int id, const char *line) {
  gl_sync("present_image_ring");
  // One of the two numbers is enough. When both are given the sequence decides and the frame is
  // ignored.
  const long frame = json_int_or(line, "frame", -1), sequence = json_int_or(line, "sequence", -1);
  char name[512];
  if (!json_get_str(line, "path", name, sizeof name) || (frame < 0 && sequence < 0))
    return send_error(id, "need frame or sequence and path");
  // The name is checked before any image is fetched or file created. A null result means it is
  // accepted; otherwise the text gives the reason.
  if (const char *why = diag_name_refusal(name)) return send_error(id, (std::string("refused path: ") + why).c_str());
  std::vector<uint8_t> rgb;
  // A lookup by sequence overwrites the tag, so the reply names the image's own frame. A lookup by
  // frame leaves it as requested.
  int w = 0, h = 0, tag = (int)frame;
  // Tags and sequence numbers are 32-bit: a larger number names no image.
  const int found = (sequence >= 0 ? sequence : frame) > INT32_MAX ? 0
                    : sequence >= 0 ? present_image_ring_get_sequence_rgb((int)sequence, &rgb, &w, &h, &tag)
                                  : present_image_ring_get_rgb((int)frame, &rgb, &w, &h);
  if (!found) return send_error(id, "image not in presented-image ring");
  std::vector<uint8_t> png;
  std::string err;
  // Encoding runs first, so a failed encode creates no file.
  FILE *f = png_encode_rgb(rgb.data(), (uint32_t)w, (uint32_t)h, &png) ? diag_create(name, &err) : nullptr;
  if (!f) return send_error(id, "png write failed");
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first in the test so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may fail to reach the disk only at that point.
  if (std::fclose(f) != 0 || !written) return send_error(id, "png write failed");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"sequence\":%ld,\"width\":%d,\"height\":%d}", id, tag,
                        sequence >= 0 ? sequence : -1L, w, h);
}

// The renderer's members between "ok":true, and the closing brace, or `fallback`.
static void members_reply(int id, int (*json)(char *, size_t), const char *fallback) {
  char buf[4096];
  // A length of 4096 or more means the text did not fit. Cut JSON would be malformed, so the
  // fallback replaces it, as it does for a missing callback or a result of 0 or less. The fallback
  // must hold at least one member, since the reply puts a comma before it.
  const int n = json ? json(buf, sizeof buf) : 0;
  if (n <= 0 || (size_t)n >= sizeof buf) std::snprintf(buf, sizeof buf, "%s", fallback);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void handle_render_thread(int id, const char *) { members_reply(id, g_debug_gl.render_thread_json, "\"active\":0"); }

void handle_frame_gen(int id, const char *) { members_reply(id, g_debug_gl.frame_gen_json, "\"enabled\":0"); }

void handle_gl_interp(int id, const char *) {
  // Zeroed first, so without the hook the reply says disabled, with all counts 0 and "vblank" as
  // the source.
  DebugGlInterp s{};
  if (g_debug_gl.interp) g_debug_gl.interp(&s);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                        "\"duplicates\":%llu}",
                        id, s.enabled, s.suspended, s.history, s.host_hz, s.target_hz, (unsigned long long)s.swaps,
                        s.source ? "flip" : "vblank", s.flip_period, (unsigned long long)s.captures,
                        (unsigned long long)s.duplicates);
}

static const char *coh_kind_name(unsigned kind) {
  static const char *const names[] = {"flush", "fill",    "copy_src", "copy", "draw", "pack",
                                      "ensure", "present", "upload",   "peek", "diff"};
  // Kinds count from 1: 1 is "flush", 11 is "diff", and 0 or 12 gives "?". The bound must grow
  // along with the table.
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "?";
}

// Lists the last n coherence events. frame_min is applied inside that window, so it can shorten
// the list but never reaches further back.
void handle_gl_coh_ring(int id, const char *line) {
  const long n = debug_count_arg(line, "n", 200, 8192);
  const long frame_min = json_int_or(line, "frame_min", -1);
  // Room for the longest entry each, so every entry asked for fits whole.
  DebugReplyText t((size_t)n * 96 + 128);
  if (!t.ok()) return send_error(id, "alloc failed");
  // Without coh_total the total is 0 and the loop below never runs. coh_get is called there
  // without a test of its own, so a frontend that sets one hook must set both.
  const uint64_t total = g_debug_gl.coh_total ? g_debug_gl.coh_total() : 0;
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  bool first = true;
  // With a total of 1000 and n at 200 the walk starts at 800. The comparison guards the unsigned
  // subtraction, which would wrap while fewer than n events exist.
  for (uint64_t s = total > (uint64_t)n ? total - n : 0; s < total && t.w.room() > 96; s++) {
    DebugGlCohEntry e;
    if (!g_debug_gl.coh_get(s, &e) || (frame_min >= 0 && e.frame < (uint64_t)frame_min)) continue;
    t.w.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", (unsigned long long)s, e.frame, coh_kind_name(e.kind),
            e.x0, e.y0, e.x1, e.y1);
    first = false;
  }
  t.w.add("]}");
  t.send();
}

static const char *present_path_name(unsigned path) {
  static const char *const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo", "generated"};
  // Paths count from 0, unlike the coherence kinds, so 0 is "vram" and 6 is "generated".
  return path < 7 ? names[path] : "?";
}

// Lists the last n presents. An entry's age is now_ms minus its ticks; now_ms is cut to 32 bits
// and wraps after about 49.7 days, so subtract as unsigned 32-bit numbers.
void handle_gl_present_ring(int id, const char *line) {
  const long n = debug_count_arg(line, "n", 300, 4096);
  DebugReplyText t((size_t)n * 160 + 128);
  if (!t.ok()) return send_error(id, "alloc failed");
  // As with the coherence log, a total of 0 keeps present_get from being called, so the two hooks
  // belong together.
  const uint64_t total = g_debug_gl.present_total ? g_debug_gl.present_total() : 0;
  // The log's ticks are the same clock's milliseconds.
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, (unsigned long long)total,
          (uint32_t)(plat_monotonic_ns() / 1000000u));
  DebugGlPresentEntry e;
  bool first = true;
  for (uint64_t s = total > (uint64_t)n ? total - n : 0; s < total && t.w.room() > 160; s++) {
    if (!g_debug_gl.present_get(s, &e)) continue;
    t.w.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", first ? "" : ",",
            (unsigned long long)s, e.frame, present_path_name(e.path), e.ticks, e.src[0], e.src[1], e.src[2], e.src[3],
            e.dst[0], e.dst[1], e.dst[2], e.dst[3], e.window_rgb[0], e.window_rgb[1], e.window_rgb[2], e.gl_error,
            e.surface_rgb[0], e.surface_rgb[1], e.surface_rgb[2], e.surface_valid);
    first = false;
  }
  t.w.add("]}");
  t.send();
}

// Lists timeline events whose frame lies between from and to, both included, out of what the ring
// still holds.
void handle_gpu_timeline(int id, const char *line) {
  const uint64_t total = gpu_timeline_total();
  const uint64_t oldest = total > kGpuTimelineSize ? total - kGpuTimelineSize : 0;
  GpuTimelineRecord first_rec{}, last_rec{};
  // Both ends of the ring must be readable before their frames are used. Otherwise the reply gives
  // [0,0] as the range and `to` defaults to 0.
  const bool any = total && gpu_timeline_get(oldest, &first_rec) && gpu_timeline_get(total - 1, &last_rec);
  long to = json_int_or(line, "to", any ? (long)last_rec.frame : 0);
  // The default window is eight frames ending at `to`: a last frame of 500 gives 493 to 500, and
  // "to" 100 alone gives 93 to 100. Near the start the lower end is raised to 0.
  long from = json_int_or(line, "from", to - 7);
  if (from < 0) from = 0;
  // Since from is at least 0 by now, this refuses a negative `to` as well, which the unsigned
  // comparison below depends on.
  if (to < from) return send_error(id, "to < from");
  // The gap between the two sizes leaves 1153 bytes for the entry that passes the stop and for the
  // closing text.
  constexpr size_t kSize = 328960, kStop = 327807;
  constexpr int kMaxEvents = 4096;
  DebugReplyText t(kSize);
  if (!t.ok()) return send_error(id, "alloc failed");
  t.w.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, (unsigned long long)total,
          any ? first_rec.frame : 0, any ? last_rec.frame : 0);
  int written = 0;
  // The walk goes from old to new, so when a limit ends it the later frames are the ones left out.
  // A narrower range brings them back.
  for (uint64_t s = oldest; s < total && written < kMaxEvents && t.len() <= kStop; s++) {
    GpuTimelineRecord r;
    if (!gpu_timeline_get(s, &r) || r.frame < (uint64_t)from || r.frame > (uint64_t)to) continue;
    t.w.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", written ? "," : "", (unsigned long long)s, (unsigned long long)r.cycle,
            r.frame, gpu_timeline_kind_name(r.kind), (uint32_t)r.a, (uint32_t)r.b);
    written++;
  }
  t.w.add("],\"truncated\":%s}", written == kMaxEvents ? "true" : "false");
  t.send();
}

// The renderer keeps no frame-timing aggregate.
void handle_frame_perf(int id, const char *) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  // The pointer is tested before the call, so a missing hook and a count of 0 end in the same
  // error.
  if (!gl.frame_perf_samples || gl.frame_perf_samples() == 0)
    return send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"samples\":%llu}", id, (unsigned long long)gl.frame_perf_samples());
}

// Asks the same hook twice, first for the "tex" sites and then for the "flat" ones, with at most
// 128 of each.
void handle_batch_sites(int id, const char *) {
  DebugReplyText t(8192);
  t.w.add("{\"id\":%d,\"ok\":true", id);
  for (int flat = 0; flat < 2; flat++) {
    int32_t sites[128];
    uint64_t counts[128];
    const int n = g_debug_gl.batch_sites ? g_debug_gl.batch_sites(flat, sites, counts, 128) : 0;
    t.w.add(",\"%s\":[", flat ? "flat" : "tex");
    // An entry can take 35 characters, so two full tables would need 8960, more than the buffer
    // holds. Stopping past 8127 keeps room for one more entry and the brackets.
    for (int i = 0; i < n && t.len() <= 8127; i++)
      t.w.add("%s[%d,%llu]", i ? "," : "", sites[i], (unsigned long long)counts[i]);
    t.w.add("]");
  }
  t.w.add("}");
  t.send();
}
