// The disc reader functions of the CD-ROM drive: one PS1::ISOReader per handle, with the
// mod plan's additions asked first on every read and query (appended extents, the
// CD-audio layout) and its sector patches applied to every sector read, extents
// included. Owns the installed additions record and nothing else: the plan's answers
// may change between calls.
#include "runtime/disc/iso_functions.h"

#include <new>

#include "runtime/support/host_profile.h"
#include "runtime/disc/iso_reader.h"

using PS1::ISOReader;

static ISOReader *reader_of(void *handle) { return static_cast<ISOReader *>(handle); }

static IsoDiscAdditions s_additions = {};

void iso_set_disc_additions(const IsoDiscAdditions *additions) {
  s_additions = additions ? *additions : IsoDiscAdditions{};
}

// The additions with their neutral answers for empty slots: the disc is the image.
static uint32_t extent_start() { return s_additions.extent_start ? s_additions.extent_start() : 0; }

static uint32_t sector_count(uint32_t base_count) {
  return s_additions.sector_count ? s_additions.sector_count(base_count) : base_count;
}

static int cdda_track_count() { return s_additions.cdda_track_count ? s_additions.cdda_track_count() : 0; }

static uint32_t cdda_track_start(int index) {
  return s_additions.cdda_track_start ? s_additions.cdda_track_start(index) : 0;
}

void *iso_open(const char *path) {
  if (!path) return nullptr;
  ISOReader *r = new (std::nothrow) ISOReader();
  if (!r) return nullptr;
  if (!r->Open(path)) {
    delete r;
    return nullptr;
  }
  return r;
}

void iso_close(void *handle) { delete reader_of(handle); }

// One sector read as the guest sees it: an appended extent first, else the image; the
// plan's patches last. Timed as a disc-read span.
static int read_disc_sector(void *handle, int lba, uint8_t *out, int out_len, bool raw) {
  const int size = raw ? (int)PS1::kRawSectorSize : (int)PS1::kUserSectorSize;
  ISOReader *r = reader_of(handle);
  if (out_len < size || !out || !r || lba < 0) return 0;
  const uint64_t t = host_span_begin();
  if (!s_additions.read_extent || !s_additions.read_extent((uint32_t)lba, raw, out, (uint32_t)out_len)) {
    const bool ok = raw ? r->ReadRawSector((uint32_t)lba, out) : r->ReadSector((uint32_t)lba, out);
    host_span_end(HOST_SPAN_DISC_READ, t, lba);
    if (!ok) return 0;
  } else {
    host_span_end(HOST_SPAN_DISC_READ, t, lba);
  }
  if (s_additions.patch_sector) s_additions.patch_sector(lba, raw, out, size);
  return 1;
}

int iso_read_sector(void *handle, int lba, uint8_t *out, int out_len) {
  return read_disc_sector(handle, lba, out, out_len, false);
}

int iso_read_raw_sector(void *handle, int lba, uint8_t *out, int out_len) {
  return read_disc_sector(handle, lba, out, out_len, true);
}

int iso_read_subq(void *handle, uint32_t lba, uint8_t *out, int out_len, int *valid) {
  ISOReader *r = reader_of(handle);
  if (out_len < (int)PS1::kSubQSize || !out || !r || !valid) return 0;
  const uint32_t s = extent_start();
  if (s == 0 || lba < s || lba >= sector_count(s)) {
    bool v = false;
    if (!r->ReadSubChannelQ(lba, out, &v)) return 0;
    *valid = v ? 1 : 0;
    return 1;
  }
  // The appended extents form one more data track after the image's last.
  PS1::make_subq(0x41, (uint32_t)r->TrackCount() + 1, lba - s, lba, out);
  *valid = 1;
  return 1;
}

uint32_t iso_sector_count(void *handle) {
  ISOReader *r = reader_of(handle);
  return r ? sector_count(r->GetSectorCount()) : 0;
}

int iso_track_count(void *handle) {
  ISOReader *r = reader_of(handle);
  if (!r) return 1;
  return r->TrackCount() + (extent_start() != 0 ? 1 : 0);
}

// The extent start when `track` is the appended data track, else 0.
static uint32_t appended_track_lba(const ISOReader &r, int track) {
  const uint32_t s = extent_start();
  return (s != 0 && track == r.TrackCount() + 1) ? s : 0;
}

uint32_t iso_track_start_lba(void *handle, int track) {
  ISOReader *r = reader_of(handle);
  if (!r) return 0;
  const uint32_t s = appended_track_lba(*r, track);
  return s ? s : r->TrackStartLBA((uint32_t)track);
}

uint32_t iso_track_pregap_lba(void *handle, int track) {
  ISOReader *r = reader_of(handle);
  if (!r) return 0;
  const uint32_t s = appended_track_lba(*r, track);
  return s ? s : r->TrackPregapLBA((uint32_t)track);
}

int iso_track_is_audio(void *handle, int track) {
  ISOReader *r = reader_of(handle);
  return (r && r->TrackIsAudio((uint32_t)track)) ? 1 : 0;
}

int iso_cdda_track_count(void *handle) {
  const int layout = cdda_track_count();
  return layout ? layout : iso_track_count(handle);
}

uint32_t iso_cdda_track_start_lba(void *handle, int index) {
  return cdda_track_count() ? cdda_track_start(index) : iso_track_start_lba(handle, index);
}

// A layout track has no pregap of its own: its pregap LBA is its start.
uint32_t iso_cdda_track_pregap_lba(void *handle, int index) {
  return cdda_track_count() ? cdda_track_start(index) : iso_track_pregap_lba(handle, index);
}

int iso_cdda_track_is_audio(void *handle, int track) {
  const int layout = cdda_track_count();
  if (layout) return (track > 1 && track <= layout) ? 1 : 0;  // track 1 stays the data track
  return iso_track_is_audio(handle, track);
}

uint32_t iso_cdda_sector_count(void *handle) {
  return cdda_track_count() ? cdda_track_start(0) : iso_sector_count(handle);
}

int iso_read_cdda_sector(void *handle, int lba, uint8_t *out, int out_len) {
  ISOReader *r = reader_of(handle);
  if (out_len < (int)PS1::kRawSectorSize || !out || !r) return 0;
  if (!cdda_track_count()) return iso_read_raw_sector(handle, lba, out, out_len);
  if (lba < 0) return 0;
  int32_t redirect = -1;
  if (!s_additions.read_cdda_sector) return 0;
  switch (s_additions.read_cdda_sector((uint32_t)lba, out, (uint32_t)out_len, &redirect)) {
    case 1:
      return 1;
    case 2:
      return (redirect >= 0 && r->ReadRawSector((uint32_t)redirect, out)) ? 1 : 0;
    default:
      return 0;
  }
}
