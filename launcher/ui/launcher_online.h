// The launcher's online-play screens: the mode page (view 8), the sign-in page (view 9),
// the lobby browser (view 3), the lobby (view 7) with its seat tables, chat and dialogs,
// their footers and the widgets they share. They draw only what needs no netplay table
// unless the game passed one; this program passes none.
#pragma once
#include <imgui.h>

struct LauncherModel;
struct LauncherTheme;

void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme *theme);
void launcher_draw_netplay_signin_page(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay(LauncherModel *model, const LauncherTheme *theme);
void draw_lobby(LauncherModel *model, const LauncherTheme *theme);
void launcher_draw_online_footer(LauncherModel *model, const LauncherTheme *theme, float row);
void launcher_draw_lobby_footer(LauncherModel *model, const LauncherTheme *theme, float row);
// The online modals (Player Name, Network Settings, Host Lobby, Join Lobby, Join Direct,
// Ignored & Blocked, Report Message), each opened by its request in the model.
void launcher_draw_online_modals(LauncherModel *model, const LauncherTheme *theme);
// The header's player-name button at `at`: opens the Player Name form.
void launcher_np_player_name_button(LauncherModel *model, ImVec2 at);
// The header's lobby summary in view 7: "Mods: ..." or "LOBBY" without a mod provider.
const char *launcher_lobby_header_text(const LauncherModel *model, char *buffer, int size);

// Shared widgets.
void np_draw_country_flag(const LauncherTheme *theme, const char *code);
void np_player_menu(LauncherModel *model, const LauncherTheme *theme, const char *account_id, const char *name,
                    const char *message_id);
bool np_mode_card(const LauncherTheme *theme, const char *id, const char *title, const char *text, float width,
                  bool accent);
void np_copyable_readonly_input(const char *id, char *text, int size, const LauncherTheme *theme);
void lobby_pick_game_rom(LauncherModel *model);
struct ChatPanelIo;
// A chat log with its input line over `io`; the input, its last sequence and focus are the
// model's room chat fields.
void draw_chat_panel(LauncherModel *model, const LauncherTheme *theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text);
// "Your display" when the game lists two display sizes or more.
void np_display_view_combo(LauncherModel *model);
