// The plugin interface from one header: on the booted sample machine, outside any plugin
// callback, every function is called once. Registrations with bad ids, functions that
// act for the current plugin and requests with bad values refuse; memory reads and
// writes reach guest RAM; queries answer.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/frontend/mod_plugin_api.h"
#include "runtime/frontend/settings_entry.h"
#include "tests/support/sample_session.h"

namespace {

// These callbacks are valid but do nothing, so a registration that passes one along with a bad id
// can only be refused for the id, not for a missing callback.
void noop() {}
void entry(CPUState *, uint32_t) {}
int filter(CPUState *, uint32_t) { return 0; }
// Hands the address back as it came. The registration that uses it is refused, so the unchanged
// address checked further down is psx_mod_memory_address's own answer, not this function's.
uint32_t memory_address(const CPUState *, uint32_t, uint32_t, uint32_t a) { return a; }
int option_changed(const char *, const char *) { return 0; }
int disc_request(int *) { return 0; }
void bank_resolver(uint64_t, int *, int *) {}
int scene() { return 0; }
int source(uint32_t, RODAdoControllerState *) { return 0; }
uint32_t presentation(const uint32_t *) { return 0; }
// This and pass_callback return 1, so a 0 from a render request cannot be the callback's result
// passed on; it has to be the request's own refusal.
int eye(CPUState *, void *, uint32_t) { return 1; }
int pass_callback(CPUState *, void *, uint32_t) { return 1; }

}  // namespace

