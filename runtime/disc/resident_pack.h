// Resident packs: a chosen set of disc files, each read whole from the mounted disc, kept
// in one block of host memory with blobs a client derives from them, so that the client
// serves reads of those files by LBA from memory and fetches its derived blobs by index.
// Packs are cached on disk ("<format>-<key>.pack", magic "PSXRES01") and loaded instead
// of read and derived again; a cached file that fails any check is never trusted: it is
// rebuilt from the disc and replaced. The entry points have C linkage for clients of the
// runtime; the disc reads, the mod plan's fingerprint, the counters and guest reads come
// from the mod runtime through a hook record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

typedef struct PSXResidentFileSpec {
  const char *name;             // the file's path on the disc
  uint32_t expected_size;       // 0: not checked
  const char *expected_sha256;  // null, or 64 lowercase hexadecimal digits of the padded content
} PSXResidentFileSpec;

// Called once per file after it was read with its bytes padded with zeros to whole
// 2048-byte sectors; nonzero for success. It adds derived blobs with psx_resident_emit.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t size,
                                   int stock, void *user);

typedef struct PSXResidentSpec {
  uint32_t struct_size;  // as the caller built it; at least 72
  const char *title;     // names the cache folder: no full stop, slash, colon or backslash
  const char *format;    // names the kind of pack: ASCII letters, digits, '-', '.', '_'
  const PSXResidentFileSpec *files;
  uint32_t file_count;      // at least 1
  uint32_t strict;          // 1: a file that differs from its expected digest fails the build
  uint32_t max_file_bytes;  // 0: 737,280,000
  PSXResidentDeriveFn derive;
  void *derive_user;
  uint32_t keep_packs;  // older packs of the format the cache keeps; 0: 3
} PSXResidentSpec;

typedef struct PSXResidentGuestRange {
  uint32_t start, end;  // guest addresses start .. end - 1
} PSXResidentGuestRange;

// The pack for the request: the cached one when it passes every check and still matches
// the mounted disc, else one built from the disc (and cached when a mod plan is
// committed). Null when the request is invalid or the build fails. The pack stays valid
// until the next preparation with the same title and format.
const PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);
// A derived blob for `file` from inside derive: 1 when added.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t kind, const uint8_t *tag16, const uint8_t *data,
                      uint32_t length);

// Queries; a null pack or an index past the end gives 0 or null. Returned pointers point
// into the pack's store.
uint32_t psx_resident_file_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *bytes, uint32_t *padded);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
// The `bytes` bytes from sector `lba` when they lie inside one file of the pack.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, uint32_t *kind,
                                    uint8_t *tag16, uint32_t *size);
// 1 when the SHA-256 of the guest bytes of the ranges, in order, is `expected` (64
// lowercase hexadecimal digits).
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *expected);

// Reports (JSON): every pack's status, and the newest read events with frames in
// [first_frame, last_frame] (at most max_entries). 1 when the report and its terminator
// fit into the buffer, which then holds it; else 0 and the buffer is not written.
int psx_resident_status_json(char *buf, int size);
int psx_resident_events_json(char *buf, int size, uint64_t first_frame, uint64_t last_frame, uint32_t max_entries);
// A read a client served (served nonzero) or could not serve from a pack; `op` must stay
// valid (a literal). Returns 1 when served.
int psx_resident_record(const char *op, int file, uint32_t lba, uint32_t bytes, int served);

#ifdef __cplusplus
}

// What the packs need of the mod runtime and the core; the mod runtime installs it. An
// empty slot: no mod plan (nothing is cached), no disc, no counters, guest bytes and
// clocks read 0.
struct PsxResidentHooks {
  // The committed mod plan's fingerprint, empty when none is committed.
  std::string (*plan_fingerprint)();
  // The first sector and size of a file on the mounted disc: 1 when found.
  int (*disc_file_extent)(const char *name, uint32_t *first_lba, uint32_t *size);
  // A whole file (at most `limit` bytes, 0 none) in whole 2048-byte sectors; false with
  // "<name>: <reason>" in *error.
  bool (*read_disc_file)(const char *name, uint32_t limit, std::vector<uint8_t> *bytes, uint32_t *first_lba,
                         uint32_t *size, std::string *error);
  void (*counter_add)(const char *name, uint32_t amount);
  uint8_t (*read_guest_byte)(uint32_t address);
  uint64_t (*guest_cycle)();
  uint64_t (*frame)();
};
void psx_resident_set_hooks(const PsxResidentHooks *hooks);
#endif
