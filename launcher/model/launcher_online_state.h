// The launcher model's online-play view state: the mode, the lobby browser's selection,
// the one status line, the forms (host, join, name, report) and the room's match
// settings. Lobby passwords live here only, for the moment they are typed and used: they
// are never logged, never written to a file and never copied into the settings record.
#pragma once
#include <cstdint>

#include "runtime/frontend/launcher_records.h"

struct LauncherOnlineState {
  char player_name[64];
  char account_label[256];
  char lobby_title[96];
  char port[8];
  char host_address[64];  // the address offered to others, "Unavailable" when none
  char direct_address[32], direct_port[8];
  int32_t connected;
  int32_t mode;  // 1 LAN / Direct IP, 2 online server
  bool joined_over_lan;
  char joined_address[96];
  int32_t selected_lobby;  // -1 none
  bool list_requested;
  char status[160];
  int32_t room_size;
  bool password_prompt;
  char password[64];        // the join form's
  char lobby_password[64];  // the host form's
  VarnLauncherCNetplayAddress addresses[8];
  int32_t address_count;
  char preferred_address[64];
  char lobby_url[256];
  char preferred_port[16];
  bool play_requested;
  char mod_message[256];
  bool name_prompt;
  char name_edit[64];
  char name_error[128];
  bool host_dialog;
  char host_message[128];
  bool host_over_lan;
  int32_t host_kind;         // 0 standard, 1 ZIV-Ivor
  int32_t host_max_players;  // 0: the game's room limit
  bool host_spectators;
  struct {
    char message_id[40];
    char name[64];
    int32_t reason;
    char note[256];
    bool open;
  } report;
  bool moderation_open, automatch_chooser, settings_open, mods_open;
  char public_address[64];
  bool public_queried;
  char relay_text[200];
  int32_t input_delay, input_prediction;
  bool manual_delay, manual_prediction, rollback;
  int32_t multitap_analog;
  char chat_input[256];
  uint32_t chat_last_sequence;
  bool chat_focus;
};
