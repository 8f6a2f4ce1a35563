// Save and load requests and the safe-point poll: refusals and their order, a save and a
// load on the running sample machine, a save during the BIOS's disc boot loaded into a
// fresh machine, an image without a usable resume PC undone, a save deferred without a
// safe point (and a load waiting behind it), cancelling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/segment_ledger.h"
#include "runtime/core/hooks.h"
#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/device_set.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/netplay_digests.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "tests/state/state_machine.h"
#include "tests/support/test_support.h"

namespace {

// What the frontend was told.
std::vector<std::string> s_told;
uint32_t s_ram_at_notice = 0;

void told_notify(int load, int slot, int ok) {
  s_told.push_back(std::string(load ? "load " : "save ") + std::to_string(slot) + (ok ? " ok" : " failed"));
  NetplayCoreDigestParts parts;
  netplay_core_digest_parts(sm_cpu(), &parts);
  if (ok && !load) s_ram_at_notice = parts.ram;
}
void told_refused(int load, int slot, const char *text) {
  s_told.push_back(std::string(load ? "refused load " : "refused save ") + std::to_string(slot) + ": " + text);
}
void told_loaded() {
  NetplayCoreDigestParts parts;
  netplay_core_digest_parts(sm_cpu(), &parts);
  s_told.push_back(parts.ram == s_ram_at_notice ? "loaded the saved RAM" : "loaded other RAM");
}

class Savestate : public ::testing::Test {
 protected:
  void SetUp() override {
    s_told.clear();
    const SavestateFrontendHooks hooks{told_notify, told_refused, told_loaded, nullptr, nullptr};
    savestate_set_frontend_hooks(&hooks);
    savestate_set_title_blocked(0);
    savestate_set_content_scope(nullptr);
    savestate_cancel_pending();
    savestate_take_save_failed();
    savestate_take_load_failed();
  }
  void TearDown() override {
    savestate_cancel_pending();
    savestate_set_frontend_hooks(nullptr);
    savestate_set_title_blocked(0);
    savestate_set_content_scope(nullptr);
    scheduler_hle_set_default(1);
  }
  // Boots the sample machine with the real poll in the core's state hooks.
  void boot() {
    sm_boot();
    const SavestateFrontendHooks told{told_notify, told_refused, told_loaded, nullptr, nullptr};
    savestate_set_frontend_hooks(&told);  // the session installed the frontend's own
    PsxStateHooks hooks = psx_hooks_state();
    hooks.savestate_poll = savestate_poll;
    psx_hooks_set_state(&hooks);
    savestate_configure(dir_.path().c_str(), sm_bios(), sm_entry(), "openbios", 0);
  }
  TempDir dir_;
};

TEST_F(Savestate, RefusalsInTheirOrder) {
  savestate_configure(dir_.path().c_str(), 1, 0x80010000, "openbios", 0);
  EXPECT_EQ(savestate_request_save(12), 0);
  EXPECT_EQ(savestate_request_load(-1), 0);
  EXPECT_TRUE(s_told.empty()) << "a bad slot is refused silently";
  savestate_set_title_blocked(1);
  savestate_set_content_scope("not a plan");
  EXPECT_EQ(savestate_request_save(0), 0);
  savestate_set_content_scope(nullptr);
  EXPECT_EQ(savestate_request_load(1), 0);
  savestate_set_title_blocked(0);
  scheduler_hle_set_default(0);
  EXPECT_EQ(savestate_request_load(2), 0);
  EXPECT_EQ(savestate_request_save(3), 1) << "saving needs no scheduler";
  const std::vector<std::string> want = {
      "refused save 0: Save states require a verified content plan",
      "refused load 1: Save states are unavailable in this game mode",
      "refused load 2: Cannot load: this run uses the legacy thread scheduler",
  };
  EXPECT_EQ(s_told, want);
  // Blocking the title drops the pending save as failed, without a notice.
  savestate_set_title_blocked(1);
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_EQ(savestate_take_save_failed(), 0) << "read and cleared";
  EXPECT_EQ(s_told.size(), want.size());
}

TEST_F(Savestate, SaveAndLoadOnTheRunningMachine) {
  boot();
  uint32_t saved_at = 0, loaded_at = 0;
  sm_run([&](uint32_t frame) {
    if (frame == 30) {
      EXPECT_EQ(savestate_request_save(2), 1);
    }
    if (frame > 30 && !saved_at && !savestate_pending()) saved_at = frame;
    if (saved_at && frame == saved_at + 60) {
      EXPECT_EQ(savestate_request_load(2), 1);
    }
    if (saved_at && frame > saved_at + 60 && !loaded_at && savestate_take_load_completed()) loaded_at = frame;
    return frame >= 240;
  });
  ASSERT_NE(saved_at, 0u);
  EXPECT_NE(savestate_last_save_pc(), 0u);
  EXPECT_EQ(savestate_slot_exists(2), 1);
  uint32_t thumb[128 * 96];
  EXPECT_EQ(savestate_read_thumb(2, thumb, 128, 96), 1);
  EXPECT_NE(loaded_at, 0u);
  const std::vector<std::string> want = {"save 2 ok", "loaded the saved RAM", "load 2 ok"};
  EXPECT_EQ(s_told, want);
  char status[256];
  savestate_status_json(status, sizeof status);
  EXPECT_EQ(std::string(status), "\"generation\":2,\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":2");
}

// A save taken while the BIOS still boots the disc stops the machine in the BIOS's own
// code; loaded into a freshly booted machine, the boot goes on and starts the game.
TEST_F(Savestate, ASaveDuringTheBiosBootLoadsAndBootsOn) {
  bool requested = false;
  boot();
  sm_run([&](uint32_t frame) {
    if (frame == 10) requested = savestate_request_save(1) == 1;
    return requested && !savestate_pending();
  });
  EXPECT_EQ(savestate_last_save_pc() & 0x1FF80000u, 0x1FC00000u) << "saved inside the BIOS ROM's code";
  requested = false;
  int started_at_load = -1;
  uint32_t started_at = 0;
  boot();
  sm_run([&](uint32_t frame) {
    if (frame == 1) requested = savestate_request_load(1) == 1;
    else if (requested && started_at_load < 0 && savestate_take_load_completed())
      started_at_load = fntrace_is_game_started();
    if (started_at_load >= 0 && fntrace_is_game_started()) started_at = frame;
    return started_at != 0 || frame >= 300;
  });
  EXPECT_EQ(s_told, (std::vector<std::string>{"save 1 ok", "loaded the saved RAM", "load 1 ok"}));
  EXPECT_EQ(started_at_load, 0) << "the game had not started when the image was taken";
  EXPECT_NE(started_at, 0u) << "the loaded boot started the game";
}

TEST_F(Savestate, AnImageWithoutAResumePcIsUndone) {
  boot();
  bool requested = false;
  uint32_t after = 0;
  sm_run([&](uint32_t frame) {
    if (frame == 20) {
      CPUState copy = *sm_cpu();
      copy.pc = 0x80000080;  // the exception vector: not a place to resume
      uint8_t *data = nullptr;
      size_t len = 0;
      EXPECT_EQ(boot_state_save_buffer(&copy, sm_bios(), sm_entry(), &data, &len), 1);
      requested = savestate_request_load_blob_protocol(data, len) == 1;
      std::free(data);
    }
    if (requested && !after && savestate_take_load_failed()) after = frame;
    return frame >= 90;
  });
  EXPECT_TRUE(requested);
  EXPECT_NE(after, 0u);
  EXPECT_EQ(s_told, std::vector<std::string>{"load 0 failed"}) << "and the machine ran on to frame 90";
  EXPECT_STREQ(savestate_last_load_failure(), "no point to resume at");
}

// A slot file with bytes after its image is refused, says why in a few words, and the
// machine runs on.
TEST_F(Savestate, AnImageWithBytesAfterItIsRefused) {
  boot();
  bool requested = false;
  uint32_t after = 0;
  sm_run([&](uint32_t frame) {
    if (frame == 20) {
      uint8_t *data = nullptr;
      size_t len = 0;
      EXPECT_EQ(boot_state_save_buffer(sm_cpu(), sm_bios(), sm_entry(), &data, &len), 1);
      std::vector<uint8_t> longer(data, data + len);
      longer.resize(len + 16, 0xEE);
      std::free(data);
      requested = savestate_request_load_blob_protocol(longer.data(), longer.size()) == 1;
    }
    if (requested && !after && savestate_take_load_failed()) after = frame;
    return frame >= 60;
  });
  EXPECT_TRUE(requested);
  EXPECT_NE(after, 0u);
  EXPECT_EQ(s_told, std::vector<std::string>{"load 0 failed"});
  EXPECT_STREQ(boot_state_last_reject(), "16 bytes after the image's last section");
  EXPECT_STREQ(savestate_last_load_failure(), "file damaged");
}

TEST_F(Savestate, SaveWaitsForASafePointAndALoadWaitsBehindIt) {
  psx_device_set_install();
  psx_machine_reset();
  savestate_configure(dir_.path().c_str(), 1, 0x80010000, "openbios", 0);
  CPUState cpu{};
  cpu.pc = 0x80000080;  // only exception-vector candidates
  ASSERT_EQ(savestate_request_save(4), 1);
  savestate_poll(&cpu, 0);
  ASSERT_EQ(savestate_request_load(5), 1);
  savestate_poll(&cpu, 0);
  EXPECT_EQ(savestate_pending(), 1) << "both still pending";
  EXPECT_TRUE(s_told.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(2050));
  savestate_set_title_blocked(1);  // drop the load before it runs on this fake machine
  savestate_set_title_blocked(0);
  EXPECT_EQ(savestate_take_load_failed(), 1);
  ASSERT_EQ(savestate_request_save(4), 1);
  savestate_poll(&cpu, 0);
  EXPECT_TRUE(s_told.empty()) << "a new request defers afresh";
  std::this_thread::sleep_for(std::chrono::milliseconds(2050));
  savestate_poll(&cpu, 0);
  EXPECT_EQ(s_told, std::vector<std::string>{"save 4 failed"});
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_EQ(savestate_pending(), 0);
}

}  // namespace
