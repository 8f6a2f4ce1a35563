// Online play's pure support as tables: CRC texts, the BIOS settlement and its refusal
// texts, exit and start-failure texts, the transport decision and hub seat mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/state/netplay_texts.h"

// Checks text and decision functions that work only on their arguments, mostly by running tables
// of inputs against exact results. The BIOS part chains two calls: the settlement picks a BIOS
// from the players' reports, and the refusal text is then built from that settlement and the same
// reports. The failure texts are compared in full, so a change of wording has to be made here too.
// Functions that write text get the buffer and its size from the caller.
TEST(NetplayTexts, CrcTextsAndBiosSettlement) {
  EXPECT_EQ(netplay_bios_parse_crc(" 37157331\r\n"), 0x37157331u);
  EXPECT_EQ(netplay_bios_parse_crc("\tDEADbeef"), 0xDEADBEEFu);
  // Anything but exactly eight hex digits between blanks gives 0: here nine digits, a 0x prefix,
  // seven digits, nothing, and trailing text. Zero therefore means "no CRC", and formatting 0
  // below gives an empty text to match.
  for (const char *bad : {"371573311", "0x37157331", "3715733", "", "37157331 x"}) {
    EXPECT_EQ(netplay_bios_parse_crc(bad), 0u) << bad;
  }
  EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);
  char text[256];
  // The text is padded to eight digits in lower case, so 0xABC becomes 00000abc.
  netplay_bios_format_crc(0xABC, text, sizeof text);
  EXPECT_STREQ(text, "00000abc");
  netplay_bios_format_crc(0, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_STREQ(netplay_bios_token(0), "openbios");
  EXPECT_STREQ(netplay_bios_token(1), "scph1001");
  EXPECT_STREQ(netplay_bios_token(7), "");

  struct Case {
    std::vector<NetplayBiosReport> reports;
    // In the settlement, kind 0 and kind 1 are the two BIOS choices and 2 is a refusal. The last
    // two numbers are indexes into the reports of the players a refusal is about, or -1 for
    // nobody.
    NetplayBiosSettlement want;
    const char *refusal;
  };
  // The first value is shown as SCPH-1001 in the refusal text, while the second has no name there
  // and appears as its eight digits.
  const int32_t a = 0x37157331, b = 0x12345678;
  // The rows come in near pairs. Rows two and four give kind 1 with the shared CRC. Row three,
  // without the last field set in any report, falls to kind 0. The two refusals each contain a
  // report whose second field is 0; in the last row both reports have it set, and the missing dump
  // no longer matters.
  const Case cases[] = {
      {{}, {0, 0, -1, -1}, ""},
      {{{1, 1, 1, 0, a, 1}, {1, 1, 1, 0, a, 0}}, {1, a, -1, -1}, ""},
      {{{1, 1, 1, 0, a, 0}, {1, 1, 1, 1, a, 0}}, {0, 0, -1, -1}, ""},
      {{{1, 1, 1, 0, a, 1}, {1, 1, 1, 1, a, 0}}, {1, a, -1, -1}, ""},  // the host insists on its dump
      {{{1, 1, 1, 0, a, 0}, {1, 0, 1, 0, b, 0}},
       {2, 0, 0, 1},
       "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has OpenBIOS. Use the same "
       "BIOS dump."},
      {{{1, 1, 0, 0, 0, 0}, {1, 0, 1, 0, a, 0}},
       {2, 0, 0, -1},
       "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS."},
      {{{1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, a, 0}}, {0, 0, -1, -1}, ""},
  };
  for (const Case &c : cases) {
    NetplayBiosSettlement s;
    // The first row has no reports, so the data pointer may be null here and the count of 0 has to
    // be enough.
    netplay_bios_settle(&s, c.reports.data(), (int)c.reports.size());
    EXPECT_EQ(s.kind, c.want.kind) << c.refusal;
    EXPECT_EQ(s.crc, c.want.crc);
    EXPECT_EQ(s.first, c.want.first);
    EXPECT_EQ(s.second, c.want.second);
    // Called for successes as well, where it must write an empty text; the buffer is shared by all
    // rows and would otherwise still hold an earlier refusal.
    netplay_bios_describe_refusal(&s, c.reports.data(), (int)c.reports.size(), text, sizeof text);
    EXPECT_STREQ(text, c.refusal);
  }
}

