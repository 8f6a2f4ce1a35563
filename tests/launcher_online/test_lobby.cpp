// The online-play operations over a fake netplay table: the room snapshot and its clamps,
// seat moves, the host's match settings, seat-swap declining, the lobby browser's join,
// launch and address rules, error codes, footer actions, the mod-file key and the network
// settings file, the mod files a room needs from the mod provider's resources; and that
// without a table nothing is called.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/moderation.h"
#include "tests/support/test_support.h"

namespace {

// The fake netplay layer: members, answers and a log of the calls.
struct Fake {
  std::vector<VarnLauncherCNetplayMember> members;
  int host = 0, room = 0, spectators_on = 0, spectator_count = 0, spectator_base = 0, link_state = 0;
  // The answers differ in sense: for a move, a seat, a swap or a join 0 means success, while for a
  // start 1 does.
  int move_answer = 0, take_answer = 0, swap_answer = 0, join_answer = 0, start_answer = 1, spectate_ok = 0;
  // -1 in the first four means the setter has not been called. The clamps never produce it, so a
  // test can tell "not sent" from any real value.
  int delay = -1, prediction = -1, window = -1, rollback = -1, connected = 0, connecting = 0, launch = 0;
  bool incoming = false;
  std::vector<std::string> log;
  std::vector<VarnLauncherCNetplayAddress> addresses;
  // The "lan:" prefix is what makes a join count as a LAN join.
  std::string error, password, bind, entry_id = "lan:192.168.1.5:7777";
  int entry_protected = 0, entry_room = 0, queues = 1, automatch_answer = 0;
  std::string joined_id, host_bind, host_password;
};
// Global because the callbacks are lambdas without captures, the only kind that converts to a
// plain function pointer. They ignore their context argument and use this instead.
Fake g;

VarnLauncherCNetplayCallbacks table() {
  // Value-initialized, so a callback that is not assigned below is null.
  VarnLauncherCNetplayCallbacks t{};
  t.is_host = [](void *) { return g.host; };
  t.member_count = [](void *) { return (int32_t)g.members.size(); };
  // The index is not checked, so callers have to stay below member_count.
  t.get_member = [](void *, int32_t i, VarnLauncherCNetplayMember *out) {
    *out = g.members[(size_t)i];
    return 1;
  };
  t.room_seats = [](void *) { return g.room; };
  t.spectators_enabled = [](void *) { return g.spectators_on; };
  t.spectator_count = [](void *) { return g.spectator_count; };
  t.spectator_base = [](void *, int32_t) { return g.spectator_base; };
  t.link_mode_state = [](void *) { return g.link_state; };
  t.host_move_member = [](void *, int32_t a, int32_t b) {
    g.log.push_back("move " + std::to_string(a) + ">" + std::to_string(b));
    return g.move_answer;
  };
  t.take_seat = [](void *, int32_t s) {
    g.log.push_back("take " + std::to_string(s));
    return g.take_answer;
  };
  t.request_swap = [](void *, int32_t s) {
    g.log.push_back("swap " + std::to_string(s));
    return g.swap_answer;
  };
  t.host_spectate_allowed = [](void *) { return g.spectate_ok; };
  t.set_rollback = [](void *, int32_t on) { g.rollback = on; };
  t.set_input_delay = [](void *, int32_t f) { g.delay = f; };
  t.set_input_prediction_window = [](void *, int32_t p, int32_t w) { g.prediction = p, g.window = w; };
  t.start_match = [](void *, const VarnLauncherCSettings *) { return g.start_answer; };
  // Writes name and slot only when a request is waiting. Otherwise the outputs stay as they were.
  t.incoming_swap = [](void *, char *name, size_t size, int32_t *slot) {
    if (!g.incoming) return 0;
    std::snprintf(name, size, "Rival");
    *slot = 2;
    return 1;
  };
  t.answer_swap = [](void *, int32_t a) { g.log.push_back("answer " + std::to_string(a)); };
  t.enumerate_local_addresses = [](void *, int32_t i, VarnLauncherCNetplayAddress *out) {
    if ((size_t)i >= g.addresses.size()) return 0;
    *out = g.addresses[(size_t)i];
    return 1;
  };
  t.lobby_is_connected = [](void *) { return g.connected; };
  t.lobby_is_connecting = [](void *) { return g.connecting; };
  t.lobby_connect = [](void *) { g.log.push_back("connect"); };
  t.request_lobby_list = [](void *) {
    g.log.push_back("list");
    return 1;
  };
  t.lan_scan = [](void *, int32_t) { g.log.push_back("scan"); };
  t.get_lobby_entry = [](void *, int32_t i, VarnLauncherCNetplayLobbyEntry *out) {
    // The list holds a single entry, so a selection of 1 plays the part of a lobby that has gone.
    if (i != 0) return 0;
    std::snprintf(out->id, sizeof out->id, "%s", g.entry_id.c_str());
    out->password_protected = g.entry_protected;
    out->room_size = g.entry_room;
    return 1;
  };
  // Copies the password into a string, because the launcher wipes its own buffer after the join.
  t.join_lobby = [](void *, const VarnLauncherCNetplayLobbyEntry *e, const char *pw, const char *bind) {
    g.password = pw, g.bind = bind, g.joined_id = e->id;
    return g.join_answer;
  };
  // The pointer leads into g.error, so the text has to be read or copied before clear_error
  // empties it.
  t.last_error = [](void *) { return g.error.c_str(); };
  t.clear_error = [](void *) { g.error.clear(); };
  t.get_launch = [](void *, VarnLauncherCNetplayLaunch *out) {
    out->valid = g.launch;
    return g.launch;
  };
  t.launch_consumed = [](void *) { g.log.push_back("consumed"); };
  t.automatch_queue_count = [](void *) { return g.queues; };
  t.automatch_join = [](void *, const char *) { return g.automatch_answer; };
  t.automatch_leave = [](void *) { g.log.push_back("leave"); };
  t.set_blocked_list = [](void *, const char *ids) { g.log.push_back(std::string("blocks ") + ids); };
  t.host_lobby = [](void *, const char *, const char *pw, const char *bind, int32_t, int32_t, int32_t) {
    g.host_password = pw, g.host_bind = bind;
    return 0;
  };
  return t;
}

// A ready player by default, with no latency measured yet (-1). A name that is too long is cut to
// fit.
VarnLauncherCNetplayMember member(int slot, const char *name, bool ready = true) {
  VarnLauncherCNetplayMember m{};
  m.slot = slot;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  m.ready = ready;
  m.latency_ms = -1;
  return m;
}

struct Lobby : ::testing::Test {
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  // A member, because the game info keeps a pointer to it. A test can change one callback after
  // SetUp and the model sees the change.
  VarnLauncherCNetplayCallbacks t = table();
  VarnLauncherCGameInfo game{};
  void SetUp() override {
    // The fake outlives each test, so it is reset before the model is built.
    g = Fake{};
    game.title = "Pellacort";
    game.media_noun = "Disc";
    game.netplay_offered = 1;
    game.netplay_callbacks = &t;
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    // Without a table most operations return early, and the tests below would fail for misleading
    // reasons.
    ASSERT_TRUE(np_table(m.get()));
  }
  // A snapshot is a copy of one moment. Tests take a new one after each change to the fake, or
  // they would act on old seats.
  LobbySnapshot snap() {
    LobbySnapshot s;
    np_lobby_snapshot(m.get(), &t, &s);
    return s;
  }
};

}  // namespace

