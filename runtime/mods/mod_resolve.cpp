// Mod plan resolution, first and second stage: which packages take part (selected,
// installed, with an enabled feature that targets this game image; an enabled one that
// does not is left out with a notice, never a refusal), the checks between
// them (dependencies, conflicts, constraints, stored option values, built-in resolvers),
// their dependency order, and then what each contributes in that order: derived discs,
// guarded writes built from the selected option values, disc overlays, trusted plugins
// and verified resources. Every problem is one line of the plan's errors; resolution
// never stops at the first and never changes the store.
#include <algorithm>

#include "runtime/mods/mod_option_values.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_version.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

using ActiveMap = std::map<std::string, const ModPackage *>;
using Effective = std::map<std::string, ModSelection>;

// An empty hash in the target matches every image, and game id "*" matches every game, so a target
// with "*" and two empty hashes fits anything. A hash that is given must equal the whole string.
bool target_matches(const ModTarget &t, const std::string &game, const std::string &exe, const std::string &disc) {
  return (t.game_id == game || t.game_id == "*") && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
         (t.disc_sha256.empty() || t.disc_sha256 == disc);
}

// A feature id the package does not declare counts as off, so a stale id in a patch or overlay
// switches that entry off without an error.
bool feature_on(const ModPackage &p, const ModSelection &s, const std::string &feature) {
  const ModFeature *f = find_feature(p, feature);
  return f && feature_effectively_enabled(*f, s);
}

// The value as bytes of the encoding, or false when it is not a canonical integer, the
// addend overflows, or the sum lies outside the encoding's range.
bool encode_value(const std::string &text, ModValueEncoding encoding, int64_t addend, uint64_t &out) {
  int64_t v = 0;
  if (!parse_canonical_int64(text, v)) return false;
  int64_t sum = 0;
  // The builtin returns true when the sum does not fit in int64_t, and the wrapped result is then
  // dropped unused.
  if (__builtin_add_overflow(v, addend, &sum)) return false;
  // The sign test has to come before the cast, since -1 would turn into a huge unsigned number.
  // For an encoding whose maximum is 255, text "250" with addend 10 gives 260 and is refused,
  // while addend 5 gives 255 and passes.
  if (sum < 0 || (uint64_t)sum > mod_encoding_max(encoding)) return false;
  out = (uint64_t)sum;
  return true;
}

// Lowest byte first: value 0x1234 with width 2 at 4 sets bytes[4] to 0x34 and bytes[5] to 0x12.
// Bytes that would land past the end are dropped, and the vector never grows.
void put_le(std::vector<uint8_t> &bytes, uint64_t at, uint64_t value, uint64_t width) {
  for (uint64_t i = 0; i < width && at + i < bytes.size(); i++) bytes[at + i] = (uint8_t)(value >> (8 * i));
}

bool integer_predicate(int64_t v, ModIntegerPredicateOp op, int64_t ref) {
  switch (op) {
    case ModIntegerPredicateOp::eq:
      return v == ref;
    case ModIntegerPredicateOp::ne:
      return v != ref;
    case ModIntegerPredicateOp::lt:
      return v < ref;
    case ModIntegerPredicateOp::le:
      return v <= ref;
    case ModIntegerPredicateOp::gt:
      return v > ref;
    case ModIntegerPredicateOp::ge:
      return v >= ref;
  }
  // Reached only by an op value outside the named ones; the predicate then fails and its patch is
  // left out.
  return false;
}

// Entries with equal order keep the sequence in which the package lists them, which is why the
// sort must be stable: orders 5, 1, 5 come out as 1, first 5, second 5.
template <typename T>
std::vector<const T *> ordered(std::vector<const T *> list) {
  std::stable_sort(list.begin(), list.end(), [](const T *a, const T *b) { return a->order < b->order; });
  return list;
}

// One package's contribution, in the package's own working state.
class PackageBuilder {
 public:
  // Keeps references only, so everything passed in must outlive the builder; resolve() uses it as
  // a temporary that runs within one statement.
  PackageBuilder(const ModPackageManager &store, const ModPackage &p, const ModSelection &s, const ActiveMap &active,
                 const Effective &effective, bool skip_prepared, ModResolution &plan)
      : store_(store), p_(p), s_(s), active_(active), effective_(effective), skip_prepared_(skip_prepared),
        plan_(plan) {}

