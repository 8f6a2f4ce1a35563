// The whole-machine state image as a container: the header and its check, the section
// framing, zlib compression, the image check that closes every image, the writer into a
// growable buffer or a file, and the reader that examines every section (inflated) before
// it applies any, so that a refused image changes nothing. What each section holds is
// boot_state_sections.cpp's. Also the one-shot capture at the game's start and the
// resumption after a load.
#include "runtime/state/boot_state.h"

#include <xxhash.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/overlay_watch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/plat_files.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/support/snap_io.h"

// The memory-layout cookie's constant part, this build's.
static constexpr uint32_t kCookieBuild = 0x7E57A7E5u;
// Sections are compressed from this size on (raw images never).
static constexpr size_t kCompressFrom = 256;
// Bounds the count read from a header before any memory is reserved for it.
static constexpr uint32_t kMaxSections = 256;

// The full reason of the last refused load, and a few words for the screen. The second is only a
// pointer, so it must be given text that stays alive, such as a literal.
static std::string s_reject;
static const char *s_reject_brief = "";

// The pointer belongs to a static string and holds only until the next refusal or successful load
// changes it.
const char *boot_state_last_reject() { return s_reject.c_str(); }
// A successful load clears only the full reason, so that one decides whether the brief text still
// applies.
const char *boot_state_last_reject_brief() { return s_reject.empty() ? "" : s_reject_brief; }

double boot_state_mono_ms() { return (double)plat_monotonic_ns() / 1e6; }

static uint32_t memory_layout_cookie() {
  // Combined by exclusive or, so two cookies that differ only in the RAM size differ by exactly
  // BOOT_STATE_COOKIE_8MIB. The header check uses this to name that case.
  return psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? (uint32_t)BOOT_STATE_COOKIE_8MIB : 0u) ^ kCookieBuild;
}

// ---- writing ----

// Appends bytes, growing the buffer (256 KiB first, then doubling); false when it cannot.
static bool sink_put(BootStateSink *sink, const void *bytes, size_t n) {
  // Must come first: it keeps used + n in the lines below from wrapping around.
  if (n > SIZE_MAX - sink->used) return false;
  if (sink->used + n > sink->capacity) {
    size_t capacity = sink->capacity ? sink->capacity : 256 * 1024;
    // Doubles until the data fits: from 256 KiB, a need of 700 KiB gives 512 KiB and then 1 MiB.
    while (capacity < sink->used + n) {
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(sink->data, capacity));
    // The old block is still valid and still in the sink, so the owner of the sink can free it
    // after a failure.
    if (!grown) return false;
    sink->data = grown;
    sink->capacity = capacity;
  }
  if (n) std::memcpy(sink->data + sink->used, bytes, n);
  sink->used += n;
  return true;
}

// Little-endian tag, encoding (0 plain, 1 zlib) and length. The length counts the bytes as stored,
// so for a compressed section it includes the four bytes of the plain length.
static bool put_section_header(BootStateSink *sink, uint32_t tag, uint32_t encoding, uint64_t length) {
  uint8_t h[BOOT_STATE_SECTION_HEADER_BYTES];
  snap_put_le32(h, tag);
  snap_put_le32(h + 4, encoding);
  snap_put_le64(h + 8, length);
  return sink_put(sink, h, sizeof h);
}

// One section: zlib at level 1 for a compressible payload of 256 bytes or more in a
// compressed image (a u32 of the plain length, then the stream), else as it is.
static bool put_section(BootStateSink *sink, uint32_t tag, bool compressible, const uint8_t *data, size_t n) {
  if (compressible && !sink->raw && n >= kCompressFrom && n <= 0xFFFFFFFFu) {
    // The worst case for this input. The call to compress2 replaces it with the real size, and
    // only that many bytes are written out.
    uLongf packed = compressBound((uLong)n);
    std::vector<uint8_t> z(packed + 4);
    snap_put_le32(z.data(), (uint32_t)n);
    // A failed compression is no error: control falls through and the section is stored plain.
    if (compress2(z.data() + 4, &packed, data, (uLong)n, 1) == Z_OK)
      return put_section_header(sink, tag, 1, packed + 4) && sink_put(sink, z.data(), packed + 4);
  }
  return put_section_header(sink, tag, 0, n) && sink_put(sink, data, n);
}

