// Media identity: the disc check and its verdicts (a check that cannot judge a disc never
// accepts it, and Host Lobby names what keeps a disc out of online play), and the
// cartridge identification by fingerprints, headers and archives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/stores/varnui_rom_digest.h"
#include "launcher/model/launcher_media.h"
#include "launcher/stores/launcher_sidecars.h"
#include "launcher/model/launcher_bios_status.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Answers 0 and leaves the result untouched: the check could not judge the disc, and the launcher
// supplies its own text, Disc not recognized.
int32_t refuse_disc(const char *, VarnLauncherCDiscVerify *) { return 0; }
// Answers 1 with status 2: the disc was judged and differs. The message written here is also what
// Host Lobby shows as its refusal.
int32_t accept_disc(const char *, VarnLauncherCDiscVerify *out) {
  std::strcpy(out->serial, "PLCT-00001");
  std::strcpy(out->region, "NTSC-U");
  out->recognized = 1;
  out->status = 2;
  std::strcpy(out->message, "the CRC differs");
  return 1;
}
int32_t accept_for_netplay(const char *, VarnLauncherCDiscVerify *out) {
  std::strcpy(out->serial, "PLCT-00001");
  out->recognized = out->status = out->tracks_ok = 1;
  std::strcpy(out->fingerprint, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  return 1;
}

struct Media {
  TempDir dir;
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  std::string file(const std::string &name, const std::string &bytes) {
    psx_test_write_file(dir.file(name), bytes);
    return dir.file(name);
  }
};

}  // namespace

