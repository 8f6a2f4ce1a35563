// Bad input: wrong parameter counts, positions off the disc or out of range, and a guest
// hammering the registers at random get the controller's answers, never a crash.
#include <random>

#include "tests/cdrom/cdrom_test_util.h"

class CdromBadInput : public CdromTest {};

TEST_F(CdromBadInput, WrongParameterCountsChangeNothing) {
  mount(cd_fixtures().multi_cue);
  struct Case {
    uint8_t cmd;
    std::vector<uint8_t> params;
    int irq;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x02, {}, 3, {0x02}},           {0x02, {0x00}, 3, {0x02}},    {0x02, {0x00, 0x02}, 3, {0x02}},
      {0x0D, {}, 3, {0x02}},           {0x0D, {0x05}, 3, {0x02}},    {0x0E, {}, 3, {0x02}},
      {0x19, {}, 3, {0x02}},           {0x01, {0x01, 0x02}, 3, {0x02}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.cmd << " with " << c.params.size());
    command(c.cmd, c.params);
    CdAnswer a = take();
    EXPECT_EQ(a.irq, c.irq);
    EXPECT_EQ(a.bytes, c.bytes);
    command(0x0F);
    EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00})) << "mode and filter kept";
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
  }
  // Parameters beyond what a command takes are ignored.
  command(0x14, {0x01, 0x02, 0x03});
  EXPECT_EQ(take().bytes, (std::vector<uint8_t>{0x02, 0x00, 0x02}));
}

TEST_F(CdromBadInput, PositionsOffTheDiscOrOutOfRange) {
  const CdFixtures &fx = cd_fixtures();
  mount(fx.multi_cue);
  struct Case {
    uint8_t cmd;
    std::vector<uint8_t> params;
  } refused[] = {
      {0x02, {0x00, 0x00, 0xFF}}, {0x02, {0x1F, 0x00, 0x00}}, {0x02, {0xFF, 0xFF, 0xFF}},
      {0x03, {0x99}},             {0x03, {0x0A}},             {0x14, {0x99}},
      {0x14, {0x0F}},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.cmd << " " << (int)c.params[0]);
    command(c.cmd, c.params);
    CdAnswer a = take();
    EXPECT_EQ(a.irq, 5);
    EXPECT_EQ(a.bytes, (std::vector<uint8_t>{0x03, 0x10}));
  }
  EXPECT_EQ(cdrom_get_setloc_lba(), -1);
  // Valid times off the disc, and before its start, read as zeros and seek normally.
  for (int32_t lba : {(int32_t)fx.multi.total + 1000, 99 * 4500 + 59 * 75 + 74 - 150, -150}) {
    SCOPED_TRACE(lba);
    setloc(lba);
    EXPECT_EQ(cdrom_get_setloc_lba(), lba);
    command(0x15);
    EXPECT_EQ(take().irq, 3);
    EXPECT_LT(run_until_irq(2000000), 2000000u);
    EXPECT_EQ(take().irq, 2);
    command(0x06);
    take();
    EXPECT_LT(run_until_irq(2000000), 2000000u);
    EXPECT_EQ(take().irq, 1);
    select(0);
    cdrom_write(CD_R3, 0x80);
    EXPECT_EQ(read_fifo(2048), std::vector<uint8_t>(2048, 0));
    command(0x10);
    EXPECT_EQ(take().irq, 3);
    command(0x09);
    take();
    run(3000000);
    take();
  }
  // Play from past the lead-out belongs to the last track: one silent sector, then its end.
  setloc((int32_t)fx.multi.total + 5);
  command(0x03);
  EXPECT_EQ(take().irq, 3);
  cd_audio_pushes().clear();
  run(4 * CD_PERIOD_1X);
  EXPECT_EQ(take().irq, 4);
  ASSERT_EQ(cd_audio_pushes().size(), 1u);
  EXPECT_EQ(cd_audio_pushes()[0], std::vector<int16_t>(2 * 588, 0));
}

// A guest writing anything anywhere, with the clock moving unevenly and the lid cycling.
TEST_F(CdromBadInput, RandomRegisterTrafficKeepsTheControllerConsistent) {
  const CdFixtures &fx = cd_fixtures();
  const std::string discs[] = {fx.multi_cue, fx.xa_path, fx.iso_path};
  std::mt19937 rng(1234);
  auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
  mount(discs[0]);
  for (int op = 0; op < 40000; ++op) {
    switch (pick(16)) {
      case 0:
      case 1:
      case 2:
      case 3: cdrom_write(CD_R0 + pick(4), pick(256)); break;
      case 4:  // a command with plausible parameters
        command((uint8_t)pick(0x20), {(uint8_t)pick(256), (uint8_t)pick(3), (uint8_t)pick(0x75)});
        break;
      case 5:
      case 6:
      case 7: cdrom_read(CD_R0 + pick(4)); break;
      case 8: ack((uint8_t)pick(256)); break;
      case 9: run(pick(100000)); break;
      case 10: step_once(pick(2000000)); break;
      case 11:
        if (cdrom_dma_ready()) cdrom_dma_read();
        break;
      case 12:
        if (pick(200) == 0) cdrom_debug_force_reinsert();
        break;
      case 13:
        if (pick(500) == 0) cdrom_init(discs[pick(3)].c_str());
        break;
      case 14: cdrom_set_speed((int)pick(5)); break;
      default: cdrom_cycles_to_irq(0xFFFFFFFF); break;
    }
    const CdromDebugSnapshot s = snap();
    ASSERT_LE(s.response_read, s.response_count) << op;
    ASSERT_LE(s.response_count, 16u) << op;
    ASSERT_LE(s.param_count, 16u) << op;
    ASSERT_LE(s.data_fifo_size, 2340u) << op;
    ASSERT_LE(s.data_fifo_pos, s.data_fifo_size) << op;
    ASSERT_LE(s.irq_flag, 0x1Fu) << op;
    ASSERT_LE(s.index_reg, 3u) << op;
    ASSERT_LE(cdrom_dma_sector_word_count(), 585u) << op;
  }
}
