// Load acceleration: each disc speed's delays for reads, seeks and the motor; a
// read-ahead route armed and followed by the game's Setlocs, read at its rate and held
// for its consumer, then dropped at the first deviation; the routes from game.toml; and
// the post-load boost that cuts pending delays after a state load.
#include <string>

#include "runtime/config/runtime_config.h"
#include "runtime/devices/cdrom_config.h"
#include "runtime/devices/cdrom_debug.h"
#include "tests/cdrom/cdrom_test_util.h"

static std::string route_json() {
  char buf[1024];
  cdrom_warm_route_stats_json(buf, sizeof buf);
  return buf;
}

class CdromAccel : public CdromMountedTest {
 protected:
  // Setmode, then the read command; Setloc comes from the caller.
  void read_from_setloc(uint8_t mode = 0x00) {
    command(0x0E, {mode});
    ASSERT_EQ(take().irq, 3);
    command(0x06);
    ASSERT_EQ(take().irq, 3);
  }
  // Cycles from now until each of the next n data-ready interrupts, each acknowledged.
  std::vector<uint64_t> sector_gaps(int n) {
    std::vector<uint64_t> gaps;
    for (int i = 0; i < n; ++i) {
      gaps.push_back(run_until_irq(2 * CD_FIRST_SECTOR_1X));
      EXPECT_EQ(take().irq, 1);
    }
    return gaps;
  }
};

TEST_F(CdromAccel, EachSpeedShortensReadsSeeksAndTheMotorByItsRule) {
  struct Case {
    const char *name;
    int divisor, instant_rate;
    uint8_t mode;
    uint64_t first, period, far_seek, motor;
  } cases[] = {
      {"console", 1, 32, 0x00, 903168, 451584, 1806336, 30000},
      {"2x", 2, 32, 0x00, 451584, 225792, 903168, 15000},
      {"4x", 4, 32, 0x00, 225792, 112896, 451584, 7500},
      {"4x double speed", 4, 32, 0x80, 112896, 56448, 451584, 7500},
      {"4x XA-ADPCM and filter", 4, 32, 0x48, 903168, 451584, 451584, 7500},
      {"instant", 0, 32, 0x00, 17640, 17640, 17640, 17640},
      {"instant at 4096 a frame", 0, 4096, 0x00, 500, 500, 500, 500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mount(fx.multi_cue);
    cdrom_set_game_speed(c.divisor);
    cdrom_set_instant_rate(c.instant_rate);
    cdrom_notify_game_started();
    setloc(file_lba());
    read_from_setloc(c.mode);
    EXPECT_EQ(sector_gaps(2), (std::vector<uint64_t>{c.first, c.period}));
    command(0x09);  // Pause: its spin-down time is never shortened
    take();
    run_until_irq(4000000);
    take();
    setloc(0);
    command(0x15);
    take();
    EXPECT_EQ(run_until_irq(4000000), c.far_seek);
    take();
    command(0x08);  // Stop, then the motor again
    take();
    run_until_irq(4000000);
    take();
    command(0x07);
    take();
    EXPECT_EQ(run_until_irq(4000000), c.motor);
    take();
  }
}

TEST_F(CdromAccel, RouteArmedAndFollowedReadsAtItsRateUntilTheGameDeviates) {
  const uint32_t targets[] = {(uint32_t)file_lba(), (uint32_t)file_lba() + 10};
  ASSERT_EQ(cdrom_register_warm_route(20, targets, 2, 64), 1);
  EXPECT_EQ(cd_test_json_member(route_json(), "configured"), 1);
  EXPECT_EQ(cd_test_json_member(route_json(), "active_route"), -1);
  EXPECT_EQ(cd_test_json_member(route_json(), "arm_lba"), 20) << "the first route when none is active";

  setloc(20);
  EXPECT_EQ(cd_test_json_member(route_json(), "armed"), 1);
  setloc(file_lba());
  EXPECT_EQ(cd_test_json_member(route_json(), "active"), 1);
  EXPECT_EQ(cd_test_json_member(route_json(), "matches"), 1);
  // At console speed the route's 64 sectors a frame: 564,480 / 64 cycles per sector.
  read_from_setloc();
  EXPECT_EQ(sector_gaps(3), (std::vector<uint64_t>{8820, 8820, 8820}));
  EXPECT_EQ(cd_test_json_member(route_json(), "sectors"), 3);
  // The route holds the stream while the guest has not taken its sector: no sector and no
  // scheduler stop for it, however long.
  ASSERT_EQ(run_until_irq(CD_FIRST_SECTOR_1X), 8820u);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 5000u) << "the line rises; the read countdown is not reported";
  run(5000);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
  run(10 * CD_PERIOD_1X);
  EXPECT_EQ(snap().held_data_ready, 0u);
  EXPECT_GT(cd_test_json_member(route_json(), "consumer_waits"), 0);
  take();

  setloc(file_lba() + 10);  // the route's next target
  EXPECT_EQ(cd_test_json_member(route_json(), "next_entry"), 2);
  setloc(file_lba() + 10);  // a repeat changes nothing
  EXPECT_EQ(cd_test_json_member(route_json(), "mismatches"), 0);
  setloc(file_lba() + 30);  // off the route: dropped and counted
  EXPECT_EQ(cd_test_json_member(route_json(), "active"), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "mismatches"), 1);
  read_from_setloc();
  EXPECT_EQ(sector_gaps(2), (std::vector<uint64_t>{903168, 451584})) << "back at the divisor's pace";
}

