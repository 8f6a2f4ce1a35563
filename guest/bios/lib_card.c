/* The memory cards: frames of 128 bytes read and written over serial port 0, the card
   calls of the B0 and A0 tables, and the file system of "bu00:" (port 1) and "bu10:"
   (port 2). The console's card driver works in the background and answers through
   events; ours finishes each transfer before the call returns and delivers the same
   events at once, so a program that waits on them finds them delivered.

   A card holds 16 blocks of 64 frames. Block 0 is the card's own: frame 0 the "MC"
   header, frames 1-15 one directory entry per data block 1-15 (its state, for a file's
   first block its size and name, and the block that follows), the broken-frame list,
   and frame 63 the write-test frame. A file is a chain of whole blocks; programs read
   and write it in whole frames. Interrupts are held off for each frame's exchange so
   the kernel's pad service, run at the vertical blank, never talks on the port midway. */
#include "kernel.h"
#include "lib_card.h"
#include "psx_hw.h"
#include "sio.h"

#define FRAME ((int)CARD_FRAME_BYTES)
#define BLOCKS 16
#define FRAMES_PER_BLOCK 64
#define BLOCK_BYTES (FRAME * FRAMES_PER_BLOCK)
#define ENTRIES 15
#define NAME_BYTES 21
#define BROKEN_FIRST 16
#define BROKEN_COUNT 20
#define WRITE_TEST_FRAME 63
#define ACK_POLLS 4000

/* Directory entry states */
#define STATE_FIRST 0x51u
#define STATE_MIDDLE 0x52u
#define STATE_LAST 0x53u
#define STATE_FREE 0xA0u
#define STATE_ERASED_FIRST 0xA1u /* then 0xA2 and 0xA3: the blocks of an erased file */
#define NO_BLOCK 0xFFFFu

/* The card's answers */
#define CARD_FLAG_NEW 0x08u /* the card was inserted since its last write */
#define CARD_STATUS_GOOD 'G'

/* Event classes and specs of the card driver */
#define EVCLASS_HW_CARD 0xF0000011u
#define EVCLASS_SW_CARD 0xF4000001u
#define EVSPEC_IOE 0x0004u
#define EVSPEC_ERROR 0x8000u
#define EVSPEC_TIMEOUT 0x0100u
#define EVSPEC_NEWCARD 0x2000u

/* One directory entry as its frame holds it. */
struct entry {
  uint32_t state;
  uint32_t size;
  uint16_t next;
  char name[NAME_BYTES];
  uint8_t rest[FRAME - 4 - 4 - 2 - NAME_BYTES - 1];
  uint8_t checksum;
};
_Static_assert(sizeof(struct entry) == FRAME, "directory entry layout");

static struct entry s_dir[ENTRIES];
static uint8_t s_frame[FRAME];
static int s_dir_card; /* 1 + the port s_dir was read from; 0 while it holds no card's */
static uint32_t s_last_port;
static uint8_t s_last_flag;
static int s_allow_new[2];

static uint32_t hold_interrupts(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~1u));
  return sr;
}

