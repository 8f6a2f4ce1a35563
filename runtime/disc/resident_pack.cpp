// Resident packs: the in-memory pack and its queries, the pack key, and the cache file
// ("PSXRES01"): its writer, and its reader, which takes a file only when every check
// passes (sizes, magic, version, key, the digest of header and tables, every blob inside
// the store, every blob's digest). Owns the hook record through which the packs reach
// the mod runtime and the core.
#include <algorithm>
#include <cstring>

#include "runtime/disc/resident_internal.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/sha256.h"

// Stores files and derived data as blobs in one byte store, with equal contents held once, and
// answers queries with pointers into that store. File and derived records name blobs by index, so
// the tables and the store must stay consistent. resident_pack_save writes header, tables, their
// digest and the store; resident_pack_load checks them before a pack comes out, and
// resident_index_lba rebuilds the sorted index that psx_resident_find_lba searches. A separate
// path hashes guest memory through the installed hooks and compares it with an expected digest.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
constexpr uint32_t kVersion = 1;
// The header is magic 8, version 4, three counts 12, key 32 and store size 8, together 64. The
// digest of header and tables follows the tables, so the store begins at 96 plus the table bytes.
constexpr uint64_t kHeaderBytes = 64, kDigestBytes = 32;
constexpr uint64_t kFileRecBytes = 20, kDerivedRecBytes = 28, kBlobRecBytes = 48;

static PsxResidentHooks s_hooks = {};

// The record is copied, so the caller's struct may go away afterwards; null clears the slots.
void psx_resident_set_hooks(const PsxResidentHooks *hooks) { s_hooks = hooks ? *hooks : PsxResidentHooks{}; }
const PsxResidentHooks &resident_hooks() { return s_hooks; }

void resident_count(const char *counter) {
  if (s_hooks.counter_add) s_hooks.counter_add(counter, 1);
}

