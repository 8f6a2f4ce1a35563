// The memory and VRAM readers against the machine's own state, and the present image
// ring read back through its commands into PNG files of the diagnostics folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/debug/diag_files.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/present_image_ring.h"
#include "tests/debug_server/server_fixture.h"
#include "tests/support/golden_image.h"

namespace {

class ViewCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    diag_set_folder(dir.file("diag"));
  }
  void TearDown() override {
    diag_set_folder("");
    CoreTest::TearDown();
  }
  TempDir dir;
};

std::string hex_of(const std::string &reply) {
  const std::string k = "\"hex\":\"";
  const size_t at = reply.find(k);
  if (at == std::string::npos) return "";
  return reply.substr(at + k.size(), reply.find('"', at + k.size()) - at - k.size());
}

// All of VRAM read in 128 x 128 tiles is the GPU model's VRAM, pixel for pixel.
TEST_F(ViewCommandTest, VramPeekTilesAreTheGpuModelsVram) {
  uint16_t *vram = gpu_get_vram();
  ASSERT_NE(vram, nullptr);
  for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = (uint16_t)(i * 2654435761u >> 13);
  std::string dump;
  for (int ty = 0; ty < 512; ty += 128)
    for (int tx = 0; tx < 1024; tx += 128) {
      const std::string reply = run_command("{\"cmd\":\"vram_peek\",\"id\":3,\"x\":" + std::to_string(tx) +
                                            ",\"y\":" + std::to_string(ty) + ",\"w\":128,\"h\":128}");
      ASSERT_EQ(reply.rfind("{\"id\":3,\"ok\":true,\"x\":" + std::to_string(tx), 0), 0u) << reply.substr(0, 80);
      const std::string hex = hex_of(reply);
      ASSERT_EQ(hex.size(), 128u * 128 * 4);
      for (int row = 0; row < 128; row++)
        for (int col = 0; col < 128; col++) {
          char want[5];
          std::snprintf(want, sizeof want, "%04x", vram[(ty + row) * 1024 + tx + col]);
          ASSERT_EQ(hex.substr((size_t)(row * 128 + col) * 4, 4), want) << tx + col << "," << ty + row;
        }
      dump += hex;
    }
  EXPECT_EQ(dump.size(), 1024u * 512 * 4);
  // Outside VRAM reads zero; the rectangle is not clipped.
  EXPECT_EQ(hex_of(run_command("{\"cmd\":\"vram_peek\",\"x\":1020,\"y\":511,\"w\":8,\"h\":2}")).substr(16, 16),
            std::string(16, '0'));
  for (const char *far : {"\"x\":9223372036854775807", "\"y\":-9223372036854775807", "\"x\":-130"})
    EXPECT_EQ(hex_of(run_command(std::string("{\"cmd\":\"vram_peek\",\"w\":2,") + far + "}")), "00000000") << far;
}

