// The mod interface's headset entry points: they guard and forward to the OpenXR bridge,
// each taking the GL context from the render thread first.
#pragma once
#include <cstdint>

#include "runtime/widescreen/openxr_bridge.h"

struct PsxVrView;

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter();
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const PsxOpenXrSurface *surface);
// The native picture as a flat screen: distance 0 switches it off; otherwise 0.25..20
// metres away, 0..10 metres wide, 1..65536 guest units a metre.
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units);
int psx_mod_openxr_view(int eye, PsxVrView *out);
int psx_mod_openxr_input(PsxOpenXrInput *io);
int psx_mod_openxr_hands(PsxOpenXrHands *io);
int psx_mod_openxr_end(int publish);
