// The lobby client's entry points with their fixed answers. The records they hand out
// are constant and all zero.
#include "runtime/state/lobby.h"

#include <cstring>

#include "runtime/support/psx_switch.h"
#include "runtime/support/copy_text.h"

// Answers lobby calls from constants, so none of them keeps anything that a later call could see.
// Calls that ask for an action return -1 or do nothing, queries return 0, null or an empty text,
// and the record getters return the addresses of the constants declared here.
// psx_lobby_default_url looks outside the file, asking for a switch each time it is called. With
// no state to set up, the calls need no order.
static const PsxLobbyJoinInfo kJoinInfo = {};
// Both aspect numbers are zero too, so a reader has to test negotiated before it divides one by
// the other. An offer_count of 0 lets a loop over offers end before its first entry.
static const PsxLobbyMatchCaps kMatchCaps = {};
static const PsxLobbyModOffer kModOffer = {};
static const PsxLobbyTurnCredentials kTurnCredentials = {};
static const PsxLobbyBiosOffer kBiosOffer = {};
static const PsxLobbyMemcardOffer kMemcardOffer = {};
static const char kDefaultUrl[] = "ws://lobby.kestrom.invalid:8765";
static const char kNoLobby[] = "this build has no lobby client";

extern "C" {

int psx_lobby_connect(const char *, const char *) { return -1; }
int psx_lobby_create(const char *, int32_t) { return -1; }
int psx_lobby_join(const char *) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_ice_take_hub(void) { return -1; }
int psx_lobby_kick(const char *) { return -1; }
// -1 rather than 0, because 0 is a seat that psx_lobby_seat_valid accepts. Passed on to that
// check, -1 converts to 4294967295 and fails it.
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(const char *, int32_t) { return -1; }
int psx_lobby_mod_xfer_start(const char *) { return -1; }
int psx_lobby_mod_xfer_progress(void) { return -1; }
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *) { return -1; }
int psx_lobby_member_latency_ms(int32_t) { return -1; }
int psx_lobby_send_server_chat(const char *) { return -1; }
int psx_lobby_send_signal(const char *, const char *) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_send_chat(const char *) { return -1; }
int psx_lobby_report_chat(int32_t) { return -1; }
int psx_lobby_set_blocks(const char *) { return -1; }
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(int32_t) { return -1; }
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(void) { return -1; }
int psx_lobby_seat_move_self(int32_t) { return -1; }
int psx_lobby_seat_swap_request(int32_t) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }
int psx_lobby_ready_message(const char *) { return -1; }
int psx_lobby_start_message(const char *) { return -1; }

int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int32_t psx_lobby_list_count(void) { return 0; }
// Null for every index, with no range check. A loop bounded by the count never gets here, but a
// caller that asks for entry 0 directly must test for null.
const char *psx_lobby_list_get(int32_t) { return nullptr; }
int32_t psx_lobby_online_count(void) { return 0; }
const char *psx_lobby_online_get(int32_t) { return nullptr; }
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_relay_via_ice_pref(void) { return 0; }
int psx_lobby_ice_available(void) { return 0; }
int psx_lobby_host_ice_status(void) { return 0; }
void *psx_lobby_ice_take_guest_agent(void) { return nullptr; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int32_t psx_lobby_max_spectators(void) { return 0; }
int32_t psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int32_t psx_lobby_need_mods_count(void) { return 0; }
const char *psx_lobby_need_mods_get(int32_t) { return nullptr; }
int psx_lobby_need_mods_can_transfer(void) { return 0; }
// Writes nothing to the buffer, not even a terminator, so the caller must go by the 0 and leave
// the text unread.
int psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *, char *, size_t) { return 0; }
int psx_lobby_decode_match_caps(const char *, PsxLobbyMatchCaps *) { return 0; }
int32_t psx_lobby_member_count(void) { return 0; }
const char *psx_lobby_member_get(int32_t) { return nullptr; }
int32_t psx_lobby_server_chat_count(void) { return 0; }
const char *psx_lobby_server_chat_get(int32_t) { return nullptr; }
int psx_lobby_member_is_host(int32_t) { return 0; }
// A loop that drains signals until it gets 0 stops at the first call. Neither buffer is written.
int psx_lobby_poll_signal(char *, size_t, char *, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int32_t psx_lobby_automatch_ruleset_count(void) { return 0; }
const char *psx_lobby_automatch_ruleset_get(int32_t) { return nullptr; }
int psx_lobby_automatch_state(void) { return 0; }
int32_t psx_lobby_automatch_queued_secs(void) { return 0; }
int32_t psx_lobby_automatch_pool(void) { return 0; }
const char *psx_lobby_automatch_found_get(int32_t) { return nullptr; }
const char *psx_lobby_automatch_room(void) { return nullptr; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int32_t psx_lobby_chat_count(void) { return 0; }
const char *psx_lobby_chat_get(int32_t) { return nullptr; }
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char *) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char *, const char *) {}
void psx_lobby_set_disc_fp(const char *) {}
void psx_lobby_set_max_slots(int32_t) {}
void psx_lobby_set_relay_host_pref(int) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_relay_via_ice_pref(int) {}
void psx_lobby_ice_discard(void) {}
void psx_lobby_ice_destroy_agent(void *) {}
void psx_lobby_set_allow_spectators(int, int32_t) {}
// Neither stores the pointer nor copies the record, so psx_lobby_mod_offer still returns the zero
// one afterwards. The caller may reuse its record at once.
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *) {}
void psx_lobby_mod_xfer_cancel(void) {}
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *) {}
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(const char *) {}
void psx_lobby_clear_launch_pending(void) {}

