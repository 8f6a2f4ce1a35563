/* DATA\TEX.BIN and DATA\SINE.TBL from the disc, through the CD-ROM drive and the disc's
   file system, checked before use. The file layouts are written by assets.py. */
#include "assets.h"

#include "cdfs.h"
#include "panel.h"
#include "psx_bios.h"
#include "display.h"

/* TEX.BIN: "PTEX", width and height (u16), 16 palette entries, then 4-bit texels. */
#define TEX_HEADER_BYTES 40
#define TEX_MAX 64
/* SINE.TBL: "PSIN", the step count and the value of 1.0 (u16), then the sines (s16). */
#define SINE_HEADER_BYTES 8

static uint32_t s_sector[CD_SECTOR_BYTES / 4];
static uint32_t s_file[3 * CD_SECTOR_BYTES / 4];
static int16_t s_sine[SINE_STEPS];
static uint32_t s_texture_size;

static uint32_t le16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }

static int has_magic(const uint8_t *p, const char *magic) {
  for (int i = 0; i < 4; i++)
    if (p[i] != (uint8_t)magic[i]) return 0;
  return 1;
}

/* Reads a file of at most sizeof s_file bytes into s_file; its size, 0 on failure. */
static uint32_t read_file(const char *path) {
  struct cdfs_file f;
  if (!cdfs_find(path, &f, s_sector) || f.size > sizeof s_file || !cdfs_read(&f, s_file)) return 0;
  return f.size;
}

static int load_texture(void) {
  uint32_t size = read_file("\\DATA\\TEX.BIN;1");
  const uint8_t *bytes = (const uint8_t *)s_file;
  if (size < TEX_HEADER_BYTES || !has_magic(bytes, "PTEX")) return 0;
  uint32_t w = le16(bytes + 4), h = le16(bytes + 6);
  if (w != h || w == 0 || w > TEX_MAX || w % 4 || size < TEX_HEADER_BYTES + w * h / 2) return 0;
  uint16_t palette[16];
  for (int i = 0; i < 16; i++) palette[i] = (uint16_t)le16(bytes + 8 + 2 * i);
  display_upload(CLUT_X, CLUT_Y, 16, 1, palette);
  /* Four 4-bit texels per VRAM halfword; the texel data is halfword aligned. */
  display_upload(TEX_X, TEX_Y, w / 4, h, (const uint16_t *)(bytes + TEX_HEADER_BYTES));
  s_texture_size = w;
  return 1;
}

static int load_sine(void) {
  uint32_t size = read_file("\\DATA\\SINE.TBL;1");
  const uint8_t *bytes = (const uint8_t *)s_file;
  if (size < SINE_HEADER_BYTES + 2 * SINE_STEPS || !has_magic(bytes, "PSIN") || le16(bytes + 4) != SINE_STEPS ||
      le16(bytes + 6) != SINE_ONE)
    return 0;
  for (int i = 0; i < SINE_STEPS; i++) s_sine[i] = (int16_t)le16(bytes + SINE_HEADER_BYTES + 2 * i);
  return 1;
}

int assets_load(const char **failed) {
  if (!load_texture()) {
    *failed = "DATA\\TEX.BIN";
    return 0;
  }
  if (!load_sine()) {
    *failed = "DATA\\SINE.TBL";
    return 0;
  }
  return 1;
}

int assets_load_panel(void) {
  struct cdfs_file f;
  if (!cdfs_find("DATA\\VISTA.OVL", &f, s_sector) || f.size <= PANEL_FILE_HEADER || f.size > PANEL_MAX_BYTES)
    return 0;
  if (!cdfs_read(&f, (void *)(PANEL_ADDRESS - PANEL_FILE_HEADER))) return 0;
  /* New code in RAM: the instruction cache must not answer with what was there before. */
  bios_flush_cache();
  return 1;
}

uint32_t assets_texture_size(void) { return s_texture_size; }

int32_t assets_sin(int32_t angle) { return s_sine[angle & (SINE_STEPS - 1)]; }

int32_t assets_cos(int32_t angle) { return s_sine[(angle + SINE_STEPS / 4) & (SINE_STEPS - 1)]; }
