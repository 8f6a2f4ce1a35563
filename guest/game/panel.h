/* The panel overlay's interface: where it is loaded and the grid it shades. */
#ifndef PANEL_H
#define PANEL_H

#include <stdint.h>

#define PANEL_COLS 16
#define PANEL_ROWS 8
#define PANEL_DEPTH 32
/* The overlay's code address; its file is a PS-X EXE whose 2 KiB header goes below it. */
#define PANEL_ADDRESS 0x80130000u
#define PANEL_FILE_HEADER 0x800u
#define PANEL_MAX_BYTES 0x8000u

typedef void (*panel_fn)(uint8_t *shade, uint32_t frame);

#endif
