// Patching a cartridge image before play: the IPS, IPS32 and BPS readers, the patched-ROM
// cache the effective ROM path then names, and the MSU-1 variant written beside the ROM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LauncherModel;

// Why an applier refused a patch.
enum class RomPatchError { none, bad_header, truncated, bad_checksum, wrong_source, bad_copy, too_large };
// The largest patched image the appliers make: a patch asking for more is refused before
// anything is allocated. Callers may ask for a lower cap (`max_output`).
constexpr size_t kRomPatchMaxOutput = size_t(64) << 20;

// 1 "PATCH", 2 "IPS32", 3 "BPS1", else 0.
int ips_detect_format(const uint8_t *data, size_t len);
// Dispatches on the magic. On success `out` holds the whole patched image; on refusal it
// is left empty (never a partial result) and `why` (when given) says why.
bool rom_patch_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len,
                     std::vector<uint8_t> *out, RomPatchError *why = nullptr, size_t max_output = kRomPatchMaxOutput);
bool ips_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, std::vector<uint8_t> *out,
               RomPatchError *why = nullptr, size_t max_output = kRomPatchMaxOutput);
bool bps_apply(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, std::vector<uint8_t> *out,
               RomPatchError *why = nullptr, size_t max_output = kRomPatchMaxOutput);
// One BPS number at `*at`, bounded by `end`; advances `*at`. False past the bound or when
// the number does not fit in 64 bits.
bool bps_read_number(const uint8_t *data, size_t end, size_t *at, uint64_t *out);

// The last component's extension, dot included, when shorter than 13 characters; else ".rom".
const char *lm_path_extension(const char *path);
// roms/game.sfc -> roms/game.msu1.sfc; roms/game -> roms/game.msu1.
void lm_msu1_target_path(const char *rom_path, char out[600]);

void launcher_model_set_rom_patch(LauncherModel *model, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *model);
void launcher_model_toggle_rom_patch(LauncherModel *model);
// 1 when the game may start (nothing to do, or the patched ROM is ready in the cache).
int launcher_model_prepare_rom_patch(LauncherModel *model);
void launcher_model_apply_msu1_patch(LauncherModel *model);
void launcher_model_skip_msu1_patch(LauncherModel *model);
