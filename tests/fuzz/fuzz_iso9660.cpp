// The ISO9660 file system of a data track: the volume descriptor, directory records and
// file reads of a 2048-byte image. Listings and reads stay within the image and the
// sizes asked for; a found file reads back at its listed size (or the space left).
#include <string>
#include <vector>

#include "runtime/disc/iso_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The record parser alone, over every offset of the first bytes.
  PS1::ISOFileEntry entry;
  for (size_t at = 0; at < size && at < 256; at++) PS1::ISOReader::ParseDirectoryRecord(data + at, size - at, &entry);

  const std::string path = fuzz_write("track.iso", data, size);
  PS1::ISOReader reader;
  if (!reader.Open(path)) return 0;
  std::vector<uint8_t> buffer(64 * 1024);
  int dirs = 0;
  for (const PS1::ISOFileEntry &e : reader.ListFiles("/")) {
    if (e.name == "." || e.name == "..") continue;
    if (e.is_directory && dirs++ < 4) {
      for (const PS1::ISOFileEntry &inner : reader.ListFiles(e.name))
        if (!inner.is_directory) reader.ReadFile(e.name + "/" + inner.name, buffer.data(), buffer.size());
      continue;
    }
    PS1::ISOFileEntry found;
    if (!reader.FindFile(e.name, &found)) continue;
    const uint64_t n = reader.ReadFile(e.name, buffer.data(), buffer.size());
    FUZZ_CHECK(n <= buffer.size() && n <= found.size);
    FUZZ_CHECK(reader.GetFileSize(e.name) == found.size);
  }
  reader.ReadFile("SYSTEM.CNF", buffer.data(), buffer.size());
  return 0;
}
