// Widescreen projection and OpenXR commands: thin readers and setters over the GTE's
// projection settings and the OpenXR bridge, which has no XR runtime behind it in this
// program (its records stay neutral and enabling is refused).
#include "runtime/debug/handle_projection.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "runtime/core/gte_projection.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/debug/handle_host.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/openxr_bridge.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_cull.h"
#include "runtime/widescreen/gpu_ws_debug.h"
#include "runtime/widescreen/ws_hud.h"

// Both numbers must be given, be above 0 and fit an int, so the casts keep their value; anything
// else is refused before the setting is touched.
void handle_ws_aspect(int id, const char *line) {
  long num = 0, den = 0;
  if (!json_get_int(line, "num", &num) || !json_get_int(line, "den", &den) || num <= 0 || den <= 0 ||
      num > INT32_MAX || den > INT32_MAX)
    return send_error(id, "need num>0 den>0 (4 3 = squash off)");
  gte_set_display_aspect((int)num, (int)den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%ld,\"den\":%ld}", id, num, den);
}

// A threshold is stored only when given; the depth statistics are read (and reset) each time.
void handle_ws_far_threshold(int id, const char *line) {
  // Stands for a missing argument, so that 0 and ordinary negative numbers can still be stored as
  // thresholds. Exactly this number given as t counts as missing.
  constexpr long kAbsent = -123456789;
  const long t = json_int_or(line, "t", kAbsent);
  if (t != kAbsent) gte_ws_set_far_threshold((int32_t)t);
  int32_t mn = 0, mx = 0;
  uint32_t n = 0, far = 0;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), mn, mx, n, far);
}

void handle_ws_dome(int id, const char *line) {
  // With no arguments this switches the expansion on at 16:9. The ratio is passed on even with
  // on=0, and the reply echoes the arguments.
  const long on = json_int_or(line, "on", 1), num = json_int_or(line, "num", 16), den = json_int_or(line, "den", 9);
  gte_ws_set_dome_expand(on != 0, (int)num, (int)den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%ld,\"den\":%ld}", id, on != 0, num, den);
}

// The probe's call sites, most calls first (equal counts keep the probe's order).
void handle_ws_dome_probe(int id, const char *line) {
  const long on = json_int_or(line, "on", -1), thr = json_int_or(line, "thr", -1);
  // A missing or negative on leaves the probe's setting alone, so the table can be read without
  // rearming. When on is given without thr, -1 is passed as the threshold.
  if (on >= 0) gte_dome_probe(on != 0, (int)thr);
  constexpr int kMax = 48;
  uint32_t sites[kMax], counts[kMax], largest[kMax];
  const int n = gte_dome_probe_dump(sites, counts, largest, kMax);
  int order[kMax];
  // An insertion sort of indices, so the three arrays stay in step and unmoved. The strict
  // comparison keeps equal counts in place: counts 5, 9, 5 give the order 1, 0, 2.
  for (int i = 0; i < n; i++) {
    int j = i;
    for (; j > 0 && counts[order[j - 1]] < counts[i]; j--) order[j] = order[j - 1];
    order[j] = i;
  }
  DebugReplyText t(4096);
  t.w.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  // At most 48 rows of up to 55 bytes make 2640, so the table fits the 4096-byte buffer whole and
  // the length test is a second bound.
  for (int k = 0; k < n && t.len() < 4016; k++) {
    const int i = order[k];
    t.w.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%u}", k ? "," : "", sites[i], counts[i], largest[i]);
  }
  t.w.add("]}");
  t.send();
}

// ---- OpenXR -----------------------------------------------------------------------------

static void add_floats(PsxJsonWriter &w, const char *name, const float *v, int n, int decimals) {
  // Starts with a comma, so the object's first member must already be written when this is called.
  w.add(",\"%s\":[", name);
  for (int i = 0; i < n; i++) w.add("%s%.*f", i ? "," : "", decimals, (double)v[i]);
  w.add("]");
}

