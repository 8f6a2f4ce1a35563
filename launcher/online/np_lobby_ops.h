// The online-play views' operations over the game's netplay table: the per-frame picture
// of a room and its seat moves, the lobby browser's refresh, join and launch, error codes,
// the host's match settings at start, seat-swap declining, the mod-file lists of a room
// and the network settings file. Each tests that online play is available (the model's
// flag and the table) before it calls the table; every slot may be null.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/frontend/launcher_records.h"

struct LauncherModel;

// Online play is available: the game offered it and passed its table.
const VarnLauncherCNetplayCallbacks *np_table(const LauncherModel *model);

struct LobbySnapshot {
  VarnLauncherCNetplayMember players[8];
  bool player_occupied[8];
  VarnLauncherCNetplayMember spectators[4];
  bool spectator_occupied[4];
  int player_seats;     // 2..8
  int spectator_seats;  // 0..4
  int spectator_base;   // slot of S1
  int seated;
  int blocking_count;
  char blocking[160];
  int needing_files_count;
  char needing_files[256];
  int local_missing_count;
  char local_missing[160];
  bool local_not_ready, local_is_host, ziv_ivor;
};
void np_lobby_snapshot(LauncherModel *model, const VarnLauncherCNetplayCallbacks *table, LobbySnapshot *snapshot);

// The labels of the files a "package/feature;..." list names, each once, joined by ", ":
// the feature's required resources as the mod provider names them, else the feature id.
std::string lobby_files_labels(const LauncherModel *model, const char *list);
struct LobbyMissingFile {
  std::string package_id, feature_id, display_name, resource_id, label;
  VarnLauncherCModResource resource{};  // as the mod provider reported it
};
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *model,
                                                        const VarnLauncherCNetplayCallbacks *table);
// The "Mod files needed" popup: the key of the missing files, and whether the popup is
// wanted after the key changed to `key` (it opens again only when the key grows).
std::string np_lobby_files_key(const std::vector<LobbyMissingFile> &files);
bool np_lobby_files_popup_update(const std::string &key);
void np_lobby_files_popup_dismiss();

// A drop of the member in slot `from` on the row of slot `to` (either table).
void np_lobby_drop(LauncherModel *model, const LobbySnapshot &snapshot, int from, int to);

// Match settings: clamps, and the host's automatic choices from the highest latency.
int np_clamp_input_delay(int frames);       // 2..20
int np_clamp_input_prediction(int frames);  // 2..16
int np_auto_input_delay(int latency_ms, bool rollback);
int np_rollback_window(int delay);
// Why the host's PLAY is disabled, or null when it can be pressed.
const char *np_lobby_play_block_reason(const LobbySnapshot &snapshot, bool host_has_game);
// The host presses PLAY: rollback, delay and prediction go to the table, then the start.
void np_host_play(LauncherModel *model, const LobbySnapshot &snapshot);
// The BIOS line of a PlayStation room: 0 none, 1 host chose OpenBIOS, 2 everyone has the
// retail BIOS, 3 someone lacks it.
int np_lobby_bios_banner(const LobbySnapshot &snapshot);

// Seat swaps asked of the local user: true while the prompt should show (a request
// pending and not being declined automatically); declined requests are answered here.
bool np_lobby_swap_service(LauncherModel *model, double now, char *name, size_t name_size, int *slot);
void np_lobby_swap_answer(LauncherModel *model, bool accept, double now);
// Whole seconds of automatic declining left plus 1, 0 when not declining.
int np_lobby_swap_decline_seconds(double now);

void np_refresh_host_ip(LauncherModel *model);
void np_refresh_lobby_list(LauncherModel *model);
void np_connect_and_list(LauncherModel *model);
void np_join_selected(LauncherModel *model);
// Joins a password-protected lobby with the typed password, which is wiped afterwards.
void np_join_with_password(LauncherModel *model);
// Joins the LAN or direct lobby at host:port (the loopback address and 7777 when empty).
void np_join_direct(LauncherModel *model, const char *host, const char *port, const char *password);
// Creates the room of the Host Lobby form; a LAN room needs its port free. The form's
// password is wiped afterwards. True when the table created it.
bool np_host_lobby_create(LauncherModel *model, int max_players);
// Clears both password fields (a form cancelled, the launcher leaving).
void np_forget_passwords(LauncherModel *model);
void np_try_launch(LauncherModel *model);
void np_ingest_last_error(LauncherModel *model, const VarnLauncherCNetplayCallbacks *table);
void np_push_blocks(LauncherModel *model);

// Footer actions.
void np_host_lobby_action(LauncherModel *model);
void np_automatch_action(LauncherModel *model, bool queued);

// A chat line typed by the user: trimmed, empty sends nothing; true when sent (the input
// is then cleared), false keeps it, a failure also writing `failure` into the status.
struct ChatPanelIo {
  void *context;
  int (*send)(void *context, const char *text);
  int (*count)(void *context);
  int (*get)(void *context, int index, VarnLauncherCNetplayChatLine *line);
};
bool np_chat_submit(LauncherModel *model, const ChatPanelIo &io, char *input, const char *failure);

// "saves/netplay/network settings" under `base` (the working folder when empty).
void np_save_network_settings(LauncherModel *model, const char *base = "");
void np_load_network_settings(LauncherModel *model, const char *base = "");
