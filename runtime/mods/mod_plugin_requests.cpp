// The plan data the running plugin reads and the requests it makes of the program (see
// mod_plugin_requests.h). Owns the internal-resolution request.
#include "runtime/mods/mod_plugin_requests.h"

#include <cstdio>
#include <cstring>

#include "runtime/content/gpu_hd_textures.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_runtime_state.h"

using namespace PSXVarnV4;

namespace {

// Zero means no request. psx_mod_set_internal_resolution stores accepted values here, and a
// refused value leaves the earlier one standing.
uint32_t s_internal_resolution;

// The plan resource of the current plugin's package and feature; null outside a
// callback, without a valid plan or without the resource.
const ModResolution::Resource *current_resource(const char *id) {
  // The id is tested for null before it is compared with r.id, since comparing a std::string with
  // a null pointer is undefined.
  const RuntimeMods &s = mod_runtime_state();
  const ModResolution::Plugin *p = mod_current_plugin();
  if (!id || !*id || !p || !s.initialized || !s.plan.ok) return nullptr;
  // Package and feature must both match, so two features that use the same resource id each get
  // their own resource.
  for (const ModResolution::Resource &r : s.plan.resources)
    if (r.package_id == p->package_id && r.feature_id == p->feature_id && r.id == id) return &r;
  return nullptr;
}

}  // namespace

extern "C" int psx_mod_current_resource_path(const char *resource_id, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  const ModResolution::Resource *r = current_resource(resource_id);
  const std::string path = r ? r->path.string() : std::string();
  // The extra byte is the terminator: a 9-byte path needs size 10, and with size 9 it is refused
  // whole instead of being cut.
  if (path.empty() || path.size() + 1 > (size_t)size) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

extern "C" int psx_mod_current_resource_bytes(const char *resource_id, const uint8_t **data, uint64_t *size) {
  // Each output is cleared before any test, so a caller that passes just one of the two pointers
  // gets 0 with that one reset.
  if (data) *data = nullptr;
  if (size) *size = 0;
  const ModResolution::Resource *r = current_resource(resource_id);
  // A resource with no loaded data gives 0, while one that loaded as zero bytes gives 1 with size
  // 0.
  if (!data || !size || !r || !r->data) return 0;
  *data = r->data->data();
  *size = r->data->size();
  return 1;
}

extern "C" int psx_mod_set_hd_texture_pack(const char *resource_id, int replacements, int dumping) {
  char path[4096];
  if (!psx_mod_current_resource_path(resource_id, path, sizeof path)) {
    std::fprintf(stderr, "psxvarn: HD textures require a selected pack folder\n");
    return 0;
  }
  // Zeroed so that the message below prints as an empty string if the call fails without writing a
  // text.
  char error[512] = {};
  if (!gpu_hd_textures_configure(path, replacements, dumping, error, sizeof error)) {
    std::fprintf(stderr, "psxvarn: HD textures: %s\n", error);
    return 0;
  }
  std::printf("psxvarn: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
              dumping ? "on" : "off");
  return 1;
}

extern "C" int psx_mod_set_internal_resolution(unsigned lines) {
  // With 0 let through first, 119 and 8193 are refused while 120 and 8192 are kept.
  if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
  s_internal_resolution = lines;
  return 1;
}

extern "C" int psx_mod_internal_resolution_request() { return (int)s_internal_resolution; }

extern "C" void psx_mod_internal_resolution_reset() { s_internal_resolution = 0; }

extern "C" int psx_mod_set_hd_texture_dump(int enabled) {
  GpuHdTextureDiag diag{};
  gpu_hd_textures_get_diag(&diag);
  // A non-empty root stands for a configured session; without one the dump switch is not touched.
  if (!diag.root || !*diag.root) return 0;
  gpu_hd_textures_set_dump_enabled(enabled);
  return 1;
}

extern "C" int psx_mod_reload_hd_texture_pack() {
  char error[512] = {};
  if (const int r = gpu_hd_textures_reload(error, sizeof error)) return r;
  std::fprintf(stderr, "psxvarn: HD textures: %s\n", error);
  return 0;
}
