// Registration points of the GPU model for the libraries above it: one hook record per
// upper module (widescreen presentation, precise geometry, content, mods, the OpenGL
// renderer's own services) and the widescreen settings the GPU reads. An upper module
// fills its record at start-up; an empty slot means the feature is absent, and the GPU
// takes the path it takes without it (the answer 0 where a slot answers).
#pragma once
#include <cstdint>

// ---- Widescreen presentation ----

// One tile of a tiled strip: screen x (before the drawing offset) and width.
struct GpuStripTile {
  int32_t x, w;
};
constexpr int kGpuStripTilesMax = 128;

// The widescreen layer's decisions inside the GPU model. Vertex and rectangle slots edit
// their arguments in place; slots answering 1 have taken the packet over.
struct GpuWidescreenHooks {
  // Frame state reset by the GPU reset.
  void (*reset_frame_state)();
  // After a snapshot restore: the frame state as the GPU reset leaves it, the movie-frame
  // cache kept.
  void (*frame_state_after_restore)();
  // Render-pass checkpoints: the presentation tables and trackers copied aside (save) and
  // back (restore; called again after the native-wide target was re-selected).
  void (*checkpoint_save)();
  void (*checkpoint_restore)();
  // 1 when the current frame is presented at native 4:3 although widescreen is configured.
  int (*present_native_43)();
  // Native-wide margin per side in pixels; 0 unless native-wide with a wider aspect.
  int (*nw_configured_offset)();
  // Non-zero when a split-screen local viewport is active; fills base x, width, widened
  // width and margin (each pointer may be null).
  int (*local_viewport_layout)(int *base_x, int *width, int *wide_width, int *margin);
  // Pushes the native-wide target state to the renderer (after drawing-area changes).
  void (*nw_sync_target)();
  // The slot start when the current packet is a host background packet, else 0.
  uint32_t (*bg2d_host_packet)();
  // 1 when the current packet is a tagged world primitive.
  int (*tagged_world_primitive)();
  // Replaces the view record (left margin, right margin, x shift, two view values) from a
  // host-inserted 2D view record preceding the current packet; otherwise leaves it.
  void (*view_packet)(int32_t view[5]);

  // Per-packet gate (background phase, view record, census, overhang, backdrop extent).
  void (*packet_gate)(uint32_t opcode);
  // Shared interface items of split screens: 1 when the packet was dispatched (twice).
  int (*shared_ui_dispatch)(uint32_t opcode);

  void (*auto_ui_transform_part)(int32_t *xs, int32_t *ys, int count);
  void (*auto_ui_transform_quad)(int32_t *xs, int32_t *ys);
  void (*screen_transform_quad)(int32_t *xs);
  int (*nw_radial_mask_transform)(int32_t *xs, int32_t *ys);  // bit 0: handled the quad
  void (*nw_backdrop_stretch_quad)(int32_t *xs, int32_t *ys);
  void (*nw_hud_shift_vertices)(int32_t *xs, int count);
  int (*nw_hud_shift)(int32_t x, int32_t width);
  void (*expand_fullscreen_rect)(int32_t *x, int32_t y, int32_t *w, int32_t h);
  // For a fixed-size sprite: 0 when no scaling applies, else the new width.
  int (*sprt_fixed_transform)(int32_t *x, int32_t *y, int32_t size, int32_t *h);

