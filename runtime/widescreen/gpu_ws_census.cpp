// Widescreen primitive census: owns the record ring (allocated zero-filled on first use)
// and its sequence counter. Emulation thread only.
#include "runtime/widescreen/gpu_ws_census.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/platform/plat_files.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_tags.h"
#include "runtime/widescreen/ws_view.h"

namespace {

// Records one row per drawing command in a ring and turns the retained rows into CSV.
// gpu_ws_census_set allocates the ring and switches recording, gpu_ws_census_note fills an entry
// from the current GP0 packet and guest memory, and gpu_ws_census_dump walks the ring from its
// oldest retained entry. They share s_census, whose seq counts the entries recorded so far and,
// modulo the ring size, names the next slot. Switching off keeps the ring and seq, so earlier rows
// can still be dumped.
struct CensusEntry {
  uint32_t frame, src;
  int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
  uint8_t opcode, tagged;
};
static_assert(sizeof(CensusEntry) == 24);

// At 24 bytes an entry the ring takes 48 MiB.
constexpr uint64_t kEntries = 2097152;
struct CensusState {
  CensusEntry *ring = nullptr;
  int on = 0;
  uint64_t seq = 0;
};
CensusState s_census;

// Peeks the aligned word and shifts the wanted half down: 0x1F800176 reads the word at 0x1F800174
// and takes its upper 16 bits. w starts at 0, so a peek that stores nothing yields 0.
int16_t peek_half(uint32_t address) {
  uint32_t w = 0;
  psx_peek_word(address & ~3u, &w);
  return (int16_t)(w >> ((address & 2) * 8));
}
// Sign-extends the low 11 bits: 0x7FF gives -1 and 0x400 gives -1024.
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

}  // namespace

int gpu_ws_census_set(int on) {
  if (on && !s_census.ring) s_census.ring = (CensusEntry *)std::calloc(kEntries, sizeof(CensusEntry));
  s_census.on = on && s_census.ring;
  ws_backdrop_rearm_gate();
  return s_census.on;
}

int gpu_ws_census_on() { return s_census.on; }

uint64_t gpu_ws_census_seq() { return s_census.seq; }

void gpu_ws_census_note(uint32_t opcode) {
  if (!s_census.on) return;
  int n = 0;
  const uint32_t *w = gpu_gp0_packet_words(&n);
  CensusEntry e{};
  e.frame = (uint32_t)psx_machine_frame();
  e.src = gpu_gp0_packet_address();
  e.cam_x = peek_half(0x1F800176), e.cam_y = peek_half(0x1F800186);
  int32_t x0 = 0, x1 = 0;
  // Host background records, and world primitives beside a host arena, carry 16-bit x.
  const bool wide_x = ws_bg2d_host_packet() ||
                      (ws_bg2d_host_arena() && ws_native_wide_active() && ws_tagged_world_primitive());
  const auto vx = [wide_x](uint32_t word) { return wide_x ? (int32_t)(int16_t)word : sext11(word); };
  if (n > 1) {
    e.x = (int16_t)vx(w[1]), e.y = (int16_t)sext11(w[1] >> 16);
    x0 = x1 = e.x;
  }
  // Polygons and lines widen the extent over their further vertices; other opcodes keep xmin and
  // xmax at x. A texture word and a colour word each lengthen the stride, so opcode 0x3C has four
  // corners and stride 3, with positions in words 1, 4, 7 and 10. A line counts its first two
  // points, and the test against n stops at the packet's end.
  if (opcode < 0x60) {
    const int corners = opcode >= 0x40 ? 2 : opcode & 0x08 ? 4 : 3;
    const int stride = 1 + (opcode < 0x40 && (opcode & 0x04)) + !!(opcode & 0x10);
    for (int i = 1; i < corners && 1 + i * stride < n; i++) {
      const int32_t x = vx(w[1 + i * stride]);
      x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
    }
  }
  e.xmin = (int16_t)x0, e.xmax = (int16_t)x1;
  GpuDrawArea a;
  gpu_get_draw_area(&a);
  e.base_x = (int16_t)a.draw_area_left;
  e.opcode = (uint8_t)opcode;
  e.tagged = (uint8_t)psx_ws_prim_is_tagged();
  s_census.ring[s_census.seq++ % kEntries] = e;
}

int64_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char *path) {
  if (!s_census.ring || !s_census.seq) return 0;
  std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
  // Once the ring has wrapped, the oldest retained entry is seq - kEntries: with seq at 2097155
  // the walk starts at 3.
  const uint64_t from = s_census.seq > kEntries ? s_census.seq - kEntries : 0;
  int64_t rows = 0;
  char line[160];
  for (uint64_t i = from; i < s_census.seq; i++) {
    const CensusEntry &e = s_census.ring[i % kEntries];
    if (e.frame < first || e.frame > last) continue;
    std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", e.frame, e.src, e.cam_x, e.cam_y,
                  e.x, e.y, e.xmin, e.xmax, e.base_x, e.opcode, e.tagged);
    text += line;
    rows++;
  }
  std::string err;
  return plat_write_file_atomic(path, text, &err) ? rows : -1;
}
