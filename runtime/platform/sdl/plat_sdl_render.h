// SDL's 2D renderer for the software presentation: a renderer on a window, its VSync,
// a letterboxed logical presentation, streaming ARGB8888 textures, drawing a texture
// into a rectangle, presenting, and reading the render target back. SDL3-shaped calls
// (float rectangles, true on success) on SDL2; the error text is plat_sdl_get_error's.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct PlatFRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// A renderer with the driver the "SDL_RENDER_DRIVER" hint names (else SDL's choice).
SDL_Renderer *plat_sdl_create_renderer(SDL_Window *window);
void plat_sdl_destroy_renderer(SDL_Renderer *renderer);
// 0 off, 1 on every refresh.
bool plat_sdl_set_render_vsync(SDL_Renderer *renderer, int vsync);
// Draws in a w x h logical space, scaled to the output with its aspect kept (black bars).
bool plat_sdl_set_render_logical_presentation(SDL_Renderer *renderer, int w, int h);
// The logical presentation's size (0 x 0 when none is set).
bool plat_sdl_get_render_logical_presentation(SDL_Renderer *renderer, int *w, int *h);
// The output size in pixels.
bool plat_sdl_get_render_output_size(SDL_Renderer *renderer, int *w, int *h);

// A streaming texture of 0xAARRGGBB pixels.
SDL_Texture *plat_sdl_create_streaming_texture(SDL_Renderer *renderer, int w, int h);
void plat_sdl_destroy_texture(SDL_Texture *texture);
// Drawn over what is below by its alpha.
bool plat_sdl_set_texture_blend_alpha(SDL_Texture *texture);
// Nearest or linear sampling.
bool plat_sdl_set_texture_scale_nearest(SDL_Texture *texture, bool nearest);
// Replaces the texture's pixels in x, y, w, h with rows `pitch` bytes apart.
bool plat_sdl_update_texture(SDL_Texture *texture, int x, int y, int w, int h, const void *pixels, int pitch);

bool plat_sdl_set_render_draw_color(SDL_Renderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
bool plat_sdl_render_clear(SDL_Renderer *renderer);
// Null rectangles mean the whole texture or the whole logical space.
bool plat_sdl_render_texture(SDL_Renderer *renderer, SDL_Texture *texture, const PlatFRect *src,
                             const PlatFRect *dst);
bool plat_sdl_render_present(SDL_Renderer *renderer);
// The render target's output pixels as 0xAARRGGBB rows of w pixels (w x h from
// plat_sdl_get_render_output_size); what was drawn since the last present.
bool plat_sdl_render_read_pixels(SDL_Renderer *renderer, uint32_t *out, int w, int h);