  // Split-screen divider drawn straight into the native target. Quad and line take raw
  // vertices; the rectangle its corner and its size word's fields.
  int (*split_divider_quad)(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
  int (*split_divider_line)(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
  int (*split_divider_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15, int semi);
  // Tagged screen-mask quad: fills the margins beside it; 1 when it was one (the quad is
  // then drawn without the HUD and backdrop transforms).
  int (*screen_mask_quad)(const int32_t *xs, const int32_t *ys, uint16_t colour15, int semi);
  // Tagged-anchor scaling of a textured quad's x coordinates.
  void (*tagged_anchor_quad)(int32_t *xs);
  // Size and position of a variable-size mono rectangle.
  void (*rect_adapt)(int32_t *x, int32_t *y, int32_t *w, int32_t *h);
  // A variable-size textured rectangle (reveal clear, tiles, projection scaling); 1 when
  // it has been drawn completely.
  int (*textured_rect_adapt)(int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t texword);
  // A tiled strip: 1 when the current variable-size textured rectangle (x, width and
  // texture u before the drawing offset, height h) is one; then up to kGpuStripTilesMax
  // tiles replace it, each drawn with the texture's [u, u + width) stretched to the tile.
  // x, width and u may be adjusted either way (a strip of too many tiles goes on as a
  // plain rectangle).
  int (*tiled_strip)(int32_t *x, int32_t *w, int32_t *u, int32_t h, GpuStripTile *tiles, int *count);
  // After a variable-size textured rectangle of width w was drawn at screen x (drawing
  // offset included): the screen x of its copies in the native-wide margins (at most
  // `cap`); answers their count.
  int (*textured_rect_repeats)(int32_t sx, int32_t w, int32_t *xs, int cap);
  // After a variable-size textured rectangle of 15-bit texels from VRAM (tx, ty) was drawn
  // at (sx, sy), w x h (drawing offset included), with command word `word0` and blend
  // mode `blend` (-1 opaque): a copy of the shown picture copies its margins too.
  void (*textured_rect_feedback)(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t tx, int32_t ty, uint32_t word0,
                                 int blend);
  // Host background 16 x 16 sprite.
  int (*host_bg_sprite)(int32_t x, int32_t y, uint32_t texword);

  // Classifies the primitive the software rasteriser draws into a wide surface: 0 world,
  // 1 backdrop, 2 textured edge (any non-zero answer is stretched as backdrop).
  int (*prim_in_backdrop)();
  // 1 when the primitive being drawn is tagged as HUD or UI (never stretched).
  int (*prim_is_tagged)();
};
void gpu_set_widescreen_hooks(const GpuWidescreenHooks *hooks);
// The installed record, for the rasteriser (every slot may be null).
const GpuWidescreenHooks &gpu_widescreen_hooks();

// Widescreen settings the GPU reads; the defaults are widescreen off.
struct GpuWidescreenSettings {
  int mode = 0;            // 0 off, 1 projection, 2 native-wide
  int clear_reveal = 0;    // clear the revealed margins when the display blanks
  int precise_nclip = 0;   // precise NCLIP wanted: precise vertices must be tracked
  int bg2d_host = 0;       // a host background area is configured (wide-x vertex rule)
  int bd_stretch_on = 1;   // backdrop stretch on the wide surfaces
  int bd_stretch_pct = 0;  // its factor in percent; 0 or less: the 4:3 width to the whole wide width
  int bd_phase_mode = 1;   // the widescreen layer classifies backdrops (else the renderer's geometric test)
  int bd_phase_thresh = 24;  // tolerance in pixels of that geometric test
  int tex_edge_pct = 0;    // stretch of textured edges in percent; 0: as the backdrop
  int flat_backdrop = 0;   // untextured primitives count as backdrop
};
void gpu_set_widescreen_settings(const GpuWidescreenSettings &settings);
const GpuWidescreenSettings &gpu_widescreen_settings();

// ---- Precise geometry ----

// One drawn triangle as precise geometry's debug ring records it.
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

// Precise vertex data for drawn packets, keyed by the guest address of each vertex word
// (0xFFFFFFFF when unknown). The GPU switches tracking as its precision settings need it.
struct GpuPgxpHooks {
  // Switches precise vertex tracking; answers whether it is now active.
  int (*set_enabled)(int on);
  void (*set_projection_tracking)(int on);
  int (*projection_tracking)();
  // The precise 16.16 position and depth of a drawn vertex; non-zero when found, then
  // *px, *py and *depth are replaced.
  int (*get_precise_vertex)(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *depth);
  // 2 when the vertex has precise data (no statistics kept).
  int (*probe_precise_vertex)(uint32_t address, uint32_t word, int32_t x, int32_t y);
  // Homogeneous x, y, w and a depth term of the vertex word; 0 when none.
  int (*load_projection)(uint32_t address, uint32_t word, float out[4]);
  // Statistics: a textured rectangle drawn as triangles (1) or as a rectangle (0); the
  // number of precise vertices of a triangle; one triangle's detail record.
  void (*note_rect_bypass)(int through_triangles);
  void (*note_triangle)(int found);
  void (*note_triangle_detail)(const PgxpTriangleDetail *detail);
};
// Installing pushes the GPU's current tracking wishes to the new record.
void gpu_set_pgxp_hooks(const GpuPgxpHooks *hooks);

// ---- Content: HD texture replacement and text translation ----

// A replacement image for one draw of the OpenGL renderer: RGBA8 rows `stride` bytes
// apart, the service's key and generation of the image, the texel rectangle it covers
// (origin and extent in texels) and its kind (1 hash-named pack, 2 single name-keyed
// image, 3 the same with semi-transparent texels, 4 composed; 0 none). `handle` is the
// service's lease: an image acquired is released whether or not it carries pixels.
struct GpuHdTextureImage {
  const uint8_t *pixels;
  uint32_t width, height, stride;
  uint64_t key, generation;
  int32_t origin_x, origin_y, extent_w, extent_h;
  int32_t kind;
  void *handle;
};

struct GpuContentHooks {
  // HD texture replacement, fed by the renderer wrappers while it is active.
  int (*hd_active)();
  int (*hd_dump_enabled)();
  void (*hd_set_vram)(uint16_t *vram);
  // The CPU VRAM copy in use changed hands (the render thread's own, or the shared one).
  void (*hd_bind_vram)(uint16_t *vram);
  void (*hd_invalidate)(int x, int y, int w, int h);
  void (*hd_track_upload)(int x, int y, int w, int h);
  void (*hd_begin_upload)(int x, int y, int w, int h);
  void (*hd_begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
  void (*hd_end_copy)();
  void (*hd_observe_draw)(int texpage, int clut_x, int clut_y, int u0, int v0, int u1, int v1, uint32_t texture_window,
                          int semi_transparent);
  // The OpenGL renderer's question per textured draw: an image for this page, palette,
  // inclusive texel rectangle (umin, vmin, umax, vmax), window (GP0(E2h) bits 0-19) and
  // semi-transparency; non-zero with `out` filled, the pixels held until released.
  int (*hd_acquire_gl_draw)(int texpage, int clut_x, int clut_y, const int32_t bounds[4], int texture_window,
                            int semi_transparent, GpuHdTextureImage *out);
  void (*hd_release_image)(GpuHdTextureImage *image);
  // One draw used an image; the renderer's cache took (0) or dropped (1) an image.
  void (*hd_note_applied)();
  void (*hd_note_gl_cache)(int evicted);
  // After a state load: the tracked replacements dropped and re-read from VRAM.
  void (*hd_restage)();
  // Text translation: applies the loaded VRAM patches matching a finished CPU-to-VRAM
  // upload; answers the count.
  int (*text_vram_upload)(int x, int y, int w, int h);
};
void gpu_set_content_hooks(const GpuContentHooks *hooks);
// The installed record, for the renderers (every slot may be null).
const GpuContentHooks &gpu_content_hooks();

// ---- Mods ----

struct GpuModHooks {
  // Each VBlank, before the interrupt is raised: the plugins' VBlank hooks.
  void (*on_vblank)();
  // The mod texture bank id of a gouraud textured triangle packet lying in a bank arena,
  // else 0.
  int (*texture_packet_bank)(uint32_t address, const uint32_t *words, int count);
  // The precision trailer of a bank packet: three weights and six screen coordinates; 0
  // when absent.
  int (*texture_packet_precision)(uint32_t address, float w[3], float xy[6]);
  // The 16-bit texels of the texture bank named by the low 16 bits of `id`, its width and
  // height always written; null when there is none.
  const uint16_t *(*texture_bank_pixels)(uint32_t id, int32_t *width, int32_t *height);
  // 1 when a draw from a selected bank may share a textured batch with others: no check-
  // mask, bank batching on and mode 0, 1 or 3.
  int (*texture_bank_batchable)(int bank_selected, int mask_check, int semi);
  // 1 when the title's online-play profile is active and needs texture banks.
  int (*netplay_requires_texture_banks)();
};
void gpu_set_mod_hooks(const GpuModHooks *hooks);
const GpuModHooks &gpu_mod_hooks();

// ---- OpenGL renderer services beyond its backend table ----

// A homogeneous vertex: x and y before the divide (drawing offset times w included), w,
// texture u and v, colour r, g, b in 0..1.
struct GlProjectedVertex {
  double x, y, w, u, v, r, g, b;
};

struct GpuGlHooks {
  void (*draw_projected_triangle)(const GlProjectedVertex *v0, const GlProjectedVertex *v1, const GlProjectedVertex *v2,
                                  int texpage9, int clut_x, int clut_y, int raw, int blend, int perspective);
  void (*note_wide_triangle_recovery)(int recovered);
  // Depth side data is wanted with precise positions.
  int (*pgxp_render_wanted)();
  int (*projective_supported)();
  // Selects a mod texture bank (0: none); 1 when the bank can be drawn from.
  int (*select_texture_bank)(int bank);
  int (*texture_banks_supported)();
  // Records the three vertices' source hashes, view-space positions (x, y, z), projection
  // distances and screen positions of one drawn triangle; zeros mean no source.
  void (*fg_source)(const uint32_t hashes[3], const int32_t positions[3][3], const uint32_t distances[3],
                    const int32_t xs[3], const int32_t ys[3]);
  // Whether frame generation is on.
  int (*frame_generation)();
  // Brings the CPU copy of VRAM up to what the renderer drew, before a direct read of it.
  void (*sync_cpu_copy)();
};
void gpu_set_gl_hooks(const GpuGlHooks *hooks);
// The installed record, for the renderer backends (every slot may be null).
const GpuGlHooks &gpu_gl_hooks();
