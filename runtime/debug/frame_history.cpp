// Frame history: owns the ring of frame records, the frame-snapshot slots, the display
// ring's VRAM copies and the fingerprint ring, and the commands that read them.
#include "runtime/debug/frame_history.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/capture.h"
#include "runtime/debug/debug_command.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/json_writer.h"
#include "runtime/support/psx_switch.h"

namespace {

// The state of the machine at the end of one frame. It lives at ring[frame % capacity], and its
// own frame number tells whether the slot really holds the frame asked for.
struct FrameRecord {
  uint32_t frame;
  int32_t verify;  // -1 not verified; 0 would mark a failed verification
  int32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo, cop0_sr, cop0_cause, cop0_epc, i_stat, i_mask;
  uint16_t disp_x, disp_y, disp_w, disp_h;
  uint8_t disp_disabled;
  uint16_t pad_buttons, sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  char last_func[16];
  // The addresses are kept with the bytes, so moving a snapshot slot later does not relabel what
  // older frames recorded.
  uint32_t snap_addr[4];
  uint8_t snap[4][kFrameSnapshotBytes];
};

// One copy of the whole VRAM and where the displayed picture lies in it. The pixels point into the
// shared block and are not freed one by one.
struct DisplayEntry {
  uint32_t frame;
  uint8_t valid;
  GpuDisplayInfo info;
  uint16_t *pixels;  // 1024 x 512
};

// At 16 bits a pixel, one copy takes 1 MiB.
constexpr uint32_t kVramPixels = 1024 * 512;
constexpr uint64_t kFnvSeed = 1469598103934665603ull;
constexpr int kMaxRangeFrames = 200;

// The nine accumulators, in their reply order.
enum { FP_WR, FP_PC, FP_WC, FP_WS, FP_MMIO, FP_MC, FP_SP, FP_SC, FP_QC, FP_COUNT };

// The accumulators as they stood when a frame ended, with the cycle count at that moment.
struct FingerprintEntry {
  uint32_t frame;
  uint64_t fp[FP_COUNT];
  uint64_t cycle;
};

// Everything this module keeps between calls. A null ring goes with a capacity of 0, so code must
// test the ring before it takes a frame number modulo the capacity.
struct History {
  FrameRecord *ring = nullptr;
  uint32_t capacity = 0;  // records the ring holds
  // Follows the machine's frame counter, so it also counts frames that passed without a record.
  uint64_t count = 0;     // frames recorded: the newest + 1
  uint32_t snap_addr[4] = {};
  int snap_active[4] = {};
  DisplayEntry disp[kDisplayRingSize] = {};
  uint16_t *disp_block = nullptr;
  uint64_t fp[FP_COUNT] = {};
  FingerprintEntry *fp_ring = nullptr;
  // The slot written next; once the ring is full it is also the oldest entry.
  uint32_t fp_head = 0;
  uint64_t fp_total = 0;
  // 1 while a reset waits for the next savestate load; it is used up by that load.
  uint8_t fp_reset_on_load = 0;
};
History h;

// Four accumulators start from the seed, the others from zero. The ring's entries are not wiped:
// with the head and the total at 0, no reader reaches them.
void fingerprint_reset() {
  for (int i = 0; i < FP_COUNT; i++) h.fp[i] = 0;
  h.fp[FP_WR] = h.fp[FP_PC] = h.fp[FP_MMIO] = h.fp[FP_SP] = kFnvSeed;
  h.fp_head = 0;
  h.fp_total = 0;
}

// With a count of 1000 and a capacity of 600 the ring spans frames 400 to 999; until it has
// filled, the oldest is 0.
uint64_t oldest_held() { return h.count > h.capacity ? h.count - h.capacity : 0; }

// The record of `frame` while the ring holds it; null otherwise.
const FrameRecord *record_of(int64_t frame) {
  // The range test alone is not enough, because a frame can pass without being recorded. With a
  // capacity of 600, an unrecorded frame 700 would find frame 100 in its slot; the stamp
  // comparison below turns that into null.
  if (!h.ring || frame < 0 || (uint64_t)frame < oldest_held() || (uint64_t)frame >= h.count) return nullptr;
  const FrameRecord &r = h.ring[(uint64_t)frame % h.capacity];
  return r.frame == (uint32_t)frame ? &r : nullptr;
}

// A required non-negative integer argument.
bool frame_arg(const char *line, const char *key, long *out) { return json_get_int(line, key, out) && *out >= 0; }

// Copies the VRAM for frame `n` into its slot. While the capture mark is frozen nothing is
// written, so the copies already held stay as they are.
void capture_display(uint32_t n) {
  if (!psx_switch_on(PSX_SW_DISPLAY_RING)) return;
  CaptureMarkState mark;
  capture_mark_state(&mark);
  if (mark.frozen) return;
  if (!h.disp_block) {
    // One block for all slots, allocated at the first capture so that runs with the switch off do
    // not pay for it. If it fails, the next frame tries again.
    h.disp_block = (uint16_t *)std::calloc((size_t)kDisplayRingSize * kVramPixels, sizeof(uint16_t));
    if (!h.disp_block) return;
    for (uint32_t i = 0; i < kDisplayRingSize; i++) h.disp[i].pixels = h.disp_block + (size_t)i * kVramPixels;
  }
  DisplayEntry &e = h.disp[n % kDisplayRingSize];
  e.frame = n;
  // Cleared before the early returns below: a blanked display or a missing VRAM would otherwise
  // leave an older picture valid under this frame's number.
  e.valid = 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.disabled || !info.width || !info.height) return;
  // The position is packed with y in the upper half: x 320 and y 256 give 0x01000140.
  gpu_timeline_note(GPU_TL_DISP_CAPTURE, (info.vram_y << 16) | info.vram_x, 0);
  e.info = info;
  const uint16_t *vram = gpu_vram_for_read();
  if (!vram) return;
  // The whole VRAM is copied, not just the displayed rectangle; the info stored beside it says
  // where that lies.
  std::memcpy(e.pixels, vram, kVramPixels * sizeof(uint16_t));
  e.valid = 1;
}

}  // namespace

