/* Serial port 0 (pads and memory cards) driven by polling, as programs of ours that keep
   its interrupt masked do. */
#ifndef GUEST_SIO_H
#define GUEST_SIO_H

#include <stdint.h>

/* The port control word that selects port 1 (0) or port 2 (1). */
uint16_t sio_select_of(int port);
/* One byte each way with the device `select` picked; 1 when the device acknowledged it
   within `polls` looks at the interrupt flags (more bytes follow), 0 when it did not. */
int sio_exchange_on(uint16_t select, uint8_t out, uint8_t *in, int polls);
/* The same with the device on port 1, waiting long enough for any device. */
int sio_exchange(uint8_t out, uint8_t *in);

#endif