// Appends one image to the sink: header, present sections, image check. On failure it returns 0
// and leaves the bytes written so far in the sink, so the caller must discard them.
int boot_state_save_to(BootStateSink *sink, const CPUState *cpu, uint32_t bios, uint32_t entry) {
  if (!sink || !cpu) return 0;
  size_t count;
  const BootStateSectionKind *const *order = boot_state_section_order(&count);
  // The header goes out before the sections, so they are counted in advance. A section's present()
  // must give the same answer here and in the writing loop, or the count will not match the image
  // and the reader refuses it.
  uint32_t sections = 1;  // the image check
  for (size_t i = 0; i < count; i++) sections += order[i]->present();

  // Every device describes the same instant.
  psx_cyc_batch_flush();
  psx_devices_service_to_now();
  spu_catch_up();

  // The image need not begin at the start of the sink. An offset is kept rather than a pointer,
  // because growing the buffer can move it.
  const size_t start = sink->used;
  uint8_t h[BOOT_STATE_HEADER_BYTES];
  // The order is the file format: the reader takes each word from a fixed offset, for example the
  // section count from byte 7 * 4 = 28 and the cookie from byte 32.
  const uint32_t words[] = {BOOT_STATE_MAGIC,
                            BOOT_STATE_VERSION,
                            bios,
                            entry,
                            psx_game_codegen_identity(),
                            BOOT_STATE_ABI_TAG,
                            BOOT_STATE_CODEGEN_VER,
                            sections,
                            memory_layout_cookie()};
  for (size_t i = 0; i < 9; i++) snap_put_le32(h + 4 * i, words[i]);
  if (!sink_put(sink, h, sizeof h)) return 0;
  for (size_t i = 0; i < count; i++) {
    const BootStateSectionKind *k = order[i];
    if (!k->present()) continue;
    BootStatePayload payload;
    if (!k->produce(&payload, cpu, sink->raw != 0)) return 0;
    if (!put_section(sink, k->tag, k->compressible, payload.data, payload.size)) return 0;
  }
  uint8_t check[8];
  // Covers the header and all sections before it, but not the check section's own header. The
  // reader hashes up to that same point.
  snap_put_le64(check, XXH3_64bits(sink->data + start, sink->used - start));
  return put_section_header(sink, BS_TAG_IMAGE_CHECK, 0, sizeof check) && sink_put(sink, check, sizeof check);
}

// Shared by the compressed and raw variants. On success the caller owns the buffer and releases it
// with free; on failure both outputs are null and zero, where they were given.
static int save_buffer(const CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len, int raw,
                       size_t initial) {
  if (out_data) *out_data = nullptr;
  if (out_len) *out_len = 0;
  if (!out_data || !out_len) return 0;
  BootStateSink sink;
  sink.raw = raw;
  // The initial size only saves regrowing. If this allocation fails, the capacity is 0 and
  // sink_put starts again with its own smaller block.
  sink.data = static_cast<uint8_t *>(std::malloc(initial));
  sink.capacity = sink.data ? initial : 0;
  if (!boot_state_save_to(&sink, cpu, bios, entry)) {
    std::free(sink.data);
    return 0;
  }
  *out_data = sink.data;
  *out_len = sink.used;
  return 1;
}

int boot_state_save_buffer(const CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len) {
  return save_buffer(cpu, bios, entry, out_data, out_len, 0, 2u << 20);
}

int boot_state_save_buffer_raw(const CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out_data,
                               size_t *out_len) {
  // Begins with 12 MiB where the compressed variant begins with 2 MiB, as nothing is packed here.
  return save_buffer(cpu, bios, entry, out_data, out_len, 1, 0xC00000);
}

