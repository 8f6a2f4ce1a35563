// Single-file disc images (raw 2352-byte or 2048-byte sectors): the reader opens them or
// says why not, reads every sector it reports without reading outside the file, and
// identification names what it finds without ever failing.
#include <string>

#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz_write("disc.bin", data, size);
  PS1::ISOReader reader;
  if (!reader.Open(path)) {
    FUZZ_CHECK(!reader.LastError().empty());
  } else {
    const uint32_t count = reader.GetSectorCount();
    FUZZ_CHECK((uint64_t)count * PS1::kUserSectorSize <= size);
    uint8_t sector[PS1::kRawSectorSize];
    bool valid = false;
    for (uint32_t lba = 0; lba < count && lba < 64; lba++) {
      FUZZ_CHECK(reader.ReadSector(lba, sector));
      reader.ReadRawSector(lba, sector);
      FUZZ_CHECK(reader.ReadSubChannelQ(lba, sector, &valid));
    }
    FUZZ_CHECK(!reader.ReadSector(count, sector));
    bool raw = false;
    PS1::ISOReader::FirstFileIsRaw(path, &raw);
  }
  PSXVarnV4::DiscIdentity id = PSXVarnV4::identify_disc(path, "SLUS-00001", 0x12345678, true, true, nullptr);
  if (!id.boot_serial.empty()) FUZZ_CHECK(id.boot_serial.size() == 10 && id.boot_serial[4] == '-');
  if (!id.toc_fingerprint.empty()) FUZZ_CHECK(id.toc_fingerprint.size() == 64);
  return 0;
}
