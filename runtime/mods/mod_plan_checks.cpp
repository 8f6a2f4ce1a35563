// Mod plan resolution, last stage: the plan tested as a whole (one derived disc at most,
// one owner per plugin id, well-formed writes, agreeing guard bytes and no two claimants
// giving one byte different values, for writes and disc overlays alike; earlier
// claimants win), then the fingerprint: the SHA-256 of a canonical text of the source
// disc, every package's feature states and option values and every plan entry. Save
// states, resident disc-file packs and the diagnostics identity are scoped by it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "runtime/mods/mod_package_manager.h"

namespace PSXVarnV4 {

namespace {

using Write = ModResolution::Write;

// These names go into diagnostics and into the fingerprint text alike, so renaming one changes the
// fingerprint of every plan that uses it.
const char *target_name(ModPatchTarget t) {
  return t == ModPatchTarget::main_exe ? "main_exe" : t == ModPatchTarget::disc_raw ? "disc_raw" : "disc_user";
}

// Lower-case digits with no prefix or padding: 255 gives "ff", 0 gives "0". A 64-bit value needs
// at most 16 digits, so the buffer always holds it.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", (unsigned long long)v);
  return buf;
}

// Accepts two shapes: a whole write, with no fields and a replacement as long as the guard, or a
// sparse one, with fields and an empty replacement. The helpers below index into these vectors
// unchecked, so a write must pass here before it reaches them.
bool well_formed(const Write &w) {
  // A window past the end of the address space would wrap every range test below.
  if (w.expected.empty() || w.expected.size() > UINT64_MAX - w.address) return false;
  if (w.fields.empty()) return w.replace.size() == w.expected.size();
  if (!w.replace.empty()) return false;
  uint64_t end = 0;
  for (const Write::Field &f : w.fields) {
    // Fields must be non-empty, ascending and disjoint, though they may touch. The offset is
    // tested against the guard size before the subtraction, which would otherwise wrap. With an
    // 8-byte guard, a field at offset 6 may hold 2 bytes but not 3.
    if (f.bytes.empty() || f.offset < end || f.offset > w.expected.size() ||
        f.bytes.size() > w.expected.size() - f.offset)
      return false;
    end = f.offset + f.bytes.size();
  }
  return true;
}

// The position must lie inside the write's guard window; write_compatible passes only positions
// from the overlap of both windows.
uint8_t guard_at(const Write &w, uint64_t position) { return w.expected[position - w.address]; }

// The byte W writes at an absolute position, when W owns it.
std::optional<uint8_t> written_at(const Write &w, uint64_t position) {
  // Testing the lower bound first keeps the unsigned subtraction from wrapping.
  if (position < w.address || position - w.address >= w.expected.size()) return std::nullopt;
  const uint64_t at = position - w.address;
  if (w.fields.empty()) return w.replace[at];
  for (const Write::Field &f : w.fields)
    if (at >= f.offset && at - f.offset < f.bytes.size()) return f.bytes[at - f.offset];
  // A byte that is guarded but lies between the fields belongs to nobody here, which lets two
  // sparse writes share a guard window while changing different bytes.
  return std::nullopt;
}

// Owned byte ranges [begin, end) in absolute positions, in ascending order.
std::vector<std::pair<uint64_t, uint64_t>> owned_ranges(const Write &w) {
  if (w.fields.empty()) return {{w.address, w.address + w.expected.size()}};
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const Write::Field &f : w.fields) out.push_back({w.address + f.offset, w.address + f.offset + f.bytes.size()});
  return out;
}

// Ignores both the owner and the target; check_writes has already matched the targets when it
// calls this.
bool same_write(const Write &a, const Write &b) {
  if (a.address != b.address || a.expected != b.expected || a.replace != b.replace ||
      a.fields.size() != b.fields.size())
    return false;
  for (size_t i = 0; i < a.fields.size(); i++)
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
  return true;
}

// The verb brings its own surrounding spaces. The message lands in the errors as well as the
// diagnostics, and a single error is enough for check_plan to refuse the whole plan.
void refuse(ModResolution &plan, const std::string &resource, const std::string &verb, const std::string &package,
            const std::string &feature, const std::string &other_package, const std::string &other_feature) {
  ModResolution::Diagnostic d;
  d.resource = resource;
  d.package_id = package;
  d.feature_id = feature;
  d.other_package_id = other_package;
  d.other_feature_id = other_feature;
  d.message = package + "/" + feature + verb + resource + " with " + other_package + "/" + other_feature;
  plan.errors.push_back(d.message);
  plan.diagnostics.push_back(std::move(d));
}

