// The pad records a mod plugin exchanges with the host's pad path: a whole pad state
// from a controller source, and what a pad transform sees and returns. The frontend owns
// the path; the records sit here so that plugins below the frontend (the diagnostics'
// replay) can speak them.
#pragma once
#include <cstdint>

// A whole pad state from a mod (28 bytes): buttons active low, sticks 0..255, analog 0/1.
struct RODAdoControllerState {
  uint32_t struct_size, buttons, lx, ly, rx, ry, analog;
};
using RODAdoControllerSourceFn = int (*)(uint32_t player, RODAdoControllerState *state);

// What a transform sees (44 bytes). Extras flags: bit 0 a host gamepad is open, bits 1
// and 2 it has a left / right trigger axis, bit 3 the sample came from the mod source.
struct RODAdoPadFrame {
  uint32_t struct_size, slot, buttons, stick[4], type, extras_flags, left_trigger, right_trigger;
};
// What a transform returns (40 bytes).
struct RODAdoPadOutput {
  uint32_t struct_size, buttons, type, stick[4], extra[3];
};
using RODAdoPadTransformFn = int (*)(const RODAdoPadFrame *frame, RODAdoPadOutput *work, const RODAdoPadOutput *current,
                                     RODAdoPadOutput *out);
// The transform's descriptor (24 bytes): allowed types bits 0..3, initial type 0..3.
struct RODAdoPadTransform {
  uint32_t struct_size, allowed_types, initial_type, reserved;
  RODAdoPadTransformFn callback;
};
static_assert(sizeof(RODAdoControllerState) == 28 && sizeof(RODAdoPadFrame) == 44 && sizeof(RODAdoPadOutput) == 40 &&
                  sizeof(RODAdoPadTransform) == 24,
              "plugin record sizes");
