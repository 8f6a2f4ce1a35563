// manifest.toml of a mod package: the reader takes any file without throwing, refuses
// with one reason behind the manifest path (the same reason every time), and a record
// it accepts keeps the promises its readers rely on: a valid id, a version that parses
// and names a folder under the installed root, targets and features, options whose
// defaults are their own values, guards that are never empty.
#include <set>
#include <string>

#include "runtime/mods/mod_option_values.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_version.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;

namespace {

void check_accepted(const ModPackage &p) {
  FUZZ_CHECK(p.format_version >= 1 && p.format_version <= 10);
  FUZZ_CHECK(valid_mod_id(p.id));
  FUZZ_CHECK(parse_semver(p.version).has_value());
  std::filesystem::path folder;
  FUZZ_CHECK(mod_version_folder(fuzz_dir() + "/installed", p.id, p.version, folder));
  FUZZ_CHECK(!p.name.empty() && !p.targets.empty() && !p.features.empty());
  std::set<std::string> features;
  for (const ModFeature &f : p.features) FUZZ_CHECK(valid_mod_id(f.id) && features.insert(f.id).second);
  for (const ModOption &o : p.options) {
    FUZZ_CHECK(features.count(o.feature) && valid_option_value(o, o.default_value));
    if (!o.disabled_by.empty()) FUZZ_CHECK(find_option(p, o.feature, o.disabled_by) != nullptr);
  }
  for (const ModResource &r : p.resources) FUZZ_CHECK(features.count(r.feature) && !r.label.empty());
  for (const ModPatch &patch : p.patches) {
    FUZZ_CHECK(features.count(patch.feature) && !patch.expected.empty());
    FUZZ_CHECK(patch.replace.empty() || patch.replace.size() == patch.expected.size());
    for (const ModPatchField &f : patch.fields) FUZZ_CHECK(f.offset < patch.expected.size());
  }
  for (const ModOverlay &o : p.overlays) FUZZ_CHECK(lowercase_sha256(o.sha256) && o.size > 0);
  for (const ModPlugin &pl : p.plugins)
    FUZZ_CHECK(valid_mod_id(pl.id) && pl.netplay_local_view + pl.netplay_input + pl.netplay_host_output <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Files a manifest may name beside it: an overlay payload and a derived-disc patch.
  static const bool beside = (fuzz_write("pkg/payload.bin", "hello"), fuzz_write("pkg/d.vcdiff", "VCD"), true);
  (void)beside;
  const std::string path = fuzz_write("pkg/manifest.toml", data, size);
  ModPackage package;
  std::string error;
  if (ModPackageManager::read_manifest(path, package, &error)) {
    check_accepted(package);
    return 0;
  }
  FUZZ_CHECK(error.rfind(path + ": ", 0) == 0 && error.size() > path.size() + 2);
  // The same reason every time, asked of one input in four: a second parse of every
  // refused input would halve the inputs tried for a promise that rarely depends on them.
  if (size % 4) return 0;
  std::string again;
  ModPackage other;
  FUZZ_CHECK(!ModPackageManager::read_manifest(path, other, &again) && again == error);
  return 0;
}