// An empty ring of `capacity` records (the one held is reused when it is that size).
static void ring_allocate(uint32_t capacity) {
  // A ring of another size cannot be reused, since both the slot of a frame and the memory cleared
  // below depend on the capacity.
  if (h.ring && h.capacity != capacity) {
    std::free(h.ring);
    h.ring = nullptr;
  }
  if (h.ring)
    std::memset(h.ring, 0, (size_t)capacity * sizeof(FrameRecord));
  else
    h.ring = (FrameRecord *)std::calloc(capacity, sizeof(FrameRecord));  // its pages come as written
  // A failed allocation leaves the capacity at 0 beside the null ring; frame_history_record_frame
  // then tries the smaller ring at the next frame.
  h.capacity = h.ring ? capacity : 0;
  h.count = 0;
}

// Brings the history to its empty starting state and may be called again: buffers already held are
// reused. Without a fingerprint ring, recording goes on and merely skips the fingerprints.
void frame_history_allocate() {
  ring_allocate(kFrameHistorySize);
  if (!h.fp_ring) h.fp_ring = (FingerprintEntry *)std::calloc(kFingerprintRingSize, sizeof(FingerprintEntry));
  fingerprint_reset();
  // A reset still waiting for a savestate load is dropped too, along with the snapshot slots.
  h.fp_reset_on_load = 0;
  for (int i = 0; i < 4; i++) {
    h.snap_addr[i] = 0;
    h.snap_active[i] = 0;
  }
}

