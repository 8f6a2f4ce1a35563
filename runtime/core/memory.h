// The guest memory bus: RAM, scratchpad, BIOS ROM, the mod arenas and the register
// window, decoded through the console's memory map.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/mod_memory.h"
#include "runtime/support/ring.h"

extern uint32_t g_psx_ram_mask;  // mask applied to guest RAM addresses
extern uint32_t g_debug_current_func_addr;
// The guest function running, as the dispatcher last entered it (0 at reset): stamps
// diagnostic records; the sampler and the BIOS module's slots read it by address.
uint32_t memory_current_function();
void memory_set_current_function(uint32_t entry);
uint32_t *memory_current_function_slot();
// The slots' ABI (psx_cpu.h) holds the rest the bus shares with the generated code:
// g_psx_ram, g_debug_last_store_pc, g_host_store_depth (>0 while host code stores into
// the guest), g_guest_store_count (raw guest stores of any width), g_psx_track_last_store
// and g_dma_exec_depth (>0 while the DMA model moves words: the bus treats word accesses
// as DMA accesses). The depths and the pending-cycles flush hook are set through these:
// the timed forms' gates follow them.
void memory_set_host_store_depth(int depth);
void memory_set_dma_exec_depth(int32_t depth);
void memory_set_overlay_flush(void (*flush)(uint32_t address, uint32_t value));
// Their values, for readers in other modules; whether the DMA model is moving words
// (its depth above 0) is its gate's bit.
int memory_host_store_depth();
const int32_t &memory_dma_exec_depth();  // a reference: the DMA model holds it
inline bool memory_dma_running() { return psx_tf_gate_closed(PSX_TFG_DMA); }
using MemoryOverlayFlush = void (*)(uint32_t address, uint32_t value);
MemoryOverlayFlush memory_overlay_flush();
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
// Stores dropped while a render pass owned the guest, by drop reason (0..5).
uint64_t memory_render_pass_dropped_writes(int reason);

// The DMA model's transfer context around every transfer (channel -1 when idle; the
// initiator is the guest PC of the store that started it). Render-pass checkpoints save
// and restore it with g_dma_exec_depth.
struct MemoryDmaContext {
  int32_t ch;
  uint32_t madr, bcr, initiator_pc;
};
MemoryDmaContext memory_dma_context();
void memory_set_dma_context(const MemoryDmaContext &context);
void memory_set_dma_madr(uint32_t madr);

// Idle-loop detection: while the tracker is armed, word stores record address and value;
// half and byte stores record address 0xFFFFFFFF. Hands the tracker to idle skipping,
// which arms it through memory_set_track_last_store (g_psx_track_last_store: the timed
// forms' gates follow it).
void memory_set_track_last_store(int on);
void memory_connect_idle_skip();
struct MemoryLastStore {
  uint32_t address, value;
};
MemoryLastStore memory_last_store();

// The diagnostics' watches: while the store watch is armed every guest RAM store takes
// the bus's full path and reaches the debug hooks' store slots; while the read watch is
// active 32-bit RAM reads reach the read-watch slot.
void memory_set_store_watch(int armed);
void memory_set_read_watch(int active);
inline bool memory_read_watch_active() { return psx_tf_gate_closed(PSX_TFG_READ_WATCH); }

// Word stores to the watched game word (kPsxWatchedGameWord), for diagnostics.
struct PsxD44Record {
  uint64_t seq;
  uint32_t new_value, old_value, store_pc;
  int32_t dma_depth, dma_ch;
  uint32_t dma_madr, dma_bcr, frame;
};
const PsxRing<PsxD44Record, 32> &memory_d44_ring();

// Start-up: applies the RAM-size request, clears RAM, scratchpad, the window registers
// and code tracking, then loads the 512 KiB BIOS image. A path that is not a readable
// regular file, or a file of another size, prints the reason on standard error and ends
// the process with status 1.
void memory_init(const char *bios_path);
// Reads "PSX_GLORV_CARD_EVCB_PROTECT" (the machine reset does).
void memory_read_switches();

