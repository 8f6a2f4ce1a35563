// Projection capture and replay (see projection.h). Owns the list of sessions and the one
// active session whose hook the GTE calls.
#include "runtime/widescreen/projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "runtime/core/gte.h"
#include "runtime/core/timing.h"
#include "runtime/widescreen/motion.h"

namespace {

constexpr uint32_t kMaxCapacity = 262144;
// The pairing test and the replayed blend share this limit. The replay ignores the blend's answer,
// so it relies on the pair having passed under the same limit.
constexpr double kReplayAngle = 1.2;

struct Record {
  uint64_t key;
  uint32_t vxy0;
  uint16_t vz0;
  uint32_t vxy1;
  uint16_t vz1;
  uint32_t vxy2;
  uint16_t vz2;
  uint32_t ra, command;
  PSXMotionMatrix matrix[2];  // [0] captured, [1] the paired previous one
  uint8_t blendable;
};

// The full comparison behind the hashed key. Different sources can share a key, so both the
// pairing and the replay check this before they take a record.
bool same_source(const Record &a, const Record &b) {
  return a.ra == b.ra && a.command == b.command && a.vxy0 == b.vxy0 && a.vz0 == b.vz0 && a.vxy1 == b.vxy1 &&
         a.vz1 == b.vz1 && a.vxy2 == b.vxy2 && a.vz2 == b.vz2;
}

bool same_matrix(const PSXMotionMatrix &a, const PSXMotionMatrix &b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

}  // namespace

// The index and the used flags refer to records by position: in `previous` while a finished
// capture is being paired, in `current` afterwards for the replays. They mean something only for
// the list build_index last ran over.
struct PsxProjectionSession {
  PsxProjectionSession *next = nullptr;
  uint32_t capacity = 0;
  std::vector<Record> current, previous;
  std::unordered_map<uint64_t, std::vector<uint32_t>> index;  // key -> indices, insertion order
  std::vector<uint8_t> used;
  PSXProjectionStats stats{};
  uint8_t capturing = 0, replaying = 0, has_history = 0;
  double fraction = 1.0;
};

static PsxProjectionSession *s_histories = nullptr;
static PsxProjectionSession *s_active = nullptr;

static void install(PsxProjectionSession *session) {
  s_active = session;
  psx_gte_set_projection_command(psx_projection_command);
}

// Leaves the hook alone when another session has installed itself since, so ending the older one
// does not stop the newer.
static void uninstall_if_active(PsxProjectionSession *session) {
  if (s_active != session) return;
  s_active = nullptr;
  psx_gte_set_projection_command(nullptr);
}

static void build_index(PsxProjectionSession *s, const std::vector<Record> &records) {
  s->index.clear();
  s->index.max_load_factor(1.0f);
  for (uint32_t i = 0; i < records.size(); i++) s->index[records[i].key].push_back(i);
  s->used.assign(records.size(), 0);
}

// A single-vertex command hashes vertex 0 alone. record_of leaves its other vertices zero, so
// same_source still agrees on them.
static uint64_t record_key(const Record &r, bool triple) {
  uint64_t h = 0x14650FB0739D0383ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  mix(r.ra), mix(r.command), mix(r.vxy0), mix(r.vz0);
  if (triple) mix(r.vxy1), mix(r.vz1), mix(r.vxy2), mix(r.vz2);
  return h;
}

static Record record_of(const CPUState *cpu, uint32_t command) {
  Record r{};
  const bool triple = (command & 0x3F) == 0x30;
  r.vxy0 = cpu->gte_data[0];
  r.vz0 = (uint16_t)cpu->gte_data[1];
  if (triple) {
    r.vxy1 = cpu->gte_data[2];
    r.vz1 = (uint16_t)cpu->gte_data[3];
    r.vxy2 = cpu->gte_data[4];
    r.vz2 = (uint16_t)cpu->gte_data[5];
  }
  // Drops the segment bits, so return addresses 0x80012340 and 0x00012340 count as the same
  // caller.
  r.ra = cpu->gpr[31] & 0x1FFFFFFFu;
  r.command = command;
  const uint32_t *c = cpu->gte_ctrl;
  // Control words 0 to 3 hold two matrix elements each, the first in the low half: 0xF0001000
  // gives 4096, then -4096.
  const int16_t m[9] = {(int16_t)c[0], (int16_t)(c[0] >> 16), (int16_t)c[1], (int16_t)(c[1] >> 16), (int16_t)c[2],
                        (int16_t)(c[2] >> 16), (int16_t)c[3], (int16_t)(c[3] >> 16), (int16_t)c[4]};
  std::memcpy(r.matrix[0].m, m, sizeof m);
  for (int i = 0; i < 3; i++) r.matrix[0].t[i] = (int32_t)c[5 + i];
  r.key = record_key(r, triple);
  return r;
}

static void write_matrix(CPUState *cpu, const PSXMotionMatrix &m) {
  uint32_t *c = cpu->gte_ctrl;
  // The 16-bit casts keep a negative low element's sign out of its neighbour's half: -4096 and
  // 4096 pack to 0x1000F000.
  for (int i = 0; i < 4; i++) c[i] = (uint16_t)m.m[2 * i] | (uint32_t)(uint16_t)m.m[2 * i + 1] << 16;
  c[4] = (uint32_t)(int32_t)m.m[8];  // RT33 reads back sign-extended
  for (int i = 0; i < 3; i++) c[5 + i] = (uint32_t)m.t[i];
}

PsxProjectionSession *psx_projection_create(uint32_t capacity) {
  if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
  auto *s = new (std::nothrow) PsxProjectionSession;
  if (!s) return nullptr;
  try {
    // Both lists get their full size here and keep it through swaps and clears, so recording a
    // command does not have to grow them.
    s->current.reserve(capacity);
    s->previous.reserve(capacity);
  } catch (const std::bad_alloc &) {
    delete s;
    return nullptr;
  }
  s->capacity = capacity;
  s->next = s_histories;
  s_histories = s;
  return s;
}

void psx_projection_invalidate(PsxProjectionSession *s) {
  if (!s) return;
  uninstall_if_active(s);
  s->current.clear();
  s->previous.clear();
  s->index.clear();
  s->used.clear();
  s->stats = {};
  s->capturing = s->replaying = s->has_history = 0;
}

void psx_projection_destroy(PsxProjectionSession *s) {
  if (!s) return;
  // Takes the session out of the hook before its memory goes; a later GTE command would otherwise
  // reach it through s_active.
  psx_projection_invalidate(s);
  for (PsxProjectionSession **p = &s_histories; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      break;
    }
  delete s;
}

void psx_projection_reset_session() {
  for (PsxProjectionSession *s = s_histories; s; s = s->next) psx_projection_invalidate(s);
  s_active = nullptr;
  psx_gte_set_projection_command(nullptr);
}

void psx_projection_capture_begin(PsxProjectionSession *s) {
  if (!s || timing_render_pass_active()) return;
  // Swapping keeps both buffers allocated. has_history still describes the list that has just
  // become `previous`, until capture_end updates it.
  s->previous.swap(s->current);
  s->current.clear();
  s->stats = {};
  s->capturing = 1;
  s->replaying = 0;
  install(s);
}

void psx_projection_capture_end(PsxProjectionSession *s, uint32_t frames, double max_translation) {
  if (!s) return;
  s->capturing = 0;
  uninstall_if_active(s);
  PSXProjectionStats &st = s->stats;
  st.records = (uint32_t)s->current.size();
  build_index(s, s->previous);
  if (frames >= 1 && frames <= 8 && s->has_history && st.overflow == 0) {
    // Greedy matching in capture order: each record takes the nearest unclaimed previous record of
    // the same source. It then counts as exactly one of unmatched, rejected or paired.
    for (Record &r : s->current) {
      const auto found = s->index.find(r.key);
      int best = -1;
      double best_distance = 0;
      if (found != s->index.end())
        for (uint32_t i : found->second) {
          const Record &p = s->previous[i];
          if (s->used[i] || !same_source(p, r)) continue;
          double d = 0;
          for (int k = 0; k < 9; k++) {
            // Puts rotation and translation on one scale: an element 160 apart weighs as much as a
            // translation 10 units apart, 100 in the squared sum.
            const double e = (r.matrix[0].m[k] - p.matrix[0].m[k]) / 16.0;
            d += e * e;
          }
          for (int k = 0; k < 3; k++) {
            const double e = (double)r.matrix[0].t[k] - p.matrix[0].t[k];
            d += e * e;
          }
          // The strict comparison leaves a tie with the earlier record, so identical candidates
          // pair off in the order they were captured.
          if (best < 0 || d < best_distance) best = (int)i, best_distance = d;
        }
      if (best < 0) {
        st.unmatched++;
        continue;
      }
      // Claimed even if the pair is rejected below, so no later record can take the same previous
      // one.
      s->used[(uint32_t)best] = 1;
      r.matrix[1] = s->previous[(uint32_t)best].matrix[0];
      // The limit holds per axis, not for the length of the move: 2 frames at 100 units allow 200
      // on each of the three.
      bool near = true;
      for (int k = 0; k < 3; k++)
        near = near && std::abs((double)r.matrix[0].t[k] - r.matrix[1].t[k]) <= frames * max_translation;
      PSXMotionMatrix test;
      // A trial blend at the midpoint. Only its answer is kept; the matrix is computed again at
      // the replay's own fraction.
      r.blendable = near && psx_motion_blend_matrix(&r.matrix[1], &r.matrix[0], 0.5, kReplayAngle, &test);
      if (!r.blendable) {
        st.rejected++;
        continue;
      }
      st.paired++;
      if (!same_matrix(r.matrix[0], r.matrix[1])) st.changed++;
    }
  } else {
    st.unmatched = st.records;
  }
  // Updated only after the pairing, which needed the previous capture's answer. An overflowed or
  // empty capture cannot serve as history for the next one.
  s->has_history = st.overflow == 0 && st.records > 0;
  // From here the index describes `current`, which is what the hook looks up during a replay.
  build_index(s, s->current);
}

void psx_projection_replay_begin(PsxProjectionSession *s, uint32_t fraction) {
  if (!s || !timing_render_pass_active()) return;
  s->replaying = 1;
  s->capturing = 0;
  // One capture can be replayed several times, at different fractions; each replay starts with
  // every record unclaimed.
  std::fill(s->used.begin(), s->used.end(), 0);
  s->fraction = (fraction > 65536 ? 65536 : fraction) / 65536.0;
  s->stats.replays = 0;
  install(s);
}

void psx_projection_replay_end(PsxProjectionSession *s) {
  if (!s) return;
  s->replaying = 0;
  uninstall_if_active(s);
}

void psx_projection_stats(const PsxProjectionSession *s, PSXProjectionStats *out) {
  if (out) *out = s ? s->stats : PSXProjectionStats{};
}

int psx_projection_command(CPUState *cpu, uint32_t command) {
  PsxProjectionSession *s = s_active;
  const uint32_t op = command & 0x3F;
  if (!s || !cpu || (op != 0x01 && op != 0x30)) return 0;
  // A replay still marked active after its render pass has ended stops itself at the next
  // projection command, leaving the live frame's matrix alone.
  if (s->replaying && !timing_render_pass_active()) {
    s->replaying = 0;
    uninstall_if_active(s);
    return 0;
  }
  const Record r = record_of(cpu, command);
  if (s->capturing && !timing_render_pass_active()) {
    // Records past the capacity are counted, not stored. A single one makes capture_end skip the
    // pairing, and the records then stay unblendable.
    if (s->current.size() >= s->capacity) s->stats.overflow++;
    else s->current.push_back(r);
    return 0;
  }
  if (!s->replaying || !timing_render_pass_active()) return 0;
  const auto found = s->index.find(r.key);
  if (found == s->index.end()) return 0;
  for (uint32_t i : found->second) {
    Record &c = s->current[i];
    // The live matrix must equal the captured one bit for bit. Among identical commands the first
    // unclaimed record wins, so repeats meet their records in capture order.
    if (s->used[i] || !same_source(c, r) || !same_matrix(c.matrix[0], r.matrix[0])) continue;
    s->used[i] = 1;
    // The record is already claimed at this point, so a command left unblended still uses up its
    // turn and later repeats stay aligned. Equal matrices need no blend.
    if (!c.blendable || same_matrix(c.matrix[1], c.matrix[0])) return 0;
    PSXMotionMatrix blended;
    psx_motion_blend_matrix(&c.matrix[1], &c.matrix[0], s->fraction, kReplayAngle, &blended);
    write_matrix(cpu, blended);
    s->stats.replays++;
    return 1;
  }
  return 0;
}