// Ends a frame: it records the state under the current frame number, then advances the machine's
// frame counter. Returning 0 means that neither happened, as without a CPU or memory for a ring.
int frame_history_record_frame() {
  if (debug_server_fmv_quiet()) {
    // Only the counter moves here. The slot keeps its older record, whose stamp no longer matches,
    // so readers report the frame as missing.
    h.count = psx_machine_frame_advance();
    return 1;
  }
  const CPUState *cpu = psx_machine_cpu();
  if (!cpu) return 0;
  // Without the server the newest frames a freeze dump lists are still kept, so a dump
  // of a plain run shows how it got there.
  if (!h.ring) ring_allocate(kFrameHistoryRecentSize);
  if (!h.ring) return 0;
  const uint32_t n = psx_machine_frame();
  FrameRecord &r = h.ring[n % h.capacity];
  // Cleared because the slot may hold an older frame, whose snapshot bytes would otherwise survive
  // in the slots that are inactive now.
  std::memset(&r, 0, sizeof r);
  r.frame = n;
  // The clearing above left 0 here, which frame_history_cmd_first_failure would report as a failed
  // verification.
  r.verify = -1;
  std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
  r.hi = cpu->hi;
  r.lo = cpu->lo;
  r.cop0_sr = cpu->cop0[PSX_COP0_SR];
  r.cop0_cause = cpu->cop0[PSX_COP0_CAUSE];
  r.cop0_epc = cpu->cop0[PSX_COP0_EPC];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo info;
  // Filled in even when the display is off; disp_disabled tells the reader so.
  gpu_get_display_info(&info);
  r.disp_x = (uint16_t)info.vram_x;
  r.disp_y = (uint16_t)info.vram_y;
  r.disp_w = (uint16_t)info.width;
  r.disp_h = (uint16_t)info.height;
  r.disp_disabled = (uint8_t)info.disabled;
  r.pad_buttons = sio_get_pad_buttons();
  r.sio_stat = sio_peek_stat();
  r.sio_ctrl = sio_peek_ctrl();
  r.total_dispatches = n;
  std::strcpy(r.last_func, "(no tracking)");
  for (int k = 0; k < 4; k++) {
    // The address is stored for an inactive slot too; it is 0 there, and readers skip such a slot.
    r.snap_addr[k] = h.snap_addr[k];
    if (!h.snap_active[k] || !h.snap_addr[k]) continue;
    for (uint32_t b = 0; b < kFrameSnapshotBytes; b++) r.snap[k][b] = (uint8_t)psx_read_byte(h.snap_addr[k] + b);
  }
  // The display ring's VRAM copies are for the server's clients only.
  if (h.capacity == kFrameHistorySize) capture_display(n);
  // Advanced only after the record is filled, because readers take every frame below the count as
  // recorded if its stamp matches.
  h.count = psx_machine_frame_advance();
  if (h.fp_ring) {
    FingerprintEntry &e = h.fp_ring[h.fp_head];
    // Labelled with the frame that begins now, not the one just recorded: the entry made at the
    // end of frame 99 carries 100.
    e.frame = n + 1;
    std::memcpy(e.fp, h.fp, sizeof e.fp);
    e.cycle = psx_cycle_count;
    h.fp_head = (h.fp_head + 1) % kFingerprintRingSize;
    h.fp_total++;
  }
  return 1;
}

void frame_history_note_savestate_loaded() {
  // Acts once per request, so later loads leave the fingerprints alone until a client arms the
  // reset again.
  if (h.fp_reset_on_load != 1) return;
  h.fp_reset_on_load = 0;
  fingerprint_reset();
}

