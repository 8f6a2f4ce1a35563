// Dynamic-resolution commands: owns the frontend's video hooks. The check hashes all of
// VRAM (brought back from the renderer first) before, after each step and after the
// level is restored.
#include "runtime/debug/video_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_command.h"
#include "runtime/debug/reply_text.h"
#include "runtime/debug/screenshot_commands.h"
#include "runtime/gpu/gpu.h"

// Answers the dynamic-resolution debug commands through function pointers that the frontend
// registers and that are kept here in one static table, empty at start. Each handler tests the
// pointers it needs before anything else and answers unavailable without them, so a command may
// arrive before registration. The check uses the stats and step hooks together: it notes the
// current level, walks the requested ones and then goes back.
static DebugVideoHooks s_video;

void debug_set_video_hooks(const DebugVideoHooks *hooks) { s_video = hooks ? *hooks : DebugVideoHooks{}; }

static const char kFamily[] = "the frontend registered no video hooks";

void handle_dynres(int id, const char *) {
  if (!s_video.status_json) return send_unavailable(id, "dynres", kFamily);
  char members[2048];
  const int n = s_video.status_json(members, sizeof members);
  // A length of zero, below zero or of 2048 and more empties the text. A report that did not fit
  // is thus dropped whole, comma included, and the reply stays valid JSON.
  members[n > 0 && (size_t)n < sizeof members ? n : 0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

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
  debug_screen_sync_vram();
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t y = 0; y < 512; y++)
    for (uint32_t x = 0; x < 1024; x++) {
      const uint16_t p = gpu_vram_peek(x, y);
      h = (h ^ (p & 255u)) * 0x100000001B3ull;
      h = (h ^ (p >> 8)) * 0x100000001B3ull;
    }
  return h;
}

void handle_dynres_check(int id, const char *line) {
  if (!s_video.stats || !s_video.step_now) return send_unavailable(id, "dynres_check", kFamily);
  char seq[256];
  if (!json_get_str(line, "seq", seq, sizeof seq)) return send_error(id, "need seq");
  DebugDynresStats st{};
  s_video.stats(&st);
  // A ceiling of 1 leaves no second level to step to.
  if (st.ceiling <= 1) return send_error(id, "runtime scale steps are not available");
  const int restore = st.scale;
  const uint64_t hash0 = vram_hash();
  DebugReplyText steps(4096);
  if (!steps.ok()) return send_error(id, "oom");
  int mismatches = 0, n = 0;
  // The 160 bytes kept free below 4096 hold the entry begun last; levels after that point are not
  // run.
  for (char *tok = std::strtok(seq, ","); tok && steps.len() < 3936; tok = std::strtok(nullptr, ",")) {
    const int to = std::atoi(tok);
    const int ok = s_video.step_now(to);
    s_video.stats(&st);
    // Compared with the first hash, not the previous step's, so damage that persists counts again
    // at each later step.
    const bool same = vram_hash() == hash0;
    mismatches += !same;
    steps.w.add("%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", n++ ? "," : "", to, ok,
                st.scale, same ? 1 : 0, st.last_ms, st.rects);
  }
  s_video.step_now(restore);
  // The way back counts too: "2,1" can give three mismatches with two step entries.
  mismatches += vram_hash() != hash0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}",
                        id, (unsigned long long)hash0, mismatches, restore, steps.w.buf);
}