TEST(LauncherMedia, DiscVerdicts) {
  Media t;
  const std::string disc = t.file("game.cue", "FILE \"game.bin\" BINARY\n");
  // What decides playing is whether the check answered, not its status: 2 still plays, while the 0
  // answer blocks the launch. In the third row serial must be empty although the row before filled
  // it, so init has to clear the old identity.
  const struct {
    const char *what;
    int32_t (*check)(const char *, VarnLauncherCDiscVerify *);
    int32_t status;
    const char *serial, *message;
    bool can_play;
    const char *host_refusal;  // what Host Lobby says (online play is never available here)
  } cases[] = {
      {"no check: the fallback identity", nullptr, 1, "SCUS-90833", "", true, "Disc mount / track layout not accepted"},
      {"a check that judged it", accept_disc, 2, "PLCT-00001", "the CRC differs", true, "the CRC differs"},
      {"a check that could not judge it", refuse_disc, 0, "", "Disc not recognized", false, "Disc not recognized"},
      {"a disc fit for online play, which this build lacks", accept_for_netplay, 1, "PLCT-00001", "", true,
       "Mount the supported .cue dump before hosting."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    VarnLauncherCGameInfo g{};
    g.system_name = "PLAYSTATION";
    g.media_noun = "Disc";
    g.disc_verify = c.check;
    launcher_model_init(t.m.get(), nullptr, &g, disc.c_str());
    EXPECT_EQ(t.m->disc_identity.status, c.status);
    EXPECT_STREQ(t.m->disc_identity.serial, c.serial);
    EXPECT_STREQ(t.m->disc_identity.message, c.message);
    EXPECT_EQ(launcher_model_can_launch(t.m.get()), c.can_play);
    EXPECT_EQ(t.m->identity_status, 0);  // always 0 for discs
    np_host_lobby_action(t.m.get());
    EXPECT_STREQ(t.m->lobby.status, c.host_refusal);
  }
  // The fallback region is the game's when it has one.
  VarnLauncherCGameInfo g{};
  g.system_name = "PLAYSTATION";
  g.region = "PAL";
  launcher_model_init(t.m.get(), nullptr, &g, disc.c_str());
  EXPECT_STREQ(t.m->disc_identity.region, "PAL");
  // A CUE sheet's size is its track files', not the sheet's few bytes.
  t.file("game.bin", std::string(2 << 20, '\0'));
  launcher_model_init(t.m.get(), nullptr, &g, disc.c_str());
  // game.bin now exists with 2 << 20 = 2097152 bytes: 2.00 MB, and times 8 gives 16 Mbit. In the
  // runs above the sheet named a track that was not there.
  EXPECT_STREQ(t.m->size_text, "2.00 MB (16 Mbit)");
  // No disc: nothing to play, and the lobby asks for one.
  launcher_model_init(t.m.get(), nullptr, &g, nullptr);
  EXPECT_EQ(t.m->disc_identity.status, 0);
  np_host_lobby_action(t.m.get());
  EXPECT_STREQ(t.m->lobby.status, "Mount the supported .cue dump before hosting.");
  EXPECT_FALSE(launcher_model_can_launch(t.m.get()));
  EXPECT_STREQ(t.m->size_text, "--");
}

TEST(LauncherMedia, CartridgeVerdicts) {
  Media t;
  std::vector<char> rom(4096);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (char)(i * 31);
  const std::string image(rom.begin(), rom.end());
  const uint32_t crc = varnui_crc32_compute(image.data(), image.size());
  char crc_text[9];
  std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
  const std::string good = t.file("good.sfc", image);
  // 40 bytes that begin with the ZIP signature and hold no real entry; the signature is enough for
  // status 5.
  const std::string zip = t.file("good.zip", std::string("PK\x03\x04", 4) + std::string(36, 'z'));
  const std::string empty = t.file("empty.sfc", "");
  // Verdicts of identity_status here: 1 verified, 2 nothing to compare with, 5 archive, 6
  // unreadable; the tests below add 3 for another known image and 4 for an unknown one. An empty
  // file counts as unreadable, like a missing one.
  const struct {
    const char *what;
    std::string path;
    bool declare_crc;
    int32_t status;
    const char *headline;
  } cases[] = {
      {"matches the build's CRC-32", good, true, 1, "ROM verified"},
      {"nothing to check against", good, false, 2, "ROM not verified"},
      {"an archive", zip, true, 5, "Archive, not a ROM"},
      {"an empty file", empty, true, 6, "ROM unreadable"},
      {"a missing file", t.dir.file("missing.sfc"), true, 6, "ROM unreadable"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    VarnLauncherCGameInfo g{};
    g.system_name = "SUPER NINTENDO";
    // rom_crc32 is filled in each row; the flag alone decides whether it is compared, so a CRC of
    // 0 can be a real value.
    g.has_rom_crc32 = c.declare_crc;
    g.rom_crc32 = crc;
    launcher_model_init(t.m.get(), nullptr, &g, nullptr);
    launcher_model_set_rom(t.m.get(), c.path.c_str());
    EXPECT_EQ(t.m->identity_status, c.status);
    char headline[64];
    launcher_model_rom_headline(t.m.get(), headline, sizeof headline);
    EXPECT_STREQ(headline, c.headline);
  }
  // Reads what the last row left in the model, so the missing file has to stay last in the table.
  EXPECT_STREQ(t.m->identity_message, "This file could not be opened. It may have been moved or deleted.");
  // A different image is not recognised, and the message says what the game needs.
  VarnLauncherCGameInfo g{};
  g.system_name = "SUPER NINTENDO";
  g.title = "Pellacort";
  g.has_rom_crc32 = 1;
  g.rom_crc32 = crc ^ 1;
  launcher_model_init(t.m.get(), nullptr, &g, nullptr);
  launcher_model_set_rom(t.m.get(), good.c_str());
  EXPECT_EQ(t.m->identity_status, 4);
  char want[9];
  std::snprintf(want, sizeof want, "%08X", crc ^ 1);
  EXPECT_NE(std::string(t.m->identity_message)
                .find(std::string("Pellacort needs the ROM it was built from (CRC32 ") + want + ")."),
            std::string::npos)
      << t.m->identity_message;
  EXPECT_STREQ(t.m->crc32_text, crc_text);
}

TEST(LauncherMedia, HeadersAreSkipped) {
  Media t;
  std::string body(0x10000, '\x5a');
  // An iNES header is 16 bytes: the 4 byte signature and 12 more. The fingerprint must cover just
  // the 65536 bytes behind it, or a header edit would change the game's identity.
  const std::string nes = t.file("game.nes", std::string("NES\x1a", 4) + std::string(12, '\0') + body);
  std::string sfc_body(1 << 20, '\x11');
  // 512 bytes of copier header in front of 1 << 20 bytes of data. The system name stays NINTENDO
  // for this file, so the skip does not hang on the name of the console.
  const std::string sfc = t.file("game.smc", std::string(512, '\0') + sfc_body);
  VarnLauncherCGameInfo g{};
  g.system_name = "NINTENDO";
  launcher_model_init(t.m.get(), nullptr, &g, nullptr);
  launcher_model_set_rom(t.m.get(), nes.c_str());
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", varnui_crc32_compute(body.data(), body.size()));
  EXPECT_STREQ(t.m->crc32_text, crc);
  launcher_model_set_rom(t.m.get(), sfc.c_str());
  std::snprintf(crc, sizeof crc, "%08X", varnui_crc32_compute(sfc_body.data(), sfc_body.size()));
  EXPECT_STREQ(t.m->crc32_text, crc);
  EXPECT_STREQ(t.m->size_text, "1.00 MB (8 Mbit)");
}

TEST(LauncherMedia, RememberedMediaFiles) {
  char out[64];
  // A bare name is joined to the folder; a name with a slash or a drive prefix is used as it is,
  // and so is a bare name when the folder is null. An empty name gives 0.
  EXPECT_EQ(lm_cache_candidate_path("/exe", "rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "/exe/rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/exe", "saves/rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "saves/rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/exe", "C:rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "C:rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path(nullptr, "rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/exe", "", out, sizeof out), 0);
  // 70 characters of folder cannot fit the 64 byte buffer, and the answer is 0 instead of a cut
  // path.
  EXPECT_EQ(lm_cache_candidate_path(std::string(70, 'x').c_str(), "rom.cfg", out, sizeof out), 0);

  Media t;
  const std::string rom = t.file("game.sfc", "x");
  lm_write_sidecar_in_dir(t.dir.path().c_str(), "rom.cfg", rom.c_str());
  // One line: the path and a newline. The reader must take the newline off again, as found equals
  // the bare path.
  EXPECT_EQ(psx_test_read_text(t.dir.file("rom.cfg")), rom + "\n");
  char found[1024];
  EXPECT_EQ(lm_try_cached_rom_name(t.dir.file("rom.cfg").c_str(), found), 1);
  EXPECT_EQ(found, rom);
  // Writing an empty path forgets the media: the sidecar is removed, not left empty.
  lm_write_sidecar_in_dir(t.dir.path().c_str(), "rom.cfg", "");
  EXPECT_FALSE(std::filesystem::exists(t.dir.file("rom.cfg")));
}

TEST(LauncherMedia, RelayErrorTexts) {
  // Null means no special text for this code, so a caller must test for it before building a
  // string.
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("other", 0), nullptr);
  // The second argument picks between two texts for the same code: 1 speaks of the connection, 0
  // of port forwarding.
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 1)).find("no connection to you yet"),
            std::string::npos);
  EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 0)).find("port forwarding"),
            std::string::npos);
}