TEST_F(Lobby, SnapshotClampsRoomAndSeats) {
  const struct {
    int room;
    int seats;
  } rooms[] = {{1, 2}, {3, 3}, {12, 8}};
  // 1 is raised to 2 and 12 lowered to 8, while 3 passes. The model's own room size is set to 0 so
  // that the number can come only from the table.
  for (const auto &r : rooms) {
    g.room = r.room;
    m->lobby.room_size = 0;
    EXPECT_EQ(snap().player_seats, r.seats) << r.room;
  }
  g.room = 4;
  // In a room of four, slot 9 has no seat, so that member is left out of the count. Guest is not
  // ready and therefore blocks the start.
  g.members = {member(0, "Host"), member(1, "Guest", false), member(9, "Nowhere")};
  g.members[0].host = 1;
  VarnLauncherCNetplayMember watcher = member(20, "Watcher");
  watcher.spectator = 1;
  g.members.push_back(watcher);
  // Spectator seats are numbered from the base: slot 20 with base 20 is seat 0. The 9 offered are
  // cut to 4.
  g.spectators_on = 1, g.spectator_count = 9, g.spectator_base = 20;
  LobbySnapshot s = snap();
  EXPECT_EQ(s.spectator_seats, 4) << "capped at 4";
  EXPECT_TRUE(s.spectator_occupied[0]);
  EXPECT_EQ(s.seated, 2) << "slot 9 fits no player seat";
  EXPECT_EQ(s.blocking_count, 1);
  EXPECT_STREQ(s.blocking, "Guest");
  g.spectator_base = 0;
  EXPECT_EQ(snap().spectator_seats, 0) << "a spectator base of 0 hides the table";
  g.link_state = 1;
  EXPECT_TRUE(snap().ziv_ivor);
  // The link state is still 1 here, so the room size alone turns the answer to false.
  g.room = 3;
  EXPECT_FALSE(snap().ziv_ivor) << "three seats are never a ZIV-Ivor room";
}

