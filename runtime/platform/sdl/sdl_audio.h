// The host audio device through SDL: one playback stream, fed either by a pull callback
// on SDL's audio thread or by samples queued from the emulation thread. SDL3-shaped calls
// (a stream, its lock, its queue) on SDL2's audio device, so the audio path never
// includes SDL itself. The device arguments are ignored: there is only one stream.
#pragma once
#include <cstdint>

// The pull callback: fill `bytes` bytes of `buffer` (run on SDL's audio thread, under the
// stream lock).
typedef void (*PsxSdlAudioPull)(void *userdata, uint8_t *buffer, int bytes);

#define PSX_SDL_AUDIO_S16LSB 0x8010

struct PsxSdlAudioSpec {
  int32_t freq;
  uint16_t format;   // SDL format code; signed 16-bit little-endian is asked for
  uint8_t channels;
  uint16_t samples;  // buffer frames asked for; echoed back
  int32_t pull_mode;
  PsxSdlAudioPull callback;
  void *userdata;
};

// Starts and ends SDL's audio subsystem (counted, as SDL counts them); false with
// plat_sdl_get_error() on failure.
bool psx_sdl_audio_init_subsystem();
void psx_sdl_audio_quit_subsystem();
// Opens the default playback device (then, failing that, the other rates and devices the
// host offers) as the one stream; with a callback in the request the stream pulls from
// it. Returns the device id, 0 when the request is null, a stream is open already or no
// device could be opened. `result` gets the rate, format and channels the stream takes
// input in, the asked buffer frames, zeros elsewhere.
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *request, PsxSdlAudioSpec *result);
// Starts the device: 0, or -1 without a stream.
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
// Closes the stream (its audio thread ends first) and forgets the callback.
void psx_sdl_audio_close();
// Discards everything queued (push mode).
void psx_sdl_audio_clear();
// Bytes queued (push mode); 0 without a stream.
uint32_t psx_sdl_audio_queued_size();
// Appends samples (push mode): 0, or -1 without a stream or on failure.
int psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t bytes);
// The stream lock, which the pull callback always runs under.
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