// Known images: the one marked required verifies the image; another one the game knows
// names what was chosen and what the game needs instead, with both notes.
TEST(LauncherMedia, KnownImages) {
  Media t;
  const std::string image(2048, '\x42');
  const std::string path = t.file("game.sfc", image);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", varnui_crc32_compute(image.data(), image.size()));
  uint8_t sha1[20];
  varnui_sha1_compute(image.data(), image.size(), sha1);
  char sha1_text[41];
  varnui_sha1_hex(sha1, sha1_text);
  // The entries point at sha1_text and crc, so those arrays must live as long as the table is in
  // use. The image matches the Europe entry, which is not the required one.
  VarnLauncherCRomEntry roms[2] = {
      {"Game (Europe)", nullptr, sha1_text, crc, 0, "Use the USA dump."},
      {"Game (USA)", nullptr, "0000000000000000000000000000000000000000", nullptr, 1, nullptr}};
  VarnLauncherCGameInfo g{};
  g.system_name = "SUPER NINTENDO";
  g.title = "Game";
  // The table is kept by pointer: the later change of roms[0].required is seen by the next
  // launcher_model_set_rom without a new init.
  g.accepted_roms = roms;
  g.accepted_rom_count = 2;
  g.rom_mismatch_note = "See the manual.";
  launcher_model_init(t.m.get(), nullptr, &g, nullptr);
  launcher_model_set_rom(t.m.get(), path.c_str());
  EXPECT_EQ(t.m->identity_status, 3);
  EXPECT_STREQ(t.m->identified_as, "Game (Europe)");
  // Put together from the matched title, the required entry with its SHA-1, the matched entry's
  // own note and, last, the game's mismatch note.
  EXPECT_STREQ(t.m->identity_message,
               "This is Game (Europe). Game needs Game (USA) (SHA-1 0000000000000000000000000000000000000000). Use "
               "the USA dump. See the manual.");
  char report[2048];
  launcher_model_rom_report(t.m.get(), report, sizeof report);
  EXPECT_NE(std::string(report).find("Game: Wrong ROM\nFile: " + path + "\n"), std::string::npos) << report;
  EXPECT_NE(std::string(report).find("Identified as: Game (Europe)\n"), std::string::npos) << report;
  // The same image marked required is the supported one.
  roms[0].required = 1;
  launcher_model_set_rom(t.m.get(), path.c_str());
  EXPECT_EQ(t.m->identity_status, 1);
  EXPECT_TRUE(launcher_model_rom_verified(t.m.get()));
}