// Also the reply of a successful openxr_control, so both commands show the same members. Each text
// member takes three steps: one format opens the quote, the escaped text follows and the next
// format closes it. Moving one step alone breaks the JSON.
static void send_openxr_stats(int id) {
  PsxOpenXrStats s{};
  psx_openxr_stats(&s);
  DebugReplyText t(4096);
  t.w.add("{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
          "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"",
          id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result);
  // An empty stage is reported as off, while runtime and last_failure go out empty when they are
  // empty.
  debug_add_escaped(t.w, s.stage[0] ? s.stage : "off", 200);
  t.w.add("\",\"runtime\":\"");
  debug_add_escaped(t.w, s.runtime, 400);
  t.w.add("\",\"last_failure\":\"");
  debug_add_escaped(t.w, s.last_failure, 400);
  // Members and arguments are matched by position alone, so a new member needs its argument at the
  // same place. The 64-bit values are cast to the types that %llu and %lld take.
  t.w.add("\",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
          "\"failures\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"units_per_meter\":%.6f,"
          "\"gl_version\":\"%d.%d\",\"min_gl_version\":\"%d.%d\",\"max_gl_version\":\"%d.%d\","
          "\"swapchain_format\":%lld,\"submitted_layer\":[%u,%u],\"quad_submitted\":%u,\"submitted_source\":0,"
          "\"native_submitted\":%u,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
          "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%llu,\"surface_uploads\":%llu,"
          "\"surface_failures\":%llu}",
          s.last_failure_result, (unsigned long long)s.view_flags, (unsigned long long)s.waits,
          (unsigned long long)s.submitted, (unsigned long long)s.empty, (unsigned long long)s.failures,
          (unsigned long long)s.predicted_time, s.ipd_m, s.units_per_meter, s.gl_major_min, s.gl_minor_min,
          s.gl_major_min, s.gl_minor_min, s.gl_major_max, s.gl_minor_max, (long long)s.swapchain_format, s.layer_width,
          s.layer_height, s.quad_submitted, s.native_frames, (unsigned long long)s.native_frame, s.quad_distance_m,
          s.quad_width_m, s.quad_height_m, (unsigned long long)s.losses, (unsigned long long)s.submitted_surfaces,
          (unsigned long long)s.surface_uploads, (unsigned long long)s.surface_failures);
  t.send();
}

void handle_openxr_stats(int id, const char *) { send_openxr_stats(id); }

// Written in four pieces (each ends with a line break, which JSON readers skip). Without
// an XR runtime no view is predicted, so the fixed-point forms of the views are zero.
void handle_openxr_views(int id, const char *) {
  PsxOpenXrStats s{};
  psx_openxr_stats(&s);
  // Opens the object and the eyes array that the last piece closes, so nothing in between may
  // return early or send other text.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":0,"
                        "\"submitted_guest_cycle\":0,\"submitted_predicted_time\":0,\"eyes\":[",
                        id, (unsigned long long)s.predicted_time);
  for (int eye = 0; eye < 2; eye++) {
    const PsxOpenXrEye &e = s.eyes[eye];
    DebugReplyText t(1024);
    t.w.add("%s{\"eye\":%d", eye ? "," : "", eye);
    add_floats(t.w, "position_m", e.position, 3, 6);
    add_floats(t.w, "orientation_xyzw", e.orientation, 4, 6);
    add_floats(t.w, "fov_lrud", e.fov, 4, 6);
    t.w.add(",\"rotation_q12\":[0,0,0,0,0,0,0,0,0],\"translation\":[0,0,0],\"projection_q16\":[0,0,0,0]}");
    t.send();
  }
  debug_server_send_line("]}");
}

// Through the mod interface's entry points, so the command is refused where a mod's call
// would be (a render pass or a headset frame open).
void handle_openxr_control(int id, const char *line) {
  const DebugGlHooks &gl = handle_present_gl_hooks();
  // Both hooks must be registered even when the command asks for one of them, or for neither.
  if (!gl.openxr_enable || !gl.openxr_recenter)
    return send_unavailable(id, "openxr_control", "the renderer registered no headset entry points");
  long recenter = 0, enable = -1;
  // Recentring comes first, so it has already been asked for when the enabling below is refused.
  if (json_get_int(line, "recenter", &recenter) && recenter != 0) gl.openxr_recenter();
  // A missing or negative enable skips the call, and the command then just answers with the
  // statistics. 0 and 1 go through the same hook, so switching off can be refused too.
  if (json_get_int(line, "enable", &enable) && enable >= 0 && !gl.openxr_enable(enable != 0)) {
    // The bridge's own account when it tried (the loader's answer), else a pass or a
    // headset frame kept it from trying.
    PsxOpenXrStats s{};
    // Read after the failed call, so that last_failure can hold what this attempt left there.
    psx_openxr_stats(&s);
    char why[160];
    std::snprintf(why, sizeof why, "OpenXR enable refused (%s)",
                  s.last_failure[0] ? s.last_failure : "a render pass or a headset frame is open");
    return send_error(id, why);
  }
  send_openxr_stats(id);
}

void handle_openxr_input(int id, const char *) {
  PsxOpenXrInput in{};
  psx_openxr_input_snapshot(&in);
  DebugReplyText t(2048);
  t.w.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
          "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]]",
          id, (unsigned long long)in.sequence, in.synthetic, in.focused, in.active[0], in.active[1],
          (double)in.stick[0][0], (double)in.stick[0][1], (double)in.stick[1][0], (double)in.stick[1][1]);
  add_floats(t.w, "trigger", in.trigger, 2, 6);
  add_floats(t.w, "squeeze", in.squeeze, 2, 6);
  // No mod controller source reaches the diagnostics.
  t.w.add(",\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
          "\"p1_source\":0}",
          in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1], in.buttons[0],
          in.buttons[1], in.buttons_active[0], in.buttons_active[1]);
  t.send();
}

