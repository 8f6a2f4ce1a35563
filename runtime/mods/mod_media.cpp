// Donor media a user supplies for a mod (a plain file, a cartridge ROM, another PS1 disc),
// loaded once per resolution into one shared buffer in a canonical form (ROMs in
// big-endian order, discs as their data track's 2048-byte sectors, so a BIN/CUE, CHD or
// ISO copy of the same disc give the same bytes) and accepted only when the declared
// size and SHA-256 match.
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "runtime/disc/iso_reader.h"
#include "runtime/mods/mod_media.h"

namespace fs = std::filesystem;

namespace PSXVarnV4 {

namespace {

// This is 512 MiB, checked before a buffer is sized, so a huge declared size is refused before it
// can cause an allocation.
constexpr int64_t kMaxDonorBytes = 0x20000000;
constexpr uint64_t kMaxRomBytes = 0x4000000;
constexpr uint32_t kUser = PS1::kUserSectorSize;

[[noreturn]] void refuse(const char *why) { throw std::runtime_error(why); }

// One 2048-byte data sector of the donor disc.
void read_disc_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t *out) {
  uint8_t raw[PS1::kRawSectorSize] = {};
  // A raw sector opens with 12 sync bytes and a 3-byte address, so byte 15 is the mode. Mode 1
  // data starts at 16; mode 2 has an 8-byte subheader first, so its data starts at 24.
  if (reader.ReadRawSector(lba, raw)) {
    if (raw[15] != 1 && raw[15] != 2) refuse("donor volume contains a non-data sector");
    std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), kUser);
    return;
  }
  // Without a raw sector the reader's own 2048-byte read is used, and the mode check above does
  // not apply.
  if (!reader.ReadSector(lba, out)) refuse("cannot read donor volume sector");
}

// ISO9660 stores such numbers twice, little-endian and then big-endian. Bytes 00 08 00 00 00 00 08
// 00 give 2048 both ways, so `same` is true; the little-endian value is returned even when they
// differ.
uint32_t both_endian32(const uint8_t *p, bool *same) {
  const uint32_t le = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  const uint32_t be = (uint32_t)p[7] | (uint32_t)p[6] << 8 | (uint32_t)p[5] << 16 | (uint32_t)p[4] << 24;
  *same = le == be;
  return le;
}

void load_disc(const fs::path &path, uint64_t size, std::vector<uint8_t> &bytes) {
  PS1::ISOReader reader;
  if (!reader.Open(path.string())) refuse("cannot open donor disc");
  uint8_t pvd[kUser];
  read_disc_sector(reader, 16, pvd);
  const uint16_t block = (uint16_t)(pvd[128] | pvd[129] << 8), block_be = (uint16_t)(pvd[131] | pvd[130] << 8);
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || block != kUser || block_be != kUser)
    refuse("donor disc is not a 2048-byte ISO9660 volume");
  bool space_same = false;
  const uint32_t space = both_endian32(pvd + 80, &space_same);
  // On a disc with more tracks the data track ends where track 2's pregap begins, so audio sectors
  // are left out.
  const uint32_t length = reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
  // At least 17 sectors are needed because the volume descriptor is sector 16. The product is
  // taken in 64 bits; 1000 sectors must be declared as 2,048,000 bytes.
  if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || !space_same || space < length || length < 17 ||
      (uint64_t)length * kUser != size)
    refuse("donor data-track size does not match");
  bytes.resize(size);
  for (uint32_t lba = 0; lba < length; lba++) read_disc_sector(reader, lba, bytes.data() + (size_t)lba * kUser);
}

void load_file(const fs::path &path, const std::string &format, uint64_t size, std::vector<uint8_t> &bytes) {
  const uintmax_t on_disk = fs::file_size(path);  // throws with the file system's message
  if (on_disk != size) refuse("donor file size does not match");
  const bool rom = format == "n64-rom";
  // A multiple of 4 keeps the pair and word swaps below inside the buffer.
  if (rom && (size < 64 || size > kMaxRomBytes || size % 4)) refuse("invalid N64 ROM size");
  std::ifstream in(path, std::ios::binary);
  bytes.resize(size);
  // The peek must hit the end of the file, so one that grew after its size was taken is refused
  // too.
  if (!in || !in.read((char *)bytes.data(), (std::streamsize)size) || in.peek() != std::char_traits<char>::eof())
    refuse("cannot read complete donor file");
  if (!rom) return;
  const uint8_t *b = bytes.data();
  if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return;
  // Byte pairs are swapped here: 37 80 40 12 becomes 80 37 12 40. The next case reverses whole
  // words, taking 40 12 37 80 to the same result.
  if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
    for (size_t i = 0; i < size; i += 2) std::swap(bytes[i], bytes[i + 1]);
  } else if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
    for (size_t i = 0; i < size; i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
  } else {
    refuse("unrecognized N64 ROM byte order");
  }
}

}  // namespace

bool load_mod_media(const fs::path &path, const std::string &format, int64_t size, const std::string &sha256,
                    std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error) {
  out.reset();
  if (error) error->clear();
  try {
    if (size < 1 || size > kMaxDonorBytes || !lowercase_sha256(sha256)) refuse("invalid donor size or SHA-256");
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (format == "file" || format == "n64-rom")
      load_file(path, format, (uint64_t)size, *bytes);
    else if (format == "psx-disc")
      load_disc(path, (uint64_t)size, *bytes);
    else
      refuse("unsupported donor media format");
    // The digest covers the canonical bytes, so for a byte-swapped ROM the declared hash must be
    // that of its big-endian form.
    if (fingerprint_text(*bytes) != sha256) refuse("donor SHA-256 does not match");
    // `out` is filled only here, so after any failure it stays null.
    out = std::move(bytes);
    return true;
  } catch (const std::exception &e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace PSXVarnV4