TEST_F(CdromAccel, RouteMatcherNeedsArmingAndTheFirstTarget) {
  const uint32_t targets[] = {100, 110};
  ASSERT_EQ(cdrom_register_warm_route(90, targets, 2, 64), 1);
  setloc(100);  // not armed: nothing
  EXPECT_EQ(cd_test_json_member(route_json(), "active"), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "mismatches"), 0);
  setloc(90);
  setloc(105);  // armed, but not the first target: the arming is dropped
  EXPECT_EQ(cd_test_json_member(route_json(), "armed"), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "mismatches"), 1);
  // Switched off, the matcher ignores every Setloc.
  EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
  setloc(90);
  setloc(100);
  EXPECT_EQ(cd_test_json_member(route_json(), "active"), 0);
  EXPECT_EQ(cdrom_warm_route_set_enabled(1), 1);
  setloc(90);
  setloc(100);
  EXPECT_EQ(cd_test_json_member(route_json(), "active"), 1);
  // A disc reset removes the routes and their counters.
  cdrom_init(nullptr);
  EXPECT_EQ(cd_test_json_member(route_json(), "routes"), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "matches"), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "arm_lba"), -1);
}

TEST_F(CdromAccel, RoutesOfTheWrongShapeAreRefused) {
  const uint32_t targets[65] = {1};
  EXPECT_EQ(cdrom_register_warm_route(-1, targets, 1, 32), 0);
  EXPECT_EQ(cdrom_register_warm_route(5, nullptr, 1, 32), 0);
  EXPECT_EQ(cdrom_register_warm_route(5, targets, 0, 32), 0);
  EXPECT_EQ(cdrom_register_warm_route(5, targets, 65, 32), 0);
  EXPECT_EQ(cd_test_json_member(route_json(), "configured"), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cdrom_register_warm_route(i, targets, 64, 100000), 1);
  EXPECT_EQ(cdrom_register_warm_route(16, targets, 1, 32), 0) << "a seventeenth route";
  EXPECT_EQ(cd_test_json_member(route_json(), "routes"), 16);
  EXPECT_EQ(cd_test_json_member(route_json(), "rate"), 4096) << "the rate is clamped";
}

TEST_F(CdromAccel, GameConfigurationRegistersItsRoutes) {
  std::vector<PSXVarnV4::RuntimeConfig::WarmCdRoute> routes;
  routes.push_back({20, {(uint32_t)file_lba()}, 128});
  routes.push_back({30, {}, 64});  // refused by the drive: no targets
  testing::internal::CaptureStdout();
  cdrom_register_config_routes(routes);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "psxvarn: warm CD route armed at LBA 20 (1 entries, 128 sectors/frame)\n");
  EXPECT_EQ(cd_test_json_member(route_json(), "routes"), 1);
  cdrom_set_game_speed(4);
  cdrom_notify_game_started();
  setloc(20);
  setloc(file_lba());
  read_from_setloc();
  EXPECT_EQ(sector_gaps(1), std::vector<uint64_t>{4410}) << "564,480 / 128, whatever the divisor";
}

TEST_F(CdromAccel, LoadingAStateCutsPendingDelaysForAWhile) {
  command(0x1E);  // ReadTOC: its second response is 30,000,000 cycles away
  take();
  cdrom_accelerate_after_savestate();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
  EXPECT_LE(snap().pending_second_cycles, 4096u);
  EXPECT_LE(run_until_irq(30000000), 4096u);
  take();
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "nothing left to wait for";
  // A read in progress: its countdown is cut at each boosted VBlank.
  setloc(file_lba());
  read_from_setloc();
  run(1000);
  EXPECT_GT(snap().read_delay, 4096u);
  cdrom_savestate_boost_vblank();
  EXPECT_EQ(snap().read_delay, 4096u);
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
  for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
  // A reset drive has nothing begun before the load: the boost ends with it.
  cdrom_accelerate_after_savestate();
  cdrom_init(nullptr);
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

TEST_F(CdromAccel, PostLoadProbePrintsWhatItCuts) {
  ScopedSwitch probe(PSX_SW_POST_LOAD_PROBE, "1");
  command(0x1E);
  take();
  testing::internal::CaptureStdout();
  cdrom_accelerate_after_savestate();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cdrom: savestate clamped pending cmd=0x1E delay "), std::string::npos) << out;
  EXPECT_NE(out.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n"), std::string::npos) << out;
}
