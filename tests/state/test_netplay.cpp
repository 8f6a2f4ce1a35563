// Online play in this system: the request's defaults and environment, and every entry
// point's fixed answer (no session ever runs, the lobby refuses, the session BIOS is the
// translated OpenBIOS).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/state/lobby.h"
#include "runtime/state/netplay.h"
#include "tests/support/test_support.h"

// These tests call the netplay and lobby entry points directly and pin the fixed answer each gives
// when no session runs. Two tests build a request from its defaults and then apply the environment
// switches to it, in that order. The others collect return values in arrays, so that one loop
// checks a whole group and a failure prints the index of the call. Buffers and output arguments
// are mostly filled with a recognisable value beforehand, which tells a call that wrote the
// expected result from one that wrote nothing.
TEST(NetplayConfig, DefaultsAreTheTable) {
  PsxNetplayConfig c;
  // Fills every byte with a nonzero pattern, so a field that the defaults call skipped reads as
  // 0x5A5A5A5A instead of passing as 0.
  std::memset(&c, 0x5A, sizeof c);
  psx_netplay_config_defaults(&c);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.slot, 0);
  EXPECT_EQ(c.slots, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.delay, 2);
  EXPECT_EQ(c.prediction, 4);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer, "");
  EXPECT_STREQ(c.content_fp, "");
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.transport, 0);
  // Both calls must return on a null request; there is no result to compare, so a crash is the
  // only way these two lines can fail.
  psx_netplay_config_defaults(nullptr);
  psx_netplay_apply_env(nullptr);
}

// The defaults go in first and the switches are applied on top. Where the defaults are pinned
// above, the switch asks for a different value (delay 2 becomes 5, prediction 4 becomes 7), so
// each of those checks proves that the switch was read.
TEST(NetplayConfig, EnvironmentOverridesByItsRules) {
  // Longer than the bind field can hold, to reach the truncation checked below. It is declared
  // before the switches, so its characters outlive the switch that was given a pointer to them.
  const std::string long_bind(100, 'b');
  // The switches are named locals because they must still exist when psx_netplay_apply_env runs;
  // unnamed temporaries would be destroyed at the end of their own statement.
  ScopedSwitch on(PSX_SW_NETPLAY, "yes"), slot(PSX_SW_NET_SLOT, "1"), slots(PSX_SW_NET_SLOTS, "4"),
      player(PSX_SW_NET_INPUT_PLAYER, "3"), delay(PSX_SW_NET_DELAY, "5"), prediction(PSX_SW_NET_PREDICTION, "7"),
      session(PSX_SW_NET_SESSION_ID, "4000000000"), bind(PSX_SW_NET_BIND, long_bind.c_str()),
      peer(PSX_SW_NET_PEER, "10.0.0.2:7777"), transport(PSX_SW_NET_TRANSPORT, "LAN"), turn(PSX_SW_NET_FORCE_TURN, "1"),
      mode(PSX_SW_NET_MODE, "rb"), card(PSX_SW_NET_GUEST_MEMCARD, "1"), spectates(PSX_SW_NET_HOST_SPECTATES, "0");
  PsxNetplayConfig c;
  psx_netplay_config_defaults(&c);
  // Starts from 1 so that the "0" given for this switch has something to clear.
  c.host_spectates = 1;
  psx_netplay_apply_env(&c);
  EXPECT_EQ(c.enabled, 1);
  EXPECT_EQ(c.slot, 1);
  EXPECT_EQ(c.slots, 4);
  EXPECT_EQ(c.input_player, 3);
  EXPECT_EQ(c.delay, 5);
  EXPECT_EQ(c.prediction, 7);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so the text has to be read as
  // an unsigned number to arrive intact.
  EXPECT_EQ(c.session_id, 4000000000u);
  // Of the 100 characters the first 63 are kept and the text is still terminated; an overlong
  // address is cut, not refused.
  EXPECT_EQ(std::string(c.bind), long_bind.substr(0, 63));
  EXPECT_STREQ(c.peer, "10.0.0.2:7777");
  // "LAN" in capitals selects 2, while "Ice" in the next test selects nothing, so do not assume
  // that one rule about letter case covers all transport names.
  EXPECT_EQ(c.transport, 2);
  EXPECT_EQ(c.force_turn, 1);
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.guest_memcard, 1);
  EXPECT_EQ(c.host_spectates, 0);  // a given "0" clears it
}

