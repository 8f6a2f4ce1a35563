// Rumble and JogCon force feedback: the serial port's motor values carried to SDL's
// rumble and haptic calls once per VBlank.
#include "runtime/frontend/rumble.h"

#include <cstdio>

#include "runtime/devices/sio_pad.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/support/psx_switch.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/support/psx_switch.h"

// Once per VBlank, rumble_update_controller raises the counter kept here, lets update_jogcon send
// the wheel's force, then merges the game's motor values with a mod's request and sends them to
// slot 0's gamepad. A JogCon command becomes a PsxJogconFfb, which a PsxJogconBackend plays on
// haptic effects opened at first need. The PlayerInput remembers what was last sent, so changes
// and stops can be told from repeats. The counter also dates the mod's request, which ends by age.
static struct {
  uint8_t jogcon_ffb = 0;
  uint8_t jogcon_ffb_invert = 0;
  uint32_t vblank = 0;  // rumble updates so far
} s_rumble;

// Sets the switch alone; rumble_set_jogcon_player_enabled also stops a playing force and reports
// the change.
void rumble_set_jogcon_ffb(uint8_t v) { s_rumble.jogcon_ffb = v; }
void rumble_set_jogcon_ffb_invert(uint8_t v) { s_rumble.jogcon_ffb_invert = v; }

// A newer request replaces the older one whole; stamp is the update count when it came.
static struct {
  uint8_t small = 0, large = 0, active = 0;
  uint32_t stamp = 0;
} g_mod_rumble;

// Effects are refreshed every VBlank with this length, so they end by themselves soon
// after the emulation stops.
constexpr uint32_t kFfbLengthMs = 120;

// Command 2 with strength 8 gives 8 * 32767 / 15 = 17475, so constant -17475, or +17475 when
// inverted; command 5 gives spring 17475. Strength 15 gives 32767, which fits the signed field
// with either sign.
PsxJogconFfb rumble_jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert) {
  PsxJogconFfb f;
  const uint32_t c = command & 15, s = strength & 15;
  if (!c || !s) return f;
  const int32_t m = (int32_t)(s * 32767 / 15);
  if (c == 1 || c == 2) {
    int32_t level = c == 1 ? m : -m;
    if (invert) level = -level;
    f.constant = (int16_t)level;
  } else {
    f.spring = (uint16_t)m;
  }
  return f;
}

// The constant goes through uint16_t so that a negative level's sign bits stay out of the spring's
// half. The result is zero only when both parts are zero, which update_jogcon takes as a stop.
static uint32_t pack(const PsxJogconFfb &f) { return (uint16_t)f.constant | (uint32_t)f.spring << 16; }

// Opens the haptic device behind a gamepad with its two effects; 0 (and nothing open)
// without a device or without either effect.
static int psx_jogcon_haptic_open(PsxJogconHaptic *h, PlatGamepad *gamepad) {
  if (!h) return 0;
  *h = PsxJogconHaptic{};
  PlatHaptic *dev = gamepad ? plat_sdl_haptic_open(gamepad) : nullptr;
  if (!dev) return 0;
  if (plat_sdl_haptic_has_constant(dev)) h->constant_id = plat_sdl_haptic_new_constant(dev, 0, kFfbLengthMs);
  if (plat_sdl_haptic_has_spring(dev)) h->spring_id = plat_sdl_haptic_new_spring(dev, 0, kFfbLengthMs);
  // A negative id means that effect is absent; one of the two is enough to keep the device open.
  if (h->constant_id < 0 && h->spring_id < 0) {
    plat_sdl_haptic_close(dev);
    return 0;
  }
  h->haptic = dev;
  return 1;
}

static void psx_jogcon_haptic_close(PsxJogconHaptic *h) {
  if (!h) return;
  if (h->haptic) {
    plat_sdl_haptic_stop_all(h->haptic);
    plat_sdl_haptic_close(h->haptic);
  }
  *h = PsxJogconHaptic{};
}

// Plays a command for `length_ms` (a zero part stops that effect).
static void ffb_play(PsxJogconHaptic *h, const PsxJogconFfb *f, uint32_t length_ms) {
  if (!h || !h->haptic || !f) return;
  if (h->constant_id >= 0) {
    // A failed update leaves the effect as it is, neither run again nor stopped; only a zero part
    // stops it.
    if (f->constant && plat_sdl_haptic_update_constant(h->haptic, h->constant_id, f->constant, length_ms))
      plat_sdl_haptic_run(h->haptic, h->constant_id);
    else if (!f->constant)
      plat_sdl_haptic_stop(h->haptic, h->constant_id);
  }
  if (h->spring_id >= 0) {
    if (f->spring && plat_sdl_haptic_update_spring(h->haptic, h->spring_id, f->spring, length_ms))
      plat_sdl_haptic_run(h->haptic, h->spring_id);
    else if (!f->spring)
      plat_sdl_haptic_stop(h->haptic, h->spring_id);
  }
}

void rumble_ffb_stop(PsxJogconHaptic *h) {
  if (h && h->haptic) plat_sdl_haptic_stop_all(h->haptic);
}

static void psx_jogcon_haptic_backend(PsxJogconBackend *out, PsxJogconHaptic *h) {
  if (out) *out = {h, ffb_play, rumble_ffb_stop};
}

void rumble_jogcon_release(PlayerInput *p) {
  if (p->jogcon_active) {
    PsxJogconBackend b;
    psx_jogcon_haptic_backend(&b, &p->jogcon_haptic);
    // The stop needs the device still open, so it comes before the close below.
    b.stop(b.context);
    p->jogcon_active = 0;
  }
  p->jogcon_last = PsxJogconFfb{};
  psx_jogcon_haptic_close(&p->jogcon_haptic);
  // Lets the next gamepad have its own attempt at opening a haptic device.
  p->jogcon_open_tried = 0;
}

