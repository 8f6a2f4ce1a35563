// Frame-generation services the GPU model feeds: the camera source of each drawn triangle.
#pragma once
#include <cstdint>

// Records the three vertices' source hashes, view-space positions (x, y, z), projection
// distances and screen positions of one drawn triangle; zeros mean no source.
void gl_renderer_fg_source(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                           const int32_t xs[3], const int32_t ys[3]);
// Whether frame generation is on.
int gl_renderer_frame_generation();
