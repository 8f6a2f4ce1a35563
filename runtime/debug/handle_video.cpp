// Dynamic-resolution and texture-replacement commands: owns the frontend's video hooks.
// The check hashes all of VRAM (brought back from the renderer first) before, after each
// step and after the level is restored.
#include "runtime/debug/handle_video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/content/hd_textures.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/handle_screenshot.h"
#include "runtime/debug/reply_text.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"

// A copy of the frontend's hooks, empty until they are registered and again after null is
// registered. Each command tests just the hooks it calls, so a frontend may supply only some of
// them.
static DebugVideoHooks s_video;

void handle_video_set_hooks(const DebugVideoHooks *hooks) { s_video = hooks ? *hooks : DebugVideoHooks{}; }

static const char kFamily[] = "the frontend registered no video hooks";

// The hook writes the members of a JSON object without the braces, and they are spliced in after
// "ok".
void handle_dynres(int id, const char *) {
  if (!s_video.status_json) return send_unavailable(id, "dynres", kFamily);
  char members[2048];
  const int n = s_video.status_json(members, sizeof members);
  // A length that is negative, zero or does not fit cuts the text to nothing: 2048 returned for
  // this 2048-byte buffer is treated as empty. The reply then leaves out the comma as well and
  // stays valid JSON.
  members[n > 0 && (size_t)n < sizeof members ? n : 0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

// Holds the renderer at a scale, or hands control back with scale 0, in which case "forced" is
// reported as 0. The level in the reply is the one the hook returned, not the one requested.
void handle_dynres_force(int id, const char *line) {
  if (!s_video.force) return send_unavailable(id, "dynres_force", kFamily);
  long scale = -1;
  if (!json_get_int(line, "scale", &scale) || scale < 0) return send_error(id, "need scale (0 releases)");
  const int level = s_video.force((int)scale);
  if (level < 0) return send_error(id, "dynamic resolution is not on");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0);
}

// FNV-1a over every pixel's low then high byte, from a basis of its own.
static uint64_t vram_hash() {
  // Has to come before the loop, which reads the emulator's own copy of VRAM; without it, pixels
  // so far drawn only by the renderer would not be in the hash.
  handle_screenshot_sync_vram();
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t y = 0; y < 512; y++)
    for (uint32_t x = 0; x < 1024; x++) {
      const uint16_t p = gpu_vram_peek(x, y);
      h = (h ^ (p & 255u)) * 0x100000001B3ull;
      h = (h ^ (p >> 8)) * 0x100000001B3ull;
    }
  return h;
}

// Tests that changing the scale leaves VRAM unchanged: it hashes once, takes each step in the
// comma-separated seq, and compares after each one. For "2,4,2" that is three steps plus the
// return to the starting level, so mismatches can reach 4.
void handle_dynres_check(int id, const char *line) {
  if (!s_video.stats || !s_video.step_now) return send_unavailable(id, "dynres_check", kFamily);
  char seq[256];
  if (!json_get_str(line, "seq", seq, sizeof seq)) return send_error(id, "need seq");
  DebugDynresStats st{};
  s_video.stats(&st);
  // With a ceiling of 1 there is no other level to step to, so the test would prove nothing.
  if (st.ceiling <= 1) return send_error(id, "runtime scale steps are not available");
  // Saved now because st is overwritten after every step.
  const int restore = st.scale;
  const uint64_t hash0 = vram_hash();
  DebugReplyText steps(4096);
  // The allocation is settled before the first step, so this early return cannot leave the scale
  // changed.
  if (!steps.ok()) return send_error(id, "oom");
  int mismatches = 0, n = 0;
  // strtok cuts seq up in place and keeps its position in hidden state, so nothing called inside
  // the loop may use strtok itself. Empty items are skipped: "2,,4" gives two steps. Once the text
  // reaches 3936 bytes, the remaining steps are not taken at all.
  for (char *tok = std::strtok(seq, ","); tok && steps.len() < 3936; tok = std::strtok(nullptr, ",")) {
    const int to = std::atoi(tok);
    const int ok = s_video.step_now(to);
    s_video.stats(&st);
    // Compared with the first hash rather than the previous one, so damage that persists counts
    // again at every later step. The comparison is made even when the step reported failure.
    const bool same = vram_hash() == hash0;
    mismatches += !same;
    steps.w.add("%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", n++ ? "," : "", to, ok,
                st.scale, same ? 1 : 0, st.last_ms, st.rects);
  }
  s_video.step_now(restore);
  // The return to the starting level is checked like any step, but shows up only in the mismatch
  // count, not in the steps list.
  mismatches += vram_hash() != hash0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}",
                        id, (unsigned long long)hash0, mismatches, restore, steps.w.buf);
}

// ---- resolution summary and texture replacement ------------------------------------------------

static const char *backend_name() {
  // Any value other than 1 or 2 is reported as software.
  const int b = gr_backend();
  return b == 1 ? "opengl" : b == 2 ? "vulkan" : "software";
}