  // The resolver kind decides only where derived discs and writes come from. Overlays, plugins and
  // resources are gathered for every package whatever its resolver.
  void run() {
    if (p_.resolver == "declarative") {
      derived_discs();
      patches();
    } else if (p_.resolver.rfind("builtin:", 0) == 0) {
      builtin();
    }
    overlays();
    plugins();
    resources();
  }

 private:
  void error(const std::string &feature, const std::string &text) {
    plan_.errors.push_back(p_.id + "/" + feature + ": " + text);
  }
  bool entry_on(const std::string &feature, const ModConditions &when) const {
    return feature_on(p_, s_, feature) && conditions_match(p_, s_, feature, when);
  }
  // Both halves are needed: the caller's flag alone changes nothing for a package without prepare
  // steps, whose media is still loaded and checked here.
  bool prepared_media_skipped() const { return skip_prepared_ && !p_.prepare.empty(); }

  void derived_discs() {
    // Derived discs belong to packages whose first feature is the legacy one, and they follow the
    // package-wide enabled flag instead of a feature's own state.
    if (p_.features.empty() || !p_.features[0].legacy || !s_.enabled) return;
    for (const ModDerivedDisc &d : p_.derived_discs)
      if (conditions_match(p_, s_, "legacy", d.when))
        plan_.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, p_.id});
  }

  void patches() {
    std::vector<const ModPatch *> candidates;
    for (const ModPatch &patch : p_.patches) {
      if (!entry_on(patch.feature, patch.when)) continue;
      if (patch.has_when_integer) {
        int64_t v = 0;
        // An option value that is not a canonical integer drops the patch quietly, the same as a
        // predicate that does not hold.
        if (!parse_canonical_int64(effective_option_value(p_, s_, patch.feature, patch.when_integer_option), v) ||
            !integer_predicate(v, patch.when_integer_op, patch.when_integer_value))
          continue;
      }
      candidates.push_back(&patch);
    }
    for (const ModPatch *patch : ordered(candidates)) build_write(*patch);
  }

  // Turns one patch into at most one write. Its bytes come from sparse fields if there are any,
  // else from an option value, else from the fixed replacement; the expected bytes go along as the
  // guard in all three cases.
  void build_write(const ModPatch &patch) {
    ModResolution::Write w;
    w.target = patch.target;
    w.address = patch.address;
    w.expected = patch.expected;
    w.package_id = p_.id;
    w.feature_id = patch.feature;
    if (!patch.fields.empty()) {
      // Two different outcomes end here: an encoding failure, which already has its error line,
      // and a set of fields that would change nothing, which is no error.
      if (!sparse_fields(patch, w.fields) || w.fields.empty()) return;
      std::stable_sort(w.fields.begin(), w.fields.end(),
                       [](const auto &a, const auto &b) { return a.offset < b.offset; });
    } else if (!patch.replace_option.empty()) {
      const std::string text = effective_option_value(p_, s_, patch.feature, patch.replace_option);
      const ModOption *o = find_option(p_, patch.feature, patch.replace_option);
      // Compares the option's text, not the encoded bytes, so the default choice leaves the image
      // alone even if its encoding differs from the guard.
      if (patch.omit_when_default && o && text == o->default_value) return;
      uint64_t v = 0;
      if (!encode_value(text, patch.replace_encoding, patch.replace_addend, v)) {
        error(patch.feature, "could not encode replace_from option " + patch.replace_option);
        return;
      }
      // Starting from the guard bytes keeps everything the option does not cover, such as the
      // opcode halves of the instructions patched below.
      w.replace = patch.expected;
      if (patch.replace_encoding == ModValueEncoding::mips_lui_ori_u32) {
        // The value is split over two 4-byte little-endian instructions whose immediate is the low
        // half. 0x80123456 puts 12 80 at bytes 0 and 1 and 56 34 at bytes 4 and 5. ori does not
        // sign-extend, so the upper half needs no carry correction.
        put_le(w.replace, 0, v >> 16, 2);
        put_le(w.replace, 4, v & 0xFFFF, 2);
      } else {
        put_le(w.replace, patch.replace_offset, v, mod_encoding_width(patch.replace_encoding));
      }
      // A write equal to its guard changes nothing and is dropped. With omit_when_default the
      // default has already returned above, so a non-default choice stays in the plan even when
      // its bytes equal the guard.
      if (w.replace == w.expected && !patch.omit_when_default) return;
    } else {
      w.replace = patch.replace;
    }
    plan_.writes.push_back(std::move(w));
  }

  // The fields that change a guard byte; false (with its error line) when one cannot be
  // encoded.
  bool sparse_fields(const ModPatch &patch, std::vector<ModResolution::Write::Field> &out) {
    // Records the whole piece as soon as one byte differs from the guard or lies beyond its end.
    // With guard 10 20 30 40, piece 20 31 at offset 1 is kept in full because of its second byte.
    // The return must follow the push, as bytes has been moved from.
    auto piece = [&](uint64_t offset, std::vector<uint8_t> bytes) {
      for (size_t i = 0; i < bytes.size(); i++)
        if (offset + i >= patch.expected.size() || patch.expected[offset + i] != bytes[i]) {
          out.push_back({offset, std::move(bytes)});
          return;
        }
    };
    for (const ModPatchField &f : patch.fields) {
      if (f.option.empty()) {
        piece(f.offset, f.replace);
        continue;
      }
      uint64_t v = 0;
      if (!encode_value(effective_option_value(p_, s_, patch.feature, f.option), f.encoding, f.addend, v)) {
        error(patch.feature, "could not encode sparse field option " + f.option);
        // One bad field gives up the whole patch; the fields gathered so far are discarded by the
        // caller, so no half-applied write reaches the plan.
        return false;
      }
      auto le = [](uint64_t value, uint64_t width) {
        std::vector<uint8_t> b(width);
        put_le(b, 0, value, width);
        return b;
      };
      // The halves are compared separately, so if only the low 16 bits differ from the guard, only
      // the field at offset + 4 is recorded.
      if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
        piece(f.offset, le(v >> 16, 2));
        piece(f.offset + 4, le(v & 0xFFFF, 2));
      } else {
        piece(f.offset, le(v, mod_encoding_width(f.encoding)));
      }
    }
    return true;
  }

  void builtin() {
    // 8 is the length of "builtin:", the prefix run() has already tested for.
    const std::string id = p_.resolver.substr(8);
    const ModBuiltinResolverFn *fn = mod_find_builtin_resolver(id);
    if (!fn) return;  // reported by the first stage
    const ModBuiltinResolverContext context{&active_, &effective_};
    // A resolver that returns false without giving a reason still has to fail the plan. The
    // general line is added only while the list is empty, and that list also holds errors from
    // packages built earlier.
    if (!(*fn)(p_, s_, context, plan_.writes, plan_.errors) && plan_.errors.empty())
      plan_.errors.push_back(p_.id + ": built-in resolver failed");
  }

  // A package that is not active counts as having the feature off, so an overlay that asks for the
  // feature to be disabled also applies when the other package does not take part.
  bool when_feature_state(const ModOverlay &o) const {
    const auto it = active_.find(o.when_feature_package);
    if (it == active_.end()) return false;
    return feature_on(*it->second, stored_or_empty(effective_, o.when_feature_package), o.when_feature_feature);
  }

  // A verified resource's contents, loaded once per package; null with *why on failure.
  std::shared_ptr<const std::vector<uint8_t>> contents(const ModResource &r, std::string &why) {
    const auto key = std::make_pair(r.feature, r.id);
    const auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    std::shared_ptr<const std::vector<uint8_t>> data;
    const fs::path path = effective_resource_path(p_, s_, r.feature, r.id, {});
    if (!load_mod_media(path, r.format, r.size, r.sha256, data, &why)) return nullptr;
    // Only successes are stored, so a failed load is tried again on the next request. Overlays and
    // resources share this cache, and several overlays can cut slices from one loaded file.
    cache_[key] = data;
    return data;
  }

  void overlays() {
    std::vector<const ModOverlay *> candidates;
    for (const ModOverlay &o : p_.overlays) {
      // Only overlays cut from a resource are skipped; those with their own payload file are still
      // read and checked.
      if (prepared_media_skipped() && !o.resource.empty()) continue;
      if (!entry_on(o.feature, o.when)) continue;
      if (o.has_when_feature && when_feature_state(o) != o.when_feature_enabled) continue;
      candidates.push_back(&o);
    }
    for (const ModOverlay *o : ordered(candidates)) {
      std::vector<uint8_t> payload;
      std::string why;
      bool loaded = false;
      if (!o->resource.empty()) {
        const ModResource *r = find_resource(p_, o->feature, o->resource);
        const auto data = r ? contents(*r, why) : nullptr;
        // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow in offset + size. With 100 bytes of data, offset 90 and size 20 fail, because
        // only 10 bytes remain.
        if (data && o->resource_offset <= data->size() && o->size <= data->size() - o->resource_offset) {
          payload.assign(data->begin() + (ptrdiff_t)o->resource_offset,
                         data->begin() + (ptrdiff_t)(o->resource_offset + o->size));
          loaded = true;
        } else if (data) {
          // The load itself worked and only the range is wrong, so any text left by the loader is
          // cleared to let the general message below take its place. That message also covers a
          // resource id that is not found.
          why.clear();
        }
        if (!loaded && why.empty()) why = "overlay resource is unavailable or out of bounds";
      } else {
        loaded = read_file(o->file, payload, &why);
      }
      if (!loaded) {
        error(o->feature, why);
        continue;
      }
      // Applies to resource slices as well as files: the hash is that of the overlay's own bytes,
      // not of the whole resource.
      if (payload.size() != o->size || fingerprint_text(payload) != o->sha256) {
        error(o->feature, "overlay payload changed after installation");
        continue;
      }
      plan_.overlays.push_back({o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, p_.id,
                                o->feature});
    }
  }

  void plugins() {
    std::vector<const ModPlugin *> candidates;
    for (const ModPlugin &pl : p_.plugins)
      if (entry_on(pl.feature, pl.when)) candidates.push_back(&pl);
    for (const ModPlugin *pl : ordered(candidates)) {
      // A plugin that is not registered in this process fails the plan instead of being left out
      // quietly, and the remaining plugins are still checked.
      if (!mod_plugin_registered(pl->id)) {
        error(pl->feature, "trusted plugin is unavailable: " + pl->id);
        continue;
      }
      plan_.plugins.push_back(
          {pl->id, p_.id, pl->feature, pl->netplay_local_view, pl->netplay_input, pl->netplay_host_output});
    }
  }

  void resources() {
    if (prepared_media_skipped()) return;
    for (const ModResource &r : p_.resources) {
      // Input-only resources are not handed on in the plan, yet an overlay may still draw its
      // payload from one.
      if (r.input_only || !feature_on(p_, s_, r.feature)) continue;
      const fs::path path =
          effective_resource_path(p_, s_, r.feature, r.id, store_.generated_resource_default(p_.id, r.feature, r.id));
      if (path.empty()) {
        // Only a required resource without a path is an error; an optional one is simply absent
        // from the plan.
        if (r.required) error(r.feature, "required resource not selected: " + r.id);
        continue;
      }
      ModResolution::Resource out{p_.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
      // Without a declared hash the file is not loaded here, and the entry carries its path with
      // null data.
      if (!r.sha256.empty()) {
        std::string why;
        out.data = contents(r, why);
        if (!out.data) {
          error(r.feature, r.id + ": " + why);
          continue;
        }
      }
      plan_.resources.push_back(std::move(out));
    }
  }

  const ModPackageManager &store_;
  const ModPackage &p_;
  const ModSelection &s_;
  const ActiveMap &active_;
  const Effective &effective_;
  bool skip_prepared_;
  ModResolution &plan_;
  // Keyed by feature id and resource id, because the same resource id may occur under two
  // features. The cache ends with the builder, while the shared pointers keep data alive for the
  // plan.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::vector<uint8_t>>> cache_;
};