void rumble_set_jogcon_player_enabled(int enabled) {
  const uint8_t v = enabled ? 1 : 0;
  if (v == s_rumble.jogcon_ffb) return;
  s_rumble.jogcon_ffb = v;
  // The stop has to happen here, because update_jogcon returns at once while the switch is off.
  // The device stays open, so switching on again reuses it.
  if (!v) {
    PlayerInput &p = player_input_slot(0);
    if (p.jogcon_active) {
      rumble_ffb_stop(&p.jogcon_haptic);
      p.jogcon_active = 0;
    }
    p.jogcon_last = PsxJogconFfb{};
  }
  std::printf("psxvarn: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", v ? "on" : "off");
  std::fflush(stdout);
}

int psx_mod_set_host_rumble(uint32_t player, uint32_t small_on, uint32_t large) {
  if (player != 0) return 0;
  g_mod_rumble.small = small_on ? 1 : 0;
  g_mod_rumble.large = (uint8_t)(large > 255 ? 255 : large);
  g_mod_rumble.active = 1;
  g_mod_rumble.stamp = s_rumble.vblank;
  return 1;
}

bool rumble_update_wanted(bool windowed) { return windowed || psx_switch_given(PSX_SW_RUMBLE_TRACE); }

static void update_jogcon(PlayerInput &p, bool trace) {
  // Nothing is sent from here on for another pad type or with the switch off; a force already
  // playing runs out with its 120 ms length.
  if (!s_rumble.jogcon_ffb || sio_get_pad_analog(0) != PSX_PAD_JOGCON) return;
  uint8_t c = 0, s = 0;
  sio_get_pad_jogcon_motor(0, &c, &s);
  // One attempt per gamepad: a wheel that fails to open is not tried again every VBlank.
  if (p.gamepad && !p.jogcon_open_tried) {
    p.jogcon_open_tried = 1;
    if (psx_jogcon_haptic_open(&p.jogcon_haptic, p.gamepad)) {
      std::printf("psxvarn runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", 1,
                  p.jogcon_haptic.constant_id >= 0 ? "yes" : "no", p.jogcon_haptic.spring_id >= 0 ? "yes" : "no");
      std::fflush(stdout);
    }
  }
  PsxJogconBackend b;
  psx_jogcon_haptic_backend(&b, &p.jogcon_haptic);
  const PsxJogconFfb f = rumble_jogcon_ffb_command(c, s, s_rumble.jogcon_ffb_invert != 0);
  const uint32_t before = pack(p.jogcon_last);
  const uint32_t packed = pack(f);
  // An unchanged force is played again each VBlank too, since each play lasts only 120 ms. The
  // stop is sent once, when a force goes to zero.
  if (packed) {
    b.play(b.context, &f, kFfbLengthMs);
    p.jogcon_active = 1;
    p.jogcon_last = f;
  } else {
    if (p.jogcon_active) b.stop(b.context);
    p.jogcon_active = 0;
    p.jogcon_last = PsxJogconFfb{};
  }
  if (trace && packed != before) {
    std::printf("psxvarn ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1, c, s,
                (int)f.constant, (unsigned)f.spring, p.jogcon_haptic.haptic ? "wheel" : "none");
    std::fflush(stdout);
  }
}

void rumble_update_controller() {
  const bool trace = psx_switch_on(PSX_SW_RUMBLE_TRACE);
  s_rumble.vblank++;
  PlayerInput &p = player_input_slot(0);
  update_jogcon(p, trace);
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  // A request stamped at count 100 counts in updates 101 to 107 and is out at 108. The unsigned
  // difference stays right when the counter wraps. The merge only adds: game 80 with mod 200 gives
  // 200, and a small motor the game runs keeps its own value.
  if (g_mod_rumble.active && s_rumble.vblank - g_mod_rumble.stamp <= 7) {
    if (g_mod_rumble.small && !small) small = 255;
    if (g_mod_rumble.large > large) large = g_mod_rumble.large;
  }
  const bool changed = !p.rumble_valid || small != p.rumble_small || large != p.rumble_large;
  if (p.gamepad) {
    // Running motors are sent every VBlank, because each call lasts 100 ms. Zeros are sent once,
    // on the change, and not at all on the first update, when there is nothing to stop.
    if (small || large || (p.rumble_valid && changed)) {
      const bool on = small || large;
      // The factor 257 spreads 0..255 over the full 16 bits: 255 * 257 = 65535. The small motor is
      // only on or off. The call stands first in the condition so that it is made even after an
      // error was reported.
      if (!plat_sdl_gamepad_rumble(p.gamepad, (uint16_t)(large * 257), small ? 0xFFFF : 0, on ? 100 : 0) &&
          !p.rumble_error_reported) {
        p.rumble_error_reported = 1;
        std::fprintf(stderr, "psxvarn runtime: controller for slot %d rejected rumble: %s\n", 1, plat_sdl_get_error());
      }
    }
    if (trace && changed) std::printf("psxvarn rumble: slot=%d small=%u large=%u\n", 1, small, large);
  } else if (trace && changed) {
    std::printf("psxvarn rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
  }
  if (trace) std::fflush(stdout);
  // Kept without a gamepad as well, so the trace prints only changes.
  p.rumble_small = small;
  p.rumble_large = large;
  p.rumble_valid = 1;
}
