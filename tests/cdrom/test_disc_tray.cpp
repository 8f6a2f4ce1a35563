// The disc roster and the disc tray: a change of disc seen through the drive's registers
// as the lid sequence, the host and the save states told, the requests refused without
// touching the drive, an image that does not open, the automatic request tried once per
// disc, and the request log.
#include <string>
#include <vector>

#include "runtime/devices/disc_tray.h"
#include "tests/cdrom/cdrom_test_util.h"

namespace {

// The folder is declared before the manifests and stays for as long as the struct does, so the
// image paths stay usable while the struct lives. path() takes 1 for the first disc and gives the
// second for any other number.
struct TwoDiscs {
  TempDir dir;
  DiscManifest one, two;
  std::string path(int n) const { return n == 1 ? one.image : two.image; }
};

// Builds both images at the first call and hands out the same pair afterwards; an empty image path
// in the first manifest marks the pair as not yet built. The tests share these files, so none may
// write to them.
const TwoDiscs &two_discs() {
  static TwoDiscs d;
  if (d.one.image.empty()) {
    psx_test_build_disc({"image", d.dir.file("disc1.bin"), "--volume-id", "DISC_ONE"}, &d.one);
    psx_test_build_disc({"image", d.dir.file("disc2.bin"), "--volume-id", "DISC_TWO", "--root-fill", "3"}, &d.two);
  }
  return d;
}

// What the fake save states and host were told.
struct Told {
  // A scope of -1 means the scope hook has not been called, since the discs count from 1. The
  // record is global because the state hooks are plain functions without a context argument.
  int discards = 0, slot_scans = 0, scope = -1, netplay = 0;
  std::vector<std::pair<int, std::string>> host;
} told;

// The 7 is a marker: it must come back as the log entry's discarded count, which shows that the
// hook's result is passed on.
int fake_discard() {
  ++told.discards;
  return 7;
}
void fake_slots_changed() { ++told.slot_scans; }
void fake_scope(int disc) { told.scope = disc; }
int fake_netplay() { return told.netplay; }
void fake_host(void *ctx, int32_t disc, const char *path) {
  // The context must be the pointer registered with the hook in SetUp().
  EXPECT_EQ(ctx, &told);
  told.host.push_back({disc, path});
}

}  // namespace

