// The one audio stream on SDL2: an audio device opened with a callback (pull mode) or for
// queued samples (push mode). SDL2 converts from the format asked for to the hardware's,
// as an SDL3 stream does, so the rate the stream takes is the one asked for. Owns the
// device id and the pull callback.
#include "runtime/platform/sdl/sdl_audio.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <initializer_list>

static SDL_AudioDeviceID s_audio_stream;
static PsxSdlAudioPull s_audio_callback;
static void *s_audio_userdata;

// SDL's audio thread, with the device lock held: the pull callback fills the device's
// buffer in chunks of at most 16 KiB.
static void psx_sdl3_audio_feed(void *, Uint8 *stream, int len) {
  int done = 0;
  while (done < len) {
    const PsxSdlAudioPull pull = s_audio_callback;
    if (!pull) {
      std::memset(stream + done, 0, (size_t)(len - done));
      return;
    }
    const int chunk = len - done < 16384 ? len - done : 16384;
    pull(s_audio_userdata, stream + done, chunk);
    done += chunk;
  }
}

bool psx_sdl_audio_init_subsystem() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

void psx_sdl_audio_quit_subsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

static SDL_AudioDeviceID open_device(const char *name, const PsxSdlAudioSpec &r, int freq) {
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = freq;
  want.format = r.format;
  want.channels = r.channels;
  want.samples = r.samples;
  if (r.pull_mode && r.callback) want.callback = psx_sdl3_audio_feed;
  SDL_AudioSpec have;
  return SDL_OpenAudioDevice(name, 0, &want, &have, 0);
}

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *request, PsxSdlAudioSpec *result) {
  if (!request || s_audio_stream) return 0;
  if (request->pull_mode && request->callback) {
    s_audio_callback = request->callback;
    s_audio_userdata = request->userdata;
  }
  // The default device at the rate asked for; then the common rates, should the rate be
  // one the host refuses; then every playback device the host lists.
  int freq = request->freq;
  SDL_AudioDeviceID id = 0;
  for (int r : {request->freq, 48000, 44100}) {
    if (r <= 0 || id) continue;
    id = open_device(nullptr, *request, r);
    freq = r;
  }
  const int devices = SDL_GetNumAudioDevices(0);
  for (int i = 0; !id && i < devices; i++) {
    freq = request->freq > 0 ? request->freq : 44100;
    id = open_device(SDL_GetAudioDeviceName(i, 0), *request, freq);
  }
  if (!id) {
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
    return 0;
  }
  s_audio_stream = id;
  if (result) {
    std::memset(result, 0, sizeof *result);
    result->freq = freq;
    result->format = request->format;
    result->channels = request->channels;
    result->samples = request->samples;
  }
  return id;
}

int psx_sdl_audio_resume(uint32_t) {
  if (!s_audio_stream) return -1;
  SDL_PauseAudioDevice(s_audio_stream, 0);
  return 0;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
  if (s_audio_stream) SDL_PauseAudioDevice(s_audio_stream, paused ? 1 : 0);
}

void psx_sdl_audio_close() {
  if (s_audio_stream) SDL_CloseAudioDevice(s_audio_stream);
  s_audio_stream = 0;
  s_audio_callback = nullptr;
  s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear() {
  if (s_audio_stream) SDL_ClearQueuedAudio(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size() { return s_audio_stream ? SDL_GetQueuedAudioSize(s_audio_stream) : 0; }

int psx_sdl_audio_queue(uint32_t, const void *data, uint32_t bytes) {
  if (!s_audio_stream) return -1;
  return SDL_QueueAudio(s_audio_stream, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
  if (s_audio_stream) SDL_LockAudioDevice(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
  if (s_audio_stream) SDL_UnlockAudioDevice(s_audio_stream);
}