// unvisited must stay 0, since state[id] creates a missing entry with the value zero.
enum class Visit { unvisited = 0, visiting = 1, done = 2 };

// Depth-first walk that appends a package only after its dependencies: if A needs B and C, the
// order is B, C, A. Meeting a package still marked visiting means the walk has come back to it, as
// in A to B to A; the error is recorded and the recursion ends.
void visit(const std::string &id, const ActiveMap &active, std::map<std::string, Visit> &state, ModResolution &plan) {
  Visit &v = state[id];
  if (v == Visit::done) return;
  if (v == Visit::visiting) {
    plan.errors.push_back("dependency cycle includes " + id);
    return;
  }
  v = Visit::visiting;
  const ModPackage *p = active.at(id);
  std::vector<std::string> deps;
  // Inactive dependencies have been reported by the caller and must be skipped here, because
  // active.at() would throw for them.
  for (const ModRequirement &d : p->dependencies)
    if (active.count(d.id)) deps.push_back(d.id);
  // Sorting makes the order depend on the ids alone and not on how the package lists its
  // dependencies.
  std::sort(deps.begin(), deps.end());
  for (const std::string &d : deps) visit(d, active, state, plan);
  state[id] = Visit::done;
  plan.packages.push_back(p);
}

}  // namespace

// Works in two passes: the first picks and checks the packages, the second builds their
// contributions only if the first left no error. Callers must look at errors before using the
// plan. plan.packages holds plain pointers, so the packages must outlive the plan.
ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256, bool skip_prepared_media) const {
  ModResolution plan;
  const Effective effective = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

  ActiveMap active;
  for (const auto &entry : catalog) {
    const std::string &id = entry.first;
    const ModPackage *p = find_selected(catalog, id, stored_or_empty(effective, id));
    if (!p) {
      // A missing version matters only for a package that has an effective selection; an installed
      // package nobody selected is passed over.
      if (effective.count(id)) plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    const ModSelection &s = stored_or_empty(effective, id);
    for (const ModFeature &f : p->features) {
      if (!feature_effectively_enabled(f, s)) continue;
      const bool targeted = std::any_of(p->targets.begin(), p->targets.end(), [&](const ModTarget &t) {
        return target_matches(t, game_id, exe_sha256, disc_sha256);
      });
      if (targeted)
        active[id] = p;
      else
        plan.left_out.push_back(id + " does not target this game/image");
      // Targets belong to the package and not to the feature, so the first enabled feature settles
      // the matter. Stopping here also keeps the left-out notice to one line per package.
      break;
    }
  }

  // Needs the finished active map, as a package may depend on or conflict with one whose id sorts
  // after its own.
  for (const auto &entry : active) {
    const std::string &id = entry.first;
    const ModPackage &p = *entry.second;
    const ModSelection &s = stored_or_empty(effective, id);
    for (const ModRequirement &d : p.dependencies) {
      const auto dep = active.find(d.id);
      // A dependency that is installed and enabled but does not target this image is missing from
      // the map too, so leaving it out turns into an error for the package that needs it.
      if (dep == active.end())
        plan.errors.push_back(id + " requires enabled package " + d.id);
      else if (!version_satisfies(dep->second->version, d.version))
        plan.errors.push_back(id + " requires " + d.id + " " + d.version);
    }
    // If both packages name each other, the conflict is reported once from each side.
    for (const std::string &c : p.conflicts)
      if (active.count(c)) plan.errors.push_back(id + " conflicts with " + c);
    std::string feature, reason;
    if (!package_constraints_satisfied(p, s, &feature, &reason)) plan.errors.push_back(id + "/" + feature + ": " + reason);
    if (effective.count(id)) {
      for (const ModOption &o : p.options) {
        const ModFeature *f = find_feature(p, o.feature);
        if (!f || !feature_effectively_enabled(*f, s)) continue;
        // The legacy feature keeps its values on the package's selection, while other features
        // keep them under their own entry. A feature without an entry has nothing stored to check.
        const std::map<std::string, std::string> *values = &s.values;
        if (!f->legacy) {
          const auto fs_ = s.features.find(f->id);
          values = fs_ == s.features.end() ? nullptr : &fs_->second.values;
        }
        if (!values) continue;
        const auto v = values->find(o.id);
        if (v != values->end() && !valid_option_value(o, v->second))
          plan.errors.push_back(id + "/" + f->id + ": invalid value for " + o.id);
      }
    }
    if (p.resolver.rfind("builtin:", 0) == 0 && !mod_find_builtin_resolver(p.resolver.substr(8)))
      plan.errors.push_back(id + ": built-in resolver is unavailable: " + p.resolver.substr(8));
  }

  std::map<std::string, Visit> state;
  for (const auto &entry : active) visit(entry.first, active, state, plan);
  // Also catches errors that effective_selections() put in at the start. The list is cleared so
  // that a failed plan offers no packages to use.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }

  // Follows the dependency order, so what a dependency contributes stands in the plan's lists
  // before that of its dependents.
  for (const ModPackage *p : plan.packages)
    PackageBuilder(*this, *p, stored_or_empty(effective, p->id), active, effective, skip_prepared_media, plan)
        .run();
  // Has to come last, since it looks at the contributions of all packages together; it also runs
  // when building a package added errors.
  check_plan(effective, disc_sha256, plan);
  return plan;
}

}  // namespace PSXVarnV4
