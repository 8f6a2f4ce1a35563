// Native BIOS modules in their unavailable form: nothing can be built or loaded.
#include "runtime/native/bios_module.h"

#include "runtime/support/text_copy.h"

int psx_bios_module_supported(const char *) { return 0; }

const char *psx_bios_module_known_id(uint32_t crc, uint64_t length) {
  for (const PsxKnownBiosImage &k : kPsxKnownBiosImages)
    if (k.crc32 == crc && k.size == length) return k.label;
  return nullptr;
}

int psx_bios_module_is_cached(const char *, const char *) { return 0; }

PsxBiosBackend *psx_bios_module_acquire(const char *, const char *, int, char *error, size_t error_size) {
  psx_copy_text(error, error_size, "this build cannot make native BIOS modules");
  return nullptr;
}

// Nothing is ever built here, so there is no progress to report.
void psx_bios_module_set_progress(PsxBiosModuleProgress, void *) {}