TEST_F(ViewCommandTest, MemWordsReadThroughTheBus) {
  for (uint32_t i = 0; i < 4; i++) psx_write_word(0x80010000 + i * 4, 0xA0B0C000u + i);
  EXPECT_EQ(run_command("{\"cmd\":\"mem_words\",\"id\":2,\"addr\":\"0x80010000\",\"count\":4}"),
            "{\"id\":2,\"ok\":true,\"addr\":\"0x80010000\",\"words\":[\"0xA0B0C000\",\"0xA0B0C001\",\"0xA0B0C002\","
            "\"0xA0B0C003\"]}\n");
  // The address as given, its mirror read alike.
  EXPECT_EQ(run_command("{\"cmd\":\"mem_words\",\"addr\":\"00010004\",\"count\":1}"),
            "{\"id\":0,\"ok\":true,\"addr\":\"0x00010004\",\"words\":[\"0xA0B0C001\"]}\n");
  EXPECT_EQ(run_command("{\"cmd\":\"mem_words\",\"count\":1}"),
            "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
}

// Images pushed as the presents push them are read back by frame or by sequence number,
// written only as new files of the diagnostics folder.
TEST_F(ViewCommandTest, PresentImagesReadBackAsPngFiles) {
  std::vector<uint32_t> argb(320 * 240);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) argb[(size_t)y * 320 + x] = 0xFF000000u | (x < 160 ? 0xFF0000u : 0x0000FFu);
  for (int f = 0; f < 100; f++) present_image_ring_push_argb(7000 + f, argb.data(), 320, 240, 320);
  const std::string stats = run_command("{\"cmd\":\"present_image_ring_stats\"}");
  EXPECT_NE(stats.find("\"newest\":7099,"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"frozen\":0,\"capacity\":600,\"height\":120}"), std::string::npos) << stats;
  EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_get\",\"id\":5,\"frame\":7042,\"path\":\"t.png\"}"),
            "{\"id\":5,\"ok\":true,\"frame\":7042,\"sequence\":-1,\"width\":160,\"height\":120}\n");
  const size_t at = stats.find("\"newest_sequence\":");
  ASSERT_NE(at, std::string::npos);
  const std::string seq = std::to_string(std::stoul(stats.substr(at + 18)));
  EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_get\",\"sequence\":" + seq + ",\"frame\":1,\"path\":\"s.png\"}"),
            "{\"id\":0,\"ok\":true,\"frame\":7099,\"sequence\":" + seq + ",\"width\":160,\"height\":120}\n");
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(psx_test_read_png(dir.file("diag/t.png"), &rgba, &w, &h));
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 120);
  // Red on the left, blue on the right, each channel through RGB565.
  EXPECT_EQ(rgba[0], 248);
  EXPECT_EQ(rgba[2], 0);
  EXPECT_EQ(rgba[(size_t)(159 * 4) + 2], 248);
  // A name that is there already, or that leaves the folder, is refused.
  EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_get\",\"frame\":7042,\"path\":\"t.png\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"png write failed\"}\n");
  for (const char *bad : {"../t2.png", "sub/t2.png", "/tmp/t2.png", ".."})
    EXPECT_EQ(run_command(std::string("{\"cmd\":\"present_image_ring_get\",\"frame\":7042,\"path\":\"") + bad + "\"}")
                  .rfind("{\"id\":0,\"ok\":false,\"error\":\"refused path: ", 0),
              0u)
        << bad;
  EXPECT_FALSE(std::filesystem::exists(dir.file("t2.png")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/t2.png"));
  EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_get\",\"frame\":6999,\"path\":\"u.png\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
  // 2^32 + 7042 is not frame 7042.
  EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_get\",\"frame\":4294974338,\"path\":\"u.png\"}"),
            "{\"id\":0,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
}

// The headset switches go through the renderer's registered entry points (the mod
// interface's, which refuse where a mod's call would be); without them the command is
// unavailable rather than reaching the bridge another way.
struct XrCalls {
  std::vector<int> enables;
  int recentres = 0;
  int answer = 1;
};
XrCalls s_xr;

TEST_F(ViewCommandTest, OpenXrControlGoesThroughTheRegisteredEntryPoints) {
  s_xr = XrCalls{};
  EXPECT_EQ(run_command("{\"cmd\":\"openxr_control\",\"id\":4,\"enable\":0}"),
            "{\"id\":4,\"ok\":false,\"error\":\"openxr_control is not available in this build (the renderer "
            "registered no headset entry points)\"}\n");
  DebugGlHooks hooks{};
  hooks.openxr_enable = [](int on) {
    s_xr.enables.push_back(on);
    return s_xr.answer;
  };
  hooks.openxr_recenter = []() -> uint64_t { return (uint64_t)++s_xr.recentres; };
  handle_present_set_gl_hooks(&hooks);
  struct Case {
    const char *members;
    int answer;
    const char *reply_has;
    std::vector<int> enables;
    int recentres;
  };
  const Case cases[] = {
      {",\"recenter\":1", 1, "\"ok\":true", {}, 1},
      {",\"enable\":1,\"recenter\":1", 1, "\"ok\":true", {1}, 2},
      {",\"enable\":0", 0, "\"error\":\"OpenXR enable refused (", {1, 0}, 2},
      {",\"enable\":-1,\"recenter\":0", 0, "\"ok\":true", {1, 0}, 2},
  };
  for (const Case &c : cases) {
    s_xr.answer = c.answer;
    const std::string reply = run_command(std::string("{\"cmd\":\"openxr_control\",\"id\":5") + c.members + "}");
    EXPECT_NE(reply.find(c.reply_has), std::string::npos) << c.members << ": " << reply;
    EXPECT_EQ(s_xr.enables, c.enables) << c.members;
    EXPECT_EQ(s_xr.recentres, c.recentres) << c.members;
  }
  handle_present_set_gl_hooks(nullptr);
}

}  // namespace