// Texts that are close to valid ones must leave the field as it was. A stray capital or a trailing
// blank is enough to make a text unknown, and both "0" and the empty text leave netplay off.
TEST(NetplayConfig, UnknownTextsAndOffValuesChangeNothing) {
  const struct { const char *netplay, *transport, *mode; } cases[] = {{"0", "Ice", "fast"}, {"", "ice ", "Rollback"}};
  for (const auto &k : cases) {
    ScopedSwitch on(PSX_SW_NETPLAY, k.netplay), transport(PSX_SW_NET_TRANSPORT, k.transport),
        mode(PSX_SW_NET_MODE, k.mode);
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    // The default mode is 0, so the field is moved to 1 first; an unknown text that reset the mode
    // to its default would otherwise go unnoticed.
    c.mode = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 0) << k.netplay;
    EXPECT_EQ(c.transport, 0) << k.transport;
    EXPECT_EQ(c.mode, 1) << k.mode;
  }
}

// With no session, queries answer 0 and leave the caller's memory alone. The exceptions follow one
// by one: -1 for the local slot and port, and a few fixed nonzero values.
TEST(NetplayEntryPoints, SessionQueriesAnswerThatNothingRuns) {
  PsxNetPad pad;
  // Two bytes of 0x77 read back as 0x7777 in the button field, which is how the check below sees
  // that psx_netplay_sim_pad wrote nothing there.
  std::memset(&pad, 0x77, sizeof pad);
  int32_t rect[4] = {9, 9, 9, 9};
  // A braced list is evaluated from left to right, so the calls run in the order written and the
  // printed index leads to the failing one: "query 4" is psx_netplay_ice_failed.
  const int zero[] = {psx_netplay_peer_seats(),
                      psx_netplay_active(),
                      psx_netplay_is_resimulating(),
                      psx_netplay_is_running(),
                      psx_netplay_ice_failed(),
                      psx_netplay_is_spectator(),
                      psx_netplay_host_spectates(),
                      psx_netplay_input_player(),
                      (int)psx_netplay_sim_tick(),
                      psx_netplay_content_note("x"),
                      psx_netplay_seat_count(),
                      psx_netplay_sim_pad(0, &pad),
                      psx_netplay_local_view_shed(),
                      psx_netplay_local_view(rect),
                      psx_netplay_ice_stash_from_lobby(),
                      psx_netplay_ice_stash_held(),
                      psx_netplay_cd_bisect_active(),
                      psx_netplay_needs_local_sample(),
                      psx_netplay_input_desync(),
                      psx_netplay_peer_disconnected(),
                      psx_netplay_is_host(),
                      psx_netplay_request_save(0),
                      psx_netplay_request_load(0),
                      psx_netplay_in_load_barrier(),
                      psx_netplay_consume_load_apply_failed(),
                      psx_netplay_remote_lead(),
                      psx_netplay_catchup_budget(),
                      (int)psx_netplay_resolved_through(),
                      (int)psx_netplay_hash_confirm_through(),
                      psx_netplay_rollback_mode()};
  for (size_t i = 0; i < sizeof zero / sizeof zero[0]; i++) EXPECT_EQ(zero[i], 0) << "query " << i;
  EXPECT_EQ(pad.buttons, 0x7777u);  // nothing written
  EXPECT_EQ(rect[0], 9);
  // The answer is -1 because 0 is itself a slot number, the one a default request carries.
  EXPECT_EQ(psx_netplay_local_slot(), -1);
  EXPECT_EQ(psx_netplay_local_port(), -1);
  PsxNetplayConfig request;
  psx_netplay_config_defaults(&request);
  // The request is switched on before the start, so the -1 cannot be explained by a request that
  // was disabled.
  request.enabled = 1;
  EXPECT_EQ(psx_netplay_start(&request), -1);
  EXPECT_EQ(psx_netplay_start(nullptr), -1);
  EXPECT_EQ(psx_netplay_active(), 0);  // also after a request
  // This one answers 1 with nothing running, so the admission query must not be folded into the
  // group of zeros above.
  EXPECT_EQ(psx_netplay_poll_admit(), 1);
  EXPECT_EQ(psx_netplay_input_delay(), 2);
  EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
  EXPECT_STREQ(psx_netplay_transport_name(), "none");
  // Starts at 0, which on a PlayStation pad means every button is held, because a pressed button
  // reads as a 0 bit. The call returns 0 and still writes 0xFFFF, no button pressed, so the
  // caller's variable is usable even when the return value is ignored.
  uint16_t buttons = 0;
  EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
  EXPECT_EQ(buttons, 0xFFFFu);
  EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);
  // The hooks that do nothing may be called at any time.
  psx_netplay_diag_tick();
  // These run after a refused start, so no session stands behind them. Nothing is compared; the
  // calls only have to return, including the one that is given a null CPU.
  psx_netplay_pump();
  psx_netplay_finish_frame();
  psx_netplay_shutdown();
  psx_netplay_cold_reset();
  psx_netplay_stage_local(&pad);
  psx_netplay_wait_recv(10);
  psx_netplay_bind_cpu(nullptr);
}

