// Save-state slots: twelve per game, BIOS, disc and mod content. Owns the folder layout
// (root/openbios and root/scph1001), the slot file names, the 128 x 96 thumbnail beside
// each state, the one-time move of older slot files into per-BIOS folders, and the slot
// file operations. Slots are 0..11 here and in file names; texts show slot + 1.
// Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SAVESTATE_SLOTS = 12;
constexpr int SAVESTATE_THUMB_W = 128;
constexpr int SAVESTATE_THUMB_H = 96;

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
// Disc numbers from 1 give "_disc%d" in names (games of two or more discs); 0 or less none.
void savestate_set_disc_scope(int disc);
// A 64-character lower-case hex content id scopes names to it; null or empty: no scope.
// Anything else makes the content invalid (no slot usable). Returns the validity.
int savestate_set_content_scope(const char *id);

int savestate_slot_path(int slot, char *buf, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t *out_time);
// The whole state file (1 byte to 16 MiB) in a new malloc'ed buffer the caller frees.
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len);
int savestate_write_slot(int slot, const uint8_t *data, size_t len);
// Whether the slot's image would pass the header check with this game's BIOS and entry;
// why not in `reason` ("not_configured", "missing" or the header check's reasons).
int savestate_slot_compatible(int slot, char *reason, size_t size);
int savestate_capture_thumb(int slot);
// The current display as 128 x 96 ARGB pixels (alpha 0xFF), each the display pixel at
// (x * w / 128, y * h / 96); `disabled_pixel` everywhere while the display is off.
void savestate_sample_thumb(uint32_t *pixels, uint32_t disabled_pixel);
// Reads a slot's thumbnail into 128 x 96 ARGB pixels; other sizes are refused.
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);
// A slot's companion file of the given extension ("thumb", "hdres"): written through a
// temporary file and a rename; read whole when it holds 1 to `max_len` bytes.
int savestate_write_companion(int slot, const char *extension, const uint8_t *data, size_t len);
int savestate_read_companion(int slot, const char *extension, size_t max_len, std::vector<uint8_t> *out);
// Removes a slot's companion file of the given extension ("thumb", "hdres").
void savestate_remove_companion(int slot, const char *extension);

const char *savestate_dir();
const char *savestate_root_dir();
const char *savestate_bios_token();
uint32_t savestate_openbios_wordsum();
void savestate_get_integrity(uint32_t *out_bios, uint32_t *out_entry);
int savestate_configured();
int savestate_content_valid();
