// Copying text into caller-owned buffers of a given size (the flat interfaces' rule):
// cut to size - 1 characters and always terminated.
#pragma once
#include <cstddef>

// Nothing for a null buffer or a size of 0; a null text copies as empty.
void psx_copy_text(char *out, size_t size, const char *text);
// The same, but a cut never splits a UTF-8 sequence: the copy ends before the lead byte
// of a character that does not fit whole.
void psx_copy_text_utf8(char *out, size_t size, const char *text);
