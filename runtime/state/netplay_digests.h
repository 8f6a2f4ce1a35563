// Determinism digests: the machine's state reduced to CRC-32 values part by part, so two
// runs (a recording and its replays in the self-check) can be compared cheaply and a
// difference located in one device. Each digest hashes a device's snapshot image or a
// raw memory area; a composite is the CRC-32 of its parts as little-endian words.
// Emulation thread only; the scratch buffers are shared without locking.
#pragma once

#include <cstdint>

#include "runtime/include/psx_cpu.h"

struct NetplayCoreDigestParts {
  uint32_t cpu;    // registers, PC, HI/LO, SR/CAUSE/EPC, the GTE's data and control
  uint32_t clk;    // guest cycles, I_STAT, I_MASK, cycles since VBlank, cache tags
  uint32_t tim;    // the root counters
  uint32_t ram;    // main RAM
  uint32_t dirty;  // the dirty-RAM page map
  uint32_t title;  // a title profile's own digest; 0 without one
  uint32_t core;   // composite of the above
};

struct NetplaySioDigestParts {
  uint32_t regs, pads, memcard, pacing, tail;
};

uint32_t netplay_cdrom_digest();
uint32_t netplay_av_digest();
void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out);
uint32_t netplay_core_digest(const CPUState *cpu);
uint32_t netplay_spu_regs_digest();
uint32_t netplay_spu_digest();
uint32_t netplay_mdec_digest();
uint32_t netplay_aux_digest();
uint32_t netplay_spad_digest();
uint32_t netplay_dma_digest();
uint32_t netplay_sio_digest();
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts *out);
uint32_t netplay_baseline_ext_digest();
uint32_t netplay_master_digest(const CPUState *cpu);
