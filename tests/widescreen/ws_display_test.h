// The widescreen layer's tests draw through the software GPU on a 320-column display and
// move the frame count; this base sets that up and puts the count back afterwards, and
// puts the layer back to 4:3.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/widescreen/widescreen.h"

class WsDisplayTest : public ::testing::Test {
 protected:
  uint32_t saved_frame = 0;
  void SetUp() override {
    saved_frame = psx_machine_frame();
    testing::internal::CaptureStdout();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    testing::internal::GetCapturedStdout();
    gpu_write_gp1(0x08000001);  // a 320 x 240 display
  }
  void TearDown() override {
    psx_machine_frame_set(saved_frame);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
  }
};
