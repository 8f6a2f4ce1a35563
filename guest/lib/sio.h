/* Serial port 0 (pads and memory cards) driven by polling, as programs of ours that keep
   its interrupt masked do. */
#ifndef GUEST_SIO_H
#define GUEST_SIO_H

#include <stdint.h>

/* One byte each way with the selected device on port 1; 1 when the device acknowledged
   it (more bytes follow), 0 when no acknowledgement came. */
int sio_exchange(uint8_t out, uint8_t *in);

#endif