class DiscTray : public CdromTest {
 protected:
  const TwoDiscs &d = two_discs();
  // The record is cleared before the hooks go in, so counts from an earlier test cannot leak into
  // this one. The hook table is static because its address is handed over and must outlive this
  // call. Resetting the session forgets which discs the automatic request has already tried.
  void SetUp() override {
    CdromTest::SetUp();
    told = {};
    static const DiscTrayStateHooks hooks = {fake_discard, fake_slots_changed, fake_scope, fake_netplay};
    psx_disc_tray_set_state_hooks(&hooks);
    psx_disc_tray_set_host_hook(fake_host, &told);
    psx_disc_tray_reset_session();
  }
  // Hooks and roster are global to the process, so they are removed here before the base class
  // takes the drive down; otherwise the next test would start with this one's discs and fakes.
  void TearDown() override {
    psx_disc_tray_set_state_hooks(nullptr);
    psx_disc_tray_set_host_hook(nullptr, nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    CdromTest::TearDown();
  }
  // Mounting and numbering are separate steps: the drive gets the image first, then the roster is
  // told which of its numbers that image has. Both use the same argument, so they agree.
  void two_disc_roster(int selected = 1) {
    mount(d.path(selected));
    const char *paths[] = {d.one.image.c_str(), d.two.image.c_str()};
    cdrom_disc_roster_set(paths, 2, selected);
  }
  // The volume identifier of the disc in the drive, read by the guest's road: Setloc to
  // sector 16, ReadN, the first data-ready's sector.
  std::string volume_id() {
    // LBA 16 holds the ISO 9660 primary volume descriptor, whose volume identifier starts at byte
    // 40. Reading 48 bytes gives its first eight characters, exactly the length of DISC_ONE and
    // DISC_TWO; a longer name would come back cut. Padding spaces are trimmed, and with none
    // present find() returns npos and the whole string is kept.
    setloc(16);
    command(0x06);
    EXPECT_EQ(take().irq, 3);
    // The strict bound requires the interrupt to arrive before the time limit runs out.
    EXPECT_LT(run_until_irq(2 * CD_FIRST_SECTOR_1X), 2 * CD_FIRST_SECTOR_1X);
    EXPECT_EQ(take().irq, 1);
    select(0);
    cdrom_write(CD_R3, 0x80);
    std::vector<uint8_t> pvd = read_fifo(48);
    // Pause answers twice, first the acknowledge and later the completion. Both are taken here, so
    // that no further data-ready or late answer is mistaken for the reply to the caller's next
    // command.
    command(0x09);
    take();
    run_until_irq(4000000);
    take();
    std::string id(pvd.begin() + 40, pvd.end());
    return id.substr(0, id.find(' '));
  }
  // The log's return value counts entries ever written, so the newest is at (n - 1) modulo the
  // ring size: after 33 entries in a ring of 32 it is in slot 0. At least one request must have
  // been logged before the call.
  static const DiscTrayLogEntry &last_log() {
    const DiscTrayLogEntry *ring = nullptr;
    const uint64_t n = psx_disc_tray_log(&ring);
    return ring[(n - 1) % DISC_TRAY_LOG_ENTRIES];
  }
};

TEST_F(DiscTray, ChangingDiscsPlaysTheLidSequenceOnTheNewDisc) {
  two_disc_roster();
  EXPECT_EQ(volume_id(), "DISC_ONE");
  EXPECT_EQ(psx_disc_tray_disc_count(), 2);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
  EXPECT_EQ(std::string(psx_disc_tray_disc_path(2)), d.two.image);

  ASSERT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_OK);
  // The lid opens: INT5 [11h, 08h]; the drive reports no disc for two seconds.
  CdAnswer open = take();
  EXPECT_EQ(open.irq, 5);
  EXPECT_EQ(open.bytes, (std::vector<uint8_t>{0x11, 0x08}));
  EXPECT_EQ(cdrom_has_disc(), 0);
  command(0x06);
  EXPECT_EQ(take().irq, 5) << "no disc to read";
  // The wait is split ten cycles before the end, so a lid that closes too early fails the first
  // check and one that closes too late fails the second.
  run(67737600 - 10);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run(10);
  EXPECT_EQ(cdrom_has_disc(), 1);
  // 12h is the lid bit 10h plus the motor bit 02h. The lid bit is latched until a Getstat reports
  // it, so the second answer is 02h alone.
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x12}) << "the first Getstat after closing shows the lid bit";
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x02});
  EXPECT_EQ(volume_id(), "DISC_TWO");
  // The target left behind by the Setloc in volume_id().
  EXPECT_EQ(cdrom_get_setloc_lba(), 16);

  EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
  EXPECT_EQ(told.host, (std::vector<std::pair<int, std::string>>{{2, d.two.image}}));
  EXPECT_EQ(told.scope, 2) << "save-state slots per disc";
  EXPECT_EQ(told.discards, 1) << "the rewind history belonged to disc 1";
  EXPECT_EQ(told.slot_scans, 1);
  const DiscTrayLogEntry &e = last_log();
  EXPECT_EQ(e.origin, DISC_TRAY_MENU);
  EXPECT_EQ(e.requested, 2);
  EXPECT_EQ(e.before, 1);
  EXPECT_EQ(e.after, 2);
  EXPECT_EQ(e.result, DISC_TRAY_OK);
  EXPECT_EQ(e.discarded, 7);

  // Re-inserting the mounted disc by number keeps the rewind history and tells no host.
  ASSERT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_DEBUG_SELECT), DISC_TRAY_OK);
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x11, 0x08}));
  EXPECT_EQ(told.discards, 1);
  EXPECT_EQ(told.host.size(), 1u);
}

TEST_F(DiscTray, RequestsOutsideTheRosterChangeNothing) {
  two_disc_roster();
  const uint64_t logged = psx_disc_tray_log(nullptr);
  struct Case {
    // With two discs, 3 is the first number past the end. Zero is not among the refused numbers,
    // because it asks for a re-insertion.
    int32_t n, result;
  } cases[] = {{3, DISC_TRAY_OUT_OF_RANGE}, {-1, DISC_TRAY_OUT_OF_RANGE}};
  for (const Case &c : cases) {
    EXPECT_EQ(psx_disc_tray_cycle(c.n, DISC_TRAY_MENU), c.result) << c.n;
    EXPECT_EQ(last_log().before, 1);
    EXPECT_EQ(last_log().after, 1);
  }
  // Disc 2 is a valid choice here, so only the netplay hook's answer can cause the refusal.
  told.netplay = 1;
  EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_NETPLAY);
  // Refusals are logged too: two out of range and one for netplay.
  EXPECT_EQ(psx_disc_tray_log(nullptr), logged + 3);
  EXPECT_EQ(cdrom_has_disc(), 1) << "the drive was not touched";
  EXPECT_EQ(irq(), 0);
  EXPECT_EQ(told.discards, 0);
}

TEST_F(DiscTray, ASingleDiscGameOnlyReinserts) {
  mount(d.one.image);
  const char *paths[] = {d.one.image.c_str()};
  cdrom_disc_roster_set(paths, 1, 1);
  // A roster of one counts as no roster: the count and the mounted number are 0, and even disc 1
  // cannot be asked for by number.
  EXPECT_EQ(psx_disc_tray_disc_count(), 0);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
  EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
  EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_MENU), DISC_TRAY_NO_ROSTER);
  EXPECT_EQ(irq(), 0);
  EXPECT_EQ(psx_disc_tray_cycle(0, DISC_TRAY_HOTKEY_REINSERT), DISC_TRAY_OK);
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x11, 0x08})) << "the lid sequence all the same";
  EXPECT_EQ(last_log().before, 0);
  EXPECT_EQ(last_log().after, 0);
}

