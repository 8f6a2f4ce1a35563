/* The pad service: InitPad names two buffers, StartPad has the kernel read both pad
   ports at every vertical blank into them (status, id byte, the pad's data), and the
   old single call (B0:15) does that and writes both pads' buttons as one word wherever
   the program asks: the pads' own bits, active low (pad 1 in the low half, pad 2 in the
   high half, an absent pad all ones), so the word is never 0 once written, and old
   programs clear it and wait for it to change as their wait for the vertical blank.
   Starting the pads leaves the kernel acknowledging the vertical blank; ChangeClearPad(0)
   hands that to the program. */
#include "kernel.h"
#include "psx_hw.h"
#include "sio.h"

/* A pad acknowledges within about 100 us; past this many polls it is not there. */
#define ACK_POLLS 2000
#define PAD_BUFFER_OLD 0x22u
#define PAD_TYPE_OLD 0x20000000u

static uint8_t *s_buf[2];
static uint32_t s_size[2];
static int s_started;
static uint32_t *s_buttons_dest;
static uint32_t s_buttons;
static uint8_t s_old_buf[2][PAD_BUFFER_OLD];

static int exchange(uint16_t select, uint8_t out, uint8_t *in) { return sio_exchange_on(select, out, in, ACK_POLLS); }

/* Reads the pad on `port` into its buffer with the read command (0x42). */
static void read_port(int port) {
  uint8_t *buf = s_buf[port];
  uint32_t size = s_size[port];
  if (!buf || size < 2) return;
  const uint16_t select = sio_select_of(port);
  uint8_t id = 0, byte;
  SIO_CTRL = select;
  int ok = exchange(select, 0x01, &byte) && exchange(select, 0x42, &id);
  uint32_t n = 2;
  if (ok) {
    int more = exchange(select, 0, &byte);  /* 0x5A: data follows */
    uint32_t half_words = id & 0x0F ? id & 0x0F : 16;
    for (uint32_t i = 0; more && i < 2 * half_words && n < size; i++) {
      more = exchange(select, 0, &byte);
      buf[n++] = byte;
    }
  }
  SIO_CTRL = 0;
  buf[0] = ok ? PAD_STATUS_OK : PAD_STATUS_NONE;
  buf[1] = id;
  for (; !ok && n < size && n < 4; n++) buf[n] = 0xFF;  /* no pad: nothing pressed */
}

/* The port's buttons as the pad sent them (0 = pressed); all released without a pad. */
static uint32_t buttons(int port) {
  const uint8_t *buf = s_buf[port];
  if (!buf || s_size[port] < 4 || buf[0] != PAD_STATUS_OK) return 0xFFFFu;
  return buf[2] | (uint32_t)buf[3] << 8;
}

void kernel_pad_service(void) {
  if (!s_started) return;
  read_port(0);
  read_port(1);
  s_buttons = buttons(0) | buttons(1) << 16;
  if (s_buttons_dest) *s_buttons_dest = s_buttons;
}

void k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2) {
  s_buf[0] = buf1;
  s_size[0] = size1;
  s_buf[1] = buf2;
  s_size[1] = size2;
  for (int p = 0; p < 2; p++)
    for (uint32_t i = 0; s_buf[p] && i < s_size[p]; i++) s_buf[p][i] = i ? 0xFF : PAD_STATUS_NONE;
}

void k_start_pad(void) {
  SIO_MODE = SIO_MODE_8N1_X1;
  SIO_BAUD = SIO_BAUD_250K;
  SIO_CTRL = 0;
  I_MASK |= IRQ_VBLANK;
  k_change_clear_pad(1);
  s_started = 1;
}

void k_stop_pad(void) { s_started = 0; }

/* The type must be 0x2000000x; 2 once the pads run. */
int k_pad_init_and_start(uint32_t type, uint32_t *buttons) {
  if ((type & 0xFFFFFFF0u) != PAD_TYPE_OLD) return 0;
  s_buttons_dest = buttons;
  k_init_pad(s_old_buf[0], PAD_BUFFER_OLD, s_old_buf[1], PAD_BUFFER_OLD);
  k_start_pad();
  return 2;
}

uint32_t k_pad_get_buttons(void) { return s_buttons; }

/* Whether the kernel acknowledges the vertical blank after the pads are read (1) or
   leaves it to the program (0); the setting before. */
int k_change_clear_pad(int clear) { return k_set_irq_auto_ack(0, clear); }
