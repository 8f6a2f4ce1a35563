/* The memory cards' file system as the ROM library's file calls use it (lib_card.c). */
#ifndef LIB_CARD_H
#define LIB_CARD_H

#include <stdint.h>

#include "psx_bios.h"

#define CARD_FRAME_BYTES 128u

/* What an open card file is: its data blocks in order (1-15) and its size in bytes. */
struct card_chain {
  uint8_t block[15];
  uint8_t count;
  uint32_t size;
};

/* Errors of card_file_open, as GetLastError numbers them. */
#define CARD_ERR_NO_FILE 2
#define CARD_ERR_EXISTS 17
#define CARD_ERR_NO_DEVICE 19
#define CARD_ERR_NO_SPACE 28

/* Opens (FILE_CREATE: creates, with the blocks in the mode's upper half, one if none) the
   file `name` on the card in `port` (0 or 1); 0 or an error number. */
int card_file_open(int port, const char *name, uint32_t mode, struct card_chain *chain);
/* Reads or writes `n` bytes (whole frames) at `pos` (a frame's start); 1 when every frame
   went through. */
int card_file_io(int port, const struct card_chain *chain, uint32_t pos, uint8_t *buf, uint32_t n, int write);
struct bios_dirent *card_first_file(int port, const char *pattern, struct bios_dirent *out);
struct bios_dirent *card_next_file(struct bios_dirent *out);
int card_erase(int port, const char *name);
int card_undelete(int port, const char *name);
int card_rename(int port, const char *from, const char *to);
int card_format(int port);

#endif
