// 60 FPS smoothing and the 24-bit cut-over (see present_smooth.h).
#include "runtime/frontend/present_smooth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/log.h"

// Compares each software frame with the stored previous one and, when a new frame follows a repeat
// and is no scene cut, overwrites the caller's pixels with the average of both. Separately, a tick
// watches MDEC activity and sets a count of frames to blank, which the 24-bit staging step uses
// up, so the tick has to run first. Both halves keep their state in unlocked file-wide variables.
int32_t g_smooth_60fps = 0;
static struct {
  Smooth60State smooth_60_state;
  int32_t video_depth24_trailing_margin = 8;
} s_present_smooth;

Smooth60State &present_smooth_state() { return s_present_smooth.smooth_60_state; }
int32_t present_smooth_video_depth24_trailing_margin() { return s_present_smooth.video_depth24_trailing_margin; }
void present_smooth_set_video_depth24_trailing_margin(int32_t v) { s_present_smooth.video_depth24_trailing_margin = v; }

namespace {

constexpr uint64_t kHashSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Cut-over state.
int32_t s_d24_cutover_blank = 0;  // frames still to blank
bool s_d24_saw_gap = false;       // the MDEC was idle for a while since the last cut-over
bool s_d24_prev_mdec = false;     // the MDEC was recently active at the previous tick

// Bounds the sampling work on large frames: 320x240 is 76800 pixels, which gives a stride of 18
// and 4267 samples.
size_t sample_stride(size_t n) { return n / 4096 > 1 ? n / 4096 : 1; }

uint64_t frame_hash(const uint32_t *px, size_t n) {
  uint64_t h = kHashSeed;
  for (size_t i = 0; i < n; i += sample_stride(n)) h = (h ^ px[i]) * kFnvPrime;
  return (n ^ h) * kFnvPrime;
}

// A hard scene cut: most samples changed a lot, so blending would only smear.
bool scene_cut(const uint32_t *now, const uint32_t *before, size_t n) {
  size_t samples = 0, big = 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i += sample_stride(n)) {
    const uint32_t a = now[i], b = before[i];
    const int d = std::abs((int)((a >> 16) & 255) - (int)((b >> 16) & 255)) +
                  std::abs((int)((a >> 8) & 255) - (int)((b >> 8) & 255)) + std::abs((int)(a & 255) - (int)(b & 255));
    samples++;
    if (d > 320) big++;
    sum += (uint64_t)d;
  }
  // Both tests must pass: over three quarters of the samples differ by more than 320 (of at most
  // 765), and the mean exceeds 360. If every sample differs by 350, the first passes but the
  // second fails, so the frames still blend.
  return 4 * big > 3 * samples && sum > 360 * (uint64_t)samples;
}

void store(const uint32_t *px, size_t n, uint64_t hash, uint32_t w, uint32_t h) {
  Smooth60State &s = s_present_smooth.smooth_60_state;
  s.frame.assign(px, px + n);
  s.hash = hash;
  s.width = w;
  s.height = h;
  s.valid = 1;
}

}  // namespace

int32_t psx_smooth_60fps_set(int32_t on) {
  g_smooth_60fps = on ? 1 : 0;
  return g_smooth_60fps;
}

void present_smooth_reset() {
  Smooth60State &s = s_present_smooth.smooth_60_state;
  s.frame.clear();
  s.hash = 0;
  s.width = s.height = 0;
  s.valid = s.repeated = 0;
}

void present_smooth_60_present(uint32_t *pixels, uint32_t width, uint32_t height, int software_frame) {
  Smooth60State &s = s_present_smooth.smooth_60_state;
  const size_t n = (size_t)width * height;
  if (!software_frame || !pixels || n == 0 || !g_smooth_60fps) {
    if (s.valid) present_smooth_reset();
    return;
  }
  const uint64_t hash = frame_hash(pixels, n);
  if (!s.valid || s.width != width || s.height != height) {
    store(pixels, n, hash, width, height);
    return;
  }
  // The hash covers only sampled pixels, so a match needs the full compare; a mismatch already
  // proves the frame new.
  if (hash == s.hash && std::memcmp(pixels, s.frame.data(), n * sizeof(uint32_t)) == 0) {
    s.repeated = 1;
    return;
  }
  // Two new frames in a row mean the game already updates at every present, so nothing is blended.
  // Presents A A B B C come out as A, A, A+B halved, B, B+C halved.
  if (!s.repeated) {
    store(pixels, n, hash, width, height);
    return;
  }
  s.repeated = 0;
  s.hash = hash;
  if (scene_cut(pixels, s.frame.data(), n)) {
    store(pixels, n, hash, width, height);
    return;
  }
  if (!s.announced) {
    s.announced = 1;
    std::printf(PSX_LOG_PREFIX "60 FPS smoothing active (guest timing preserved)\n");
    std::fflush(stdout);
  }
  uint32_t *old = s.frame.data();
  for (size_t i = 0; i < n; i++) {
    const uint32_t fresh = pixels[i];
    // Halving before adding keeps channels from carrying into each other, and the mask drops the
    // bit shifted in from the neighbour. 200 and 101 give 100 + 50 = 150.
    pixels[i] = (((fresh >> 1) & 0x7F7F7Fu) + ((old[i] >> 1) & 0x7F7F7Fu)) | 0xFF000000u;
    // Keeps the unblended pixels, matching the hash set above, so the guest's next repeat is
    // recognised.
    old[i] = fresh;
  }
}

void present_smooth_depth24_cutover_tick(int is_24bit) {
  if (!is_24bit) {
    s_d24_prev_mdec = false;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = true;
    return;
  }
  const bool recent = mdec_recently_active(3) != 0;        // about 30 ms of guest time
  const bool recent_long = mdec_recently_active(30) != 0;  // about 300 ms
  // A shorter pause does not arm the cut-over, so a movie that stalls briefly is not blanked when
  // decoding resumes.
  if (!recent_long) s_d24_saw_gap = true;
  if (recent && !s_d24_prev_mdec && s_d24_saw_gap) {
    s_d24_cutover_blank = 2;
    s_d24_saw_gap = false;
  }
  s_d24_prev_mdec = recent;
}

void present_smooth_d24_cutover_after_load(int depth24_now) {
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = false;
  // Counting the MDEC as already active keeps the next tick from taking a running movie for a new
  // start.
  s_d24_prev_mdec = depth24_now != 0;
}

void present_smooth_d24_cutover_after_snap_load(int movie) {
  s_d24_cutover_blank = 0;
  if (movie) {
    s_d24_saw_gap = false;
    s_d24_prev_mdec = true;
  }
}

void present_smooth_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width) {
  if (!pixels || width <= 0) return;
  const int staged = gpu_depth24_stage_scanout(info, pixels, width, s_present_smooth.video_depth24_trailing_margin);
  // The count drops only when something was staged, so an empty picture does not use up one of the
  // two black frames.
  if (s_d24_cutover_blank >= 1 && width >= 8 && staged > 0) {
    s_d24_cutover_blank--;
    const size_t n = (size_t)width * info->frame_lines;
    for (size_t i = 0; i < n; i++) pixels[i] = 0xFF000000u;
  }
}
