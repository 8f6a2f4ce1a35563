// CD-ROM sector layout shared by the CHD codecs and the CHD CD-level reader: the sync
// pattern, the address header, and the EDC and ECC check fields of Mode 1 and Mode 2
// sectors (ECMA-130), which CHD images drop and readers must rebuild.
#pragma once
#include <cstdint>

constexpr uint32_t CD_SECTOR_BYTES = 2352;   // a raw sector
constexpr uint32_t CD_SUBCODE_BYTES = 96;    // the subchannel bytes of one frame
constexpr uint32_t CD_FRAME_BYTES = 2448;    // a CHD frame: sector then subcode
constexpr uint32_t CD_ECC_OFFSET = 0x81C;    // the P and Q parity of a data sector start here

extern const uint8_t chd_sector_sync_pattern[12];

// Writes the sync pattern and the address header (BCD minute/second/frame of disc time
// lba + 150, then the mode byte) into the first 16 bytes of a sector.
void chd_sector_write_header(uint8_t *sector, uint32_t lba, uint8_t mode);

// EDC (CRC-32 with the CD polynomial) of len bytes.
uint32_t chd_sector_edc(const uint8_t *data, uint32_t len);

// Fills the P and Q parity (bytes 0x81C-0x92F) of a sector from bytes 0x0C-0x81B; for a
// Mode 2 sector (mode byte 2) the address bytes count as zero, as Form 1 parity wants.
void chd_sector_ecc_generate(uint8_t *sector);

// Completes the check fields of a sector whose user data is in place: for Mode 1 the EDC
// over bytes 0-0x80F, the 8 zero bytes and (when `ecc`) the ECC; for Mode 2 Form 1 the EDC
// over the subheader and data and (when `ecc`) the ECC computed with the address header
// taken as zero; for Mode 2 Form 2 the EDC over bytes 0x10-0x92B.
void chd_sector_finish_mode1(uint8_t *sector, bool ecc = true);
void chd_sector_finish_mode2_form1(uint8_t *sector, bool ecc = true);
void chd_sector_finish_mode2_form2(uint8_t *sector);