// Each size is a limit that includes the terminator: size 3 leaves room for two characters and
// gives "of", and size 1 gives the empty text. The three text functions share this rule and the
// same table.
TEST(NetplayEntryPoints, DiagnosticTextsAreOffAndAlwaysTerminated) {
  const struct {
    size_t size;
    const char *text;
  } cases[] = {{16, "off"}, {4, "off"}, {3, "of"}, {2, "o"}, {1, ""}};
  for (const auto &c : cases) {
    char buf[16];
    // No terminator is left in the buffer, so the comparison can only succeed if the call wrote
    // one itself.
    std::memset(buf, 'x', sizeof buf);
    // Both start nonzero, so the zeros checked below must have been written by the call.
    int32_t a = 5, b = 6;
    EXPECT_EQ(psx_netplay_admit_wait_info(buf, c.size, &a, &b), 0);
    EXPECT_STREQ(buf, c.text) << c.size;
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // The previous call left exactly the expected text, so without this refill a function that
    // wrote nothing would pass.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(psx_netplay_diag_snapshot(buf, c.size, nullptr, nullptr), 0);
    EXPECT_STREQ(buf, c.text) << c.size;
    std::memset(buf, 'x', sizeof buf);
    psx_netplay_link_diag(buf, c.size);
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  // A null buffer is accepted together with size 0, and both number outputs may be null as well.
  EXPECT_EQ(psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr), 0);
}