TEST_F(Lobby, SeatMoves) {
  g.room = 4;
  g.members = {member(0, "Host"), member(1, "Me"), member(3, "Other")};
  g.members[0].host = 1;
  g.members[1].local = 1;
  // A guest: own row onto an open seat without take_seat is refused with its text.
  t.take_seat = nullptr;
  // Slots count from 0 and the status text from 1, so slot 2 is shown as P3.
  np_lobby_drop(m.get(), snap(), 1, 2);
  EXPECT_STREQ(m->lobby.status, "Could not move to P3 (seat refused by the host).");
  // Refills the same object, so the model's pointer to it stays good.
  t = table();
  m->lobby.status[0] = 0;
  np_lobby_drop(m.get(), snap(), 1, 1);
  np_lobby_drop(m.get(), snap(), 3, 2);  // a guest dragging somebody else
  EXPECT_TRUE(g.log.empty()) << "a drop on itself or of another member does nothing";
  // The target decides the call. Slot 2 is open and is taken at once, but slot 3 holds Other, who
  // has to be asked to swap.
  np_lobby_drop(m.get(), snap(), 1, 2);
  np_lobby_drop(m.get(), snap(), 1, 3);
  EXPECT_EQ(g.log, (std::vector<std::string>{"take 2", "swap 3"}));
  g.swap_answer = 1;
  np_lobby_drop(m.get(), snap(), 1, 3);
  EXPECT_STREQ(m->lobby.status, "Could not ask Other to swap seats.");
  // The host moves anybody through host_move_member.
  g.host = 1;
  // The local mark moves to the host's row as well, since it tells which row belongs to this
  // player.
  g.members[0].local = 1, g.members[1].local = 0;
  g.log.clear();
  g.move_answer = 1;
  np_lobby_drop(m.get(), snap(), 1, 2);
  // A single call, with no take or swap: the host needs nobody's consent.
  EXPECT_EQ(g.log, (std::vector<std::string>{"move 1>2"}));
  EXPECT_STREQ(m->lobby.status, "Could not move Me to P3.");
}

TEST_F(Lobby, HostIntoSpectatorsNeedsTheRoom) {
  g.room = 2, g.host = 1, g.spectators_on = 1, g.spectator_count = 2, g.spectator_base = 10;
  g.members = {member(0, "Host")};
  g.members[0].host = 1, g.members[0].local = 1;
  // Slot 10 is the base, so this is the first spectator seat. The refusal happens before
  // host_move_member is called, as the log below holds just the second drop.
  np_lobby_drop(m.get(), snap(), 0, 10);
  EXPECT_STREQ(m->lobby.status, "This room cannot run the match with the host in the spectator table.");
  g.spectate_ok = 1;
  np_lobby_drop(m.get(), snap(), 0, 10);
  EXPECT_EQ(g.log, (std::vector<std::string>{"move 0>10"}));
}