// Writes the newest `count` frames as a JSON array, oldest first. It is an empty array, not an
// error, when there is nothing to list.
void debug_server_freeze_dump_frame_history_json(PsxJsonWriter &w, int count) {
  const uint64_t total = h.count;
  if (!h.ring || count <= 0 || !total) {
    w.add("[]");
    return;
  }
  // With a total of 1000 and a count of 30 this starts at frame 970; the next line moves the start
  // up if the ring no longer reaches that far.
  uint64_t from = total > (uint64_t)count ? total - (uint64_t)count : 0;
  if (from < oldest_held()) from = oldest_held();
  w.add("[");
  bool first = true;
  for (uint64_t i = from; i < total; i++) {
    const FrameRecord &r = h.ring[i % h.capacity];
    if (r.frame != (uint32_t)i) continue;  // being rewritten
    w.add(
        "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
        first ? "" : ",", r.frame, r.verify, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.pad_buttons,
        r.sio_stat, r.sio_ctrl, r.dispatch_count, (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y, r.disp_w,
        r.disp_h, r.disp_disabled, r.last_func);
    // Cleared only once an entry is out, so that frames skipped at the start do not leave a
    // leading comma.
    first = false;
  }
  w.add("]");
}

const uint16_t *frame_history_display_vram(uint32_t frame, GpuDisplayInfo *info) {
  // The frame must be below the count before the subtraction, which would wrap otherwise. With 64
  // slots and a count of 1000, frames 936 to 999 pass.
  if (!h.disp_block || (uint64_t)frame >= h.count || h.count - frame > kDisplayRingSize) return nullptr;
  const DisplayEntry &e = h.disp[frame % kDisplayRingSize];
  // The slot may hold an older frame if no copy was made for this one, as when the switch was off
  // or the capture frozen.
  if (!e.valid || e.frame != frame) return nullptr;
  if (info) *info = e.info;
  // Points into the ring itself: the caller must not free it, and a later frame that falls on the
  // same slot overwrites it.
  return e.pixels;
}

// Tells that the copies' block exists, not that any frame in it is valid.
int frame_history_display_started() { return h.disp_block != nullptr; }

// The ring holds at most the newest 64 frames before the current one.
uint32_t frame_history_display_span(uint32_t *oldest, uint32_t *newest) {
  // Walks back from the current frame. Frames without a picture are passed over, so the number
  // returned can be smaller than the span from oldest to newest. When it is 0 both ends are 0 as
  // well, which does not mean that frame 0 is held.
  uint32_t valid = 0;
  *oldest = *newest = 0;
  const uint32_t now = psx_machine_frame();
  // The second condition keeps now - back from wrapping below zero early in a run.
  for (uint32_t back = 0; back <= kDisplayRingSize && back <= now; back++) {
    const uint32_t f = now - back;
    if (!frame_history_display_vram(f)) continue;
    // The first hit is the newest; each further one lowers the oldest.
    if (!valid++) *newest = f;
    *oldest = f;
  }
  return valid;
}

// ---- commands ------------------------------------------------------------------------

void frame_history_cmd_frame(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)psx_machine_frame());
}

void frame_history_cmd_history(int id, const char *) {
  // The count covers all frames passed, not just those still held. It also tells an empty history
  // from one holding frame 0 alone, as both give 0 for oldest and newest.
  const uint64_t count = h.ring ? h.count : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        (unsigned long long)count, (unsigned long long)(h.ring ? oldest_held() : 0),
                        (unsigned long long)(count ? count - 1 : 0));
}