TEST_F(DiscTray, RosterSkipsPathsTooLongAndKeepsEight) {
  const std::string too_long(1024, 'x');
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("disc" + std::to_string(i));
  const char *paths[] = {names[0].c_str(), too_long.c_str(), nullptr, names[1].c_str(), names[2].c_str(),
                         names[3].c_str(), names[4].c_str(), names[5].c_str(), names[6].c_str()};
  // The eight entries looked at are disc0, the long path, the null and disc1 to disc5, which
  // leaves six; disc6 is the ninth and is not reached. The selection refers to the numbers after
  // skipping, so 5 is valid and means disc4.
  cdrom_disc_roster_set(paths, 9, 5);
  EXPECT_EQ(disc_tray_roster_count(), 6) << "the first eight entries, two of them skipped";
  EXPECT_EQ(std::string(disc_tray_roster_path(2)), "disc1") << "the following discs numbered one lower";
  EXPECT_EQ(disc_tray_roster_path(7), nullptr);
  EXPECT_EQ(disc_tray_roster_path(0), nullptr);
  EXPECT_EQ(disc_tray_selected(), 5);
  // 7 is within the nine paths passed in but beyond the six kept, so nothing is selected.
  cdrom_disc_roster_set(paths, 9, 7);
  EXPECT_EQ(disc_tray_selected(), 0) << "a selection beyond the roster";
  EXPECT_EQ(disc_tray_select(7), 0);
}

TEST_F(DiscTray, AnImageThatDoesNotOpenLeavesTheDriveEmpty) {
  mount(d.one.image);
  const std::string missing = d.dir.file("gone.bin");
  const char *paths[] = {d.one.image.c_str(), missing.c_str()};
  cdrom_disc_roster_set(paths, 2, 1);
  // The old disc is already out when the open fails. That is why the rewind history is dropped and
  // the mounted number becomes 0, while the host, having no new disc to hear of, is not called.
  EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_OPEN_FAILED);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
  EXPECT_EQ(last_log().after, 0);
  EXPECT_EQ(told.discards, 1);
  EXPECT_TRUE(told.host.empty());
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x11, 0x08}));
  run(67737600);
  command(0x01);
  EXPECT_EQ(take().bytes, std::vector<uint8_t>{0x10}) << "the lid closes on an empty drive";
  EXPECT_EQ(cdrom_has_disc(), 0);
  // Another request may still succeed.
  EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_MENU), DISC_TRAY_OK);
  EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
}

TEST_F(DiscTray, AutomaticRequestIsTriedOncePerDiscAndSession) {
  mount(d.one.image);
  const std::string missing = d.dir.file("gone.bin");
  const char *paths[] = {d.one.image.c_str(), missing.c_str()};
  cdrom_disc_roster_set(paths, 2, 1);
  // -1 means that no request was made, which keeps it apart from the result codes; a wanted disc
  // of 0 asks for nothing.
  EXPECT_EQ(psx_disc_tray_auto_poll(0, 1), -1);
  // A poll that is not allowed does not use up the disc's one try, as the later poll for disc 2
  // still goes through.
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1) << "not allowed";
  EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1) << "already mounted";
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OPEN_FAILED);
  EXPECT_EQ(last_log().origin, DISC_TRAY_AUTO);
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1) << "not retried";
  psx_disc_tray_reset_session();
  EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OPEN_FAILED) << "a new session tries again";
}

TEST_F(DiscTray, NamesAndLogRing) {
  const char *results[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed", "unknown", "unknown"};
  // The last round passes -1, so both a value past the last result and a negative one must give
  // "unknown".
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(psx_disc_tray_result_name(i == 6 ? -1 : i), results[i]);
  const char *origins[] = {"unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto",
                           "unknown"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(psx_disc_tray_origin_name(i), origins[i]);
  const uint64_t before = psx_disc_tray_log(nullptr);
  // Forty requests overfill the 32-entry ring. Disc 5 is refused each time but still logged, and
  // the loop index serves as the origin, so each entry can be recognised even where the origin has
  // no name.
  for (int i = 0; i < 40; ++i) psx_disc_tray_cycle(5, i);
  const DiscTrayLogEntry *ring = nullptr;
  ASSERT_EQ(psx_disc_tray_log(&ring), before + 40);
  const uint64_t newest = before + 39;
  EXPECT_EQ(ring[newest % 32].seq, newest);
  EXPECT_EQ(ring[newest % 32].origin, 39);
  // Sequence numbers start at 0, so the slot after the newest holds the oldest. If the log was
  // empty before, the newest is 39 in slot 7, and slot 8 holds 39 - 31 = 8.
  EXPECT_EQ(ring[(newest + 1) % 32].seq, newest - 31) << "the oldest kept";
}
