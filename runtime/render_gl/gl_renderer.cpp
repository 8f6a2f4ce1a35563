// OpenGL renderer services in neutral form: no OpenGL renderer is built yet, so its table
// is unavailable and none of its features is on. There is no Vulkan renderer at all.
#include "runtime/render_gl/gl_renderer.h"

const GrBackend *gl_backend_get() { return nullptr; }
const GrBackend *vk_backend_get() { return nullptr; }

void gl_renderer_draw_projected_triangle(const GlProjectedVertex *v0, const GlProjectedVertex *v1,
                                         const GlProjectedVertex *v2, int texpage9, int clut_x, int clut_y,
                                         int raw, int blend, int perspective) {
  (void)v0, (void)v1, (void)v2, (void)texpage9, (void)clut_x, (void)clut_y, (void)raw, (void)blend;
  (void)perspective;
}
void gl_renderer_note_wide_triangle_recovery(int recovered) { (void)recovered; }
int gl_renderer_pgxp_render_wanted() { return 0; }
int gl_renderer_projective_supported() { return 0; }
int gl_renderer_select_texture_bank(int bank) { return bank == 0; }
int gl_renderer_texture_banks_supported() { return 0; }

void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]) {
  (void)hashes, (void)positions, (void)distances, (void)xs, (void)ys;
}
int gl_renderer_frame_generation() { return 0; }
