// OpenGL renderer services the GPU model calls: its backend tables, projected triangles,
// precise-geometry switches and mod texture banks.
#pragma once
#include <cstdint>

struct GrBackend;

// The OpenGL table (the render-thread recorder while that mode is on); null when the
// OpenGL renderer cannot be created.
const GrBackend *gl_backend_get();
// The Vulkan table: there is no Vulkan renderer, always null.
const GrBackend *vk_backend_get();

// A homogeneous vertex: x and y before the divide (drawing offset times w included), w,
// texture u and v, colour r, g, b in 0..1.
struct GlProjectedVertex {
  double x, y, w, u, v, r, g, b;
};

void gl_renderer_draw_projected_triangle(const GlProjectedVertex *v0, const GlProjectedVertex *v1,
                                         const GlProjectedVertex *v2, int texpage9, int clut_x, int clut_y,
                                         int raw, int blend, int perspective);
void gl_renderer_note_wide_triangle_recovery(int recovered);
int gl_renderer_pgxp_render_wanted();
int gl_renderer_projective_supported();
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_texture_banks_supported();

// Records the three vertices' source hashes, view-space positions (x, y, z), projection
// distances and screen positions of one drawn triangle; zeros mean no source.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]);
// Whether frame generation is on.
int gl_renderer_frame_generation();
