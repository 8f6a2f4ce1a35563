/* The save on memory card 1: at start the game reads the card's first frame, as games
   look for their saves, and says on the TTY what it found. */
#ifndef PELLACORT_CARD_H
#define PELLACORT_CARD_H

/* Reads frame 0 of the card in slot 1: 1 with a formatted card ("MC" header), 0 with an
   unformatted one, -1 when no card answers. */
int card_probe(void);

#endif
