// A native overlay module's two files as the cache holds them: the ".ranges" manifest and
// the shared object's ELF image, each read from any bytes. An accepted manifest keeps the
// promises the loader relies on (records with 1 to 16 nonzero ranges inside the first
// 8 MiB, entries inside their own ranges and in the manifest's segment, no entry twice);
// the ELF check never reads outside the file and names its refusal.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "runtime/native/overlay_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("m.ranges", data, size);
  PsxOverlayManifest m;
  if (parse_manifest(path.c_str(), &m)) {
    FUZZ_CHECK(m.count > 0 && m.records);
    FUZZ_CHECK(m.segment == 0 || m.segment == 0x80000000u || m.segment == 0xA0000000u);
    FUZZ_CHECK(m.provenance >= -1 && m.provenance <= 2);
    for (int i = 0; i < m.count; i++) {
      const PsxOverlayManifestFunction &f = m.records[i];
      FUZZ_CHECK(f.valid == 1 && f.range_count >= 1 && f.range_count <= 16);
      FUZZ_CHECK((f.entry & 0xE0000000u) == m.segment);
      bool inside = false;
      for (int r = 0; r < f.range_count; r++) {
        const uint64_t start = f.range_addr[r] & 0x1FFFFFFFu, end = start + f.range_len[r];
        FUZZ_CHECK(f.range_len[r] != 0 && end <= 0x800000);
        inside |= (f.entry & 0x1FFFFFFFu) >= start && (f.entry & 0x1FFFFFFFu) < end;
      }
      FUZZ_CHECK(inside);
      for (int j = 0; j < i; j++) FUZZ_CHECK((m.records[j].entry ^ f.entry) & 0x1FFFFFFFu);
    }
    FUZZ_CHECK(man_structurally_valid(&m.records[m.count - 1]));
    overlay_manifest_free(&m);
  }
  const std::string so = fuzz_write("00130000_00000000.so", data, size);
  const int fd = open(so.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  std::vector<uint32_t> exports;
  std::string why;
  const bool ok = overlay_module_elf_read(fd, &exports, &why);
  close(fd);
  FUZZ_CHECK(ok == why.empty());
  for (uint32_t e : exports) FUZZ_CHECK(e != 0);
  return 0;
}
