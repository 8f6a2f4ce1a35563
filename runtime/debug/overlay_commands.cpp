// The overlay and native-module commands the loader answers: its status and counters,
// the candidate list, the shadow comparison's records and first-divergence detail, and
// the switches for native execution and the shadow comparison. The loader's own dumps
// write into the reply buffers here, bounded by their size.
#include <cstdio>

#include "runtime/debug/device_commands.h"
#include "runtime/debug/reply_text.h"
#include "runtime/native/overlay_loader.h"

void handle_overlay_loader_status(int id, const char *) {
  int active = 0, valid = 0, tried = 0, modules = 0;
  char root[512], game[64];
  uint32_t last_crc = 0, wpc = 0, waddr = 0, wsize = 0;
  uint64_t inval = 0, unreg = 0, native = 0, interp = 0, stale = 0, reval = 0;
  overlay_loader_get_status(&active, &valid, root, sizeof root, game, sizeof game, &last_crc, &tried);
  overlay_loader_get_counters(&modules, &inval, &unreg, &native, &interp, &stale, &wpc, &waddr, &wsize, &reval);
  DebugReplyText t(4096);
  t.w.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"last_crc\":\"0x%08X\",\"file_found\":%d,"
          "\"cache_dir\":\"",
          id, active, valid, last_crc, tried);
  debug_add_escaped(t.w, root, 765);
  t.w.add("\",\"game_id\":\"");
  debug_add_escaped(t.w, game, 127);
  t.w.add("\",\"last_msg\":\"");
  debug_add_escaped(t.w, overlay_loader_last_msg(), 510);
  t.w.add("\",\"regions\":%d,\"loads\":%d,\"invalidations\":%llu,\"revalidations\":%llu,\"unregistered_funcs\":%llu,"
          "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
          "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u}\n",
          modules, modules, (unsigned long long)inval, (unsigned long long)reval, (unsigned long long)unreg,
          (unsigned long long)native, (unsigned long long)interp, (unsigned long long)stale, wpc, waddr, wsize);
  t.send();
}

// A reply whose one value is a loader dump written into `size` bytes.
static void send_dump(int id, const char *key, int (*dump)(char *, int), int size) {
  DebugReplyText text(size), reply((size_t)size + 128);
  if (!text.ok() || !reply.ok()) return send_error(id, "oom");
  dump(text.w.buf, size);
  reply.w.add("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, key, text.w.buf);
  reply.send();
}

void handle_overlay_candidates(int id, const char *) {
  send_dump(id, "candidates", overlay_loader_dump_candidates, 65536);
}
void handle_overlay_shadow_dump(int id, const char *) { send_dump(id, "shadow", overlay_loader_dump_shadow, 262144); }
void handle_overlay_shadow_detail(int id, const char *) {
  send_dump(id, "detail", overlay_loader_dump_shadow_detail, 8192);
}

static void send_switch(int id, const char *key, int value) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}\n", id, key, value);
}
void handle_overlay_diff_on(int id, const char *) { send_switch(id, "diff_mode", overlay_loader_set_diff_mode(1)); }
void handle_overlay_diff_off(int id, const char *) { send_switch(id, "diff_mode", overlay_loader_set_diff_mode(0)); }
void handle_overlay_native_on(int id, const char *) {
  send_switch(id, "native_exec", overlay_loader_set_native_exec(1));
}
void handle_overlay_native_off(int id, const char *) {
  send_switch(id, "native_exec", overlay_loader_set_native_exec(0));
}