void frame_history_cmd_get_frame(int id, const char *line) {
  long frame = 0;
  if (!frame_arg(line, "frame", &frame)) return send_error(id, "missing frame");
  // Two different refusals: here the frame is outside the ring's span, below it is inside but its
  // slot holds another frame's record.
  if (!h.ring || (uint64_t)frame < oldest_held() || (uint64_t)frame >= h.count)
    return send_error(id, "frame not in buffer");
  const FrameRecord *r = record_of(frame);
  if (!r) return send_error(id, "frame record mismatch");
  char text[8192];
  PsxJsonWriter w(text, sizeof text);
  w.add(
      "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
      "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
      "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
      "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
      "\"last_func\":\"%s\",\"gpr\":[",
      id, r->frame, r->verify, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask, r->disp_x,
      r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
      (unsigned long long)r->total_dispatches, r->last_func);
  for (int i = 0; i < 32; i++) w.add("%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
  w.add("]}");
  debug_server_send_line(text);
}

// The frames start..end of a range request; false (with the failure sent) when refused.
static bool range_args(int id, const char *line, long *start, long *end) {
  *start = json_int_or(line, "start", -1);
  // The default of -1 makes a missing start fail in the same way as a negative one.
  if (*start < 0 || !frame_arg(line, "end", end)) {
    send_error(id, "missing start/end");
    return false;
  }
  // The difference is one less than the number of frames: 100 to 299 is 200 frames and passes, 100
  // to 300 is refused. An end before the start passes too and gives an empty list.
  if (*end - *start >= kMaxRangeFrames) {
    send_error(id, "max 200 frames per request");
    return false;
  }
  return true;
}

// Every frame asked for gets an entry; one without a record is marked as unavailable instead of
// being left out.
void frame_history_cmd_frame_range(int id, const char *line) {
  long start = 0, end = 0;
  if (!range_args(id, line, &start, &end)) return;
  std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frames\":[";
  char item[160];
  // Counted from start, so that a range ending at the largest frame number still ends.
  for (long i = 0; i <= end - start; i++) {
    const long f = start + i;
    if (const FrameRecord *r = record_of(f))
      std::snprintf(item, sizeof item,
                    "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                    f > start ? "," : "", r->frame, r->verify, r->cop0_sr, r->i_stat, r->pad_buttons);
    else
      std::snprintf(item, sizeof item, "%s{\"frame\":%ld,\"available\":false}", f > start ? "," : "", f);
    text += item;
  }
  text += "]}";
  debug_server_send_line(text.c_str());
}

// The same walk as frame_history_cmd_frame_range, with short keys and more fields for each frame.
void frame_history_cmd_frame_timeseries(int id, const char *line) {
  long start = 0, end = 0;
  if (!range_args(id, line, &start, &end)) return;
  std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"ts\":[";
  char item[200];
  for (long i = 0; i <= end - start; i++) {
    const long f = start + i;
    if (f > start) text += ",";
    if (const FrameRecord *r = record_of(f)) {
      std::snprintf(item, sizeof item,
                    "{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                    "\"dc\":%u}",
                    r->frame, r->verify, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
      text += item;
    } else {
      // The null holds the frame's place, so element i of the list is always frame start + i.
      text += "null";
    }
  }
  text += "]}";
  debug_server_send_line(text.c_str());
}

void frame_history_cmd_first_failure(int id, const char *) {
  // Goes from the oldest held frame to the newest, so the first match is the earliest. Only a
  // verify of 0 counts; -1 means the frame was never verified.
  for (uint64_t f = oldest_held(); h.ring && f < h.count; f++) {
    const FrameRecord *r = record_of((int64_t)f);
    if (r && r->verify == 0)
      return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                   r->diff_count);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Reads from the bytes saved with the frame, not from current memory, so only addresses inside a
// snapshot region of that frame can be answered.
void frame_history_cmd_read_frame_ram(int id, const char *line) {
  long frame = 0;
  uint32_t addr = 0;
  if (!frame_arg(line, "frame", &frame)) return send_error(id, "missing frame");
  if (!h.ring) return send_error(id, "ring buffer not allocated");
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  long len = json_int_or(line, "len", 1);
  // An out-of-range length is clamped, not refused: 0 reads one byte, and too large a value reads
  // at most one region's size. The reply carries the length used.
  len = len < 1 ? 1 : len > (long)kFrameSnapshotBytes ? (long)kFrameSnapshotBytes : len;
  const FrameRecord *r = record_of(frame);
  if (!r) return send_error(id, "frame not in buffer");
  for (int k = 0; k < 4; k++) {
    // Held in 64 bits so that the end of a region near the top of the address space does not wrap
    // to a small number.
    const uint64_t a = r->snap_addr[k];
    // The whole request must lie in one region: 16 bytes at offset 8 need a region of at least 24.
    // Requests are not joined across slots, and where regions overlap the lowest slot answers.
    if (!a || a > addr || (uint64_t)addr + (uint64_t)len > a + kFrameSnapshotBytes) continue;
    char hex[kFrameSnapshotBytes * 2 + 1];
    // Each call writes two digits and a terminator, which the next byte's digits overwrite; the
    // last one ends the string.
    for (long i = 0; i < len; i++) std::snprintf(hex + i * 2, 3, "%02x", r->snap[k][addr - a + (uint32_t)i]);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%ld,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"%s\"}",
                                 id, frame, addr, len, hex);
  }
  send_error(id, "address not in any snapshot region for this frame");
}

// Takes effect at the next recorded frame; records already in the ring keep the addresses and
// bytes they were made with.
void frame_history_cmd_set_snapshot(int id, const char *line) {
  long slot = -1;
  uint32_t addr = 0;
  if (!json_get_int(line, "slot", &slot) || slot < 0 || slot > 3) return send_error(id, "invalid slot (0-3)");
  if (!json_get_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  h.snap_addr[slot] = addr;
  // Address 0 switches the slot off, so guest address 0 itself cannot be watched.
  h.snap_active[slot] = addr != 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%ld,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void frame_history_cmd_get_snapshots(int id, const char *) {
  char text[512];
  PsxJsonWriter w(text, sizeof text);
  w.add("{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
  // Lists the slots as set now, which may differ from those stored in older records.
  for (int k = 0; k < 4; k++)
    w.add("%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", k ? "," : "", k, h.snap_addr[k], h.snap_active[k]);
  w.add("]}");
  debug_server_send_line(text);
}

void frame_history_cmd_frame_fingerprint(int id, const char *line) {
  // A request that arms the reset returns no entries. Nothing is cleared yet: that happens in
  // frame_history_note_savestate_loaded, so recording goes on as before until the load.
  if (json_int_or(line, "reset_on_load", 0) != 0) {
    h.fp_reset_on_load = 1;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
  }
  long count = json_int_or(line, "count", 1024);
  count = count < 1 ? 1 : count > (long)kFingerprintRingSize ? (long)kFingerprintRingSize : count;
  const long lo = json_int_or(line, "frame_lo", -1), hi = json_int_or(line, "frame_hi", -1);
  const uint64_t total = h.fp_ring ? h.fp_total : 0;
  const uint32_t available = total < kFingerprintRingSize ? (uint32_t)total : kFingerprintRingSize;
  std::string text;
  // Room for a typical entry, to avoid growing the string again and again; it is not a limit.
  text.reserve((size_t)count * 320 + 512);
  char item[400];
  std::snprintf(item, sizeof item, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)total, available);
  text += item;
  // Until the ring has filled, entries start at slot 0. After that the slot due to be overwritten
  // next is the oldest.
  const uint32_t oldest = total < kFingerprintRingSize ? 0 : h.fp_head;
  long emitted = 0;
  // Runs oldest first and stops after `count` matches, not after `count` entries looked at. A
  // count of 10 without bounds therefore gives the ten oldest entries, and with frame_lo 500 the
  // first ten from 500 on.
  for (uint32_t i = 0; i < available && emitted < count; i++) {
    const FingerprintEntry &e = h.fp_ring[(oldest + i) % kFingerprintRingSize];
    // Both bounds are inclusive, and a negative or missing one is no bound. They compare with the
    // entry's label, which is one above the frame just recorded.
    if ((lo >= 0 && e.frame < (uint64_t)lo) || (hi >= 0 && e.frame > (uint64_t)hi)) continue;
    std::snprintf(item, sizeof item,
                  "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                  "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                  emitted ? "," : "", e.frame, (unsigned long long)e.fp[FP_WR], (unsigned long long)e.fp[FP_PC],
                  (unsigned long long)e.fp[FP_WC], (unsigned long long)e.fp[FP_WS], (unsigned long long)e.fp[FP_MMIO],
                  (unsigned long long)e.fp[FP_MC], (unsigned long long)e.fp[FP_SP], (unsigned long long)e.fp[FP_SC],
                  (unsigned long long)e.fp[FP_QC], (unsigned long long)e.cycle);
    text += item;
    emitted++;
  }
  text += "]}\n";
  debug_server_send_line(text.c_str());
}
