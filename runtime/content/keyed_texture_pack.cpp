// The name-keyed texture pack as an object: creation (the root, the recursive scan of
// "replacements" with its name, upload and page indices), the warnings gathered while
// loading, the diagnostics record and the small accessors. The scan is bounded in
// entries walked, candidate files and entries, so a hostile folder cannot exhaust memory.
#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <system_error>

#include "runtime/content/keyed_pack_state.h"
#include "runtime/support/paths.h"

namespace fs = std::filesystem;

namespace {

// Counts whatever the walk meets, folders and unrelated files included, while kMaxFiles limits the
// candidates and later the distinct entries.
constexpr uint64_t kMaxWalked = 1048576;
constexpr size_t kMaxFiles = 262144;
constexpr int kMaxDepth = 16;
constexpr size_t kMaxNotes = 2047;

std::string lower(std::string text) {
  for (char &c : text) c = (char)std::tolower((unsigned char)c);
  return text;
}

bool has_prefix(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Collects candidate paths, sorts them, then parses them into entries. A bad file costs a note and
// is skipped, whereas a limit or a failed walk throws and makes keyed_texture_pack_create give up
// the pack.
void scan(KeyedTexturePack *pack) {
  using namespace keyed;
  std::error_code ec;
  const fs::file_status status = fs::status(pack->replacements, ec);
  // A missing folder is not an error: the status is then no directory, and the pack simply loads
  // without replacements.
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw std::runtime_error("cannot inspect replacement directory: " + ec.message());
  if (!fs::is_directory(status)) return;
  std::vector<fs::path> candidates;
  uint64_t walked = 0;
  fs::recursive_directory_iterator it(pack->replacements, fs::directory_options::skip_permission_denied, ec), end;
  // An iteration error ends the loop through ec and is raised after it, so a partial listing is
  // not mistaken for a complete one.
  for (; !ec && it != end; it.increment(ec)) {
    if (++walked > kMaxWalked) throw std::runtime_error("texture replacement directory scan limit exceeded");
    std::error_code fec;
    // Depth 0 is directly inside "replacements". At depth 16 a folder is no longer entered, but a
    // file found there is still considered.
    if (it.depth() >= kMaxDepth) {
      note(pack, "replacement nesting exceeds 16 levels");
      if (it->is_directory(fec)) it.disable_recursion_pending();
    }
    if (!it->is_regular_file(fec)) continue;
    const std::string name = lower(it->path().filename().string());
    // "vram-write-" names pass this filter although keyed_texture_parse_name refuses them, so they
    // show up as a warning instead of being skipped silently like unrelated files.
    if (!has_prefix(name, "texupload-") && !has_prefix(name, "texpage-") && !has_prefix(name, "vram-write-"))
      continue;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !image_extension(std::string_view(name).substr(dot))) {
      note(pack, "unsupported replacement image format");
      continue;
    }
    // The iterator is not told to follow directory links, so what is left to check here is a link
    // that is itself a file.
    if (it->is_symlink(fec) && !PSXVarnV4::path_stays_inside(it->path(), pack->replacements)) {
      note(pack, "replacement file leaves the replacements folder");
      continue;
    }
    if (candidates.size() >= kMaxFiles) throw std::runtime_error("texture replacement file limit (262144) exceeded");
    candidates.push_back(it->path());
  }
  if (ec) throw std::runtime_error("cannot scan replacement directory: " + ec.message());
  // Directory order is unspecified. Sorting fixes the entry numbers and decides which of several
  // files with the same key is kept.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path &path : candidates) {
    KeyedTextureKey key;
    if (keyed_texture_parse_name(path.filename().c_str(), &key)) add_entry(pack, key, path.string());
    else note(pack, "invalid or unsupported replacement filename");
  }
}

}  // namespace

namespace keyed {

// The count rises even when the text is full. Length is tested before appending, so the last
// message may carry the text past kMaxNotes.
void note(KeyedTexturePack *pack, const std::string &text) {
  pack->warnings++;
  if (pack->notes.size() > kMaxNotes) return;
  if (!pack->notes.empty()) pack->notes += "; ";
  pack->notes += text;
}

// The first file of a name keeps its entry and path, and later ones merely mark it ambiguous.
// ambiguous_count therefore counts names: three files with one stem raise it by 1.
void add_entry(KeyedTexturePack *pack, const KeyedTextureKey &key, const std::string &path) {
  const std::string name = stem(key);
  const auto found = pack->name_index.find(name);
  if (found != pack->name_index.end()) {
    Entry &first = pack->entries[found->second];
    if (!first.ambiguous) pack->ambiguous_count++;
    first.ambiguous = 1;
    return;
  }
  if (pack->entries.size() >= kMaxFiles) throw std::runtime_error("texture replacement entry limit (262144) exceeded");
  const size_t at = pack->entries.size();
  pack->name_index.emplace(name, at);
  if (key.is_page) {
    // Packs four 16-bit fields into one map key. A 256x256 rectangle at 0,0 becomes 0x01000100.
    // Pages are grouped by placement first and by hash second, so one hash of a sub-rectangle's
    // group can be looked up at a time.
    const uint64_t placement = (uint64_t)key.x << 48 | (uint64_t)key.y << 32 | (uint64_t)key.width << 16 | key.height;
    auto group = pack->page_index[key.mode].try_emplace(placement, PageGroup{key.x, key.y, key.width, key.height, {}});
    group.first->second.by_hash[key.hash].push_back(at);
  } else {
    pack->upload_index[key.mode][key.hash].push_back(at);
  }
  // The indices above already hold `at`, so the entry has to land at exactly that position, with
  // nothing appended in between.
  pack->entries.push_back(Entry{key, path, 0});
}

}  // namespace keyed