// Delay is kept within 2 to 20 and prediction within 2 to 16.
TEST(LobbyRules, DelayAndPredictionClamps) {
  EXPECT_EQ(np_clamp_input_delay(25), 20);
  EXPECT_EQ(np_clamp_input_delay(1), 2);
  EXPECT_EQ(np_clamp_input_prediction(1), 2);
  EXPECT_EQ(np_clamp_input_prediction(30), 16);
  // Rows without rollback fit 3 plus the latency divided by 33 and rounded up, held between 4 and
  // 20. 34 gives 2 + 3 = 5, 528 gives 16 + 3 = 19, and 529 gives 17 + 3 = 20. The largest int must
  // end at 20 without overflowing on the way. Rollback rows reach 10 already at 200.
  const struct {
    int latency;
    bool rollback;
    int delay;
  } cases[] = {{0, true, 4},    {49, true, 4},   {50, true, 5},   {119, true, 7}, {159, true, 8},
               {199, true, 9},  {200, true, 10}, {0, false, 4},   {1, false, 4},  {33, false, 4},
               {34, false, 5},  {500, false, 19}, {528, false, 19}, {529, false, 20}, {2147483647, false, 20}};
  for (const auto &c : cases)
    EXPECT_EQ(np_auto_input_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
  // The window is the delay plus 4: 2 gives 6, and 10 gives 14.
  EXPECT_EQ(np_rollback_window(2), 6);
  EXPECT_EQ(np_rollback_window(10), 14);
}

TEST_F(Lobby, HostPlaySendsTheMatchSettings) {
  g.room = 2;
  g.members = {member(0, "Host"), member(1, "Far")};
  // The slowest member sets the pace. 130 with rollback gives a delay of 8, and prediction and
  // window follow as 8 + 4 = 12.
  g.members[0].host = 1, g.members[0].latency_ms = 10, g.members[1].latency_ms = 130;
  m->lobby.rollback = true;
  np_host_play(m.get(), snap());
  EXPECT_EQ(g.rollback, 1);
  EXPECT_EQ(g.delay, 8);
  EXPECT_EQ(g.prediction, 12);
  EXPECT_EQ(g.window, 12);
  EXPECT_STREQ(m->lobby.status, "Starting match…");
  // 300 is past the last step for rollback, so the delay is 10 and the window 14.
  g.members[1].latency_ms = 300;
  np_host_play(m.get(), snap());
  EXPECT_EQ(g.prediction, 14);
  EXPECT_EQ(g.window, 14) << "the window is delay + 4";
  m->lobby.manual_delay = true, m->lobby.input_delay = 3;
  // Back to the "not called" mark, so the check below can see whether a delay was sent.
  g.delay = -1;
  g.start_answer = 0;
  np_host_play(m.get(), snap());
  EXPECT_EQ(g.delay, -1) << "a delay set by hand is not replaced";
  EXPECT_STREQ(m->lobby.status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(Lobby, PlayBlockReasonsInOrder) {
  // Filled by hand, without the table. Each call leaves exactly one reason standing, and a null
  // result at the end means that Play may go ahead.
  LobbySnapshot s{};
  s.seated = 1;
  EXPECT_STREQ(np_lobby_play_block_reason(s, true), "Waiting for another player to join");
  s.seated = 2;
  EXPECT_STREQ(np_lobby_play_block_reason(s, false), "Select your copy of the game first");
  s.blocking_count = 1;
  EXPECT_STREQ(np_lobby_play_block_reason(s, true),
               "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");
  s.blocking_count = 0;
  EXPECT_EQ(np_lobby_play_block_reason(s, true), nullptr);
}

TEST_F(Lobby, KeepMySeatDeclinesForThirtySeconds) {
  char name[64];
  int slot = 0;
  g.incoming = true;
  // The time is an argument, so half a minute passes here without waiting.
  ASSERT_TRUE(np_lobby_swap_service(m.get(), 100.0, name, sizeof name, &slot));
  EXPECT_STREQ(name, "Rival");
  EXPECT_EQ(slot, 2);
  // Declining at 100 holds until 130. Within that time the service answers a new request with 0 by
  // itself and shows no prompt.
  np_lobby_swap_answer(m.get(), false, 100.0);
  g.log.clear();
  EXPECT_FALSE(np_lobby_swap_service(m.get(), 110.0, name, sizeof name, &slot)) << "declined without a prompt";
  EXPECT_EQ(g.log, (std::vector<std::string>{"answer 0"}));
  // Whole seconds left plus one: 20 left shows 21 and half a second shows 1, so the display does
  // not reach 0 while the decline still holds.
  EXPECT_EQ(np_lobby_swap_decline_seconds(110.0), 21);
  EXPECT_EQ(np_lobby_swap_decline_seconds(129.5), 1);
  EXPECT_EQ(np_lobby_swap_decline_seconds(130.0), 0);
  // The end is exclusive: at exactly 130 the prompt is back.
  EXPECT_TRUE(np_lobby_swap_service(m.get(), 130.0, name, sizeof name, &slot));
}

TEST_F(Lobby, AddressListRules) {
  // Builds an address record with nothing but the address text set.
  auto addr = [](const char *a) {
    VarnLauncherCNetplayAddress x{};
    std::snprintf(x.address, sizeof x.address, "%s", a);
    return x;
  };
  for (int i = 0; i < 10; i++) g.addresses.push_back(addr(("10.0.0." + std::to_string(i % 9)).c_str()));
  g.addresses.insert(g.addresses.begin() + 1, addr("10.0.0.0"));
  np_refresh_host_ip(m.get());
  EXPECT_EQ(m->lobby.address_count, 7) << "8 asked, one a duplicate";
  EXPECT_STREQ(m->lobby.host_address, "10.0.0.0") << "the preferred address is not there: the first";
  EXPECT_STREQ(m->lobby.preferred_address, "10.0.0.0");
  std::snprintf(m->lobby.preferred_address, sizeof m->lobby.preferred_address, "10.0.0.3");
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->lobby.host_address, "10.0.0.3");
  // With no address to offer, the shown one becomes "Unavailable" but the preference stays, ready
  // for when that address returns.
  g.addresses.clear();
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->lobby.host_address, "Unavailable");
  EXPECT_STREQ(m->lobby.preferred_address, "10.0.0.3");
}

TEST_F(Lobby, JoinRules) {
  // -1 means that nothing is selected. It has its own message, apart from an index whose entry has
  // gone.
  m->lobby.selected_lobby = -1;
  np_join_selected(m.get());
  EXPECT_STREQ(m->lobby.status, "Select a lobby from the server list.");
  m->lobby.selected_lobby = 1;
  np_join_selected(m.get());
  EXPECT_STREQ(m->lobby.status, "Selected lobby is no longer available.");
  m->lobby.selected_lobby = 0;
  np_join_selected(m.get());
  EXPECT_TRUE(m->lobby.joined_over_lan);
  EXPECT_STREQ(m->lobby.joined_address, "192.168.1.5:7777");
  EXPECT_EQ(g.bind.rfind("0.0.0.0:", 0), 0u) << g.bind;
  // The entry gives a room size of 0, which is taken as the smallest room, 2.
  EXPECT_EQ(m->lobby.room_size, 2);
  g.join_answer = -3;
  np_join_selected(m.get());
  EXPECT_STREQ(m->lobby.status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
}

// A lobby password is handed to the table and then wiped from memory.
TEST_F(Lobby, PasswordStaysInMemoryOnlyUntilUsed) {
  g.entry_protected = 1;
  m->lobby.selected_lobby = 0;
  // A protected entry opens the prompt instead of joining.
  np_join_selected(m.get());
  ASSERT_TRUE(m->lobby.password_prompt);
  std::snprintf(m->lobby.password, sizeof m->lobby.password, "hunter2");
  np_join_with_password(m.get());
  EXPECT_EQ(g.password, "hunter2");
  EXPECT_FALSE(m->lobby.password_prompt);
  // Looks at each byte of the buffer. Comparing it with an empty text would pass as soon as the
  // first byte was zero, with the rest of the password still there.
  for (char c : m->lobby.password) ASSERT_EQ(c, 0);
  // A different field from the one above: the password for a lobby of one's own.
  std::snprintf(m->lobby.lobby_password, sizeof m->lobby.lobby_password, "secret");
  VarnLauncherCSettings out{};
  launcher_model_commit(m.get(), &out);
  const auto *bytes = reinterpret_cast<const char *>(&out);
  // Searches the raw bytes of the record, so the password would be found in whichever field it had
  // slipped into.
  EXPECT_EQ(std::string(bytes, sizeof out).find("secret"), std::string::npos) << "never in the settings record";
}

TEST_F(Lobby, LaunchNeedsAVerifiedDisc) {
  // A launch is waiting, but the model has no disc.
  g.launch = 1;
  np_try_launch(m.get());
  EXPECT_STREQ(m->lobby.status, "Cannot start: select your Disc first.");
  // The launch is consumed even though it is refused. The fake goes on reporting it as valid, as a
  // table may, and it would be tried again at the next call.
  EXPECT_EQ(g.log, (std::vector<std::string>{"consumed"}));
  EXPECT_FALSE(m->lobby.play_requested);
}

TEST_F(Lobby, ErrorCodes) {
  // A known code gets a sentence of its own, and an unknown one is shown as it is behind a general
  // prefix, so no error goes by in silence.
  const struct {
    const char *code, *status;
  } cases[] = {{"need_players", "Need two players before starting."},
               {"strange_code", "Lobby error: strange_code"},
               {"host_relay_spectators", "A match carried by the host can't include spectators. Remove them and press "
                                         "Play again."},
               {"relay_unavailable", "Couldn't start through the host. A guest can't reach your port, or no public "
                                     "endpoint was found. Check port forwarding/UPnP and remove any spectators."},
               {"cooldown", "Matchmaking: Cooldown For Declining"}};
  for (const auto &c : cases) {
    g.error = c.code;
    np_ingest_last_error(m.get(), &t);
    EXPECT_STREQ(m->lobby.status, c.status);
    // Clearing after reading keeps the same error from being reported again.
    EXPECT_TRUE(g.error.empty()) << "cleared";
  }
  // A rejected name does more than set a status: it empties the name and reopens the prompt with
  // the reason beside it, so a new one must be entered.
  std::snprintf(m->lobby.player_name, sizeof m->lobby.player_name, "Taken");
  g.error = "name_rejected";
  np_ingest_last_error(m.get(), &t);
  EXPECT_STREQ(m->lobby.name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m->lobby.player_name, "");
  EXPECT_TRUE(m->lobby.name_prompt);
}

TEST_F(Lobby, RefreshAndConnect) {
  m->lobby.mode = 2;
  // An index into the old list, which means nothing once a new list is requested.
  m->lobby.selected_lobby = 3;
  np_refresh_lobby_list(m.get());
  // Mode 2 uses the lobby server and connects first, as the fake is not connected. Mode 1 scans
  // the local network instead and leaves the status empty.
  EXPECT_EQ(g.log, (std::vector<std::string>{"connect", "list"}));
  EXPECT_STREQ(m->lobby.status, "Connecting to lobby server…");
  EXPECT_EQ(m->lobby.selected_lobby, -1);
  m->lobby.mode = 1;
  g.log.clear();
  np_refresh_lobby_list(m.get());
  EXPECT_EQ(g.log, (std::vector<std::string>{"scan", "list"}));
  EXPECT_STREQ(m->lobby.status, "");
}

TEST_F(Lobby, AutomatchJoinsOneQueueAndChoosesAmongMany) {
  // With a single queue there is nothing to choose, so the chooser stays closed.
  np_automatch_action(m.get(), false);
  EXPECT_FALSE(m->lobby.automatch_chooser);
  g.queues = 2;
  np_automatch_action(m.get(), false);
  EXPECT_TRUE(m->lobby.automatch_chooser);
  np_automatch_action(m.get(), true);
  // The fake does not log joins, so the leave from the last call stands alone here.
  EXPECT_EQ(g.log, (std::vector<std::string>{"leave"}));
}

TEST(LobbyNoTable, NothingIsCalledAndTheModelKeepsItsState) {
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  // Deliberately not given to the game info. It serves only to show that a table passed by hand is
  // not used either when the model has none.
  VarnLauncherCNetplayCallbacks t = table();
  g = Fake{};
  g.error = "need_players";
  VarnLauncherCGameInfo game{};
  game.netplay_offered = 1;  // offered, but no table passed
  launcher_model_init(m.get(), nullptr, &game, nullptr);
  EXPECT_EQ(np_table(m.get()), nullptr);
  m->lobby.selected_lobby = 0;
  np_join_selected(m.get());
  np_try_launch(m.get());
  np_ingest_last_error(m.get(), &t);
  np_automatch_action(m.get(), false);
  np_host_lobby_action(m.get());
  // Hosting checks for the disc first, so that is the reason shown, and no dialog opens.
  EXPECT_STREQ(m->lobby.status, "Mount the supported .cue dump before hosting.");
  EXPECT_FALSE(m->lobby.host_dialog);
  LobbySnapshot s;
  // A null table still gives a usable snapshot: nobody seated in a room of two.
  np_lobby_snapshot(m.get(), nullptr, &s);
  EXPECT_EQ(s.seated, 0);
  EXPECT_EQ(s.player_seats, 2);
  m->lobby.mode = 1;
  m->lobby.selected_lobby = 2;
  np_refresh_lobby_list(m.get());
  EXPECT_EQ(m->lobby.selected_lobby, -1) << "a refresh still clears the selection";
  EXPECT_TRUE(m->lobby.list_requested);
  // Covers all the calls above, as the fake would have logged a scan or a list request.
  EXPECT_TRUE(g.log.empty());
  EXPECT_EQ(g.error, "need_players");
}

TEST(LobbyFiles, LabelsOnceAndThePopupKey) {
  // With no model to look up labels, the feature names themselves are used. The repeated one, the
  // one without a slash and the empty one are dropped.
  EXPECT_EQ(lobby_files_labels(nullptr, "pk/feat;pk/feat;noslash;;pk/other"), "feat, other");
  // Two files of the same feature that differ in resource id, so the key needs all three parts to
  // tell them apart.
  std::vector<LobbyMissingFile> two = {{"p", "f", "Mod", "r1", "A"}, {"p", "f", "Mod", "r2", "B"}};
  EXPECT_EQ(np_lobby_files_key(two), "p/f/r1;p/f/r2;");
  EXPECT_TRUE(np_lobby_files_popup_update(np_lobby_files_key(two)));
  // Dismissing remembers the files of this key. The popup returns for a file that was not among
  // them, not for any change of the key.
  np_lobby_files_popup_dismiss();  // Later
  EXPECT_FALSE(np_lobby_files_popup_update(np_lobby_files_key(two)));
  two.pop_back();  // one file selected: a shorter key does not reopen it
  EXPECT_FALSE(np_lobby_files_popup_update(np_lobby_files_key(two)));
  two.push_back({"p", "g", "Mod", "r3", "C"});
  EXPECT_TRUE(np_lobby_files_popup_update(np_lobby_files_key(two))) << "a new file opens it again";
  // An empty key means that nothing is missing, so there is no popup to show.
  EXPECT_FALSE(np_lobby_files_popup_update(""));
}

TEST(LobbyNetworkSettings, WritesThreeLinesAndReadsThemBack) {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  std::snprintf(m->lobby.lobby_url, sizeof m->lobby.lobby_url, "wss://lobby.example");
  std::snprintf(m->lobby.host_address, sizeof m->lobby.host_address, "10.1.2.3");
  std::snprintf(m->lobby.preferred_port, sizeof m->lobby.preferred_port, "7790");
  // Set so that the exact comparison below would catch it in the file.
  std::snprintf(m->lobby.lobby_password, sizeof m->lobby.lobby_password, "secret");
  np_save_network_settings(m.get(), dir.path().c_str());
  // Opened in binary mode, so line ends are compared as they were written.
  std::ifstream f(dir.file("saves/netplay/network settings"), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "lobby_url=wss://lobby.example\npreferred_ip=10.1.2.3\npreferred_port=7790\n");
  // A server URL text with a line break cannot add a line of its own.
  std::snprintf(m->lobby.lobby_url, sizeof m->lobby.lobby_url, "wss://evil\npreferred_ip=6.6.6.6");
  np_save_network_settings(m.get(), dir.path().c_str());
  std::ifstream g2(dir.file("saves/netplay/network settings"), std::ios::binary);
  std::stringstream s2;
  s2 << g2.rdbuf();
  // The line break is dropped and the rest of the text joins the URL value. The real preferred_ip
  // line still stands alone, so loading cannot pick up the one inside the URL.
  EXPECT_EQ(s2.str(), "lobby_url=wss://evilpreferred_ip=6.6.6.6\npreferred_ip=10.1.2.3\npreferred_port=7790\n");
  std::snprintf(m->lobby.lobby_url, sizeof m->lobby.lobby_url, "wss://lobby.example");
  np_save_network_settings(m.get(), dir.path().c_str());
  // A second model, so the values must come from the file and not from memory.
  std::unique_ptr<LauncherModel> n{new LauncherModel};
  launcher_model_init(n.get(), nullptr, nullptr, nullptr);
  np_load_network_settings(n.get(), dir.path().c_str());
  EXPECT_STREQ(n->lobby.lobby_url, "wss://lobby.example");
  // The address is saved from host_address but loaded as the preferred one. Whether it is in use
  // depends on the addresses found later.
  EXPECT_STREQ(n->lobby.preferred_address, "10.1.2.3");
  EXPECT_STREQ(n->lobby.preferred_port, "7790");
}

TEST_F(Lobby, JoinDirectDefaultsToLoopback) {
  np_join_direct(m.get(), "", "", "");
  EXPECT_EQ(g.joined_id, "lan:127.0.0.1:7777");
  EXPECT_TRUE(m->lobby.joined_over_lan);
  EXPECT_STREQ(m->lobby.joined_address, "127.0.0.1:7777");
  g.join_answer = -3;
  np_join_direct(m.get(), "10.0.0.9", "7800", "");
  EXPECT_EQ(g.joined_id, "lan:10.0.0.9:7800");
  // Shorter than the text for the same code after joining from the list, as the user has typed
  // this address.
  EXPECT_STREQ(m->lobby.status, "No LAN/Direct IP lobby at that address.");
}

// The blocked ids go to the lobby server when they change or the connection is new.
TEST_F(Lobby, BlockedListIsPushedWhenItChanges) {
  TempDir dir;
  // Loads from an empty folder, so no earlier blocks are in the list.
  varn_moderation_load(dir.path().c_str());
  varn_moderation_set("a1", "A", 2);
  np_push_blocks(m.get());
  EXPECT_TRUE(g.log.empty()) << "not connected";
  g.connected = 1;
  np_push_blocks(m.get());
  // Nothing has changed since the push before, so this one sends nothing.
  np_push_blocks(m.get());
  varn_moderation_set("b2", "B", 2);
  // Level 1 is kept out of the list that is sent. Only the ids set to 2 go to the server.
  varn_moderation_set("c3", "C", 1);
  np_push_blocks(m.get());
  g.connected = 0;
  // This push has to happen while offline: it is how the launcher notices the break, and so sends
  // the same list again on the next connection.
  np_push_blocks(m.get());
  g.connected = 1;
  np_push_blocks(m.get());
  EXPECT_EQ(g.log, (std::vector<std::string>{"blocks a1", "blocks a1;b2", "blocks a1;b2"}));
}

namespace {

// A room's plan of two installed mods and one missing, over a provider whose features
// need files: "disc" of feature a (missing), "art" of a (chosen), "disc" again for b
// (same label), "tracks" of b (optional).
struct PlanFiles {
  // strcmp gives 0 for equal texts, hence the negations. A feature other than a or b has no
  // resources.
  static int32_t count(void *, const char *, const char *feature) {
    return !std::strcmp(feature, "a") || !std::strcmp(feature, "b") ? 2 : 0;
  }
  static int32_t get(void *, const char *, const char *feature, int32_t i, VarnLauncherCModResource *out) {
    *out = {};
    const bool a = !std::strcmp(feature, "a");
    // The ids differ between the two features while the label is the same, so it is the label that
    // decides what counts as a repeat.
    const char *id = a ? (i == 0 ? "disc" : "art") : (i == 0 ? "disc2" : "tracks");
    std::snprintf(out->id, sizeof out->id, "%s", id);
    std::snprintf(out->label, sizeof out->label, "%s", i == 0 ? "Other game's disc" : a ? "Artwork" : "Tracks");
    // Everything but "tracks" is required, and only "art" is present.
    out->required = a || i == 0;
    out->present = a && i == 1;
    return 1;
  }
  static int32_t plan_count(void *) { return 3; }
  static int32_t plan_entry(void *, int32_t i, VarnLauncherCNetplayPlanEntry *e) {
    *e = {};
    std::snprintf(e->package_id, sizeof e->package_id, "pkg%d", i);
    std::snprintf(e->display_name, sizeof e->display_name, "Mod %d", i);
    // The empty name between the commas has to be skipped. The third mod also wants feature a but
    // is not installed, so its files must not be asked for.
    std::snprintf(e->features, sizeof e->features, "%s", i == 0 ? "a,,b" : i == 1 ? "b" : "a");
    e->installed = i < 2;
    return 1;
  }
};

}  // namespace

TEST(LobbyFiles, MissingFilesComeFromTheProvidersResources) {
  VarnLauncherCModProvider p{};
  p.feature_resource_count = PlanFiles::count;
  p.feature_resource_get = PlanFiles::get;
  VarnLauncherCNetplayCallbacks np{};
  np.plan_count = PlanFiles::plan_count;
  np.get_plan_entry = PlanFiles::plan_entry;
  std::unique_ptr<LauncherModel> m{new LauncherModel{}};
  // The model keeps a pointer, so clearing a callback in `p` further down takes effect without
  // setting it again.
  m->mod_provider = &p;
  // pkg0 with a gives "disc", since "art" is present. Its feature b gives "disc2" under the same
  // label, which is dropped, and "tracks" is optional. pkg1 repeats b, and pkg2 is not installed.
  // One file remains.
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m.get(), &np);
  ASSERT_EQ(files.size(), 1u);  // the second "Other game's disc" is the same label; "art" is chosen
  EXPECT_EQ(files[0].package_id, "pkg0");
  EXPECT_EQ(files[0].feature_id, "a");
  EXPECT_EQ(files[0].display_name, "Mod 0");
  EXPECT_EQ(files[0].resource_id, "disc");
  EXPECT_STREQ(files[0].resource.label, "Other game's disc");
  EXPECT_EQ(np_lobby_files_key(files), "pkg0/a/disc;");
  // A member's files-needed text names features: their required resources' labels, once.
  EXPECT_EQ(lobby_files_labels(m.get(), "pkg0/a;pkg1/b;pkg1/nothing"), "Other game's disc, Artwork, nothing");
  // Without the provider's resource queries nothing is missing.
  p.feature_resource_get = nullptr;
  EXPECT_TRUE(lobby_local_missing_files(m.get(), &np).empty());
  // Labels fall back the same way when the provider cannot be asked, so the member's text is still
  // shown.
  EXPECT_EQ(lobby_files_labels(m.get(), "pkg0/a"), "a");
}
