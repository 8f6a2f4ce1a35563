// Software presentation: frames assembled as 0xFFRRGGBB pixels in one pixel buffer,
// copied into one streaming texture of SDL's renderer and drawn letterboxed into a
// logical presentation 480 x the video scale high. Owns the renderer, the texture and
// the buffer (all only grow, and are made lazily: a failed present is tried again at the
// next VBlank), the last drawn rectangles, the optional frame blend and the fall-back
// that turns VSync off after slow presents. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

extern int32_t g_logical_w;           // logical presentation width; height 480 x host_window_video_scale()
int32_t sw_present_slow_count();  // presents slower than 250 ms, never reset

// Integer rectangles of the presentation (x, y, w, h).
struct PsxRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// The logical width for a scale and a display aspect: 480 x scale x num / den (640 x
// scale for an aspect that is not positive).
int sw_logical_width(int scale, int num, int den);
// Where a frame goes in the logical presentation (`logical_w` x 480 x `scale`): the 4:3
// box (`box`) is 640 x scale wide and centred, anything else the whole width; a boxed
// frame of 1 to 239 source lines keeps its line aspect and is centred vertically.
PsxRect sw_present_dest_rect(int logical_w, int scale, bool box, int lines);

// A renderer on the window; VSync on (interval 1) when `flags` is 2 or more.
SDL_Renderer *sw_present_create_renderer(SDL_Window *window, unsigned flags);
// Creates the presentation's renderer on the window (hint "SDL_RENDER_DRIVER" =
// "opengl"; `flags` as above) with its logical presentation; false when SDL refuses.
bool sw_present_open_renderer(SDL_Window *window, unsigned flags);
// The logical presentation again after the display aspect or the scale changed (nothing
// without a renderer).
void sw_present_refresh_logical();
// The renderer, texture and pixel buffer exist (made as needed): 0, else -1.
int sw_present_ensure_sdl();
// The pixel buffer holds at least `pixels` (contents kept); false after the message.
bool sw_present_ensure_pixel_buf_capacity(size_t pixels);
// The texture is at least width x height: 0, else -1 keeping the old one.
int sw_present_ensure_texture(int width, int height);
// The pixel buffer frames are assembled in (its capacity is what was ensured).
uint32_t *sw_present_pixels();
// Turns renderer VSync on or off (interval 0 off) when there is a renderer.
void sw_present_set_vsync(int interval);

// The SDL present of a frame of w x h pixels (video scale included) held in the pixel
// buffer: `box` for the 4:3 box, `depth24` for a 24-bit display, `lines` the source lines.
void sw_present_frame(int w, int h, bool box, bool depth24, int lines);
// One opaque black frame (with the on-screen layers).
void sw_present_blank();
// The last frame presented again, with the on-screen layers over it (black without one):
// the picture of a pause.
void sw_present_held();
// Blends a 4:3 scale-1 frame with the previous one when "PSX_FRAME_BLEND" is on.
void sw_frame_blend(uint32_t *pixels, int w, int h);

// The last presented frame drawn again with the on-screen layers and read back from the
// render target, as the window's output shows it (w x h output pixels); false without a
// presented frame.
bool sw_present_read_back(std::vector<uint32_t> *out, int *w, int *h);

// Destroys the texture and the renderer and frees the pixel buffer (session tear-down).
void sw_present_release();
// The renderer, or null (OpenGL sessions have none); the texture's allocated size and
// the pixel buffer's capacity in pixels.
SDL_Renderer *sw_present_renderer();
void sw_present_sizes(int *texture_w, int *texture_h, size_t *buffer_pixels);