// Joins two sources: window, framebuffer and level figures come from the frontend's hook, while
// the scale, filter, backend and display area are asked from the GPU side directly.
void handle_video_info(int id, const char *) {
  if (!s_video.info) return send_unavailable(id, "video_info", kFamily);
  // Zeroed first, so a field the hook does not fill in reads as 0.
  DebugVideoInfo v{};
  s_video.info(&v);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int scale = gr_scale();
  DebugReplyText t(2048);
  if (!t.ok()) return send_error(id, "oom");
  // internal_lines is the display height times the scale, with a scale below 1 counted as 1:
  // height 240 gives 960 at scale 4 and 240 at scale 0. This part ends in a comma because the next
  // call continues the same object.
  t.w.add("{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
          "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
          "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
          "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,",
          id, v.dynamic, v.level, v.floor, v.alloc_scale, backend_name(), v.preset, v.reference_lines,
          v.requested_scale, scale, gr_texture_filter(), (unsigned)(scale > 1 ? scale : 1) * d.height, v.gl,
          v.gl_max_dim, v.gl_max_scale, v.gl_swap_interval, v.gl_clamp_reason, v.gl_alloc_retries, v.gl_budget_mib,
          v.fbo_w, v.fbo_h);
  t.w.add("\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,"
          "\"display_x\":%u,\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,"
          "\"hires_window_x\":%d,\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,"
          "\"hires_window_grows\":%d,\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
          v.hidpi_window, v.window_w, v.window_h, v.drawable_w, v.drawable_h, d.vram_x, d.vram_y, d.width, d.height,
          v.hr_scale, v.windowed, v.hires_window_x, v.hires_window_w, v.hires_fbo_w, v.hires_fbo_h,
          v.hires_window_grows, v.hires_window_tiles, v.hires_window_mib);
  t.send();
}

// The common answer for a query and for a successful change; it fetches the diagnostics afresh, so
// it shows the state after the change.
static void hd_textures_reply(int id) {
  GpuHdTextureDiag d{};
  gpu_hd_textures_get_diag(&d);
  DebugReplyText t(16384);
  if (!t.ok()) return send_error(id, "oom");
  t.w.add("{\"id\":%d,\"ok\":true,\"root\":\"", id);
  // The root path and the diagnostic are free text, so both go through the escaper; a quote or
  // backslash would otherwise break the JSON string.
  debug_add_escaped(t.w, d.root, 8191);
  // replacement_backend_supported is true for backend 1, OpenGL, alone.
  t.w.add("\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,\"backend\":\"%s\","
          "\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
          "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
          "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
          "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
          "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"",
          d.active ? "true" : "false", d.replacements ? "true" : "false", d.dump ? "true" : "false", d.format,
          backend_name(), gr_backend() == 1 ? "true" : "false", (unsigned long long)d.replacement_count,
          (unsigned long long)d.draw_queries, (unsigned long long)d.matched_draws, (unsigned long long)d.ready_draws,
          (unsigned long long)d.applied_draws, (unsigned long long)d.dumped_textures,
          (unsigned long long)d.pending_dump_sources, (unsigned long long)d.composition_hits,
          (unsigned long long)d.composition_builds, (unsigned long long)d.composition_pixels,
          (unsigned long long)d.gl_uploads, (unsigned long long)d.gl_evictions, (unsigned long long)d.decoded_images,
          (unsigned long long)d.decode_evictions, (unsigned long long)d.decoded_bytes);
  debug_add_escaped(t.w, d.diagnostic, 4095);
  t.w.add("\"}");
  t.send();
}

// Without arguments this is a query. For replacements and dump, -1 stands for not given, so
// sending -1 explicitly changes nothing either.
void handle_hd_textures(int id, const char *line) {
  const long replacements = json_int_or(line, "replacements", -1), dump = json_int_or(line, "dump", -1),
             reload = json_int_or(line, "reload", 0);
  if (replacements != -1 || dump != -1 || reload) {
    if (replacements < -1 || replacements > 1 || dump < -1 || dump > 1)
      return send_error(id, "replacements and dump must be 0 or 1");
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    // A change needs a configured pack, while a plain query is answered without one.
    if (!d.root || !d.root[0]) return send_error(id, "no texture pack is configured; enable the mod and click Play");
    char err[512] = {};
    if (replacements != -1) {
      const std::string root = d.root;  // the session may replace the text it points at
      // Replacements and dumping are configured together, so when dump is not given its current
      // value is passed along to keep it. On this path reload is not looked at separately.
      if (!gpu_hd_textures_configure(root.c_str(), (int)replacements, dump != -1 ? (int)dump : d.dump, err, sizeof err))
        return send_error(id, err[0] ? err : "texture pack configuration failed");
    } else {
      // Reached when replacements was not given. Dumping is switched before the reload, so it
      // keeps its new value even if the reload then fails.
      if (dump != -1) gpu_hd_textures_set_dump_enabled((int)dump);
      if (reload && !gpu_hd_textures_reload(err, sizeof err))
        return send_error(id, err[0] ? err : "texture pack reload failed");
    }
  }
  hd_textures_reply(id);
}