// The sections run in order on one booted machine and share guest RAM, the allocators and
// process-wide settings. Callbacks, site lists and switches that a section turns on are mostly put
// back in the same section, so a call added here should also leave the state as it found it.
TEST(ModPluginApi, EveryFunctionAnswersOutsideAPluginCallback) {
  // Static storage starts the state zeroed and keeps its address valid after the test body
  // returns.
  static CPUState cpu;
  psx_test_boot_sample(&cpu, "");
  // The capital letters and the space make this id malformed. The id "api.test", used where
  // another argument is the bad one, has neither.
  const char *bad = "Bad Id";

  // Registration: refused for a bad id or a null callback.
  EXPECT_EQ(psx_mod_register_activation_plugin(bad, noop), 0);
  EXPECT_EQ(psx_mod_register_vblank_plugin(bad, noop), 0);
  EXPECT_EQ(psx_mod_register_session_reset_plugin(bad, noop), 0);
  // Here the id is well formed and the null callback is the reason for the refusal.
  EXPECT_EQ(psx_mod_register_savestate_plugin("api.test", nullptr), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin(bad, 0x80010000, entry), 0);
  EXPECT_EQ(psx_mod_register_function_filter_plugin(bad, 0x80010000, filter), 0);
  EXPECT_EQ(psx_mod_register_guest_function_plugin("api.test", 0x80010000, entry), 0);  // not in 0x0F...
  EXPECT_EQ(psx_mod_register_instruction_plugin(bad, 0x80010000, 0, entry), 0);
  EXPECT_EQ(psx_mod_register_memory_address_plugin(bad, 0x80010000, 0, memory_address), 0);
  EXPECT_EQ(psx_mod_register_option_changed_plugin("", option_changed), 0);
  EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
  // The two netplay registrations each have one bad argument: address 0 with a real callback, then
  // a usable address with a null one.
  EXPECT_EQ(psx_game_register_netplay_function_entry(0, entry), 0);
  EXPECT_EQ(psx_game_register_netplay_function_filter(0x80010000, nullptr), 0);

  // Hook entry points and hook support.
  EXPECT_EQ(psx_mod_function_entry(nullptr, 0x80010000), 0);
  // A null state has to give 0 as well, the answer for a call that no plugin handled.
  EXPECT_EQ(psx_mod_dispatch_guest_function(nullptr, 0x80010000), 0);
  psx_mod_instruction(&cpu, 0x80010000, 0);
  // With no memory hook in place, the last argument comes back unchanged: 0x80001234 in,
  // 0x80001234 out.
  EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010000, 0, 0x80001234u), 0x80001234u);
  EXPECT_EQ(psx_mod_function_entry_active(), 0);
  EXPECT_EQ(psx_mod_finish_function(&cpu), 0);
  EXPECT_EQ(psx_mod_game_started(), 0);
  EXPECT_EQ(psx_mod_host_output_scope(), 0);

  // Guest memory.
  psx_mod_write_word(0x80100000, 0x11223344);
  EXPECT_EQ(psx_mod_read_word(0x80100000), 0x11223344u);
  // Guest memory is little-endian, so this replaces the low half of the word written above:
  // 0x11223344 becomes 0x1122AABB.
  psx_mod_write_half(0x80100000, 0xAABB);
  EXPECT_EQ(psx_mod_read_half(0x80100000), 0xAABBu);
  // Byte 3 is the top byte of the same word, which now reads 0x7F22AABB. The narrower writes must
  // leave their neighbours alone.
  psx_mod_write_byte(0x80100003, 0x7F);
  EXPECT_EQ(psx_mod_read_byte(0x80100003), 0x7Fu);
  // The zero word is a MIPS nop. It goes to the next word, clear of the one checked above.
  psx_mod_write_code_word(0x80100004, 0);
  // Asks for 16 bytes aligned to 4. The allocators return a guest address, with 0 for failure, so
  // any nonzero value passes.
  const uint32_t arena = psx_mod_alloc_guest_memory(16, 4);
  EXPECT_NE(arena, 0u);
  EXPECT_NE(psx_mod_alloc_gpu_dma_memory(16, 4), 0u);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(psx_mod_host_write_ram(0x80100010, bytes, 4), 1);
  EXPECT_EQ(psx_mod_dma_write_ram(0x80100010, bytes, 4, -1), 1);
  EXPECT_NE(psx_mod_memory_alloc(16, 4), 0u);
  // The address is kept because the next two queries need a block that really came from this
  // allocator; the second asks about exactly its 16 bytes.
  const uint32_t dma = psx_mod_gpu_dma_memory_alloc(16, 4);
  EXPECT_NE(psx_mod_gpu_dma_resolve_address(dma), 0u);
  EXPECT_EQ(psx_mod_gpu_dma_memory_contains(dma, 16), 1);
  // Taken after the allocations above, so the size covers whatever they added. It may still be 0,
  // and the checks below allow for that.
  const uint32_t snapshot = psx_mod_memory_snapshot_bytes();
  std::vector<uint8_t> image(snapshot);
  // An empty vector's data() may be null, so nothing is written when the size is 0.
  if (snapshot) psx_mod_memory_snapshot_write(image.data());
  // A snapshot with content must validate and load again, while an empty one must be refused: both
  // calls are expected to return 1 for a nonzero size and 0 for size 0.
  EXPECT_EQ(psx_mod_memory_snapshot_validate(image.data(), snapshot), snapshot != 0);
  EXPECT_EQ(psx_mod_memory_snapshot_read(image.data(), snapshot), snapshot != 0);
  (void)psx_mod_memory_layout_cookie();
  EXPECT_EQ(psx_mod_set_main_ram_8mb(0), 1);

  // Guest calls, timing and code: refused without a state.
  EXPECT_EQ(psx_mod_call_guest(nullptr, 0x80100000, 0x80100100, 0, 0, 0, 0), 0u);
  int charged = -1;
  // Starts at 1 so that the check for 0 below proves the refused call cleared the count instead of
  // leaving it alone.
  uint64_t counted = 1;
  EXPECT_EQ(psx_mod_call_guest_uncharged(nullptr, 0x80100000, 0x80100100, 0, 0, 0, 0, 0, &charged), 0u);
  EXPECT_EQ(psx_mod_call_guest_uncharged_counted(nullptr, 0, 0, 0, 0, 0, 0, 0, &charged, &counted), 0u);
  EXPECT_EQ(counted, 0u);
  (void)psx_mod_set_guest_cycle_scale_gate(0);
  EXPECT_GT(psx_mod_guest_cycle_scale(), 0u);
  EXPECT_EQ(psx_mod_immediate_set_sites(nullptr, 1), 0);  // only during activation
  (void)psx_mod_immediate_site_count();
  (void)psx_mod_immediate_select(0);
  (void)psx_mod_immediate_selector(0);
  EXPECT_EQ(psx_mod_set_immediate_selector(0, 1), 0);
  // 0x24020001 is addiu v0, zero, 1. With no patch sites set, the instruction word must come back
  // exactly as passed.
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000, 0x24020001), 0x24020001u);
  psx_mod_immediate_begin_activation();
  psx_mod_immediate_end_activation();
  (void)psx_mod_immediate_begin_session(0);
  (void)psx_mod_immediate_session_valid();
  psx_mod_immediate_reset();
  psx_mod_set_draw_distance_clamp(0);
  EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);

  // Options, features and resources: nothing for the current plugin outside a callback.
  char text[64] = "x";
  // The buffer starts as "x", so the comparison below shows that a refused lookup still overwrites
  // the caller's text instead of leaving an old value to be read.
  EXPECT_EQ(psx_mod_option_value("no.package", "f", "o", text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(psx_mod_current_option_value("o", text, sizeof text), 0);
  EXPECT_EQ(psx_mod_option_live_capable("no.package", "f"), 0);
  EXPECT_EQ(psx_mod_set_option_live("no.package", "f", "o", "1"), 0);
  EXPECT_EQ(psx_mod_feature_enable("no.package", "f", 1), 0);
  EXPECT_EQ(psx_mod_feature_set_option("no.package", "f", "o", "1"), 0);
  EXPECT_EQ(psx_mod_save_selection(), 0);  // no mods folder
  EXPECT_EQ(psx_mod_current_resource_path("r", text, sizeof text), 0);
  // Starts at a real array so that the null check below proves the refused call reset the pointer.
  // A caller that ignores the result then finds no stale data.
  const uint8_t *data = bytes;
  uint64_t size = 1;
  EXPECT_EQ(psx_mod_current_resource_bytes("r", &data, &size), 0);
  EXPECT_EQ(data, nullptr);

  // Disc.
  psx_mod_set_disc_request_provider(disc_request);
  // Null takes the provider away again, so the callback does not stay installed for tests that run
  // later in this process.
  psx_mod_set_disc_request_provider(nullptr);
  uint32_t lba = 7;
  EXPECT_EQ(psx_mod_append_disc_extent("r", 0, 1, &lba), 0);
  // One track is announced but the list is null, so the call must refuse before reading an entry.
  EXPECT_EQ(psx_mod_append_cdda_tracks(nullptr, 1, nullptr, nullptr), 0);
  (void)psx_mod_mounted_disc();
  uint32_t length = 0, first = 0, file_size = 0;
  EXPECT_EQ(psx_mod_read_disc_file("NOPE.BIN", text, sizeof text, &length), 0);
  EXPECT_EQ(psx_mod_disc_file_extent("NOPE.BIN", &first, &file_size), 0);

  // Sound.
  EXPECT_EQ(psx_mod_spu_sample_bank(0, bytes, 4), 0);  // banks are 1-31
  // The SPU has 24 voices, 0 to 23, so 99 is out of range here and in the play and volume calls
  // below.
  EXPECT_EQ(psx_mod_spu_bind_voice_bank(99, 1), 0);
  EXPECT_EQ(psx_mod_spu_private_voice_play(99, 1, nullptr, 0), 0);
  psx_mod_spu_private_voice_stop(0xFFFFFFFFu);
  EXPECT_EQ(psx_mod_spu_private_voice_volume(99, 0, 0), 0);
  // No private voice was started, since the play request was refused, so the active set must be
  // empty.
  EXPECT_EQ(psx_mod_spu_private_voice_active(), 0u);
  EXPECT_EQ(psx_mod_spu_upload(1, 0x80100000, 16, 0), 0);  // unaligned

  // Video memory, texture banks and HD textures.
  EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 0, 0x80100000), 0);
  EXPECT_EQ(psx_mod_define_texture_bank(0, 0, 0, nullptr), 0);
  psx_mod_set_texture_bank_resolver(bank_resolver);
  // Cleared at once, as with the disc provider. The resolver leaves its two outputs untouched, so
  // it would be no use to real drawing.
  psx_mod_set_texture_bank_resolver(nullptr);
  psx_mod_set_texture_bank_batching(0);
  (void)psx_mod_alloc_texture_packet_memory(16, 4);
  (void)psx_mod_texture_banks_supported();
  EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0);
  EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);  // no pack session
  EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 0);

  // Widescreen and display.
  EXPECT_EQ(psx_mod_widescreen_x_margin(), 0);
  (void)psx_mod_widescreen_view_x_margin();
  EXPECT_GT(psx_mod_display_width(), 0u);
  EXPECT_GT(psx_mod_display_height(), 0u);
  psx_mod_set_world_scene_predicate(scene);
  psx_mod_set_world_scene_predicate(nullptr);
  psx_mod_set_retained_scene_predicate(scene);
  psx_mod_set_retained_scene_predicate(nullptr);
  psx_mod_set_native_wide_projection_correction(0);
  psx_mod_set_native_wide_near_clip();
  // Null lists with a count of 0 are the valid way to pass an empty site list; the same call
  // clears the list after the check below.
  psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
  // 0x18400003 is blez v0 with an offset of 3 words. At 0x80100020 it branches to 0x80100020 + 4 +
  // 3 * 4 = 0x80100030.
  const uint32_t nclip_site = 0x80100020, blez = 0x18400003;
  // The instruction goes into guest RAM before the site is listed, so memory agrees with the stock
  // word given for it.
  psx_mod_write_word(nclip_site, blez);
  psx_mod_set_native_wide_nclip_sites(&nclip_site, &blez, 1);
  // The result is a pointer, and its first element must be 1 for a site listed with this same
  // word.
  EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(nclip_site, blez)[0], 1);
  psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
  // 2 is refused while 1 and 0 are accepted; ending on 0 leaves the size at its lowest setting.
  EXPECT_EQ(psx_mod_set_widescreen_hud_size(2), 0);
  EXPECT_EQ(psx_mod_set_widescreen_hud_size(1), 1);
  EXPECT_EQ(psx_mod_set_widescreen_hud_size(0), 1);
  // Tags and the backdrop preload take packet addresses; the picture is 4:3 here.
  const uint32_t packet = psx_mod_alloc_gpu_dma_memory(64, 4);
  // These calls return nothing, so the test only shows that they accept a packet address from the
  // GPU DMA allocator. All of them reuse the one 64-byte block.
  psx_mod_tag_hud_primitive(packet, 0);
  psx_mod_anchor_hud_primitive(packet, 1);
  psx_mod_tag_screen_mask_quad(packet);
  psx_mod_tag_radial_screen_mask_quad(packet, 0.5f);
  psx_mod_tag_world_primitive(packet, 1);
  psx_mod_tag_feedback_rect(packet);
  psx_mod_set_adaptive_backdrop_preload(0);

  // Presentation and pacing: values out of range refuse.
  EXPECT_EQ(psx_mod_set_texture_filter(3), 0);
  // The pair 0, 0 is refused as a fixed aspect, yet the adaptive call below accepts it.
  EXPECT_EQ(psx_mod_set_fixed_display_aspect(0, 0), 0);
  EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);  // no upper limit
  // The adaptive view lasts for the process (every later session's VBlank would fit its
  // aspect to its window): off again, as the process started.
  settings_entry_set_ws_adaptive_view(0);
  settings_entry_set_ws_adaptive_max_num(0);
  settings_entry_set_ws_adaptive_max_den(0);
  EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
  (void)psx_mod_set_frame_interpolation(0);
  EXPECT_EQ(psx_mod_set_frame_interpolation_blend(99), 0);
  EXPECT_EQ(psx_mod_set_frame_interpolation_source(99), 0);
  EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
  EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
  (void)psx_mod_set_load_acceleration(1, 0);
  (void)psx_mod_set_disc_speed(1, 0);
  EXPECT_EQ(psx_mod_set_internal_resolution(100), 0);
  // The refused value of 100 must not linger as a pending request.
  EXPECT_EQ(psx_mod_internal_resolution_request(), 0);
  psx_mod_internal_resolution_reset();

  // Input and host: only player 0 is served.
  EXPECT_EQ(psx_mod_set_controller_mode_override(1, 0), 0);
  // The callback is valid, so the player index 1 is the reason for the refusal.
  EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, presentation, 0, 0), 0);
  EXPECT_EQ(psx_mod_set_controller_source(1, source), 0);
  EXPECT_EQ(psx_mod_set_controller_source_connected(1, 1), 0);
  EXPECT_EQ(psx_mod_set_pad_transform(1, nullptr), 0);
  // Left uninitialised because the refused read's output is never looked at.
  uint8_t sticks[4];
  EXPECT_EQ(psx_mod_read_local_pad_sticks(1, sticks), 0);
  EXPECT_EQ(psx_mod_set_host_rumble(1, 0, 0), 0);
  EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
  // The 1 means the request was accepted, not that rewinding is blocked; the argument 0 asks for
  // no block. The savestate call below answers the same way.
  EXPECT_EQ(psx_mod_set_rewind_blocked(0), 1);
  EXPECT_EQ(psx_mod_set_savestate_blocked(0), 1);
  EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0);
  EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);  // no policy
  EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(2), 0);

  // OpenXR: no runtime.
  EXPECT_EQ(psx_mod_openxr_enable(1), 0);
  (void)psx_mod_openxr_recenter();
  // No frame is opened, so the view, quad, surface and end calls below must each refuse on their
  // own.
  EXPECT_EQ(psx_mod_openxr_begin(640, 480, 1.0), 0);
  EXPECT_EQ(psx_mod_openxr_view(0, nullptr), 0);
  EXPECT_EQ(psx_mod_openxr_quad(1, 1, 1), 0);
  EXPECT_EQ(psx_mod_openxr_surface(nullptr), 0);
  EXPECT_EQ(psx_mod_openxr_native_surface(1, 1, 1), 1) << "kept for a session";
  // Withdraws the surface accepted just above, so it is not kept for a later session.
  EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
  EXPECT_EQ(psx_mod_openxr_input(nullptr), 0);
  EXPECT_EQ(psx_mod_openxr_hands(nullptr), 0);
  EXPECT_EQ(psx_mod_openxr_end(0), 0);

  // Render transactions: no renderer here, no online play for local views.
  const RenderPassArgs pass = {16, 1, 0, 0, 320, 240}, too_wide = {16, 1, 900, 0, 320, 240};
  EXPECT_EQ(psx_mod_render_stereo(&cpu, &pass, eye, nullptr), 0);
  EXPECT_NE(psx_mod_render_stereo_status(), 0);
  EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
  // Room for four RGBA pixels only, while a 320 x 240 picture takes 307200 bytes, so the call has
  // to refuse without writing a picture.
  uint8_t rgba[16];
  EXPECT_EQ(psx_mod_render_capture_rgba(&cpu, &pass, pass_callback, nullptr, rgba, sizeof rgba), 0);
  EXPECT_EQ(psx_mod_set_render_pass_netplay(0), 1);
  EXPECT_EQ(psx_mod_run_guest_span(&cpu, 0x80100000, 0x80100010), 0);  // only inside a pass
  EXPECT_EQ(psx_mod_render_view(nullptr), 0);
  EXPECT_EQ(psx_mod_render_view_offset(1, 0, 0), 0);
  EXPECT_EQ(psx_mod_local_view_scope(), 0);
  // Local views: each request counted, a bad one refused for its arguments, a good one
  // by its status (no online session).
  RenderPassStats views_before = {}, views_after = {};
  // The counters may already be above zero from earlier requests in the process, so the checks
  // compare differences from this point.
  render_pass_get_stats(&views_before);
  EXPECT_EQ(psx_mod_render_local_view_status(), 4);
  EXPECT_EQ(psx_mod_render_local_view(&cpu, &pass, pass_callback, nullptr), 0);
  render_pass_get_stats(&views_after);
  // Exactly 1: the request was counted, and the status query made after the baseline was not.
  EXPECT_EQ(views_after.status_refused - views_before.status_refused, 1u);
  EXPECT_EQ(views_after.last_refusal.status, 4u);
  // These arguments differ from pass only in the 900, so that value is what turns the refusal from
  // one by status into one for arguments.
  EXPECT_EQ(psx_mod_render_local_view(&cpu, &too_wide, pass_callback, nullptr), 0);
  render_pass_get_stats(&views_after);
  // The baseline was not taken again, so this covers both requests: two attempts, of which one was
  // refused for its arguments.
  EXPECT_EQ(views_after.local_attempts - views_before.local_attempts, 2u);
  EXPECT_EQ(views_after.argument_refused - views_before.argument_refused, 1u);
  EXPECT_STREQ(views_after.last_refusal.reason, "arguments");
  EXPECT_EQ(views_after.local_views, 0u);
  // In-between frames: refused without a renderer; bad plans touch no statistics.
  EXPECT_EQ(psx_mod_render_pass_status(), 1);
  // Made before the next baseline on purpose of order: its attempt must not show up in the plan
  // comparison below.
  EXPECT_EQ(psx_mod_render_pass(&cpu, &pass, pass_callback, nullptr), 0);
  RenderPassStats before = {}, after = {};
  render_pass_get_stats(&before);
  uint32_t phases[16];
  // The rows try 0 and 9 as first value, 9 as second, then no room for phases. The last row has
  // none of these and is still refused, as there is no renderer.
  const uint32_t bad_plans[][3] = {{0, 0, 16}, {9, 0, 16}, {1, 9, 16}, {1, 0, 0}, {1, 0, 16}};
  for (const auto &bad : bad_plans)
    EXPECT_EQ(psx_mod_render_pass_plan(bad[0], bad[1], bad[2] ? phases : nullptr, bad[2]), 0);
  // Covers the pairing the loop leaves out: a null buffer with a capacity of 16. In the loop, null
  // goes only with a capacity of 0.
  EXPECT_EQ(psx_mod_render_pass_plan(1, 0, nullptr, 16), 0);
  render_pass_get_stats(&after);
  EXPECT_EQ(after.pass_attempts, before.pass_attempts);
  // Compares the three plan outcomes as one total, which must not move after six refused plans.
  EXPECT_EQ(after.plans + after.wanted + after.plan_refused, before.plans + before.wanted + before.plan_refused);
  // The first member carries the structure's own size. The second set differs only there, giving
  // 16, and both are refused.
  const RenderPassFrameArgs frame = {sizeof(RenderPassFrameArgs), 1, 0, 0, 0, 320, 240},
                            small = {16, 1, 0, 0, 0, 320, 240};
  EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, pass_callback, nullptr), 0);
  EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &small, pass_callback, nullptr), 0);
  EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
  EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
  EXPECT_EQ(psx_mod_set_render_pass_flip(0), 1);
  // No such option: the display's refresh.
  EXPECT_EQ(psx_mod_activate_render_pass_rate("api.none", "none", "rate", 0), 1);

  // Online play: no profile is registered.
  EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
  // With no profile to add anything, the version text and the session id come back as they were
  // passed.
  EXPECT_STREQ(psx_mod_netplay_version("v"), "v");
  EXPECT_EQ(psx_mod_netplay_session_id(9), 9u);
  // Without a profile the request has no effect, as the query below confirms.
  psx_mod_netplay_set_active(1);
  EXPECT_EQ(psx_mod_netplay_is_active(), 0);
  // The answers without a profile are the permissive ones: rollback and savestates are supported,
  // texture banks are not required and the renderer is allowed.
  EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
  EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
  EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
  EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
  // Sixty-four hex digits have the form of a SHA-256 in text, so the refusal is not about length.
  // The temporary string lives until the call has returned.
  EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0);
  // Room for 64 characters and the terminating zero.
  char identity[65];
  EXPECT_EQ(psx_mod_netplay_content_identity("", identity), 1);
  EXPECT_EQ(psx_mod_netplay_set_aspect(1), 0);
  EXPECT_EQ(psx_mod_netplay_aspect(), 0u);
  EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
  // A digest of 0 goes with the 0 above: there is no digest to give.
  EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);

  // Diagnostics.
  psx_mod_counter_add("api.test", 2);
  const char *names[128];
  uint64_t values[128], frames[128], overflow = 1;
  const int n = psx_mod_counters_snapshot(names, values, frames, 128, &overflow);
  bool found = false;
  // The loop is bounded by the count and by the array size, so a count above 128 cannot read past
  // the arrays. Names are compared by content and no order is assumed; the value must be exactly
  // the 2 added above.
  for (int i = 0; i < n && i < 128; i++) found = found || (std::strcmp(names[i], "api.test") == 0 && values[i] == 2);
  EXPECT_TRUE(found);
}
