// Preparing a resident pack: the request is checked, a cached pack is taken when it
// passes every check and still matches the mounted disc, otherwise the files are read
// from the disc through the mod runtime, the client derives its blobs, and the pack is
// published to the cache (when a mod plan is committed) and older packs of the format are
// pruned. A damaged or stale cache file is counted and replaced, never trusted. Owns the
// status records, one per title and format.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/disc/resident_internal.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/log.h"
#include "runtime/support/sha256.h"
#include "runtime/support/switches.h"

namespace fs = std::filesystem;

static std::vector<std::unique_ptr<ResidentRecord>> &records() {
  static std::vector<std::unique_ptr<ResidentRecord>> list;
  return list;
}

const std::vector<std::unique_ptr<ResidentRecord>> &resident_records() { return records(); }

// ---- the request

static bool format_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

static bool spec_valid(const PSXResidentSpec *s) {
  if (!s || s->struct_size < 72 || !s->title || !*s->title || !s->format || !*s->format || !s->files ||
      !s->file_count || s->strict > 1)
    return false;
  for (const char *c = s->format; *c; c++)
    if (!format_char_ok(*c)) return false;
  if (std::strpbrk(s->title, "./:\\")) return false;
  for (uint32_t i = 0; i < s->file_count; i++) {
    const PSXResidentFileSpec &f = s->files[i];
    if (!f.name || !*f.name || (f.expected_sha256 && std::strlen(f.expected_sha256) != 64)) return false;
  }
  return true;
}

static ResidentRecord &record_for(const char *title, const char *format) {
  for (auto &r : records())
    if (r->title == title && r->format == format) return *r;
  records().push_back(std::make_unique<ResidentRecord>());
  ResidentRecord &r = *records().back();
  r.title = title;
  r.format = format;
  return r;
}

// The cache folder: $PSX_RESIDENT_CACHE/<title>, else <user data>/<title>/seamless;
// empty when neither is known.
static fs::path cache_folder(const char *title) {
  const char *root = psx_switch_given(PSX_SW_RESIDENT_CACHE);
  if (root) return fs::path(root) / title;
  const std::string data = plat_data_dir();
  if (data.empty()) return {};
  return fs::path(data) / title / "seamless";
}

// ---- pruning

// Removes the packs of the format beyond the `keep` most recently used; the pack itself
// never counts. False when the listing fails part way.
static bool prune(const fs::path &pack, const std::string &format, uint32_t keep, std::string *error) {
  if (!keep) keep = 3;
  std::error_code ec;
  fs::directory_iterator it(pack.parent_path(), ec);
  if (ec) return true;
  struct Candidate {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Candidate> found;
  const std::string prefix = format + "-";
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    if (p.filename() == pack.filename() || name.compare(0, prefix.size(), prefix) != 0 || p.extension() != ".pack")
      continue;
    std::error_code time_ec;
    found.push_back({p, fs::last_write_time(p, time_ec)});
  }
  if (ec) {
    *error = "cannot list " + pack.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) { return a.written > b.written; });
  for (size_t i = keep; i < found.size(); i++) {
    std::error_code rm_ec;
    fs::remove(found[i].path, rm_ec);
  }
  return true;
}

// ---- building

// Reads every requested file and lets the client derive; the pack, or null with the
// reason in *error.
static std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string *error) {
  const PsxResidentHooks &h = resident_hooks();
  auto pack = std::make_unique<PSXResidentPack>();
  PSXResidentSink sink = {pack.get(), {}, spec.file_count, {}};
  const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kResidentDefaultMaxFile;
  for (uint32_t i = 0; i < spec.file_count; i++) {
    const PSXResidentFileSpec &f = spec.files[i];
    std::vector<uint8_t> bytes;
    uint32_t lba = 0, size = 0;
    if (!h.read_disc_file) {
      *error = std::string(f.name) + ": no disc mounted";
      return nullptr;
    }
    if (!h.read_disc_file(f.name, limit, &bytes, &lba, &size, error)) return nullptr;
    ResidentDigest d;
    psx_sha256_compute(bytes.data(), bytes.size(), d.data());
    const uint32_t stock =
        f.expected_sha256 && (!f.expected_size || f.expected_size == size) && resident_hex(d) == f.expected_sha256;
    if (spec.strict && f.expected_sha256 && !stock) {
      *error = std::string(f.name) + ": differs from the original disc";
      return nullptr;
    }
    uint32_t blob;
    if (!resident_add_blob(sink, bytes.data(), (uint32_t)bytes.size(), &blob, error)) return nullptr;
    pack->files.push_back({lba, size, (uint32_t)bytes.size(), stock, blob});
    if (!spec.derive) continue;
    const size_t derived_before = pack->derived.size();
    if (!spec.derive(&sink, i, bytes.data(), (uint32_t)bytes.size(), (int)stock, spec.derive_user)) {
      *error = !sink.error.empty() ? sink.error : std::string(f.name) + ": derive failed";
      return nullptr;
    }
    for (size_t k = derived_before; k < pack->derived.size(); k++)
      if (pack->derived[k].file != i) {
        *error = std::string(f.name) + ": derived blob names another file";
        return nullptr;
      }
  }
  resident_index_lba(*pack);
  return pack;
}