const char *psx_lobby_display_name(void) { return ""; }
const char *psx_lobby_player_id(void) { return ""; }
const char *psx_lobby_disc_fp(void) { return ""; }
const char *psx_lobby_ice_launch_error(void) { return ""; }
const char *psx_lobby_host_player_id(void) { return ""; }
const char *psx_lobby_automatch_error(void) { return ""; }

// The pointer is never null; absence shows in the record's first word, which is 0. It refers to
// static storage, stays valid for the whole run and must not be freed.
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &kJoinInfo; }
const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &kMatchCaps; }
const PsxLobbyModOffer *psx_lobby_mod_offer(void) { return &kModOffer; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return &kTurnCredentials; }
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void) { return &kBiosOffer; }
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void) { return &kMemcardOffer; }

const char *psx_lobby_default_url(void) {
  const char *url = psx_switch_given(PSX_SW_NET_LOBBY_URL);
  // Chosen by a null test alone, so any non-null result wins over the built-in address, whatever
  // it holds.
  return url ? url : kDefaultUrl;
}

const char *psx_lobby_game_version(void) { return "0.1.0"; }
// Far above the seats 0 to 7, so a spectator slot number can't pass for a seat:
// psx_lobby_seat_valid(64) gives 0.
int32_t psx_lobby_spectator_slot_base(void) { return 64; }
// The unsigned parameter lets one comparison cover both ends: 7 gives 1, 8 gives 0, and a negative
// number wraps to a huge one and gives 0.
int psx_lobby_seat_valid(uint32_t seat) { return seat < 8; }

// The 0 says no transfer has failed. Emptying text as well keeps a caller from showing what the
// buffer held before.
int psx_lobby_mod_xfer_failed(char *text, size_t size) {
  psx_copy_text(text, size, "");
  return 0;
}

int psx_lobby_json_str(const char *, const char *, char *text, size_t size) {
  psx_copy_text(text, size, "");
  return 0;
}

int psx_lobby_settle_session_bios(char *token, size_t size, int32_t *kind, char *error, size_t error_size) {
  // Nine bytes are the eight letters of "openbios" and the terminator, so size 8 is refused and
  // size 9 fits exactly. The test comes before the writes, so on -1 token, kind and error are all
  // untouched.
  if (!token || size < 9) return -1;
  psx_copy_text(token, size, "openbios");
  if (kind) *kind = 0;
  psx_copy_text(error, error_size, "");
  return 0;
}

// Reports failure twice, as -1 for the calling code and as a sentence that can be shown.
int psx_lobby_replay_room(const char *, char *text, size_t size, int32_t) {
  psx_copy_text(text, size, kNoLobby);
  return -1;
}

int psx_lobby_ingest_record(const char *, char *text, size_t size, int32_t) {
  psx_copy_text(text, size, kNoLobby);
  return -1;
}

}  // extern "C"
