// Precise geometry (PGXP): sub-pixel shadows of guest values, fed by the CPU and the GTE
// through the core's geometry hooks (none installed until precise geometry is built).
// Neutral until then: it is never active and keeps nothing.
#pragma once
#include <cstdint>

// Switches precise vertex tracking; returns whether it is now active.
int pgxp_set_enabled(int on);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking();
// The precise 16.16 position and depth of a drawn vertex (word at `address`, 0xFFFFFFFF when
// unknown); non-zero when found, then *px, *py and *depth are replaced.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *depth);
// 2 when the vertex has precise data (no statistics kept), other values otherwise.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
// Homogeneous x, y, w and a depth term of the vertex word at `address`; 0 when none.
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]);

// Statistics: a textured rectangle drawn as triangles (1) or as a rectangle (0); the number
// of precise vertices of a triangle; one triangle's detail record.
void pgxp_note_rect_bypass(int through_triangles);
void pgxp_note_triangle(int found);

struct PgxpTriangleDetail {
  uint32_t reserved[2];
  uint32_t frame;
  uint32_t packet_address;
  uint8_t opcode;
  uint8_t found[3];
  uint8_t word_index[3];
  int16_t raw_x[3];
  int16_t raw_y[3];
  uint32_t word[3];
  int32_t precise_x[3];
  int32_t precise_y[3];
  uint16_t depth[3];
};
void pgxp_note_triangle_detail(const PgxpTriangleDetail *detail);
