// The renderer's side of headset output: the mod interface's entry points that guard and
// forward to the OpenXR bridge. Each takes the GL context from the render thread first.
// The bridge has no runtime in this program, so headset output never starts and these
// answer their refusal values.
#pragma once
#include <cstdint>

#include "runtime/widescreen/openxr_bridge.h"

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter();
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const PsxOpenXrSurface *surface);
// The native picture as a flat screen: distance 0 switches it off; otherwise 0.25..20
// metres away, 0..10 metres wide, 1..65536 guest units a metre.
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units);
int psx_mod_openxr_view(int eye, void *out);
int psx_mod_openxr_input(PsxOpenXrInput *io);
int psx_mod_openxr_hands(PsxOpenXrHands *io);
int psx_mod_openxr_end(int publish);
// 1 while the native picture goes to the headset.
int mod_openxr_native_surface_enabled();
