// Package records built in code for the resolver and resource tests: a feature-style
// package targeting the sample game, and a manager on a temporary mods root whose
// catalog holds exactly the packages a test adds.
#pragma once
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/support/test_support.h"

namespace mod_records_test {

inline PSXVarnV4::ModFeature feature(const std::string &id, bool on = true) {
  PSXVarnV4::ModFeature f;
  f.id = id;
  f.name = "Feature " + id;
  f.default_enabled = on;
  return f;
}

// id@version with one feature "main" on by default, targeting pellacort.
inline PSXVarnV4::ModPackage package(const std::string &id, const std::string &version = "1.0.0") {
  PSXVarnV4::ModPackage p;
  p.format_version = 7;
  p.id = id;
  p.version = version;
  p.name = "Package " + id;
  p.targets = {{"pellacort", "", ""}};
  p.features = {feature("main")};
  return p;
}

inline PSXVarnV4::ModPatch literal(uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace,
                                   const std::string &feature = "main") {
  PSXVarnV4::ModPatch w;
  w.feature = feature;
  w.address = address;
  w.expected = std::move(expected);
  w.replace = std::move(replace);
  return w;
}

inline PSXVarnV4::ModOption integer_option(const std::string &id, const std::string &value,
                                           const std::string &feature = "main") {
  PSXVarnV4::ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = "Option " + id;
  o.type = PSXVarnV4::ModOptionType::integer;
  o.default_value = value;
  o.min = 0;
  o.max = 1000;
  return o;
}

class Store {
 public:
  Store() { manager.set_root(dir_.file("mods")); }
  PSXVarnV4::ModPackage &add(PSXVarnV4::ModPackage p) {
    auto &slot = manager.catalog[p.id][p.version];
    slot = std::move(p);
    return slot;
  }
  std::string folder(const std::string &name) const { return dir_.file(name); }
  PSXVarnV4::ModResolution resolve(const std::string &disc = "") const {
    return manager.resolve("pellacort", "", disc, false);
  }
  PSXVarnV4::ModPackageManager manager;

 private:
  TempDir dir_;
};

}  // namespace mod_records_test
