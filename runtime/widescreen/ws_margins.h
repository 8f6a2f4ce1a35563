// Save-state image of the wide surfaces' margins: the columns beside the 4:3 picture that
// only the renderer holds, for each frame buffer the display shows, so that the first
// picture after a load shows the margins of the moment saved, not those of the moment
// left. Kept while native wide is active; problem checks a whole image (why it cannot be
// applied, or null); read puts every surface of a passing image back (1) or leaves all
// (0). A surface whose width or margin is not the renderer's now is passed over.
#pragma once
#include <cstdint>

int ws_margins_in_use();
uint32_t ws_margins_snapshot_bytes();
void ws_margins_snapshot_write(uint8_t *buffer);
const char *ws_margins_snapshot_problem(const uint8_t *data, uint32_t size);
int ws_margins_snapshot_read(const uint8_t *data, uint32_t size);
