// Package folders for the store's tests: manifest texts and a mods root in a temporary
// folder with bundled/, installed/ and packages/ versions written on demand.
#pragma once
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace mod_store_test {

// A feature-style manifest (format 7) of id/version with `tables` after its target.
inline std::string package_text(const std::string &id, const std::string &version, const std::string &tables,
                                int format = 7) {
  return "format_version = " + std::to_string(format) + "\nid = \"" + id + "\"\nversion = \"" + version +
         "\"\nname = \"" + id + "\"\n[[target]]\ngame_id = \"pellacort\"\n" + tables;
}
inline std::string feature(const std::string &id, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + extra;
}
inline std::string requires_feature(const std::string &owner, const std::string &required,
                                    const std::string &option = "", const std::string &value = "") {
  std::string t = "[[constraint]]\nfeature = \"" + owner + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" +
                  required + "\"\n";
  if (!option.empty()) t += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
  return t;
}
inline std::string requirement(const std::string &owner, const std::string &package, const std::string &required,
                               const std::string &version = "*") {
  return "[[requirement]]\nfeature = \"" + owner + "\"\npackage = \"" + package + "\"\nrequires_feature = \"" +
         required + "\"\nversion = \"" + version + "\"\n";
}

class ModsRoot {
 public:
  std::string root() const { return dir_.file("mods"); }
  // <root>/<area>/<folder id>/<folder version>/manifest.toml holding `text`.
  std::string write(const std::string &area, const std::string &id, const std::string &version,
                    const std::string &text) const {
    const std::string path = root() + "/" + area + "/" + id + "/" + version + "/manifest.toml";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    psx_test_write_file(path, text);
    return path;
  }
  std::string write_package(const std::string &area, const std::string &id, const std::string &version,
                            const std::string &tables) const {
    return write(area, id, version, package_text(id, version, tables));
  }
  // A manager on this root, scanned; the scan's result must be true.
  PSXVarnV4::ModPackageManager scanned() const {
    PSXVarnV4::ModPackageManager m;
    m.set_root(root());
    std::string error;
    EXPECT_TRUE(m.scan(&error)) << error;
    return m;
  }

 private:
  TempDir dir_;
};

}  // namespace mod_store_test
