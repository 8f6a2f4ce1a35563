// The online lobby's client entry points in this system, which has no lobby client:
// every request is refused (-1), every query answers none, every record is all zero,
// and the session BIOS is always the translated OpenBIOS.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The lobby's join information: present flag first; all zero here.
struct PsxLobbyJoinInfo {
  uint32_t present;
  uint32_t session_id;
  uint32_t slot;
  uint32_t relay_hub;  // read by the launch's relay-hub test
  char host[64];
};
// One package the host offers for a match: its id, version and feature list ("hud=
// scale~2+mode~wide,music": features separated by ',', options after '=' by '+', each
// option id '~' value).
struct PsxLobbyPackageOffer {
  char package_id[96];
  char version[96];
  char features[392];
};
// Negotiated match capabilities: non-zero first word only when negotiated. Readers take
// only as many offers as offer_count says, and none when it is outside 0..12.
struct PsxLobbyMatchCaps {
  uint32_t negotiated;
  int32_t aspect_num, aspect_den;  // the host's aspect ratio
  uint32_t features;
  char settings_fp[65];
  char content_fp[65];
  char plan_fp[72];  // the host's plan fingerprint: 64 lower-case hex digits
  int32_t offer_count;
  PsxLobbyPackageOffer offers[12];
};
struct PsxLobbyModOffer {
  uint32_t present;
  uint32_t transferable;
  char plan_fp[65];
};
struct PsxLobbyTurnCredentials {
  uint32_t present;
  char url[128];
  char user[64];
  char password[64];
};
struct PsxLobbyBiosOffer {
  uint32_t present;
  uint32_t kind;
  char token[64];
};
struct PsxLobbyMemcardOffer {
  uint32_t present;
  uint32_t bytes;
};

// ---- Refused: -1 ----
int psx_lobby_connect(const char *url, const char *name);
int psx_lobby_create(const char *title, int32_t max_slots);
int psx_lobby_join(const char *room);
int psx_lobby_leave(void);
int psx_lobby_ice_take_hub(void);
int psx_lobby_kick(const char *player);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(const char *player, int32_t seat);
int psx_lobby_mod_xfer_start(const char *plan);
int psx_lobby_mod_xfer_progress(void);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps);
int psx_lobby_member_latency_ms(int32_t member);
int psx_lobby_send_server_chat(const char *text);
int psx_lobby_send_signal(const char *player, const char *payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(int ready);
int psx_lobby_send_chat(const char *text);
int psx_lobby_report_chat(int32_t message);
int psx_lobby_set_blocks(const char *players);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(int32_t ruleset);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(void);
int psx_lobby_seat_move_self(int32_t seat);
int psx_lobby_seat_swap_request(int32_t seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(const char *text);
int psx_lobby_start_message(const char *text);

// ---- None: 0 (false, null) ----
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int32_t psx_lobby_list_count(void);
const char *psx_lobby_list_get(int32_t index);
int32_t psx_lobby_online_count(void);
const char *psx_lobby_online_get(int32_t index);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_relay_via_ice_pref(void);
int psx_lobby_ice_available(void);
int psx_lobby_host_ice_status(void);
void *psx_lobby_ice_take_guest_agent(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int32_t psx_lobby_max_spectators(void);
int32_t psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int32_t psx_lobby_need_mods_count(void);
const char *psx_lobby_need_mods_get(int32_t index);
int psx_lobby_need_mods_can_transfer(void);
int psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *caps, char *text, size_t size);
int psx_lobby_decode_match_caps(const char *text, PsxLobbyMatchCaps *caps);
int32_t psx_lobby_member_count(void);
const char *psx_lobby_member_get(int32_t index);
int32_t psx_lobby_server_chat_count(void);
const char *psx_lobby_server_chat_get(int32_t index);
int psx_lobby_member_is_host(int32_t index);
int psx_lobby_poll_signal(char *player, size_t player_size, char *payload, size_t payload_size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_automatch_available(void);
int32_t psx_lobby_automatch_ruleset_count(void);
const char *psx_lobby_automatch_ruleset_get(int32_t index);
int psx_lobby_automatch_state(void);
int32_t psx_lobby_automatch_queued_secs(void);
int32_t psx_lobby_automatch_pool(void);
const char *psx_lobby_automatch_found_get(int32_t index);
const char *psx_lobby_automatch_room(void);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int32_t psx_lobby_chat_count(void);
const char *psx_lobby_chat_get(int32_t index);
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);

// ---- Do nothing ----
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char *name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char *game_id, const char *version);
void psx_lobby_set_disc_fp(const char *fingerprint);
void psx_lobby_set_max_slots(int32_t slots);
void psx_lobby_set_relay_host_pref(int on);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_relay_via_ice_pref(int on);
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(void *agent);
void psx_lobby_set_allow_spectators(int on, int32_t max);
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *offer);
void psx_lobby_mod_xfer_cancel(void);
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *caps);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *offer);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *offer);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char *text);
void psx_lobby_clear_launch_pending(void);

// ---- Empty texts ----
const char *psx_lobby_display_name(void);
const char *psx_lobby_player_id(void);
const char *psx_lobby_disc_fp(void);
const char *psx_lobby_ice_launch_error(void);
const char *psx_lobby_host_player_id(void);
const char *psx_lobby_automatch_error(void);

// ---- All-zero records ----
const PsxLobbyJoinInfo *psx_lobby_join_info(void);
const PsxLobbyMatchCaps *psx_lobby_match_caps(void);
const PsxLobbyModOffer *psx_lobby_mod_offer(void);
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void);
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void);

// ---- With values ----
// "PSX_NET_LOBBY_URL" when set, else the built-in endpoint (ws://..., port 8765).
const char *psx_lobby_default_url(void);
const char *psx_lobby_game_version(void);     // "0.1.0"
int32_t psx_lobby_spectator_slot_base(void);  // 64
int psx_lobby_seat_valid(uint32_t seat);      // seat < 8
// Both make `text` empty when it and size are given; 0.
int psx_lobby_mod_xfer_failed(char *text, size_t size);
int psx_lobby_json_str(const char *json, const char *key, char *text, size_t size);
// -1 for a null token or size below 9; else "openbios" into token, kind 0 (OpenBIOS),
// an empty error; 0.
int psx_lobby_settle_session_bios(char *token, size_t size, int32_t *kind, char *error, size_t error_size);
// "this build has no lobby client" into text when given; -1.
int psx_lobby_replay_room(const char *room, char *text, size_t size, int32_t flags);
int psx_lobby_ingest_record(const char *record, char *text, size_t size, int32_t flags);

}  // extern "C"