TEST(NetplayTexts, ExitAndStartFailureTexts) {
  EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
               "The match ended: the other player left or stopped responding.");
  // An unknown reason gives null and not an empty text, so a caller has to check before showing
  // it.
  EXPECT_EQ(netplay_exit_reason_text("netplay_start_failed"), nullptr);
  EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
  struct Case {
    int code, library;
    const char *bind, *peer;
    int stage, error;
    const char *sys, *want;
  };
  // A system text of 81 characters is left out of the message, and so is one with a line break;
  // only the error number remains.
  const std::string long_sys(81, 'x');
  const Case cases[] = {
      {-3, 0, ":7777", "", 1, 98, "in use", "This build has no netplay: it was built without the netplay library."},
      {-3, 1, ":7777", "", 1, 10048, nullptr,
       "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
       "system holds that port. Choose another port and start again."},
      {-3, 1, "10.0.0.1:80", "", 1, 13, nullptr,
       "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow this "
       "port. Choose another port and start again."},
      {-3, 1, "10.0.0.9:80", "", 1, 99, nullptr,
       "Netplay could not listen on 10.0.0.9 (system error 99). That address is not one of this computer's "
       "addresses. Check the listen address and start again."},
      {-3, 1, "h:1", "", 1, 5, "I/O error", "Netplay could not open UDP port 1 on h (system error 5: I/O error)."},
      {-3, 1, "h:1", "", 1, 5, long_sys.c_str(), "Netplay could not open UDP port 1 on h (system error 5)."},
      {-3, 1, "h:1", "", 1, 5, "line\nfeed", "Netplay could not open UDP port 1 on h (system error 5)."},
      {-3, 1, "nonsense", "", 2, 0, nullptr,
       "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
      {-3, 1, "", "", 3, 24, "too many", "Netplay could not open a network socket (system error 24: too many)."},
      {-3, 1, "", "peer?", 4, 0, nullptr,
       "Netplay could not start: the other player's address \"peer?\" could not be used."},
      {-3, 1, "h:1", "", 9, 0, nullptr, "Netplay could not start its connection on h:1."},
      {-4, 1, "", "", 0, 0, nullptr, "Netplay could not start the online connection."},
      {-7, 1, "", "", 0, 0, nullptr, "Netplay could not start (code -7)."},
  };
  for (const Case &c : cases) {
    char text[300];
    netplay_start_failure_text(c.code, c.library, c.bind, c.peer, c.stage, c.error, c.sys, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
  // 10049 is the Winsock number for the error that Linux calls 99, so both numberings must be
  // recognised; a number without a special sentence gives 0.
  EXPECT_EQ(netplay_texts_bind_error_kind(10049), 3);
  EXPECT_EQ(netplay_texts_bind_error_kind(1), 0);
  // A start time of 0 means that no mismatch is pending; without that rule 5000 ms would seem to
  // have passed.
  EXPECT_EQ(netplay_boot_mismatch_final(0, 5000, 100), 0);
  // Exactly 100 ms have passed and the limit is 100, so the limit itself already counts as final.
  EXPECT_EQ(netplay_boot_mismatch_final(4900, 5000, 100), 1);
  EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFFF0u, 0x50, 100), 0) << "wrap-around: 0x60 ms";
}

TEST(NetplayTexts, TransportAndHubSeats) {
  // Neighbouring calls differ in a single argument: the first in lines one and two, the sixth in
  // three and four, the last in five and six. Each pair shows that this argument alone changes the
  // decision; -1 is a refusal.
  EXPECT_EQ(netplay_texts_transport_decide(0, 1, 0, 0, 0, 0, 1), 2);
  EXPECT_EQ(netplay_texts_transport_decide(2, 1, 0, 0, 0, 0, 1), -1);
  EXPECT_EQ(netplay_texts_transport_decide(1, 0, 0, 1, 0, 0, 1), -1);
  EXPECT_EQ(netplay_texts_transport_decide(1, 0, 0, 1, 0, 1, 1), 0);
  EXPECT_EQ(netplay_texts_transport_decide(1, 0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(netplay_texts_transport_decide(1, 0, 0, 0, 0, 0, 0), 0);
  int32_t slots[8] = {}, reason = -1;
  const int32_t two[] = {0, 1}, same[] = {0, 0}, one[] = {1};
  // Without a lookup table the seats 0 and 1 map to slots 1 and 2. Two connections on seat 0 would
  // share slot 1, which is reason 3, and seat 1 alone leaves slot 1 empty, which is reason 4.
  EXPECT_EQ(netplay_texts_ice_hub_map_seats(nullptr, 0, 3, 1, two, 2, slots, &reason), 0);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[1], 2);
  EXPECT_EQ(netplay_texts_ice_hub_map_seats(nullptr, 0, 3, 1, same, 2, slots, &reason), -1);
  EXPECT_EQ(reason, 3);
  EXPECT_EQ(netplay_texts_ice_hub_map_seats(nullptr, 0, 3, 1, one, 1, slots, &reason), -1);
  EXPECT_EQ(reason, 4);
  EXPECT_EQ(netplay_texts_ice_hub_map_seats(nullptr, 1, 3, 1, one, 1, slots, &reason), -1);
  EXPECT_EQ(reason, 1);
  const int32_t by_slot[] = {-1, 7, 9};
  const int32_t hub_seats[] = {9, 7};
  // With a table, the slot is the index at which the seat is found: 9 stands at index 2 and 7 at
  // index 1, so the order of connections need not follow the order of slots.
  EXPECT_EQ(netplay_texts_ice_hub_map_seats(by_slot, 1, 3, 0, hub_seats, 2, slots, &reason), 0);
  EXPECT_EQ(slots[0], 2);
  EXPECT_EQ(slots[1], 1);
  EXPECT_STREQ(netplay_texts_ice_hub_map_error_text(4), "a session slot has no connection");
  EXPECT_STREQ(netplay_texts_ice_hub_map_error_text(7), "unknown");
}