// The whole image is built in memory before the path is touched, so a failure while saving leaves
// an existing file as it was.
int boot_state_save(const CPUState *cpu, uint32_t bios, uint32_t entry, const char *path) {
  if (!path) return 0;
  uint8_t *data;
  size_t len;
  if (!boot_state_save_buffer(cpu, bios, entry, &data, &len)) return 0;
  std::string err;
  const int ok = plat_write_file_atomic(path, data, len, &err);
  std::free(data);
  if (!ok) std::fprintf(stderr, "boot_state: cannot write %s: %s\n", path, err.c_str());
  return ok;
}

// ---- the header check ----

// Collects comma-separated reasons into a caller's buffer (dropping what does not fit).
class Reasons {
 public:
  // Starts with an empty string, so the buffer is readable even if no reason follows. A null
  // buffer is allowed.
  Reasons(char *out, size_t size) : out_(out), size_(size) {
    if (out_ && size_) out_[0] = 0;
  }
  // The format attribute counts the hidden object pointer as argument 1, hence 2 and 3. A single
  // reason is cut at 127 characters.
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char one[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(one, sizeof one, fmt, ap);
    va_end(ap);
    // Set before the space test: a reason that does not fit, or has no buffer to go to, still
    // makes the check fail.
    any_ = true;
    if (!out_ || !size_) return;
    const size_t used = std::strlen(out_), n = std::strlen(one) + (used ? 1 : 0);
    // A reason is written whole or not at all. With 200 of 256 bytes used, one of 60 needs 200 +
    // 61 + 1 and is dropped, while a shorter one after it may still fit.
    if (used + n + 1 > size_) return;
    std::snprintf(out_ + used, size_ - used, "%s%s", used ? "," : "", one);
  }
  bool any() const { return any_; }

 private:
  char *out_;
  size_t size_;
  bool any_ = false;
};

