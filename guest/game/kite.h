/* The kite: a small bird of prey that circles fast over the field while Triangle on
   pad 1 is held, a textured diamond projected by the GTE. */
#ifndef KITE_H
#define KITE_H

#include <stdint.h>

/* The kite where it is at `frame` (a turn of its circle takes 16 frames). */
void kite_draw(uint32_t frame);

#endif