static void release_interrupts(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static int send(uint16_t select, uint8_t out, uint8_t *in) { return sio_exchange_on(select, out, in, ACK_POLLS); }

static int expect(uint16_t select, uint8_t out, uint8_t want) {
  uint8_t in = 0;
  return send(select, out, &in) && in == want;
}

/* One frame read or written on `port`; 1 when the card answered it with a good status. */
static int frame_io(int port, uint32_t frame, uint8_t *data, int write) {
  const uint16_t select = sio_select_of(port);
  const uint8_t msb = (uint8_t)(frame >> 8), lsb = (uint8_t)frame;
  uint8_t sum = msb ^ lsb, in = 0, status = 0;
  const uint32_t sr = hold_interrupts();
  SIO_MODE = SIO_MODE_8N1_X1;
  SIO_BAUD = SIO_BAUD_250K;
  SIO_CTRL = select;
  int ok = send(select, 0x81, &in) && send(select, write ? 'W' : 'R', &s_last_flag) && expect(select, 0, 0x5A) &&
           expect(select, 0, 0x5D) && send(select, msb, &in) && send(select, lsb, &in);
  if (write) {
    for (int i = 0; ok && i < FRAME; i++) {
      ok = send(select, data[i], &in);
      sum ^= data[i];
    }
    ok = ok && send(select, sum, &in) && expect(select, 0, 0x5C) && expect(select, 0, 0x5D);
  } else {
    ok = ok && expect(select, 0, 0x5C) && expect(select, 0, 0x5D) && expect(select, 0, msb) && expect(select, 0, lsb);
    for (int i = 0; ok && i < FRAME; i++) {
      ok = send(select, 0, &data[i]);
      sum ^= data[i];
    }
    ok = ok && expect(select, 0, sum);
  }
  if (ok) send(select, 0, &status); /* the last byte: no acknowledgement follows */
  SIO_CTRL = 0;
  release_interrupts(sr);
  s_last_port = (uint32_t)port << 4;
  if (ok && status == CARD_STATUS_GOOD && write) s_last_flag = 0;
  return ok && status == CARD_STATUS_GOOD;
}

static uint8_t checksum_of(const uint8_t *frame) {
  uint8_t x = 0;
  for (int i = 0; i < FRAME - 1; i++) x ^= frame[i];
  return x;
}

/* The directory of the card on `port` into s_dir; 0 when the card is absent or not
   formatted. */
static int read_dir(int port) {
  s_dir_card = 0;
  if (!frame_io(port, 0, s_frame, 0) || s_frame[0] != 'M' || s_frame[1] != 'C') return 0;
  for (int i = 0; i < ENTRIES; i++)
    if (!frame_io(port, 1 + (uint32_t)i, (uint8_t *)&s_dir[i], 0)) return 0;
  s_dir_card = port + 1;
  return 1;
}

static int write_entry(int port, int i) {
  s_dir[i].checksum = checksum_of((const uint8_t *)&s_dir[i]);
  return frame_io(port, 1 + (uint32_t)i, (uint8_t *)&s_dir[i], 1);
}

static int names_equal(const char *a, const char *b) {
  int i = 0;
  while (i < NAME_BYTES - 1 && a[i] && a[i] == b[i]) i++;
  return i == NAME_BYTES - 1 || a[i] == b[i];
}

static int name_fits(const char *name) {
  uint32_t n = k_strlen(name);
  return n > 0 && n < NAME_BYTES;
}

/* The entry of the file `name` whose first block is in state `state`, or -1. */
static int find_entry(const char *name, uint32_t state) {
  for (int i = 0; i < ENTRIES; i++)
    if (s_dir[i].state == state && names_equal(s_dir[i].name, name)) return i;
  return -1;
}

/* `pattern` against `name`: '?' any one character, '*' the rest. */
static int matches(const char *pattern, const char *name) {
  for (int i = 0; i < NAME_BYTES - 1; i++) {
    if (pattern[i] == '*') return 1;
    if (!pattern[i] || !name[i]) return pattern[i] == name[i];
    if (pattern[i] != '?' && pattern[i] != name[i]) return 0;
  }
  return 1;
}

/* Rewrites every entry of the chain that starts at `first` to `state_base` plus its
   position's offset (first, middle, last). */
static int restate_chain(int port, int first, uint32_t base) {
  for (int i = first, n = 0; i >= 0 && i < ENTRIES && n < ENTRIES; n++) {
    const uint16_t next = s_dir[i].next;
    s_dir[i].state = base + (n == 0 ? 0u : next == NO_BLOCK ? 2u : 1u);
    if (!write_entry(port, i)) return 0;
    i = next == NO_BLOCK ? -1 : (int)next;
  }
  return 1;
}

/* ---- The file system ---- */

int card_file_open(int port, const char *name, uint32_t mode, struct card_chain *chain) {
  if (!read_dir(port)) return CARD_ERR_NO_DEVICE;
  if (!name_fits(name)) return CARD_ERR_NO_FILE;
  int first = find_entry(name, STATE_FIRST);
  if (mode & FILE_CREATE) {
    if (first >= 0) return CARD_ERR_EXISTS;
    uint32_t blocks = mode >> 16 ? mode >> 16 : 1;
    int free[ENTRIES], count = 0;
    for (int i = 0; i < ENTRIES; i++)
      if ((s_dir[i].state & 0xF0u) == STATE_FREE) free[count++] = i;
    if (blocks > (uint32_t)count) return CARD_ERR_NO_SPACE;
    for (uint32_t b = 0; b < blocks; b++) {
      struct entry *e = &s_dir[free[b]];
      k_memset(e, 0, sizeof *e);
      e->state = !b ? STATE_FIRST : b + 1 == blocks ? STATE_LAST : STATE_MIDDLE;
      e->next = b + 1 == blocks ? NO_BLOCK : (uint16_t)free[b + 1];
      if (!b) {
        e->size = blocks * BLOCK_BYTES;
        k_strncpy(e->name, name, NAME_BYTES - 1);
      }
    }
    /* The first block last: a chain is never named before its blocks are claimed. */
    for (uint32_t b = blocks; b-- > 0;)
      if (!write_entry(port, free[b])) return CARD_ERR_NO_DEVICE;
    first = free[0];
  } else if (first < 0) {
    return CARD_ERR_NO_FILE;
  }
  chain->count = 0;
  chain->size = s_dir[first].size;
  for (int i = first; i >= 0 && chain->count < ENTRIES;) {
    chain->block[chain->count++] = (uint8_t)(i + 1);
    i = s_dir[i].next == NO_BLOCK || s_dir[i].next >= ENTRIES ? -1 : (int)s_dir[i].next;
  }
  if (chain->size > chain->count * (uint32_t)BLOCK_BYTES) chain->size = chain->count * (uint32_t)BLOCK_BYTES;
  return 0;
}

int card_file_io(int port, const struct card_chain *chain, uint32_t pos, uint8_t *buf, uint32_t n, int write) {
  for (uint32_t done = 0; done < n; done += FRAME) {
    const uint32_t at = pos + done, block = at / BLOCK_BYTES;
    if (block >= chain->count) return 0;
    const uint32_t frame = chain->block[block] * FRAMES_PER_BLOCK + at % BLOCK_BYTES / FRAME;
    if (((uint32_t)(buf + done) & 3) == 0 || write) {
      if (write) k_memcpy(s_frame, buf + done, FRAME);
      if (!frame_io(port, frame, write ? s_frame : buf + done, write)) return 0;
    } else {
      if (!frame_io(port, frame, s_frame, 0)) return 0;
      k_memcpy(buf + done, s_frame, FRAME);
    }
  }
  return 1;
}

/* The directory entries DIRENTRY hands back, continued by nextfile. */
static struct {
  int port;
  int at;
  char pattern[NAME_BYTES];
} s_search;

static struct bios_dirent *next_match(struct bios_dirent *out) {
  for (; s_search.at < ENTRIES; s_search.at++) {
    const struct entry *e = &s_dir[s_search.at];
    if (e->state != STATE_FIRST || !matches(s_search.pattern, e->name)) continue;
    k_memset(out, 0, sizeof *out);
    k_strncpy(out->name, e->name, sizeof out->name - 1);
    out->attr = e->state;
    out->size = (int32_t)e->size;
    out->head = s_search.at + 1;
    s_search.at++;
    return out;
  }
  return 0;
}

struct bios_dirent *card_first_file(int port, const char *pattern, struct bios_dirent *out) {
  s_search.port = port;
  s_search.at = 0;
  k_memset(s_search.pattern, 0, sizeof s_search.pattern);
  k_strncpy(s_search.pattern, *pattern ? pattern : "*", NAME_BYTES - 1);
  if (!read_dir(port)) return 0;
  return next_match(out);
}

struct bios_dirent *card_next_file(struct bios_dirent *out) {
  if (s_dir_card != s_search.port + 1) return 0;
  return next_match(out);
}

int card_erase(int port, const char *name) {
  if (!read_dir(port)) return 0;
  const int first = find_entry(name, STATE_FIRST);
  return first >= 0 && restate_chain(port, first, STATE_ERASED_FIRST);
}

int card_undelete(int port, const char *name) {
  if (!read_dir(port) || find_entry(name, STATE_FIRST) >= 0) return 0;
  const int first = find_entry(name, STATE_ERASED_FIRST);
  if (first < 0) return 0;
  /* Every block of the chain must still be the erased file's. */
  for (int i = first, n = 0; i >= 0; n++) {
    if (n >= ENTRIES || s_dir[i].state < STATE_ERASED_FIRST || s_dir[i].state > STATE_ERASED_FIRST + 2) return 0;
    i = s_dir[i].next == NO_BLOCK || s_dir[i].next >= ENTRIES ? -1 : (int)s_dir[i].next;
  }
  return restate_chain(port, first, STATE_FIRST);
}

int card_rename(int port, const char *from, const char *to) {
  if (!name_fits(to) || !read_dir(port) || find_entry(to, STATE_FIRST) >= 0) return 0;
  const int first = find_entry(from, STATE_FIRST);
  if (first < 0) return 0;
  k_memset(s_dir[first].name, 0, NAME_BYTES);
  k_strncpy(s_dir[first].name, to, NAME_BYTES - 1);
  return write_entry(port, first);
}

int card_format(int port) {
  k_memset(s_frame, 0, FRAME);
  s_frame[0] = 'M', s_frame[1] = 'C';
  s_frame[FRAME - 1] = checksum_of(s_frame);
  if (!frame_io(port, 0, s_frame, 1) || !frame_io(port, WRITE_TEST_FRAME, s_frame, 1)) return 0;
  for (int i = 0; i < ENTRIES; i++) {
    k_memset(&s_dir[i], 0, sizeof s_dir[i]);
    s_dir[i].state = STATE_FREE;
    s_dir[i].next = NO_BLOCK;
    if (!write_entry(port, i)) return 0;
  }
  for (uint32_t f = 0; f < BROKEN_COUNT; f++) {
    k_memset(s_frame, 0, FRAME);
    k_memset(s_frame, 0xFF, 4); /* no broken frame */
    s_frame[8] = s_frame[9] = 0xFF;
    s_frame[FRAME - 1] = checksum_of(s_frame);
    if (!frame_io(port, BROKEN_FIRST + f, s_frame, 1)) return 0;
  }
  s_dir_card = port + 1;
  return 1;
}

/* ---- The card calls ---- */

static uint32_t s_card_started;

/* The port a card call names: 0x00 port 1, 0x10 port 2 (the low bits pick a slot of a
   multitap, which ours does not have). */
static int port_of(uint32_t port) { return port == 0x00 ? 0 : port == 0x10 ? 1 : -1; }

void lib_init_card(uint32_t pad_enable) {
  (void)pad_enable;
  s_card_started = 0;
  s_dir_card = 0;
}

void lib_start_card(void) { s_card_started = 1; }
void lib_stop_card(void) { s_card_started = 0; }

static int sector_io(uint32_t port, uint32_t sector, uint8_t *data, int write) {
  const int p = port_of(port);
  if (p < 0 || sector >= BLOCKS * FRAMES_PER_BLOCK) return 0;
  const int ok = frame_io(p, sector, data, write);
  if (ok && write && sector > 0 && sector <= ENTRIES) s_dir_card = 0; /* the directory changed under us */
  k_deliver_event(EVCLASS_HW_CARD, ok ? EVSPEC_IOE : EVSPEC_ERROR);
  return 1;
}

int lib_write_card_sector(uint32_t port, uint32_t sector, const void *src) {
  k_memcpy(s_frame, src, FRAME);
  return sector_io(port, sector, s_frame, 1);
}

int lib_read_card_sector(uint32_t port, uint32_t sector, void *dst) {
  if (((uint32_t)dst & 3) == 0) return sector_io(port, sector, dst, 0);
  const int r = sector_io(port, sector, s_frame, 0);
  k_memcpy(dst, s_frame, FRAME);
  return r;
}

void lib_allow_new_card(void) { s_allow_new[0] = s_allow_new[1] = 1; }

/* Done at once: ready, nothing in flight. */
uint32_t lib_get_card_status(uint32_t slot) {
  (void)slot;
  return 1;
}

uint32_t lib_wait_card_status(uint32_t slot) {
  (void)slot;
  return 1;
}

uint32_t lib_get_bu_callback_port(void) { return s_last_port; }

int lib_card_info(uint32_t port) {
  const int p = port_of(port);
  uint32_t spec = EVSPEC_TIMEOUT;
  if (p >= 0 && frame_io(p, 0, s_frame, 0))
    spec = (s_last_flag & CARD_FLAG_NEW) && !s_allow_new[p] ? EVSPEC_NEWCARD : EVSPEC_IOE;
  if (p >= 0) s_allow_new[p] = 0;
  k_deliver_event(EVCLASS_SW_CARD, spec);
  return 1;
}

int lib_card_load(uint32_t port) {
  const int p = port_of(port);
  k_deliver_event(EVCLASS_SW_CARD, p >= 0 && read_dir(p) ? EVSPEC_IOE : EVSPEC_TIMEOUT);
  return 1;
}

/* The write test: frame 63 written with the header, which also clears the card's
   new-card flag. */
int lib_card_write_test(uint32_t port) {
  const int p = port_of(port);
  int ok = p >= 0 && frame_io(p, 0, s_frame, 0) && frame_io(p, WRITE_TEST_FRAME, s_frame, 1);
  k_deliver_event(EVCLASS_SW_CARD, ok ? EVSPEC_IOE : EVSPEC_TIMEOUT);
  return 1;
}

static uint32_t s_card_auto_format;
int lib_card_auto(uint32_t on) {
  s_card_auto_format = on;
  return 0;
}

/* The driver's own completion callbacks, which programs may also call. */
void lib_card_callback_ioe(void) { k_deliver_event(EVCLASS_SW_CARD, EVSPEC_IOE); }
void lib_card_callback_error(void) { k_deliver_event(EVCLASS_SW_CARD, EVSPEC_ERROR); }
void lib_card_callback_timeout(void) { k_deliver_event(EVCLASS_SW_CARD, EVSPEC_TIMEOUT); }
void lib_card_callback_new(void) { k_deliver_event(EVCLASS_SW_CARD, EVSPEC_NEWCARD); }