// Reads the header only and returns 1 if the image belongs to this build, BIOS and game. Apart
// from the early exits it gathers every mismatch, so one message names them all.
int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size) {
  Reasons r(reason, reason_size);
  if (!data || len < BOOT_STATE_HEADER_BYTES) {
    r.add("missing_or_truncated");
    return 0;
  }
  if (len > BOOT_STATE_MAX_BYTES) {
    r.add("too_large");
    return 0;
  }
  const uint32_t magic = snap_le32(data), version = snap_le32(data + 4), image_bios = snap_le32(data + 8);
  const uint32_t image_entry = snap_le32(data + 12), codegen = snap_le32(data + 16), abi = snap_le32(data + 20);
  const uint32_t codegen_ver = snap_le32(data + 24), cookie = snap_le32(data + 32);
  // Stays the first comparison: boot_state_load_buffer looks at how the reason text begins to tell
  // a foreign file from a state of another build.
  if (magic != BOOT_STATE_MAGIC) r.add("magic=%08X(want %08X)", magic, (uint32_t)BOOT_STATE_MAGIC);
  const uint32_t want_cookie = memory_layout_cookie();
  if (cookie != want_cookie) {
    // When only the RAM bit differs, the image has the size this machine does not have, so the two
    // values can be named without reading them from the image.
    if ((cookie ^ want_cookie) == BOOT_STATE_COOKIE_8MIB)
      r.add("main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u, psx_ram_8mb_active() ? 8u : 2u);
    else
      r.add("enhancement_memory_layout_or_execution_profile");
    return 0;
  }
  // Older versions in the range are accepted; examine then asks for fewer sections.
  if (version < BOOT_STATE_OLDEST_VERSION || version > BOOT_STATE_VERSION)
    r.add("version=%u(want %u..%u)", version, (uint32_t)BOOT_STATE_OLDEST_VERSION, (uint32_t)BOOT_STATE_VERSION);
  if (image_bios != bios) r.add("bios=%08X(want %08X)", image_bios, bios);
  if (image_entry != entry) r.add("entry=%08X(want %08X)", image_entry, entry);
  if (codegen != psx_game_codegen_identity()) r.add("codegen_hash=%08X(want %08X)", codegen, psx_game_codegen_identity());
  if (abi != BOOT_STATE_ABI_TAG) r.add("abi_tag=%d(want %d)", (int)abi, (int)BOOT_STATE_ABI_TAG);
  if (codegen_ver != BOOT_STATE_CODEGEN_VER)
    r.add("codegen_ver=%u(want %u)", codegen_ver, (uint32_t)BOOT_STATE_CODEGEN_VER);
  return !r.any();
}

// ---- reading ----

namespace {
struct Section {
  uint32_t tag;
  const BootStateSectionKind *kind;  // null: a tag this reader passes over
  // Points into the caller's image or, for a compressed section, into inflated below. The image
  // must therefore stay alive until the sections are applied. Moving a Section is fine, as the
  // heap block does not move with it.
  const uint8_t *data;
  size_t size;
  std::unique_ptr<uint8_t[]> inflated;  // not zeroed first: inflating writes every byte
};

// Returns 0 so that callers can refuse and leave in one statement. It records the reason, sets the
// default brief text and prints the reason.
int refuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int refuse(const char *fmt, ...) {
  char text[320];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  s_reject = text;
  s_reject_brief = "file damaged";
  std::fprintf(stderr, "boot_state: reject — %s\n", text);
  return 0;
}

// The same with a few words for the screen other than "file damaged".
int refuse_as(const char *brief, const char *text) {
  // The text may hold a path, so it goes through "%s" and not as the format. The brief words must
  // be set after this call, which resets them.
  refuse("%s", text);
  s_reject_brief = brief;
  return 0;
}

// Inflates a section's zlib payload (u32 plain length, then the stream) into the section's
// own buffer, which it then points at; the reason or null.
// `budget` is what the image may still inflate to: all its sections together stay within
// 64 MiB, so a small image cannot claim gigabytes.
const char *inflate_payload(const uint8_t *p, uint64_t n, uint64_t *budget, Section *s) {
  // The plain length has to be there before it is read, and n - 4 below would otherwise wrap
  // around.
  if (n < 4) return "compressed payload without its length";
  const uint32_t plain = snap_le32(p);
  if (plain == 0 || plain > BOOT_STATE_MAX_BYTES) return "compressed payload of an impossible length";
  // After a section of 40 MiB, 24 MiB are left, so a further one of 30 MiB is refused although it
  // would pass the single limit. The test comes before the allocation, so a claimed length costs
  // no memory.
  if (plain > *budget) return "sections that inflate to more than 64 MiB together";
  *budget -= plain;
  s->inflated.reset(new uint8_t[plain]);
  // Goes in as the room available and comes back as the bytes written. A stream that holds more
  // than the plain length fails in uncompress, and one that holds less is caught by the comparison
  // after it.
  uLongf got = plain;
  if (uncompress(s->inflated.get(), &got, p + 4, (uLong)(n - 4)) != Z_OK) return "compressed payload damaged";
  if (got != plain) return "compressed payload shorter than it says";
  s->data = s->inflated.get();
  s->size = plain;
  return nullptr;
}
}  // namespace

// Frames every section and verifies the image check, then inflates and checks each
// section; 1 with `sections` ready to apply. Nothing is inflated before the whole image
// has been framed and its check verified, so a damaged file costs only the reading.
static int examine(const uint8_t *data, size_t len, uint32_t version, std::vector<Section> *sections,
                   double *inflate_ms) {
  const uint32_t count = snap_le32(data + 28);
  if (count < 1 || count > kMaxSections) return refuse("section count %u outside 1..%u", count, kMaxSections);
  // One more than needed when an image check is present, since that section is not put into the
  // list.
  sections->reserve(count);
  std::vector<uint32_t> encodings;
  encodings.reserve(count);
  bool seen[BS_TAG_LAST + 1] = {};
  size_t at = BOOT_STATE_HEADER_BYTES;
  for (uint32_t i = 0; i < count; i++) {
    // Relies on at never passing len: the header check assured the first value, and each length is
    // tested before at moves on. So the subtraction cannot wrap.
    if (len - at < BOOT_STATE_SECTION_HEADER_BYTES) return refuse("section %u: image ends in its header", i + 1);
    const uint32_t tag = snap_le32(data + at), encoding = snap_le32(data + at + 4);
    const uint64_t length = snap_le64(data + at + 8);
    const size_t header_at = at;
    at += BOOT_STATE_SECTION_HEADER_BYTES;
    // Compared with what remains rather than by adding to at, which a huge length could overflow.
    if (length > BOOT_STATE_MAX_BYTES || length > len - at)
      return refuse("section %u (tag %u): %llu bytes, more than the image holds", i + 1, tag,
                    (unsigned long long)length);
    const uint8_t *payload = data + at;
    at += (size_t)length;
    // Only known tags can be tracked, as the tag is the index into seen. Unknown ones may repeat
    // and are passed over when applying.
    if (tag >= 1 && tag <= BS_TAG_LAST) {
      if (seen[tag]) return refuse("section %u: a second section of tag %u", i + 1, tag);
      seen[tag] = true;
    }
    if (tag == BS_TAG_IMAGE_CHECK) {
      // Being last is part of the rule: sections after it would not be covered by the hash.
      if (encoding != 0 || length != 8 || i + 1 != count)
        return refuse("section %u: image check of the wrong form or not last", i + 1);
      if (snap_le64(payload) != XXH3_64bits(data, header_at))
        return refuse("image check mismatch: the image was changed after it was written");
      continue;
    }
    if (encoding > 1) return refuse("section %u (tag %u): unknown encoding %u", i + 1, tag, encoding);
    // The kind is null for an unknown tag. The size is still the stored one and is replaced when
    // the section is inflated.
    sections->push_back(Section{tag, boot_state_section_kind(tag), payload, (size_t)length, {}});
    encodings.push_back(encoding);
  }
  uint64_t inflate_budget = BOOT_STATE_MAX_BYTES;
  // The number i + 1 in these messages matches the position in the image, because the only section
  // left out of the list is the last one.
  for (size_t i = 0; i < sections->size(); i++) {
    Section &s = (*sections)[i];
    if (encodings[i] == 1) {
      const double t0 = boot_state_mono_ms();
      const char *why = inflate_payload(s.data, s.size, &inflate_budget, &s);
      *inflate_ms += boot_state_mono_ms() - t0;
      if (why) return refuse("section %zu (tag %u): %s", i + 1, s.tag, why);
    }
    if (s.kind) {
      // Runs on the plain bytes and before any section is applied, so a refusal here still leaves
      // the machine as it was.
      if (const char *why = s.kind->check(s.data, s.size))
        return refuse("section %zu (tag %u, %s): %s", i + 1, s.tag, s.kind->name, why);
    }
  }
  // Gathers all missing tags for one message instead of stopping at the first.
  std::string missing;
  auto need = [&](uint32_t tag) {
    if (!seen[tag]) missing += (missing.empty() ? "" : ",") + std::to_string(tag);
  };
  for (uint32_t tag = BS_TAG_CPU; tag <= BS_TAG_MDEC; tag++) need(tag);
  // Asked for only if this machine has such memory to restore; otherwise its old content would
  // survive the load unnoticed.
  if (psx_mod_memory_snapshot_bytes() != 0) need(BS_TAG_MOD_MEMORY);
  // Images before version 9 may lack these two, so they are accepted without an image check, and
  // those before 10 without the interrupt section.
  if (version >= 9) {
    need(BS_TAG_GAME_STARTED);
    need(BS_TAG_IMAGE_CHECK);
  }
  if (version >= 10) need(BS_TAG_IRQ_CHECKS);
  if (!missing.empty()) return refuse("sections missing: tags %s", missing.c_str());
  // Bytes past the last section belong to no image: a file grown or joined to another.
  if (at != len) return refuse("%zu bytes after the image's last section", len - at);
  return 1;
}

// Works in two phases: everything that can refuse the image comes first, and once examine has
// succeeded no path returns failure. It does not restart execution; boot_state_resume is a
// separate step for the caller.
int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, CPUState *cpu) {
  const double t0 = boot_state_mono_ms();
  char reasons[256];
  if (!cpu) return refuse("no CPU context to load into");
  // The first reason picks the words for the screen: a wrong magic, a short or an oversized file
  // is no save state at all, and the rest comes from a different build, BIOS or game.
  if (!boot_state_check_buffer(data, len, bios, entry, reasons, sizeof reasons))
    return refuse_as(std::strncmp(reasons, "magic", 5) == 0 || std::strncmp(reasons, "missing", 7) == 0 ||
                             std::strncmp(reasons, "too_large", 9) == 0
                         ? "not a save state"
                         : "made by another build, BIOS or game",
                     reasons[0] ? reasons : "unknown");
  std::vector<Section> sections;
  double inflate_ms = 0;
  if (!examine(data, len, snap_le32(data + 4), &sections, &inflate_ms)) return 0;

  double applied[BS_APPLY_KINDS] = {};
  boot_state_sections_begin_load();
  // Applied in the order of the image, which is the order the writer used.
  for (const Section &s : sections) {
    if (!s.kind) continue;
    const double a = boot_state_mono_ms();
    s.kind->apply(s.data, s.size, cpu);
    applied[boot_state_apply_kind(s.tag)] += boot_state_mono_ms() - a;
  }
  overlay_watch_invalidate_after_ram_restore();
  // An empty reason marks success and blanks the brief text as well.
  s_reject.clear();
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
               "apply_other=%.1f total=%.1f ms (file=%zu)\n",
               inflate_ms, applied[BS_APPLY_RAM], applied[BS_APPLY_VRAM], applied[BS_APPLY_SPU_RAM],
               applied[BS_APPLY_OTHER], boot_state_mono_ms() - t0, len);
  return 1;
}

