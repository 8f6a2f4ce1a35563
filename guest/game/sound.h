/* The start-up chime: one SPU voice plays a looped ADPCM tone (1,575 Hz) until
   sound_tick keys it off. */
#ifndef PELLACORT_SOUND_H
#define PELLACORT_SOUND_H

#include <stdint.h>

/* Uploads the tone into sound RAM, turns the SPU on and keys voice 0 on. */
void sound_start(void);
/* Called once per frame: the tone is keyed off (and fades out) at frame 30. */
void sound_tick(uint32_t frame);

#endif
