// Precise geometry: beside every guest value that may hold a screen position (CPU and
// GTE registers, memory words) a 16.16 shadow of it, trusted only while the guest's
// integer still matches and its generation is current. The GTE's perspective transform
// gives vertices their sub-pixel positions and depths; the CPU's loads, stores, moves and
// (in CPU mode) arithmetic carry them along; the GPU model asks for them per drawn vertex.
// A session decides at game start which of it runs (settings, the precise-geometry mod's
// request and the environment switches).
#pragma once
#include <cstdint>

struct GteMvmvaRecord;
struct GteRtpVertex;
struct PgxpTriangleDetail;

enum : uint16_t {
  PGXP_X_VALID = 0x01,
  PGXP_Y_VALID = 0x02,
  PGXP_Z_VALID = 0x04,
  PGXP_PROJ_VALID = 0x08,
  PGXP_X_LOOSE = 0x10,
  PGXP_Y_LOOSE = 0x20,
};

// The precise shadow of one 32-bit guest value: x and y the low and high halves in 16.16,
// z the screen depth, `value` the integer it belongs to, `gen` its generation.
struct PGXPValue {
  int32_t x, y;
  uint16_t z, flags;
  uint32_t value, gen;
  float proj[4];
};

// A register's single precise number in CPU mode (integer units).
struct PGXPScalar {
  double precise;
  int32_t value;
  uint32_t gen;
};

struct PGXPStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject, depth_only,
      w_valid;
  uint64_t produced, swc2_stores, ppp_produced, ppp_window_fallback;
  uint64_t tri_precise, tri_mixed, tri_native, rect_bypass, rect_partial;
  uint64_t nclip_precise, nclip_disagree, nclip_corrected;
  uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};

// ---- engine: switches, settings, shadows ----
void pgxp_set_enabled(int enable);
int pgxp_enabled();
int pgxp_active();
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking();
void pgxp_set_tolerance(float pixels);  // negative: no distance test
float pgxp_tolerance();
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback();
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection();
void pgxp_set_culling(int on);
int pgxp_culling();
// Every shadow stale at once (deferred while suppressed).
void pgxp_invalidate_all();
void pgxp_invalidate_word(uint32_t address);
// The memory shadow of a guest address, or null; the _w form logs it into an open
// checkpoint before the caller changes it.
PGXPValue *pgxp_ptr(uint32_t address);
PGXPValue *pgxp_ptr_w(uint32_t address);

// ---- the CPU's instructions (after each ran) ----
void psx_pgxp_load(uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_store(uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
void psx_pgxp_cop2(uint32_t word, uint32_t value, uint32_t address);

// ---- the GTE and the vertex queries ----
void pgxp_gte_push_sxy(int32_t x16, int32_t y16, uint16_t z, uint32_t sxy);
// Full-precision projection of RTPS's sums; 1 with the 16.16 position.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, uint32_t num, uint32_t den, int32_t *x16, int32_t *y16);
int pgxp_ppp_accept(int32_t x16, int32_t y16, uint32_t sxy);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_gte_op_end(uint32_t command);
void pgxp_gte_mvmva(const GteMvmvaRecord *record);
int pgxp_get_gte_sxy_checked(int index, uint32_t value, int check, int32_t *x16, int32_t *y16);
int pgxp_get_gte_sxy(int index, int32_t *x16, int32_t *y16);
// RTPS's projection record of SXY2 (while projection tracking is on), and the record of
// a FIFO entry made for `value`.
void pgxp_gte_set_projection(const float record[4]);
int pgxp_get_gte_projection(int index, uint32_t value, float out[4]);
// A store of GTE register `reg` (12..15, integer `reg_value`) whose stored integer
// `stored` keeps the vertex's bits 0..10 in both halves: the word's shadow takes the
// vertex moved by the halves' difference. 1 when it did.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_value, uint32_t stored);
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t *out);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z);
// Answer kind: 0 integer (outputs hold it as 16.16, z maybe a depth), 1 the GTE's cache
// of precise positions by pixel, 2 data flow.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *x16, int32_t *y16,
                            uint16_t *z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]);
// MVMVA's and the scalar shadows of GTE data registers, for the tests and diagnostics.
int pgxp_debug_gte_scalar(uint32_t reg, double *precise);

// ---- sessions ----
struct PGXPSessionConfig {
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool cpu_mode = false;
  float tolerance = 0.5f;
  bool tolerance_set = false;
  bool position_fallback = true, position_fallback_set = false;
  bool preserve_projection = false;
  bool mod_only = false;     // only a mod may turn precise geometry on
  bool online_play = false;  // online play asked for: no precise culling
};
struct PGXPSessionDecision {
  int geometry_correction, perspective_texturing, cpu_mode, culling;
};
// The inputs as read: the switches -1 unset, 0 off, 1 on.
struct PGXPSessionTrace {
  int geometry_correction, perspective_texturing, cpu_mode;
  int env_geometry_correction, env_perspective_texturing, env_cpu_mode, env_culling;
  int mod_request, mod_request_cpu, mod_request_cull;
  int mod_only, online_play;
};
// Decides the session from the settings, the mod's request (taken) and the switches, and
// applies it: the GTE's geometry correction, the GPU's texture correction, CPU mode.
PGXPSessionDecision psx_pgxp_session_arm(const PGXPSessionConfig &config, PGXPSessionTrace *trace = nullptr);
// The running session's decision.
const PGXPSessionDecision &psx_pgxp_session_decision();
void psx_pgxp_session_reset();
void pgxp_mod_request(int on, int cpu_mode, int culling);
// The request (without clearing it), and taken (cleared).
int pgxp_mod_requested(int *cpu_mode, int *culling);
int pgxp_mod_request_take(int *cpu_mode, int *culling);