// Tells an absent file from an unreadable one, so the screen can say that the slot is empty. The
// size limit is passed to the read itself, before the image is looked at.
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu) {
  if (!path) return refuse("missing (null)");
  std::vector<uint8_t> image;
  std::string err;
  if (!plat_is_regular_file(path)) return refuse_as("slot is empty", (std::string("missing ") + path).c_str());
  if (!plat_read_file(path, &image, &err, BOOT_STATE_MAX_BYTES)) return refuse_as("cannot read the file", err.c_str());
  if (image.size() < BOOT_STATE_HEADER_BYTES) return refuse("bad size %zu for %s", image.size(), path);
  return boot_state_load_buffer(image.data(), image.size(), bios, entry, cpu);
}

// ---- resuming ----

int boot_state_resume_pc_ok(uint32_t pc) {
  // The address must be nonzero, a multiple of four (0x80010002 fails), none of the three fixed
  // addresses, and one the dispatcher knows. The cheap tests run first.
  return pc != 0 && !(pc & 3) && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u && psx_is_dispatchable(pc);
}

// Call after a successful load, with the CPU state it filled. Clock and interrupts are brought in
// line with the restored values first, then the sections' own follow-up, and the scheduler comes
// last because it takes up execution at the restored pc.
void boot_state_resume(CPUState *cpu) {
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  boot_state_sections_resume(cpu->pc);
  psx_scheduler_resume_at(cpu->pc);
}

// ---- capture at the game's start ----

static struct {
  // An empty path means that no capture is pending.
  std::string path;
  uint32_t bios = 0, entry = 0;
} s_capture;

void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry) {
  // A null path or one longer than 511 characters cancels a pending capture instead of being cut
  // short, which would name a different file.
  s_capture.path = path && std::strlen(path) <= 511 ? path : "";
  s_capture.bios = bios;
  s_capture.entry = entry;
}

void boot_state_trigger_capture(CPUState *cpu) {
  if (s_capture.path.empty() || !cpu) return;
  // The path is taken out and cleared before saving, so a second trigger does nothing, even if
  // this save fails. To capture again, boot_state_set_capture must be called anew.
  const std::string path = s_capture.path;
  s_capture.path.clear();
  boot_state_save(cpu, s_capture.bios, s_capture.entry, path.c_str());
}