// False (with the diagnostic) when W cannot stand beside the accepted A.
bool write_compatible(ModResolution &plan, const Write &w, const Write &a) {
  // The shared window is [lo, hi). Disjoint writes give lo >= hi, so neither loop runs and they
  // are compatible.
  const uint64_t lo = std::max(w.address, a.address);
  const uint64_t hi = std::min(w.address + w.expected.size(), a.address + a.expected.size());
  // Both guards describe what the target holds beforehand, so where they overlap they must agree
  // even on bytes neither write changes; otherwise at most one of them could match.
  for (uint64_t p = lo; p < hi; p++)
    if (guard_at(w, p) != guard_at(a, p)) {
      refuse(plan, byte_resource(w.target, p), " has an incompatible guard at ", w.package_id, w.feature_id,
             a.package_id, a.feature_id);
      return false;
    }
  for (uint64_t p = lo; p < hi; p++) {
    const auto ww = written_at(w, p), aw = written_at(a, p);
    // Two owners of a byte are fine when they write the same value: 0x24 against 0x24 passes, 0x24
    // against 0x25 collides. Only the first differing byte is reported.
    if (ww && aw && *ww != *aw) {
      refuse(plan, byte_resource(w.target, p), " collides at ", w.package_id, w.feature_id, a.package_id,
             a.feature_id);
      return false;
    }
  }
  return true;
}

void check_writes(ModResolution &plan) {
  std::vector<Write> accepted;
  for (Write &w : plan.writes) {
    if (!well_formed(w)) {
      plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
      continue;
    }
    bool keep = true;
    for (const Write &a : accepted) {
      if (a.target != w.target) continue;
      // The duplicate test comes first so that an exact repeat is dropped without a diagnostic,
      // leaving the earlier claimant as owner. A partial overlap that agrees keeps both writes.
      if (same_write(w, a) || !write_compatible(plan, w, a)) {
        keep = false;
        break;
      }
    }
    if (keep) accepted.push_back(std::move(w));
  }
  plan.writes = std::move(accepted);
}

// Runs after check_writes, because written_at and owned_ranges need the well-formed writes it
// leaves behind.
void check_overlays(ModResolution &plan) {
  std::vector<ModResolution::Overlay> accepted;
  for (ModResolution::Overlay &o : plan.overlays) {
    const uint64_t begin = o.offset, end = o.offset + o.payload.size();
    bool keep = true;
    for (const Write &w : plan.writes) {
      if (w.target != o.target || !keep) continue;
      for (const auto &range : owned_ranges(w)) {
        // Only owned bytes are compared, not guard bytes. A sparse write at 0x100 with one 2-byte
        // field at offset 4 is tested at 0x104 and 0x105 alone, and written_at has a value at each
        // of them.
        for (uint64_t p = std::max(begin, range.first); p < std::min(end, range.second); p++)
          if (*written_at(w, p) != o.payload[p - begin]) {
            refuse(plan, byte_resource(o.target, p), " collides at ", o.package_id, o.feature_id, w.package_id,
                   w.feature_id);
            keep = false;
            break;
          }
        // Leaves the range loop after a collision; the keep tests then skip the remaining writes
        // and accepted overlays, so an overlay gets one diagnostic at most.
        if (!keep) break;
      }
    }
    for (const ModResolution::Overlay &a : accepted) {
      if (!keep) break;
      if (a.target != o.target) continue;
      const uint64_t lo = std::max(begin, a.offset), hi = std::min(end, a.offset + a.payload.size());
      if (lo >= hi) continue;
      // An exact repeat is dropped silently. If only the expected hash differs, the byte loop
      // below finds no conflict and both overlays stay.
      if (a.offset == o.offset && a.payload == o.payload && a.expected_sha256 == o.expected_sha256) {
        keep = false;
        break;
      }
      for (uint64_t p = lo; p < hi; p++)
        if (o.payload[p - begin] != a.payload[p - a.offset]) {
          refuse(plan, byte_resource(o.target, p), " collides at ", o.package_id, o.feature_id, a.package_id,
                 a.feature_id);
          keep = false;
          break;
        }
    }
    if (keep) accepted.push_back(std::move(o));
  }
  plan.overlays = std::move(accepted);
}

