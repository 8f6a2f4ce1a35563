// The CD-ROM test harness: fixture discs, the scheduler stand-in and the CD-audio record.
#include "tests/cdrom/cdrom_test_util.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "runtime/audio/spu.h"
#include "runtime/audio/spu_state.h"
#include "runtime/core/timing.h"
#include "runtime/devices/dma.h"
#include "runtime/platform/plat_process.h"

// One entry per scheduler step that added frames; steps that push nothing leave no entry. SetUp
// and mount clear it, so a test sees just its own audio.
static std::vector<std::vector<int16_t>> s_pushes;

std::vector<std::vector<int16_t>> &cd_audio_pushes() { return s_pushes; }

// Records what one scheduler step pushed into the CD-audio ring (the newest frames).
static void record_pushes(uint64_t frames_before) {
  const SpuCdRing &cd = g_spu_cd;
  // A ring reset inside the step restarts the count.
  const uint64_t added = cd.push_frames >= frames_before ? cd.push_frames - frames_before : cd.push_frames;
  if (!added) return;
  std::vector<int16_t> frames(2 * added);
  // Steps back from the write position to the oldest new frame. With write_pos 10 and 30 frames
  // added, the copy starts 20 slots before the ring's end and wraps. Adding the ring size first
  // keeps the unsigned subtraction from going below zero.
  uint32_t pos = (uint32_t)((cd.write_pos + SPU_CD_RING_FRAMES - added % SPU_CD_RING_FRAMES) % SPU_CD_RING_FRAMES);
  for (uint64_t i = 0; i < added; ++i, pos = (pos + 1) % SPU_CD_RING_FRAMES) {
    frames[2 * i] = cd.frames[pos][0];
    frames[2 * i + 1] = cd.frames[pos][1];
  }
  s_pushes.push_back(std::move(frames));
}

// Holds for 0 to 99: 59 gives 5 << 4 | 9 = 0x59.
uint8_t cd_test_bcd(int v) { return (uint8_t)((v / 10) << 4 | v % 10); }

// Takes the first match anywhere in the text, nested objects included; the name is used as part of
// a regular expression.
long long cd_test_json_member(const std::string &json, const std::string &name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?\\d+)"))) return -1;
  return std::stoll(m[1]);
}

static bool build_xa_disc(const std::string &path, std::vector<XaSectorInfo> *out, std::string *err) {
  std::vector<std::string> argv = {"python3", psx_test_source_dir() + "/tests/cdrom/xa_disc.py", path};
  int status = 0;
  std::string all;
  if (!plat_spawn_lines(argv, {}, [&](const std::string &l) { all += l + "\n"; }, &status, err)) return false;
  std::istringstream lines(all);
  std::string kind;
  while (lines >> kind) {
    // Read as int because a stream would extract a uint8_t as a single character, not a number.
    int lba, file, channel, submode, coding;
    if (kind != "xa" || !(lines >> lba >> file >> channel >> submode >> coding)) break;
    out->push_back({lba, (uint8_t)file, (uint8_t)channel, (uint8_t)submode, (uint8_t)coding});
  }
  if (status != 0 || out->empty()) {
    *err = "xa_disc.py: status " + std::to_string(status) + "\n" + all;
    return false;
  }
  return true;
}

// The static directory keeps the images on disk until the process ends. A failed build leaves
// built false, so the next caller tries again.
const CdFixtures &cd_fixtures() {
  static TempDir dir;
  static CdFixtures f;
  static bool built = false;
  if (built) return f;
  psx_test_build_disc({"disc", dir.file("multi"), "--audio", "2", "--audio-frames", "80,40", "--pregap", "0,15"},
                      &f.multi);
  f.multi_cue = f.multi.cue;
  psx_test_build_disc({"image", dir.file("data.iso"), "--format", "iso"}, &f.iso);
  f.iso_path = f.iso.image;
  std::string err;
  f.xa_path = dir.file("xa.bin");
  EXPECT_TRUE(build_xa_disc(f.xa_path, &f.xa, &err)) << err;
  built = !f.multi_cue.empty() && !f.iso_path.empty() && !f.xa.empty();
  return f;
}

