// Mod archives (.rodado ZIP files): installation takes any file without crashing; a
// refused archive leaves no staging folder and no installed version behind, and an
// accepted one is published whole as installed/<id>/<version> with its manifest, holding
// only files and folders (never a link), and is in the catalog.
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "tests/fuzz/fuzz_support.h"

using namespace PSXVarnV4;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("archive.rodado", data, size);
  const fs::path root = fs::path(fuzz_dir()) / "mods";
  std::error_code ec;
  fs::remove_all(root, ec);
  ModPackageManager m(root);
  std::string id, version, error;
  const bool ok = m.install_archive(path, &id, &version, &error);
  for (const auto &left : fs::directory_iterator(root / ".staging", ec)) fuzz_broken(__FILE__, __LINE__, left.path().c_str());
  if (!ok) {
    FUZZ_CHECK(!error.empty() && !fs::exists(root / "installed") && m.catalog.empty());
    return 0;
  }
  fs::path dest;
  FUZZ_CHECK(mod_version_folder(m.installed_root(), id, version, dest));
  FUZZ_CHECK(fs::is_regular_file(dest / "manifest.toml") && m.catalog.at(id).count(version));
  for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    FUZZ_CHECK(!it->is_symlink() && (it->is_regular_file() || it->is_directory()));
  return 0;
}