// Suppression (speculative GTE work) and render-pass checkpoints.
void pgxp_suppress_begin();
int pgxp_suppress_end();
void pgxp_checkpoint_begin();
void pgxp_checkpoint_rollback();

// A caller-owned copy of one word's shadow: the word's physical address (RAM reduced to
// the machine's size), the integer it was taken for, the generation then, and the
// shadow when it was current for that integer (valid).
struct PGXPWordShadow {
  uint32_t address, value, gen, valid;
  int32_t x, y;
  uint16_t z, flags;
  float proj[4];
};
// 1 with the record filled; 0 for an address not word-aligned, above 0xBFFFFFFF or
// without a shadow.
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out);
// Inside a checkpoint (render passes): the record put back as the shadow of the word at
// `address` now holding `value` (logged, so the rollback undoes it too). The plain form
// only to the record's own address, the relocated one to any mapped word. 1 when done.
int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);

// ---- save-state image ----
// The live shadows (current generation) of the registers and of memory: what a packet list
// built before a save needs to be drawn after the load as it would have been. A version
// word, then each register table's live entries (index and fields), then memory's (entry
// index and fields); projections only where valid. Kept while precise geometry is on.
// problem checks a whole image (why it cannot be applied, or null); read makes every other
// shadow stale and the image's live (1), or leaves all (0). A machine with precise geometry
// off passes the image over.
int pgxp_snapshot_in_use();
uint32_t pgxp_snapshot_bytes();
void pgxp_snapshot_write(uint8_t *buffer);
const char *pgxp_snapshot_problem(const uint8_t *data, uint32_t size);
int pgxp_snapshot_read(const uint8_t *data, uint32_t size);

// ---- diagnostics ----
void pgxp_get_stats(PGXPStats *out);
void pgxp_note_triangle(int found);
void pgxp_note_triangle_detail(const PgxpTriangleDetail *detail);
void pgxp_note_rect_bypass(int flag);
void pgxp_note_nclip(int disagree, int corrected);
// The triangle ring (65,536 records); answers the sequence counter.
uint64_t pgxp_tri_ring(const PgxpTriangleDetail **ring, uint32_t *capacity);
// One guest store the engine followed: the presented frame, the storing instruction's
// address, the stored word's address and value, the store's opcode and source register,
// whether that register's shadow was current, the source's and the stored word's shadow
// flags afterwards, and the stored shadow's 16.16 position.
struct PgxpStoreRecord {
  uint64_t seq;
  uint32_t frame, pc, address, value;
  uint8_t op, reg, src_live;
  uint16_t src_flags, dst_flags;
  int32_t x16, y16;
};
// The store ring (262,144 records, allocated when the engine is first enabled: null and
// capacity 0 before); answers the number of stores ever recorded.
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *capacity);
// A precise-word lookup that found nothing usable: the RAM address looked up, the GP0
// packet drawn (0xFFFFFFFF unknown), the shadow's integer, flags and currency, and why:
// 1 untracked, 2 mismatch (the guest's word changed), 3 partial (a half without precise
// data), 4 no_z (no depth).
struct PgxpMissRecord {
  uint64_t seq;
  uint32_t address, packet, shadow;
  uint16_t flags;
  uint8_t live, reason;
};
constexpr uint32_t kPgxpMissRing = 8192;
uint64_t pgxp_miss_total();
// Entry `seq` while kept (1), else 0.
int pgxp_miss_get(uint64_t seq, PgxpMissRecord *out);
// One shadow: space 0 memory word, 1 CPU register 0..33, 2 GTE data register 0..31.
int pgxp_debug_shadow(int space, uint32_t key, int *live, uint32_t *value, uint32_t *flags, int32_t *x16,
                      int32_t *y16, uint32_t *z);
uint32_t pgxp_test_generation();
void pgxp_test_set_generation(uint32_t gen);
int pgxp_test_suppress_depth();
int pgxp_test_active();
// CPU register r's (0..33) single precise number of CPU mode: 1 while current, with it.
int pgxp_test_gpr_scalar(uint32_t r, double *precise, int32_t *value);
// The screen FIFO's entry `index` (0..3) written as a vertex (current when asked), without
// the SXYP mirror; read back (every output optional; live: current with a valid half).
void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x16, int32_t y16, uint16_t z, int current);
void pgxp_test_get_gte_sxy(int index, uint32_t *value, int32_t *x16, int32_t *y16, uint16_t *z, int *live);
// Where the store ring reads the storing PC and the frame of each record (the debug
// server's start sets them; null reads 0).
void pgxp_set_trace_sources(const uint32_t *pc, const uint32_t *frame);

// Fills the core's and the GPU model's precise-geometry hook records (program start).
void pgxp_install();
