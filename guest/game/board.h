/* The notice board: a line of text the game shows under the bunting whenever a record is
   on the board, a fixed place in RAM the game itself never writes. What puts a record
   there (a mod loading it from the disc) decides what it says. */
#ifndef BOARD_H
#define BOARD_H

#include <stdint.h>

/* The record: the magic word "PBRD", then up to 59 bytes of ASCII text and its 0x00. */
#define BOARD_ADDRESS 0x80139C00u
#define BOARD_MAGIC 0x44524250u
#define BOARD_BYTES 64u
#define BOARD_Y 58

/* Links the board's text in front of everything when a record is there. */
void board_draw(void);

#endif
