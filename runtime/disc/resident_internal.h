// Resident packs, shared by their files (the model, format and queries; preparation;
// reports). Nothing else includes this.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/disc/resident_pack.h"

using ResidentDigest = std::array<uint8_t, 32>;

constexpr uint32_t kResidentSector = 2048;
constexpr uint64_t kResidentStoreLimit = 0x80000000ull;  // 2 GiB
constexpr uint32_t kResidentDefaultMaxFile = 737280000;   // 360,000 sectors

// Plain data: built once by preparation and not changed after it is handed out.
struct PSXResidentPack {
  struct FileRec {
    uint32_t lba, bytes, padded, stock, blob;
  };
  struct DerivedRec {
    uint32_t file, kind;
    uint8_t tag[16];
    uint32_t blob;
  };
  struct Blob {
    uint64_t offset;
    uint32_t size;
    ResidentDigest sha256;
  };
  std::vector<uint8_t> store;  // every blob at a 16-byte-aligned offset, zeros between
  std::vector<FileRec> files;  // in request order
  std::vector<DerivedRec> derived;
  std::vector<Blob> blobs;
  std::vector<uint32_t> lba_index;  // file indices by ascending lba
  uint32_t modified = 0;            // files whose stock is 0
};

// A pack under construction, handed to the client's derive.
struct PSXResidentSink {
  PSXResidentPack *pack;
  std::map<ResidentDigest, uint32_t> blob_of;  // equal contents are stored once
  uint32_t file_count;
  std::string error;  // the last failure of psx_resident_emit
};

// The installed hooks (empty slots answered neutrally).
const PsxResidentHooks &resident_hooks();
void resident_count(const char *counter);

// lba_index sorted and `modified` counted again.
void resident_index_lba(PSXResidentPack &pack);
// Stores bytes as a blob (or finds their equal): its index; false with "pack size limit".
bool resident_add_blob(PSXResidentSink &sink, const uint8_t *data, uint32_t length, uint32_t *index,
                       std::string *error);
// The pack key of a request under a mod plan's fingerprint.
ResidentDigest resident_pack_key(const PSXResidentSpec &spec, const std::string &fingerprint);
// A cached file read and checked whole for a request of `file_count` files: the pack, or
// null with the reason in *why.
std::unique_ptr<PSXResidentPack> resident_pack_load(const std::string &path, const ResidentDigest &key,
                                                    uint32_t file_count, std::string *why);
// The pack written atomically to `path` (1), or 0 with the reason in *error.
int resident_pack_save(const std::string &path, const PSXResidentPack &pack, const ResidentDigest &key,
                       std::string *error);
// 64 lowercase hexadecimal digits.
std::string resident_hex(const ResidentDigest &d);
// Status records, for the report: in the order they were created.
struct ResidentRecord {
  std::string title, format, state, error, path;
  std::unique_ptr<PSXResidentPack> pack;
  double ms = 0;
};
const std::vector<std::unique_ptr<ResidentRecord>> &resident_records();
