// The BIOS backend registry: seeding from the linked-in units, registration limits,
// lookups and activation.
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "tests/core/fixtures/core_fixture.h"

// Checks how BIOS backends enter the process-wide registry, are looked up by image id and become
// active. A stub backend plays the user's BIOS: its dispatch function counts its calls and stores
// the address in cpu->pc, which shows whether control reached it. The registry test fills the
// table and leaves it full, while the activation test switches to a backend that it never
// registers.
static const PsxBiosImage kUserImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x1234, 0, "", "USER", 0};

static int s_user_dispatches = 0;
static void user_dispatch(CPUState *cpu, uint32_t pc) {
  s_user_dispatches++;
  cpu->pc = pc;
}

// The registry is process-wide and only grows, so this one test walks it from the state
// the program starts in.
TEST(BiosRegistry, SeededRegistrationLimitsAndLookups) {
  EXPECT_EQ(psx_bios_find("TESTBIOS"), &TestBIOS_psx_bios_backend);  // no earlier call needed
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_find("testbios"), nullptr);
  EXPECT_EQ(psx_bios_find("USER"), nullptr);
  ASSERT_NE(psx_bios_bundled(), nullptr);
  EXPECT_NE(psx_bios_bundled()->image->bundled, 0u);
  EXPECT_EQ(psx_bios_has_selectable(), 0);
  const uint32_t seeded = psx_bios_registry_seeded_count();
  ASSERT_GE(seeded, 1u);

  PsxBiosBackend no_image = {nullptr, user_dispatch, nullptr, nullptr, 0, nullptr, 0};
  EXPECT_EQ(psx_bios_register(nullptr), 0);
  EXPECT_EQ(psx_bios_register(&no_image), 0);
  EXPECT_EQ(psx_bios_builtin_add(&no_image), 0);

  // Static because the registry keeps these addresses (psx_bios_find returns &users[0] below) and
  // entries stay in it after the test ends.
  static PsxBiosBackend users[PSX_BIOS_REGISTRY_MAX];
  for (PsxBiosBackend &b : users) b = {&kUserImage, user_dispatch, nullptr, nullptr, 0, nullptr, 0};
  uint32_t accepted = 0;
  // An accepted entry adds 1 and a refused one 0, so the sum counts the slots that were free. All
  // entries share one image, so a repeated id is no ground for refusal.
  for (PsxBiosBackend &b : users) accepted += psx_bios_register(&b);
  EXPECT_EQ(accepted, PSX_BIOS_REGISTRY_MAX - seeded);  // seven beside the built-in one
  EXPECT_EQ(psx_bios_registry_seeded_count(), (uint32_t)PSX_BIOS_REGISTRY_MAX);
  EXPECT_EQ(psx_bios_register(&TestBIOS_psx_bios_backend), 1);  // already there
  EXPECT_EQ(psx_bios_register(&users[0]), 1);
  EXPECT_EQ(psx_bios_has_selectable(), 1);
  // Each user entry carries this id; the lookup returns the one registered first.
  EXPECT_EQ(psx_bios_find("USER"), &users[0]);
  EXPECT_EQ(psx_bios_registry_at(0), &TestBIOS_psx_bios_backend);  // registration order
}

using BiosActivation = CoreTest;

TEST_F(BiosActivation, DispatchReachesTheActiveBackend) {
  static PsxBiosBackend user = {&kUserImage, user_dispatch, nullptr, nullptr, 0, nullptr, 0};
  PsxBiosBackend invalid = {nullptr, user_dispatch, nullptr, nullptr, 0, nullptr, 0};
  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  EXPECT_EQ(psx_bios_activate(&invalid), 0);
  EXPECT_EQ(psx_bios_active_backend(), &TestBIOS_psx_bios_backend);  // unchanged

  *psx_bios_hle_hook_slot() = [](CPUState *, uint32_t) { return 0; };
  s_user_dispatches = 0;
  ASSERT_EQ(psx_bios_activate(&user), 1);
  EXPECT_EQ(*psx_bios_hle_hook_slot(), nullptr);  // BIOS emulation is off until planned again
  EXPECT_STREQ(psx_bios_active_image().image_id, "USER");
  EXPECT_EQ(psx_bios_active_image().crc32, 0x1234u);
  EXPECT_EQ(psx_bios_kernel_tables().body_count, 0u);
  psx_dispatch(&cpu, 0xBFC00000);
  EXPECT_EQ(s_user_dispatches, 1);
  EXPECT_EQ(cpu.pc, 0xBFC00000u);
  // Cleared because the dispatch above left 0xBFC00000 here, which would hide whether the next
  // call wrote it again.
  cpu.pc = 0;
  psx_dispatch_call(&cpu, 0xBFC00000, 0x80010000);  // the backend has no call function
  EXPECT_EQ(cpu.pc, 0u);

  ASSERT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
  EXPECT_STREQ(psx_bios_active_image().image_id, "TESTBIOS");
  // The kernel tables follow the active backend: 0 bodies with the user backend, 3 again now.
  EXPECT_EQ(psx_bios_kernel_tables().body_count, 3u);
  EXPECT_EQ(psx_bios_kernel_tables().patch_range_count, 1u);
  EXPECT_EQ(psx_bios_kernel_tables().bodies, TestBIOS_psx_bios_backend.kernel_bodies);
}