// Guest loads and stores (the CPUState slots). Narrow reads define only their low bits.
// Where the DMA model (inside a transfer) may write `words` words into RAM from physical
// offset `phys` up directly, because the bus would store each of them there and do
// nothing else; claiming counts them and drops their precise values as the bus would.
// Null: store each through the bus.
uint8_t *memory_dma_claim_words(uint32_t phys, uint32_t words);
uint32_t psx_read_word(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
uint32_t psx_read_half(uint32_t address);
void psx_write_half(uint32_t address, uint32_t value);
uint32_t psx_read_byte(uint32_t address);
void psx_write_byte(uint32_t address, uint32_t value);
// Decode only: no lockstep or data-shard hooks.
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);
// Stores made by host code rather than by the guest.
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);
// Forwarders to the guest loads offered to modules.
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);
// Side-effect-free aligned word read of RAM, scratchpad, BIOS ROM or the used part of a
// mod arena; 0 for anything else. A null `out` only asks whether the address is peekable.
int psx_peek_word(uint32_t address, uint32_t *out);
// Whether `address` (below KSEG2) lies in the device register window 0x1F801000-0x1F803FFF.
int psx_memory_in_register_window(uint32_t address);
// A store while a render pass owns the guest.
void render_pass_store(uint32_t address, uint32_t value, uint32_t width);
// The slots' direct RAM path (psx_cpu.h) leaves pages alone whose stores a hook must see:
// the bus's own watched word and whatever code tracking watches. Recomputes pages
// first..last (physical address >> 12); code tracking calls it whenever that changes.
void memory_store_hooks_refresh(uint32_t first_page, uint32_t last_page);
// Of those pages, the ones watched only for the interpreter's executed-code bits: a store
// to a word there that never ran as code changes nothing the hook keeps (64 words, bit
// per page; the interpreter keeps the pointer).
const uint32_t *memory_store_hook_executed_pages();

// Host address of guest RAM.
uint8_t *memory_get_ram_ptr();
uint8_t *memory_get_scratchpad_ptr();
// Bytes of guest RAM (2 or 8 MiB): hot readers keep the reference.
const uint32_t &memory_get_ram_bytes();
// Host address of the BIOS image (read-only to the guest).
const uint8_t *memory_get_bios_ptr();
// The guest CPU's status register (0 before one is registered).
uint32_t memory_get_sr();
void memory_set_sr_ptr(uint32_t *sr);
// The cache-control register at 0xFFFE0130.
uint32_t memory_get_cache_ctrl();
// Wrapping sum of the BIOS image's 131,072 little-endian words.
uint32_t memory_get_bios_checksum();
// Zeroes the first 16 bytes of RAM (done when the game starts).
void memory_clear_low_boot_scratch();

// RAM size: an 8 MiB request (a plugin's, at its activation) takes effect at the next
// memory_init or psx_ram_apply_size_request, which the session calls once its plugins
// are activated; RAM the larger size reaches for the first time reads as zero.
int psx_ram_8mb_active();
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request();
uint32_t psx_ram_apply_size_request();

// Guest TTY output: a 64 KiB ring of everything written and lines on standard error.
void psx_guest_tty_putchar(int c);
size_t psx_guest_tty_snapshot(char *buffer, size_t capacity, uint64_t *total);
void psx_guest_tty_reset();

// CRC-32 of the SCPH-1001 retail BIOS image: the store filters and the GP0 source rule
// apply only while a backend translated from it is active.
#define PSX_SCPH1001_CRC32 0x37157331u
// 1 when the active backend was translated from the SCPH-1001 image and the RAM word at
// `pc` still equals the ROM word at `rom_offset` (that BIOS's own code runs there).
int memory_scph1001_code_at(uint32_t pc, uint32_t rom_offset);
