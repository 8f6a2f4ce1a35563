// Persistent game options: up to 32 guest RAM fields (1 or 2 bytes) declared by the
// game, whose values are written to a small values file at process exit and handed back
// to the guest's initialising stores on the next run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/config/game_options_file.h"

constexpr int kGameOptionsMaxFields = 32;
// Longest values-file path accepted; a longer one is refused rather than shortened.
constexpr size_t kGameOptionsPathMax = 1023;

// Configures the fields and reads the values file. `names` entries may be null ("f");
// `mins` and `maxs` may be null (the whole 32-bit range). Only the first 32 fields are
// kept. A null path, a count below 1 or a path longer than kGameOptionsPathMax leaves
// the module unconfigured. Returns the number of fields configured.
int game_options_configure(const char *path, const uint32_t *addrs, const uint8_t *sizes, const char *const *names,
                           const int32_t *mins, const int32_t *maxs, int32_t count);

// Configures the fields of a game options file's list (in its order) and reads the
// values file. An option without a range accepts every 32-bit value; a 64-bit range is
// narrowed to 32 bits by saturation, so a bound beyond the 32-bit range keeps its side
// instead of wrapping round. Returns the number of fields configured.
int game_options_configure(const char *path, const PSXVarnV4::GameOptions &options);

// The value a guest store to `address` should write: the loaded value of the field at
// that physical address when the values file supplied one, else `value`.
extern "C" uint32_t psx_game_option_store(uint32_t address, uint32_t value);

// How the module reads guest RAM (a byte at a guest address); the program entry passes
// the bus's byte read at start-up. Without a reader nothing can be saved.
void game_options_set_ram_reader(uint32_t (*read_byte)(uint32_t address));

// Writes the values file from guest RAM (atomically). A run that never loaded values and
// left every field zero writes nothing. Meant to run at process exit.
void game_options_save_now();

// The module's state as a JSON object, snprintf rules: at most `capacity` bytes, always
// terminated when capacity is positive; returns the length the whole text needs.
int game_options_debug_json(char *buffer, size_t capacity);