std::string resident_hex(const ResidentDigest &d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// ---- the model

void resident_index_lba(PSXResidentPack &p) {
  // Neither the index nor the modified count is stored in the cache file, so both are rebuilt
  // after a load and have to be rebuilt whenever files changes.
  p.lba_index.resize(p.files.size());
  for (uint32_t i = 0; i < p.lba_index.size(); i++) p.lba_index[i] = i;
  std::sort(p.lba_index.begin(), p.lba_index.end(),
            [&](uint32_t a, uint32_t b) { return p.files[a].lba < p.files[b].lba; });
  p.modified = (uint32_t)std::count_if(p.files.begin(), p.files.end(),
                                       [](const PSXResidentPack::FileRec &f) { return f.stock == 0; });
}

bool resident_add_blob(PSXResidentSink &sink, const uint8_t *data, uint32_t length, uint32_t *index,
                       std::string *error) {
  ResidentDigest d;
  psx_sha256_compute(data, length, d.data());
  const auto known = sink.blob_of.find(d);
  if (known != sink.blob_of.end()) {
    *index = known->second;
    return true;
  }
  PSXResidentPack &p = *sink.pack;
  // Rounds up to the next multiple of 16: a store of 20 bytes puts the next blob at 32. The limit
  // is tested before the store grows, so a refusal leaves the pack unchanged.
  const uint64_t offset = (p.store.size() + 15) & ~(uint64_t)15;
  if (offset + length > kResidentStoreLimit) {
    *error = "pack size limit";
    return false;
  }
  // This fills the gap with zeros and may move the store, so data must not point into it.
  p.store.resize(offset);
  p.store.insert(p.store.end(), data, data + length);
  *index = (uint32_t)p.blobs.size();
  p.blobs.push_back({offset, length, d});
  sink.blob_of[d] = *index;
  return true;
}

// ---- the key

ResidentDigest resident_pack_key(const PSXResidentSpec &spec, const std::string &fingerprint) {
  PsxSha256Ctx c;
  psx_sha256_init(&c);
  // The byte after each piece marks its end; without it the pairs ab, c and a, bc would give the
  // same key.
  auto piece = [&](const std::string &text) {
    psx_sha256_update(&c, text.data(), text.size());
    psx_sha256_update(&c, "", 1);
  };
  piece("PSXRES01");
  piece(fingerprint);
  piece(spec.title);
  piece(spec.format);
  piece(std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
  for (uint32_t i = 0; i < spec.file_count; i++) {
    const PSXResidentFileSpec &f = spec.files[i];
    piece(f.name);
    piece(std::to_string(f.expected_size));
    piece(f.expected_sha256 ? f.expected_sha256 : "");
  }
  ResidentDigest d;
  psx_sha256_final(&c, d.data());
  return d;
}

// ---- the file

static void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static void put64(std::vector<uint8_t> &b, uint64_t v) {
  for (int i = 0; i < 8; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint64_t get64(const uint8_t *p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

int resident_pack_save(const std::string &path, const PSXResidentPack &pack, const ResidentDigest &key,
                       std::string *error) {
  std::vector<uint8_t> head(kMagic, kMagic + 8);
  put32(head, kVersion);
  put32(head, (uint32_t)pack.files.size());
  put32(head, (uint32_t)pack.derived.size());
  put32(head, (uint32_t)pack.blobs.size());
  head.insert(head.end(), key.begin(), key.end());
  put64(head, pack.store.size());
  for (const PSXResidentPack::FileRec &f : pack.files)
    for (uint32_t v : {f.lba, f.bytes, f.padded, f.stock, f.blob}) put32(head, v);
  for (const PSXResidentPack::DerivedRec &d : pack.derived) {
    put32(head, d.file);
    put32(head, d.kind);
    head.insert(head.end(), d.tag, d.tag + 16);
    put32(head, d.blob);
  }
  for (const PSXResidentPack::Blob &b : pack.blobs) {
    put64(head, b.offset);
    put32(head, b.size);
    put32(head, 0);
    head.insert(head.end(), b.sha256.begin(), b.sha256.end());
  }
  // Covers header and tables only. The store is covered through the blob digests within the
  // tables.
  ResidentDigest check;
  psx_sha256_compute(head.data(), head.size(), check.data());
  head.insert(head.end(), check.begin(), check.end());
  // Taken after the last insert into head, which could have moved its bytes.
  const PlatWritePart parts[] = {{head.data(), head.size()}, {pack.store.data(), pack.store.size()}};
  return plat_write_file_atomic_parts(path, parts, 2, error);
}

// Reads `n` bytes at `offset` whole.
static bool read_at(PlatFile *f, uint64_t offset, void *out, uint64_t n) {
  return n == 0 || plat_file_read_at(f, offset, out, (size_t)n) == (int64_t)n;
}

// Every check of a cached file, in order; the reason of the first that fails.
static std::unique_ptr<PSXResidentPack> load_checked(PlatFile *f, uint64_t size, const ResidentDigest &key,
                                                     uint32_t file_count, std::string *why) {
  auto refuse = [&](const char *reason) {
    *why = reason;
    return nullptr;
  };
  if (size < kHeaderBytes || size > kResidentStoreLimit) return refuse("file size out of range");
  uint8_t h[kHeaderBytes];
  if (!read_at(f, 0, h, kHeaderBytes)) return refuse("header unreadable");
  if (std::memcmp(h, kMagic, 8) != 0) return refuse("not a resident pack");
  if (get32(h + 8) != kVersion) return refuse("unknown version");
  const uint32_t files = get32(h + 12), derived = get32(h + 16), blobs = get32(h + 20);
  if (files != file_count) return refuse("another number of files");
  if (std::memcmp(h + 24, key.data(), 32) != 0) return refuse("made for another request");
  const uint64_t store = get64(h + 56);
  // Worked out in 64 bits, so counts from a damaged header cannot wrap. Two files, one derived
  // entry and two blobs give 40 + 28 + 96 = 164, so the store begins at 260. The first test below
  // keeps the subtraction in the second from going under zero.
  const uint64_t tables = kFileRecBytes * files + kDerivedRecBytes * derived + kBlobRecBytes * blobs;
  if (96 + tables > size || store != size - 96 - tables) return refuse("sizes do not add up");

  std::vector<uint8_t> head(kHeaderBytes + tables + kDigestBytes);
  std::memcpy(head.data(), h, kHeaderBytes);
  if (!read_at(f, kHeaderBytes, head.data() + kHeaderBytes, tables + kDigestBytes)) return refuse("tables unreadable");
  ResidentDigest check;
  psx_sha256_compute(head.data(), kHeaderBytes + tables, check.data());
  if (std::memcmp(check.data(), head.data() + kHeaderBytes + tables, 32) != 0) return refuse("tables damaged");

  auto p = std::make_unique<PSXResidentPack>();
  // One cursor runs through the three tables, so the loops must keep the order in which the writer
  // lays them out.
  const uint8_t *r = head.data() + kHeaderBytes;
  for (uint32_t i = 0; i < files; i++, r += kFileRecBytes)
    p->files.push_back({get32(r), get32(r + 4), get32(r + 8), get32(r + 12), get32(r + 16)});
  for (uint32_t i = 0; i < derived; i++, r += kDerivedRecBytes) {
    PSXResidentPack::DerivedRec d = {get32(r), get32(r + 4), {}, get32(r + 24)};
    std::memcpy(d.tag, r + 8, 16);
    p->derived.push_back(d);
  }
  for (uint32_t i = 0; i < blobs; i++, r += kBlobRecBytes) {
    PSXResidentPack::Blob b = {get64(r), get32(r + 8), {}};
    std::memcpy(b.sha256.data(), r + 16, 32);
    // Tested by subtraction, because offset plus size could wrap for a huge offset.
    if (b.offset > store || store - b.offset < b.size) return refuse("blob outside the store");
    p->blobs.push_back(b);
  }
  // The blob index is checked before it is used, and bytes against padded before they are
  // subtracted. Padded must be the length rounded up to whole sectors: 5000 bytes need 6144,
  // leaving 1144, while 8192 would leave 3192 and be refused. The queries index blobs without
  // checking again.
  for (const PSXResidentPack::FileRec &fr : p->files)
    if (fr.blob >= blobs || p->blobs[fr.blob].size != fr.padded || fr.padded % kResidentSector ||
        fr.bytes > fr.padded || fr.padded - fr.bytes >= kResidentSector)
      return refuse("file entry inconsistent");
  for (const PSXResidentPack::DerivedRec &d : p->derived)
    if (d.blob >= blobs || d.file >= files) return refuse("derived entry inconsistent");

  p->store.resize(store);
  if (!read_at(f, 96 + tables, p->store.data(), store)) return refuse("store unreadable");
  for (const PSXResidentPack::Blob &b : p->blobs) {
    ResidentDigest d;
    psx_sha256_compute(p->store.data() + b.offset, b.size, d.data());
    if (d != b.sha256) return refuse("blob damaged");
  }
  resident_index_lba(*p);
  return p;
}

std::unique_ptr<PSXResidentPack> resident_pack_load(const std::string &path, const ResidentDigest &key,
                                                    uint32_t file_count, std::string *why) {
  uint64_t size = 0;
  PlatFile *f = plat_file_open_read(path, &size, why);
  if (!f) return nullptr;
  std::unique_ptr<PSXResidentPack> p;
  // A failed allocation is caught here so that the file is still closed; p is then null.
  try {
    p = load_checked(f, size, key, file_count, why);
  } catch (const std::bad_alloc &) {
    *why = "out of memory";
  }
  plat_file_close(f);
  return p;
}

// ---- queries

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack *pack) { return pack ? (uint32_t)pack->files.size() : 0; }

static const PSXResidentPack::FileRec *file_at(const PSXResidentPack *pack, uint32_t index) {
  return pack && index < pack->files.size() ? &pack->files[index] : nullptr;
}

// The pointer leads into the pack's store and lives no longer than the pack. For a bad index the
// outputs are left unwritten.
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *bytes, uint32_t *padded) {
  const PSXResidentPack::FileRec *f = file_at(pack, index);
  if (!f) return nullptr;
  if (bytes) *bytes = f->bytes;
  if (padded) *padded = f->padded;
  return pack->store.data() + pack->blobs[f->blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index) {
  const PSXResidentPack::FileRec *f = file_at(pack, index);
  return f ? f->lba : 0;
}

// A bad index gives 0, the same answer as a modified file, so compare the index with the file
// count first.
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index) {
  const PSXResidentPack::FileRec *f = file_at(pack, index);
  return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack *pack) { return pack ? pack->modified : 0; }

const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t bytes, uint32_t *file) {
  if (!pack || pack->lba_index.empty()) return nullptr;
  // Finds the first file starting after lba and steps back one. With files at 100 and 200, each of
  // 6144 padded bytes, lba 102 lands in the first at offset 4096 and a 2048-byte request just
  // fits; lba 103 has offset 6144, nothing left, and returns null. A request never runs on into
  // the next file.
  const auto after = std::upper_bound(pack->lba_index.begin(), pack->lba_index.end(), lba,
                                      [&](uint32_t l, uint32_t i) { return l < pack->files[i].lba; });
  if (after == pack->lba_index.begin()) return nullptr;
  const uint32_t index = *(after - 1);
  const PSXResidentPack::FileRec &f = pack->files[index];
  // Multiplied in 64 bits, since a distance of 2097152 sectors already overflows 32.
  const uint64_t offset = (uint64_t)(lba - f.lba) * kResidentSector;
  if (offset > f.padded || f.padded - offset < bytes) return nullptr;
  if (file) *file = index;
  return pack->store.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack *pack) { return pack ? (uint32_t)pack->derived.size() : 0; }

const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, uint32_t *kind,
                                    uint8_t *tag16, uint32_t *size) {
  if (!pack || index >= pack->derived.size()) return nullptr;
  const PSXResidentPack::DerivedRec &d = pack->derived[index];
  const PSXResidentPack::Blob &b = pack->blobs[d.blob];
  if (file) *file = d.file;
  if (kind) *kind = d.kind;
  if (tag16) std::memcpy(tag16, d.tag, 16);
  if (size) *size = b.size;
  return pack->store.data() + b.offset;
}

int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *expected) {
  if (!ranges || !count || !expected) return 0;
  PsxSha256Ctx c;
  psx_sha256_init(&c);
  uint8_t buffer[256];
  for (uint32_t r = 0; r < count; r++) {
    // A reversed range would make the loop below run on through address wraparound, as it stops
    // only on equality.
    if (ranges[r].end < ranges[r].start) return 0;
    size_t held = 0;
    for (uint32_t a = ranges[r].start; a != ranges[r].end; a++) {
      buffer[held++] = s_hooks.read_guest_byte ? s_hooks.read_guest_byte(a) : 0;
      if (held == sizeof buffer) {
        psx_sha256_update(&c, buffer, held);
        held = 0;
      }
    }
    // Hashes the rest of this range: 300 bytes go in as 256 and then 44. The ranges form one
    // stream, so their boundaries do not affect the digest.
    psx_sha256_update(&c, buffer, held);
  }
  ResidentDigest d;
  psx_sha256_final(&c, d.data());
  // Expected must be 64 lowercase digits; uppercase does not match.
  return resident_hex(d) == expected;
}

}  // extern "C"