// *out is cleared first and set after scan and configuration succeed. Exceptions are turned into
// text here, and the half-built pack is deleted.
int keyed_texture_pack_create(const char *root, KeyedTexturePack **out, char *err, size_t err_size) {
  using keyed::error_text;
  if (out) *out = nullptr;
  if (!out || !root || !*root) {
    error_text("texture pack root is unset", err, err_size);
    return 0;
  }
  KeyedTexturePack *pack = nullptr;
  try {
    pack = new KeyedTexturePack;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(root), ec);
    if (ec) throw std::runtime_error("texture pack root is not a directory");
    path = path.lexically_normal();
    const fs::file_status status = fs::status(path, ec);
    // A root that does not exist yet is accepted, and an existing one that is no directory is
    // refused.
    if (!ec && fs::exists(status) && !fs::is_directory(status))
      throw std::runtime_error("texture pack root is not a directory");
    // The root may also be given as the replacements folder itself: "/a/pack/replacements" yields
    // root "/a/pack" and dumps in "/a/pack/dumps".
    if (lower(path.filename().string()) == "replacements") {
      pack->replacements = path;
      path = path.parent_path();
    } else {
      pack->replacements = path / "replacements";
    }
    pack->dumps = path / "dumps";
    pack->root = path.string();
    scan(pack);
    keyed::read_config(pack);
    *out = pack;
    return 1;
  } catch (const std::exception &e) {
    error_text(e.what(), err, err_size);
  } catch (...) {
    error_text("texture pack allocation failed", err, err_size);
  }
  delete pack;
  return 0;
}

void keyed_texture_pack_destroy(KeyedTexturePack *pack) {
  if (!pack) return;
  // The flush comes first because it needs the tracked sources, and the worker stops before the
  // delete because its mutex and queues live inside the pack.
  keyed_texture_pack_flush_dumps(pack, nullptr, 0);
  keyed::worker_stop(pack);
  delete pack;
}

void keyed_texture_pack_get_info(KeyedTexturePack *pack, KeyedTexturePackInfo *info) {
  if (!info) return;
  *info = KeyedTexturePackInfo{};
  if (!pack) return;
  std::string worker_error;
  {
    // The worker thread changes these fields, so they are copied under its mutex, which is
    // released before the notes are built.
    keyed::Worker &w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    worker_error = w.error;
    info->decoded_images = w.decodes_completed;
    info->decode_evictions = w.evictions;
    info->decoded_bytes = w.resident;
  }
  try {
    // info->notes points into this string, which is rebuilt on each call, so a pointer from an
    // earlier call must not be kept. If building it runs out of memory, the notes are empty but
    // the counters are still filled in.
    pack->info_notes = pack->notes;
    for (const std::string *text : {&pack->error, &worker_error}) {
      if (text->empty()) continue;
      if (!pack->info_notes.empty()) pack->info_notes += "; ";
      pack->info_notes += *text;
    }
  } catch (const std::exception &) {
    pack->info_notes.clear();
  }
  info->root = pack->root.c_str();
  info->notes = pack->info_notes.c_str();
  info->entry_count = pack->entries.size();
  info->ambiguous_count = pack->ambiguous_count;
  info->warning_count = pack->warnings;
  info->dumps_queued = pack->dumps_queued;
  for (const keyed::SourceRef &source : pack->queue) {
    if (source->dirty) info->pending_dump_sources++;
    info->pending_observations += source->observations.size();
  }
  info->snapshot_bytes = pack->snapshot_bytes;
}

void keyed_texture_pack_get_config(const KeyedTexturePack *pack, KeyedTexturePackConfig *config) {
  if (!config) return;
  *config = pack ? pack->config : KeyedTexturePackConfig{};
}

int keyed_texture_pack_linear_filter(const KeyedTexturePack *pack) {
  return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

uint64_t keyed_texture_pack_revision(const KeyedTexturePack *pack) { return pack ? pack->revision : 0; }