void CdromTest::SetUp() {
  DmaTest::SetUp();
  s_pushes.clear();
  cdrom_set_game_speed(1);
  cdrom_set_instant_rate(32);
  cdrom_init("");  // no disc
  // The audio volume matrix outlives a reset: back to straight through.
  const uint8_t identity[][3] = {{2, 2, 0x80}, {2, 3, 0x00}, {3, 1, 0x80}, {3, 2, 0x00}, {3, 3, 0x20}};
  // Each row is index, register offset, value. The 0x20 row must stay last: it applies the volumes
  // written before it.
  for (const auto &w : identity) {
    select(w[0]);
    cdrom_write(CD_R0 + w[1], w[2]);
  }
  select(0);
}

void CdromTest::mount(const std::string &path) {
  cdrom_init(path.c_str());
  ASSERT_EQ(cdrom_has_disc(), 1) << path;
  s_pushes.clear();
}

// Parameters go in first, because the write to CD_R1 starts the command with whatever the
// parameter FIFO holds.
void CdromTest::command(uint8_t cmd, const std::vector<uint8_t> &params) {
  select(0);
  for (uint8_t p : params) cdrom_write(CD_R2, p);
  cdrom_write(CD_R1, cmd);
}

std::vector<uint8_t> CdromTest::response() {
  std::vector<uint8_t> r;
  while (cdrom_read(CD_R0) & 0x20) r.push_back((uint8_t)cdrom_read(CD_R1));
  return r;
}

int CdromTest::irq() {
  select(1);
  return (int)(cdrom_read(CD_R3) & 7);
}

void CdromTest::ack(uint8_t bits) {
  select(1);
  cdrom_write(CD_R3, bits);
}

// The flag has to be read before ack clears it. Leaves index 1 selected.
CdAnswer CdromTest::take() {
  CdAnswer a{irq(), response()};
  ack();
  return a;
}

CdromDebugSnapshot CdromTest::snap() {
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  return s;
}

// Zero means a device is due now. The 0x4000 cap also keeps the step within the 32-bit counts the
// devices take.
static uint64_t next_step(uint64_t left) {
  return std::min<uint64_t>({left, 0x4000, cdrom_cycles_to_irq(0xFFFFFFFF), dma_cycles_to_internal_event()});
}

// The push count is taken before the drive advances, so the difference is this step's audio alone.
void CdromTest::step_once(uint64_t cycles) {
  const uint64_t pushed = g_spu_cd.push_frames;
  psx_cycle_count += cycles;
  cdrom_advance((uint32_t)cycles);
  record_pushes(pushed);
  dma_advance((uint32_t)cycles);
}

void CdromTest::run(uint64_t cycles) {
  while (cycles) {
    uint64_t n = next_step(cycles);
    if (n == 0) {
      step_once(0);  // an event due now
      n = next_step(cycles);
      if (n == 0) {
        ADD_FAILURE() << "the drive asks for service at once again after being serviced";
        // Forces progress, so the loop ends even after the failure is recorded.
        n = 1;
      }
    }
    step_once(n);
    cycles -= n;
  }
}

uint64_t CdromTest::run_until_irq(uint64_t limit) {
  uint64_t spent = 0;
  while (spent <= limit) {
    if (snap().irq_flag) return spent;
    // The extra cycle makes a fruitless wait return limit + 1: a limit of 100 gives 101. A flag
    // already set returns 0.
    uint64_t n = next_step(limit + 1 - spent);
    if (n == 0) {
      step_once(0);
      if (snap().irq_flag) return spent;
      n = 1;
    }
    step_once(n);
    spent += n;
  }
  return spent;
}

void CdromTest::setloc(int32_t lba) {
  // Disc addresses start 150 sectors (two seconds) before LBA 0, at 75 sectors a second: LBA 16
  // becomes 166, sent as 00:02:16. No guest time runs before take, so the acknowledgement must be
  // there at once.
  const int32_t a = lba + 150;
  command(0x02, {cd_test_bcd(a / 4500), cd_test_bcd(a / 75 % 60), cd_test_bcd(a % 75)});
  ASSERT_EQ(take().irq, 3);
}

std::vector<uint8_t> CdromTest::read_fifo(size_t n) {
  std::vector<uint8_t> out(n);
  for (auto &b : out) b = (uint8_t)cdrom_read(CD_R2);
  return out;
}
