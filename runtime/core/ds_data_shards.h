// Data shards: what one call of a guest function read and wrote in guest memory, the
// registers it returned and the cycles it took, keyed by its entry and its four argument
// registers. A later call with the same arguments, while every byte it read still holds
// the recorded value, is replayed from the shard instead of run. Shards are kept in
// memory and stored as ".dss" files in a per-game folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "psx_cpu.h"

// g_ds_recording (psx_cpu.h): a capture is armed; the bus notes accesses only then.
inline bool ds_recording() { return psx_tf_gate_closed(PSX_TFG_SHARDS); }

void ds_set_enabled(int flag);
// The game's shard folder "<root>/<name>/datashards", created level by level: 1 when it
// exists afterwards; 0 with no folder set when the root or name is missing, the name is
// not a single folder name, or the folder cannot be made.
int ds_init(const char *root, const char *name);

// At a function's entry (`key` its address): 1 when a shard was replayed (pc holds the
// caller's return address); 0 when the function must run (a capture may be armed).
int ds_datashard_enter(CPUState *cpu, uint32_t key);
// At the function's return: a capture armed for this context, stack and return address
// becomes a shard (unless it saw something it cannot reproduce).
void ds_datashard_ret(CPUState *cpu);

// Bus hooks: a guest read or write of `width` bytes.
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
// What an armed capture cannot reproduce: a DMA store, a guest thread switch, a register
// access.
void ds_note_dma_write();
void ds_note_thread_switch();
void ds_note_mmio();

// Reads one ".dss" file for `key` into the shard table: 1, or 0 with the reason the file
// was refused (unreadable, short, long, another key, counts or ranges that do not add up).
int ds_load_file(const std::string &path, uint32_t key, std::string *why);
// The statistics as JSON fields without braces; the characters written.
int ds_stats_json(char *buf, size_t size);
// Power-on: disabled, no folder, no shards or capture, counters zero.
void ds_reset();