// The rollback hooks answer 0 in one block, and the scheduling hooks have neutral answers of their
// own. The last part covers psx_netplay_rb_cpu_for_present_digest, which produces a real result.
TEST(NetplayEntryPoints, RollbackAndSchedulingHooksAreNeutral) {
  const int zero[] = {psx_netplay_rb_top_level_resume_active(),
                      (int)psx_netplay_rb_recover_null_pc(nullptr),
                      psx_netplay_rb_begin_rewind(),
                      psx_netplay_rb_tip_extend(),
                      psx_netplay_rb_rewind_suppressed(),
                      psx_netplay_rb_fmv_defer_rewind(),
                      psx_netplay_rb_fmv_media_active(),
                      psx_netplay_rb_lockstep_no_invent(),
                      psx_netplay_rb_fmv_settle_active(),
                      psx_netplay_rb_fmv_desync_hold(),
                      psx_netplay_rb_post_fmv_heal_eligible(),
                      psx_netplay_rb_fmv_episode_unsafe(),
                      psx_netplay_rb_media_kf_probe_match(),
                      psx_netplay_rb_media_kf_on_ready(),
                      psx_netplay_rb_media_kf_busy(),
                      psx_netplay_rb_take_promote_sweep(),
                      psx_netplay_rb_fmv_unlock_grace_active(),
                      psx_netplay_rb_boot_dig0_gate(),
                      (int)psx_netplay_rb_boot_dig0_mismatch_since_ms(),
                      psx_netplay_rb_active(),
                      psx_netplay_rb_is_resimulating(),
                      psx_netplay_rb_tip_holding(),
                      (int)psx_netplay_rb_episode_target(),
                      psx_netplay_rb_tip_hold_invent_slack(),
                      psx_netplay_rb_tip_hold_rereplay_pending(),
                      (int)psx_netplay_rb_tip_hold_rereplay_from(),
                      psx_netplay_rb_tip_runway(),
                      psx_netplay_rb_ignore_peer_frame_commit(),
                      psx_netplay_rb_abort_resim_core_mismatch(),
                      psx_netplay_rb_load_pending(),
                      psx_netplay_rb_baseline_fork_cap(),
                      psx_netplay_rb_try_admit(),
                      (int)psx_netplay_rb_confirmed_frontier(),
                      (int)psx_netplay_rb_confirmed_remaining(),
                      (int)psx_netplay_rb_episode_count(),
                      (int)psx_netplay_rb_take_replay_ticks(),
                      (int)psx_netplay_rb_replay_ticks_total(),
                      psx_netplay_rb_phase(),
                      (int)psx_netplay_rb_snap_count(),
                      (int)psx_netplay_rb_sticky_bb_pc(),
                      (int)psx_netplay_rb_rtt_estimate_ms(),
                      netplay_sched_pre_admit()};
  // The index in the message counts from the first call in the list, so "hook 2" is
  // psx_netplay_rb_begin_rewind.
  for (size_t i = 0; i < sizeof zero / sizeof zero[0]; i++) EXPECT_EQ(zero[i], 0) << "hook " << i;
  EXPECT_EQ(netplay_sched_real_delay_enabled(), 1);
  // The mapping is the identity, so simulation tick 12345 is also wire tick 12345, with no delay
  // added, although the real delay is reported as enabled just above.
  EXPECT_EQ(netplay_sched_wire_for_sim(12345u), 12345u);
  EXPECT_STREQ(netplay_sched_admit_stall_tag(), "");
  // Starts as null, so the text compared below must have been set by the call. The reason is
  // optional: the second call passes no place for it and gets the same answer.
  const char *why = nullptr;
  EXPECT_EQ(netplay_sched_on_remote_miss(1, 0, 1, 0, 2, &why), 1);
  EXPECT_STREQ(why, "stub");
  EXPECT_EQ(netplay_sched_on_remote_miss(1, 0, 1, 0, 2, nullptr), 1);
  // The one hook with work: a copy of the context whose pc does not matter.
  CPUState cpu, out;
  // Source and destination get different bytes, so any part the copy leaves out stays 0 where 0x3C
  // is expected.
  std::memset(&cpu, 0x3C, sizeof cpu);
  std::memset(&out, 0, sizeof out);
  // A nonzero pc in the source shows that the 0 in the copy was put there by the function and not
  // carried over.
  cpu.pc = 0x80012340;
  psx_netplay_rb_cpu_for_present_digest(&out, &cpu);
  EXPECT_EQ(out.pc, 0u);
  // Clearing the source's pc removes the one expected difference. The comparison then covers every
  // byte of the structure, so a field added to CPUState is checked without touching this test.
  cpu.pc = 0;
  EXPECT_EQ(std::memcmp(&out, &cpu, sizeof cpu), 0);
  // A null on either side must be tolerated; nothing is compared afterwards.
  psx_netplay_rb_cpu_for_present_digest(nullptr, &cpu);
  psx_netplay_rb_cpu_for_present_digest(&out, nullptr);
}