void handle_openxr_hands(int id, const char *) {
  PsxOpenXrHands h{};
  // The size is set before the call while everything else starts at zero. A call that returns 0
  // gives an error instead of a reply full of zeros.
  h.size = 240;
  if (!psx_openxr_hands(&h)) return send_error(id, "hand snapshot unavailable");
  DebugReplyText t(4096);
  t.w.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
          "\"predicted_time\":%llu,\"age_ms\":%u",
          id, (unsigned long long)h.sequence, h.synthetic, h.focused, h.origin_valid,
          (unsigned long long)h.predicted_time, h.age_ms);
  add_floats(t.w, "origin_position_m", h.origin_position, 3, 9);
  add_floats(t.w, "origin_orientation_xyzw", h.origin_orientation, 4, 9);
  t.w.add(",\"pose\":[");
  // The pose member is an array of two hands with two poses each. All four are written whether
  // active or not, so a client tells them apart by position and has to look at active before using
  // the numbers.
  for (int hand = 0; hand < 2; hand++) {
    t.w.add("%s[", hand ? "," : "");
    for (int k = 0; k < 2; k++) {
      const PsxOpenXrHandPose &p = h.poses[hand][k];
      t.w.add("%s{\"active\":%u,\"flags\":%u", k ? "," : "", p.active, p.flags);
      add_floats(t.w, "position_m", p.position, 3, 9);
      add_floats(t.w, "orientation_xyzw", p.orientation, 4, 9);
      t.w.add("}");
    }
    t.w.add("]");
  }
  t.w.add("]}");
  t.send();
}

// Answers nothing: the client receives no text.
void handle_synth_recurse(int, const char *) {}

void handle_ws_aspect_cone_site(int id, const char *line) {
  uint32_t address = 0;
  if (!json_get_hex(line, "address", &address)) return send_error(id, "missing address");
  WsAspectConeSiteDebug d{};
  // An address without a configured site is an error and not a row of zeros, which would look like
  // a site that had no calls.
  if (!gpu_ws_get_aspect_cone_site_debug(address, &d)) return send_error(id, "aspect-cone site not configured");
  const uint64_t *c = d.counters;
  // The eight counters are told apart by index alone: the names in the format must stay in the
  // order of the array.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%" PRIu64 ",\"identity_43\":%" PRIu64
      ",\"vanilla_keep\":%" PRIu64 ",\"visible_keep\":%" PRIu64 ",\"guard_keep\":%" PRIu64
      ",\"hysteresis_keep\":%" PRIu64 ",\"outside_reject\":%" PRIu64 ",\"queue_reject\":%" PRIu64 "}",
      id, d.address, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

// 0 or more forces the margin, -1 clears the override; the reply reads the margin back.
void handle_ws_margin(int id, const char *line) {
  long value = 0;
  // 0 is a real forced margin and -1 is the clearing value, so a missing value cannot stand for
  // either and is refused, as are numbers below -1.
  if (!json_get_int(line, "value", &value) || value < -1 || value > INT32_MAX)
    return send_error(id, "missing value (>=0 to force, -1 to clear)");
  gpu_ws_set_margin_override((int)value);
  GpuWsDebugInfo d{};
  gpu_ws_get_debug(&d);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%ld,\"x_margin\":%d,\"activation_margin\":%d,"
                        "\"active\":%d}",
                        id, value, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_hud_mode(int id, const char *line) {
  long tag_rects = -1;
  // A positive number of any size counts as 1. The reply reads the flag back from the HUD code
  // instead of echoing the argument.
  if (!json_get_int(line, "tag_rects", &tag_rects) || tag_rects < 0) return send_error(id, "missing tag_rects (0|1)");
  gpu_ws_set_nw_hud_tag_rects(tag_rects != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, ws_hud_nw_tag_rects());
}

// `on` switches native-wide presentation, `projection_correction` its projection
// correction (each when 0 or more); the reply reads the state back.
void handle_ws_nw(int id, const char *line) {
  // -1 means leave alone, so either switch can be set by itself and a bare command just reads the
  // state.
  const long on = json_int_or(line, "on", -1), correction = json_int_or(line, "projection_correction", -1);
  // The presentation switch goes first: when the host refuses it, the command ends with the
  // correction unchanged as well. Without on, the host is not asked.
  if (on >= 0 && !handle_host_set_native_wide(on != 0)) return send_error(id, "ws_nw: no native-wide switch here");
  if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction != 0);
  GpuWsDebugInfo d{};
  gpu_ws_get_debug(&d);
  uint64_t vertices = 0;
  const DebugGlHooks &gl = handle_present_gl_hooks();
  // Called before the reply is put together because it also fills vertices: inside one argument
  // list the order of evaluation is not fixed, and the count could be read too early.
  const int corrected = gpu_ws_native_wide_projection_correction(&vertices);
  // native_wide is derived and is 1 exactly when mode is 2. Without a registered recovery counter,
  // oversize_triangles is reported as 0.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                        "\"projection_correction\":%d,\"projection_vertices\":%" PRIu64
                        ",\"nclip_rescues\":%" PRIu64 ",\"oversize_triangles\":%d}",
                        id, d.mode == 2, d.mode, d.nw_extra, corrected, vertices, gpu_ws_native_wide_nclip_rescues(),
                        gl.wide_triangle_recoveries ? gl.wide_triangle_recoveries() : 0);
}
