// A renderer backend for tests: records every call with its arguments (ints in decimal,
// 15-bit colours and words in hex) and keeps its own VRAM copy like a GPU-side renderer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/gr_backend.h"

struct RecordingBackend {
  // Full table (every slot present) or one with every optional slot null.
  static const GrBackend *table(bool with_optional = true);
  static std::vector<std::string> &log();
  // Calls whose name starts with one of the prefixes.
  static std::vector<std::string> calls(std::initializer_list<const char *> prefixes);
  // The draw, fill and copy calls only.
  static std::vector<std::string> draws();
  static void clear();
  static uint16_t *vram();  // the backend's own copy
  static uint16_t *gpu_vram_at_init();
};

// Installs the recording backend and resets the GPU with VRAM cleared; the log starts empty.
void gpu_test_reset(bool with_optional = true);
// Writes GP0 words in order.
void gp0(std::initializer_list<uint32_t> words);