// Refused requests answer -1 and empty queries answer 0, so a caller has to know which group a
// function belongs to. Some that read like queries are in the first group, such as
// psx_lobby_member_latency_ms, where 0 could be taken for a real measurement.
TEST(LobbyEntryPoints, RequestsAreRefusedAndQueriesEmpty) {
  const int refused[] = {psx_lobby_connect("ws://x", "me"),
                         psx_lobby_create("room", 2),
                         psx_lobby_join("r"),
                         psx_lobby_leave(),
                         psx_lobby_ice_take_hub(),
                         psx_lobby_kick("p"),
                         psx_lobby_spectator_slot(),
                         psx_lobby_local_wire_slot(),
                         psx_lobby_move_member("p", 1),
                         psx_lobby_mod_xfer_start("plan"),
                         psx_lobby_mod_xfer_progress(),
                         psx_lobby_set_match_caps(nullptr),
                         psx_lobby_member_latency_ms(0),
                         psx_lobby_send_server_chat("hi"),
                         psx_lobby_send_signal("p", "x"),
                         psx_lobby_request_turn_credentials(),
                         psx_lobby_set_ready(1),
                         psx_lobby_send_chat("hi"),
                         psx_lobby_report_chat(0),
                         psx_lobby_set_blocks(""),
                         psx_lobby_automatch_request_rulesets(),
                         psx_lobby_automatch_queue(0),
                         psx_lobby_automatch_cancel(),
                         psx_lobby_automatch_accept(),
                         psx_lobby_seat_move_self(1),
                         psx_lobby_seat_swap_request(1),
                         psx_lobby_seat_swap_respond(1),
                         psx_lobby_request_start(),
                         psx_lobby_ready_message("x"),
                         psx_lobby_start_message("x")};
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; i++) EXPECT_EQ(refused[i], -1) << "request " << i;
  // Left uninitialised because they serve only as output space for the calls below and are not
  // read afterwards.
  char a[8], b[8];
  const int none[] = {psx_lobby_connected(),
                      psx_lobby_connecting(),
                      psx_lobby_list_count(),
                      psx_lobby_online_count(),
                      psx_lobby_relay_host_pref(),
                      psx_lobby_host_relay_status(),
                      psx_lobby_relay_via_ice_pref(),
                      psx_lobby_ice_available(),
                      psx_lobby_host_ice_status(),
                      psx_lobby_allow_spectators_pref(),
                      psx_lobby_allow_spectators(),
                      psx_lobby_max_spectators(),
                      psx_lobby_spectator_count(),
                      psx_lobby_local_is_spectator(),
                      psx_lobby_in_lobby(),
                      psx_lobby_is_host(),
                      psx_lobby_need_mods_count(),
                      psx_lobby_need_mods_can_transfer(),
                      psx_lobby_encode_match_caps(nullptr, a, sizeof a),
                      psx_lobby_decode_match_caps("", nullptr),
                      psx_lobby_member_count(),
                      psx_lobby_server_chat_count(),
                      psx_lobby_member_is_host(0),
                      psx_lobby_poll_signal(a, sizeof a, b, sizeof b),
                      psx_lobby_local_ready(),
                      psx_lobby_all_ready(),
                      psx_lobby_automatch_available(),
                      psx_lobby_automatch_ruleset_count(),
                      psx_lobby_automatch_state(),
                      psx_lobby_automatch_queued_secs(),
                      psx_lobby_automatch_pool(),
                      psx_lobby_seat_swap_incoming(),
                      psx_lobby_seat_swap_outgoing(),
                      psx_lobby_chat_count(),
                      psx_lobby_handoff_active(),
                      psx_lobby_launch_pending()};
  for (size_t i = 0; i < sizeof none / sizeof none[0]; i++) EXPECT_EQ(none[i], 0) << "query " << i;
  // Object pointers of different types convert to const void *, which lets one array and one loop
  // check them all.
  const void *null_answers[] = {psx_lobby_list_get(0),
                                psx_lobby_online_get(0),
                                psx_lobby_ice_take_guest_agent(),
                                psx_lobby_need_mods_get(0),
                                psx_lobby_member_get(0),
                                psx_lobby_server_chat_get(0),
                                psx_lobby_automatch_ruleset_get(0),
                                psx_lobby_automatch_found_get(0),
                                psx_lobby_automatch_room(),
                                psx_lobby_chat_get(0)};
  for (const void *p : null_answers) EXPECT_EQ(p, nullptr);
  // These give an empty text and not a null pointer, so the result can be used as a string without
  // a check.
  for (const char *text : {psx_lobby_display_name(), psx_lobby_player_id(), psx_lobby_disc_fp(),
                           psx_lobby_ice_launch_error(), psx_lobby_host_player_id(), psx_lobby_automatch_error()})
    EXPECT_STREQ(text, "");
  // The accessors return a pointer that is read without a null check, here as by a caller; absence
  // is told by a zero field inside the structure.
  EXPECT_EQ(psx_lobby_join_info()->present, 0u);
  EXPECT_EQ(psx_lobby_join_info()->relay_hub, 0u);
  EXPECT_EQ(psx_lobby_match_caps()->negotiated, 0u);
  EXPECT_EQ(psx_lobby_mod_offer()->present, 0u);
  EXPECT_EQ(psx_lobby_turn_credentials()->present, 0u);
  EXPECT_EQ(psx_lobby_bios_offer()->present, 0u);
  EXPECT_EQ(psx_lobby_memcard_offer()->present, 0u);
  psx_lobby_disconnect();
  psx_lobby_pump();
  psx_lobby_set_display_name("me");
}

