// Overlay capture: the code images CD-ROM DMA places in RAM once the game has started,
// and which words of RAM the interpreter ran or a dispatch entered, written to the
// capture store (overlay_captures.json, a history folder beside it and an optional
// addendum log) from which the overlay compiler builds native modules.
#pragma once
#include <cstddef>
#include <cstdint>

// Installs the two DMA hooks below (at start-up).
void overlay_capture_install();
// Before a DMA overwrites [offset, offset + length): evidence of code run there is
// preserved (one snapshot handed to the preservation writer), then cleared.
void overlay_capture_before_dma(uint32_t offset, uint32_t length);
// After a DMA placed `length` bytes at `offset` (`bytes` points at them in RAM).
void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t *bytes);

// The store's path ("overlay_captures.json" when empty); 0 when 768 bytes or longer.
int overlay_capture_set_path(const char *path);
const char *overlay_capture_path();
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);
// Final or requested write of all current evidence; the store's signature, 0 when
// nothing was written (also before the game started).
uint64_t overlay_capture_write_json();
uint64_t overlay_capture_write_current(const char *reason, uint32_t start, uint32_t end, int widen);
int overlay_capture_count();
// CRC-32 of [address, address + size) holding only the captured images.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);

// The periodic capture: enabled by the worker set-up when a compiler is configured,
// ticked once per VBlank by the frontend.
void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_tick();
void overlay_autocapture_shutdown();
void overlay_capture_wait_pending();
void overlay_autocapture_get_status(int *enabled, uint64_t *triggers, uint64_t *last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta();
void overlay_autocapture_get_futility(uint32_t *backoff_multiplier, uint64_t *futile_count);
const char *overlay_autocapture_gate_name();
uint64_t overlay_autocapture_ms_since_sample();
void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *write_job, uint32_t *write_job_attempts,
                                   int *provider_pending, uint32_t *provider_attempts);
// 64-bit FNV-1a with the store's own initial value, continued from `h`.
constexpr uint64_t kCaptureFnvInit = 0x14650FB0739D0383ull;
uint64_t overlay_capture_fnv(uint64_t h, const void *data, size_t size);
// Capture active as after the game's start (tests without a booted game).
void overlay_capture_activate_for_test();
// Back to nothing captured, nothing configured (tests; the threads must be stopped).
void overlay_capture_reset();