// The cached pack when it still describes the mounted disc: every file where it was.
static bool matches_disc(const PSXResidentSpec &spec, const PSXResidentPack &pack) {
  const PsxResidentHooks &h = resident_hooks();
  for (uint32_t i = 0; i < spec.file_count; i++) {
    uint32_t lba = 0, size = 0;
    if (!h.disc_file_extent || !h.disc_file_extent(spec.files[i].name, &lba, &size)) return false;
    if (lba != pack.files[i].lba || size != pack.files[i].bytes) return false;
  }
  return true;
}

// Publishes a built pack; empty on success, else the note.
static std::string publish(const fs::path &path, const PSXResidentPack &pack, const ResidentDigest &key,
                           const PSXResidentSpec &spec) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();
  std::string error;
  if (!resident_pack_save(path.string(), pack, key, &error)) return error;
  if (!prune(path, spec.format, spec.keep_packs, &error)) return error;
  return {};
}

static double ms_since(std::chrono::steady_clock::time_point t0) {
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
         1000000.0;
}

static void prepare(const PSXResidentSpec &spec, ResidentRecord &rec) {
  const std::string fingerprint =
      resident_hooks().plan_fingerprint ? resident_hooks().plan_fingerprint() : std::string();
  const ResidentDigest key = resident_pack_key(spec, fingerprint);
  // Without a mod plan nothing is cached: a pack is only as good as the plan it was
  // made under.
  bool caching = !fingerprint.empty();
  std::string note;
  fs::path path;
  if (caching) {
    const fs::path folder = cache_folder(spec.title);
    if (folder.empty()) {
      note = "no cache directory";
      caching = false;
    } else {
      path = folder / (std::string(spec.format) + "-" + resident_hex(key).substr(0, 32) + ".pack");
      rec.path = path.string();
    }
  }
  if (caching) {
    std::string why;
    std::unique_ptr<PSXResidentPack> cached = resident_pack_load(rec.path, key, spec.file_count, &why);
    if (cached && !matches_disc(spec, *cached)) {
      cached.reset();
      why = "the disc's files are not where it says";
    }
    if (cached) {
      std::error_code ec;
      fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
      std::string error;
      if (!prune(path, spec.format, spec.keep_packs, &error)) {
        rec.error = error;
        return;
      }
      rec.pack = std::move(cached);
      rec.state = "verified";
      resident_count("resident.verified");
      return;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
      resident_count("resident.cache_rejected");
      psx_log_err("resident pack %s refused (%s); rebuilding it from the disc\n", rec.path.c_str(), why.c_str());
    }
  }
  std::unique_ptr<PSXResidentPack> built = build(spec, &rec.error);
  if (!built) return;
  if (caching) note = publish(path, *built, key, spec);
  rec.pack = std::move(built);
  if (!note.empty()) {
    rec.state = "prepared (memory only: " + note + ")";
    resident_count("resident.cache_write_failed");
  } else {
    rec.state = caching ? "prepared" : "prepared (uncached: no mod plan)";
  }
  resident_count("resident.prepared");
}

extern "C" {

const PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec) {
  if (!spec_valid(spec)) {
    resident_count("resident.invalid_spec");
    return nullptr;
  }
  ResidentRecord &rec = record_for(spec->title, spec->format);
  rec.pack.reset();
  rec.error.clear();
  rec.path.clear();
  rec.state.clear();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    prepare(*spec, rec);
  } catch (const std::exception &e) {
    rec.pack.reset();
    rec.error = e.what();
  }
  if (!rec.pack) {
    rec.state = "failed";
    if (rec.error.empty()) rec.error = "preparation failed";
    resident_count("resident.prepare_failed");
  }
  rec.ms = ms_since(t0);
  return rec.pack.get();
}

int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t kind, const uint8_t *tag16, const uint8_t *data,
                      uint32_t length) {
  if (!sink || file >= sink->file_count || (!data && length)) return 0;
  static const uint8_t kEmpty[1] = {0};
  uint32_t blob;
  if (!resident_add_blob(*sink, data ? data : kEmpty, length, &blob, &sink->error)) return 0;
  PSXResidentPack::DerivedRec d = {file, kind, {}, blob};
  if (tag16) std::memcpy(d.tag, tag16, 16);
  sink->pack->derived.push_back(d);
  return 1;
}

}  // extern "C"
