// Sound processor: registers, voices, mixing into the output ring, reverb.
#pragma once
#include <cstdint>

#define SPU_RAM_BYTES 0x80000u
#define SPU_OUTPUT_RING_FRAMES 16384
#define SPU_CD_RING_FRAMES 352800
#define SPU_CYCLES_PER_SAMPLE 768
#define SPU_SAMPLE_BANKS 32  // voice bank numbers: 0 sound RAM, 1-31 mod sample banks

// Full reset, at start-up before the guest runs.
void spu_init();
// Registers the SPU in the core's device table (window 0x1F801C00-0x1F801FFF, no byte
// accesses), with its sample event advanced after the interrupt controller's events.
void spu_device_register();

// The sample event: every 768 cycles while the SPU is on (control bit 6) and a host audio
// pump is installed, the pump runs ("PSX_SPU_SAMPLE_EVENTS" set to "0" turns it off).
uint32_t psx_spu_sample_event_cycles_to_next();  // 0xFFFFFFFF = none
void psx_spu_sample_event_service();
// How the sample event answered and ran.
struct PsxSpuSampleEventDiag {
  uint64_t queries, mode_rejects, pump_rejects, ctrl_rejects, enabled_queries;
  uint32_t last_phase, last_distance;
  uint64_t services, raw_boundaries, disagreements;  // boundaries of the counter without / with the batch
  uint32_t last_service_phase;
};
void psx_spu_sample_event_diag(PsxSpuSampleEventDiag *out);

// Register window 0x1F801C00-0x1F801DFF and the current-volume block 0x1F801E00-0x1F801E5F.
// Every access first mixes the samples due up to the current guest cycle.
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
// DMA channel 4: one word to / from sound RAM at the transfer address.
// spu_dma_write returns the transfer address after the word.
uint32_t spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
int spu_dma_ready();

// Sound RAM, read and restored directly by save states and state digests.
uint8_t *spu_get_ram_ptr();
uint32_t spu_get_ram_bytes();
// Copies up to `length` bytes from `address` (cut at the end of sound RAM); bytes copied.
uint32_t spu_ram_peek(uint32_t address, void *destination, uint32_t length);

// Mod sample banks and private voices (the mods library installs them; empty slots: no
// banks, the private-voice layer off). reset runs at every spu_init.
struct SpuBankHooks {
  void (*reset)();
  // Data and length of bank 1..31; null when the bank holds nothing.
  const uint8_t *(*bank_data)(uint32_t bank, uint32_t *length);
  // 1 while the private-voice layer is on (the mixer then runs all 48 voice records).
  int (*private_layer_on)();
  // The eight registers of private voice 0..23 (a guest voice's order) and its mode
  // (bit 0 noise, bit 1 reverb).
  const uint16_t *(*private_voice_regs)(int voice);
  uint8_t (*private_voice_mode)(int voice);
  // A state load: the layer on with these registers and modes for the 24 private voices,
  // or off with them cleared. Empty: the layer cannot be restored, and images with
  // private voices are refused.
  void (*restore_private_layer)(int on, const uint16_t (*regs)[8], const uint8_t *modes);
};
void spu_set_bank_hooks(const SpuBankHooks *hooks);
// The voices the mod layer drives. Its caller brings the mix up to now (spu_catch_up)
// before it changes what the bank hooks answer, then: the next key-on of guest voice
// 0..23 plays from `bank` (0: sound RAM); private voice 0..23 keyed on from its
// registers with its blocks from `bank` (its volume envelopes set as a volume write
// sets them), or its volume envelopes set from its registers again.
void spu_voice_bind_next_bank(int voice, uint32_t bank);
void spu_private_voice_key_on(int voice, uint32_t bank);
void spu_private_voice_volumes_from_regs(int voice);
// Every private voice of `mask` (bits 0..23) that plays goes to release; the private
// voices playing, as a 24-bit mask.
void spu_private_voice_stop(uint32_t mask);
uint32_t spu_private_voice_active();

// The SPU's snapshot image (3,316 bytes, 6,460 with the mod layer's private voices; the
// 3,312- and 6,456-byte forms without the mix phase are read too). Writing catches the
// mixer up first; validate answers 1 for an image the SPU can run with; read restores it
// (0: refused, nothing changed) and empties the output ring.
uint32_t spu_snapshot_bytes();
int spu_snapshot_len_ok(uint32_t size);
void spu_snapshot_write(uint8_t *buffer);
int spu_snapshot_validate(const uint8_t *data, uint32_t size);
int spu_snapshot_read(const uint8_t *data, uint32_t size);
// The CD-audio ring image: u32 frame count, then the frames oldest first.
uint32_t spu_cd_snapshot_bytes();
void spu_cd_snapshot_write(uint8_t *buffer);
int spu_cd_snapshot_validate(const uint8_t *data, uint32_t size);
int spu_cd_snapshot_read(const uint8_t *data, uint32_t size);

// Mixes every sample due at 768 guest cycles per sample up to the current cycle.
void spu_catch_up();
// A callback answering nonzero while the output must not be heard (state still advances).
void spu_set_output_gate(int (*gate)());

// Output ring of stereo frames (interleaved left, right), oldest first.
int spu_output_available();
int spu_output_pop(int16_t *destination, int frames);
void spu_output_drop(int frames);
void spu_output_flush();
uint64_t spu_output_overflow_drops();

// CD-audio input: decoded CD or XA audio at 44,100 Hz, interleaved stereo frames.
void spu_cd_audio_push(const int16_t *frames, int count);
void spu_cd_audio_reset();
