// Frame generation in neutral form: off, so triangle sources are dropped.
#include "runtime/render_passes/framegen_gpu.h"

void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]) {
  (void)hashes, (void)positions, (void)distances, (void)xs, (void)ys;
}
int gl_renderer_frame_generation() { return 0; }