TEST(LobbyEntryPoints, FixedValues) {
  EXPECT_STREQ(psx_lobby_game_version(), "0.1.0");
  EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
  // Seats 0 to 7 are valid although no lobby exists, since the answer depends on the number alone.
  for (uint32_t seat = 0; seat < 8; seat++) EXPECT_EQ(psx_lobby_seat_valid(seat), 1) << seat;
  EXPECT_EQ(psx_lobby_seat_valid(8), 0);
  // -1 becomes 0xFFFFFFFF as an unsigned seat, so the upper bound is enough to reject it.
  EXPECT_EQ(psx_lobby_seat_valid((uint32_t)-1), 0);
  char text[40];
  // The old text has to be gone afterwards: a call that finds nothing still empties the buffer.
  std::strcpy(text, "junk");
  EXPECT_EQ(psx_lobby_mod_xfer_failed(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "junk");
  EXPECT_EQ(psx_lobby_json_str("{}", "k", text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // Unlike the two calls above, this failure explains itself in the buffer; the message has 30
  // characters and fits the 40 bytes.
  EXPECT_EQ(psx_lobby_replay_room("r", text, sizeof text, 0), -1);
  EXPECT_STREQ(text, "this build has no lobby client");
  // The same message cut to a limit of 8: seven characters and the terminator. The buffer still
  // held the full text, so the terminator must have been written at index 7.
  EXPECT_EQ(psx_lobby_ingest_record("r", text, 8, 0), -1);
  EXPECT_STREQ(text, "this bu");
}

// "openbios" needs nine bytes with its terminator, so a limit of 8 fails and 9 succeeds. A failure
// leaves token and kind untouched; a success sets both and empties the error text.
TEST(LobbyEntryPoints, SessionBiosIsAlwaysOpenBios) {
  char token[16], error[8];
  std::strcpy(token, "unchanged");
  // 7 is not the value a success writes, so it shows both that the failures left it alone and that
  // the success replaced it with 0.
  int32_t kind = 7;
  EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &kind, error, sizeof error), -1);
  EXPECT_STREQ(token, "unchanged");
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16, &kind, error, sizeof error), -1);
  // Puts a text in place so that the empty one after the success proves it was cleared.
  std::strcpy(error, "x");
  EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &kind, error, sizeof error), 0);
  EXPECT_STREQ(token, "openbios");
  EXPECT_EQ(kind, 0);
  EXPECT_STREQ(error, "");
}

TEST(LobbyEntryPoints, DefaultUrlComesFromTheSwitchWhenGiven) {
  {
    // An empty switch counts as not given, so the built-in address comes back. The block ends this
    // switch's life before the next one for the same name is created.
    ScopedSwitch url(PSX_SW_NET_LOBBY_URL, "");
    const std::string builtin = psx_lobby_default_url();
    EXPECT_EQ(builtin.rfind("ws://", 0), 0u);
    EXPECT_NE(builtin.find(":8765"), std::string::npos);
  }
  ScopedSwitch url(PSX_SW_NET_LOBBY_URL, "ws://example.invalid:1");
  EXPECT_STREQ(psx_lobby_default_url(), "ws://example.invalid:1");
}