void check_plugins(ModResolution &plan) {
  std::vector<ModResolution::Plugin> accepted;
  for (ModResolution::Plugin &p : plan.plugins) {
    const auto it = std::find_if(accepted.begin(), accepted.end(),
                                 [&](const ModResolution::Plugin &a) { return a.id == p.id; });
    // The same feature naming a plugin twice is folded into one entry; a different feature or
    // package claiming the id is a collision.
    if (it == accepted.end()) {
      accepted.push_back(std::move(p));
    } else if (it->package_id != p.package_id || it->feature_id != p.feature_id) {
      refuse(plan, "plugin:" + p.id, " collides at ", p.package_id, p.feature_id, it->package_id, it->feature_id);
    }
  }
  plan.plugins = std::move(accepted);
}

}  // namespace

std::string byte_resource(ModPatchTarget target, uint64_t position) {
  return std::string(target_name(target)) + ":0x" + hex(position) + "-0x" + hex(position + 1);
}

// Entries are written in plan order, so that order is part of the plan's identity, and any change
// to this layout changes existing fingerprints.
std::string plan_fingerprint_text(const std::map<std::string, ModSelection> &effective,
                                  const std::string &disc_sha256, const ModResolution &plan) {
  std::string t = "source_disc=" + disc_sha256 + "\n";
  for (const ModPackage *p : plan.packages) {
    const ModSelection &s = stored_or_empty(effective, p->id);
    t += p->id + "@" + p->version + "\n";
    for (const ModFeature &f : p->features) {
      // Disabled features and their options are written too, not just the active ones.
      t += "feature:" + f.id + "=" + (feature_effectively_enabled(f, s) ? "enabled" : "disabled") + "\n";
      for (const ModOption &o : p->options)
        if (o.feature == f.id)
          t += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, s, f.id, o.id) + "\n";
    }
  }
  for (const Write &w : plan.writes) {
    const std::string owner = ":" + w.package_id + ":" + w.feature_id + "\n";
    if (w.fields.empty()) {
      t += std::string(target_name(w.target)) + "@" + hex(w.address) + ":" + hex_bytes(w.expected) + ">" +
           hex_bytes(w.replace) + owner;
      continue;
    }
    // The prefix keeps sparse entries distinct from whole writes, and each field ends with a
    // comma, the last one included.
    t += std::string("sparse_") + target_name(w.target) + "@" + hex(w.address) + ":guard=" + hex_bytes(w.expected) +
         ":owned=";
    for (const Write::Field &f : w.fields) t += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
    t += owner;
  }
  for (const ModResolution::Overlay &o : plan.overlays)
    t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
         hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" + o.feature_id + "\n";
  for (const ModResolution::DerivedDisc &d : plan.derived_discs)
    t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
         d.output_sha256 + ":" + d.package_id + "\n";
  for (const ModResolution::Plugin &p : plan.plugins)
    t += "plugin:" + p.id + ":" + p.package_id + ":" + p.feature_id + "\n";
  for (const ModResolution::Resource &r : plan.resources) {
    t += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.id + "=";
    // With contents loaded, the format, size and hash identify the resource, so moving the file
    // leaves the fingerprint alone. Without them the path text is used, and a move changes it.
    t += r.data ? r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256 : r.path.string();
    t += "\n";
  }
  return t;
}

void check_plan(const std::map<std::string, ModSelection> &effective, const std::string &disc_sha256,
                ModResolution &plan) {
  if (plan.derived_discs.size() > 1) {
    std::string line = "more than one derived-disc provider is active: ";
    for (size_t i = 0; i < plan.derived_discs.size(); i++)
      line += (i ? ", " : "") + plan.derived_discs[i].package_id;
    plan.errors.push_back(line);
  }
  check_plugins(plan);
  check_writes(plan);
  check_overlays(plan);
  // Errors already in the plan on entry count as well. The fingerprint is taken after the checks,
  // so dropped duplicates never reach its text.
  if (plan.errors.empty()) {
    plan.fingerprint = fingerprint_text(plan_fingerprint_text(effective, disc_sha256, plan));
    plan.selections = effective;
    plan.ok = true;
    return;
  }
  // The contents go, while errors, diagnostics, implicit features and the left-out list stay to
  // explain the refusal.
  plan.packages.clear();
  plan.writes.clear();
  plan.overlays.clear();
  plan.derived_discs.clear();
  plan.plugins.clear();
  plan.resources.clear();
}

}  // namespace PSXVarnV4
