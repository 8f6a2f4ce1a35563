// Online play's pure support (see netplay_texts.h).
#include "runtime/state/netplay_texts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/config/known_bios.h"

const char *netplay_bios_token(int kind) {
  if (kind == 0) return "openbios";
  if (kind == 1) return "scph1001";
  return "";
}

void netplay_bios_format_crc(uint32_t crc, char *text, size_t size) {
  if (!text || !size) return;
  // A checksum of 0 means none and is written as an empty text, which netplay_bios_parse_crc reads
  // back as 0.
  if (crc) {
    std::snprintf(text, size, "%08x", crc);
  } else {
    text[0] = '\0';
  }
}

// Accepts exactly eight hex digits, with blanks before and blanks or line ends after. "
// 1A2b3C4d\n" gives 0x1a2b3c4d, while seven or nine digits give 0. A text of eight zeros also
// gives 0, so callers cannot tell it from a refused one.
uint32_t netplay_bios_parse_crc(const char *text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  uint32_t v = 0;
  for (int i = 0; i < 8; i++, text++) {
    // The terminator is not a hex digit, so a short text ends here and nothing past it is read.
    if (!std::isxdigit((unsigned char)*text)) return 0;
    v = v << 4 | (uint32_t)(std::isdigit((unsigned char)*text) ? *text - '0' : (std::tolower(*text) - 'a' + 10));
  }
  for (; *text; text++) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return 0;
  }
  return v;
}

void netplay_bios_describe_crc(uint32_t crc, char *text, size_t size) {
  if (!text || !size) return;
  for (const PsxKnownBiosImage &k : kPsxKnownBiosImages) {
    if (k.crc32 == crc) {
      std::snprintf(text, size, "%s", k.label);
      return;
    }
  }
  std::snprintf(text, size, "BIOS %08x", crc);
}

// Decides which BIOS a match runs: kind 1 is the dump all players share, with its checksum in
// `crc`; kind 0 is OpenBIOS, also the answer for no reports; kind 2 is a refusal, where `first`
// and `second` index the reports that caused it.
NetplayBiosSettlement *netplay_bios_settle(NetplayBiosSettlement *out, const NetplayBiosReport *reports, int count) {
  if (!out) return out;
  *out = NetplayBiosSettlement{0, 0, -1, -1};
  if (!reports || count <= 0) return out;
  bool everyone_openbios = true, someone_selected = false, host_insists = false, agreeing = true;
  int reference = -1;
  for (int i = 0; i < count; i++) {
    const NetplayBiosReport &r = reports[i];
    if (r.received) {
      if (!r.has_openbios) everyone_openbios = false;
      if (r.selected_openbios) someone_selected = true;
      if (r.is_host && r.has_dump && !r.selected_openbios) host_insists = true;
    }
    // A report that is absent, has no dump or has checksum 0 ends the agreement by itself, so only
    // `first` is set. The scan goes on, because later reports can still change the OpenBIOS flags.
    if (!r.received || !r.has_dump || r.dump_crc == 0) {
      if (agreeing) {
        agreeing = false;
        out->first = i;
      }
      continue;
    }
    // The first usable dump is what later ones are compared with, and only the first disagreement
    // is kept. Checksums A, A, B give `first` 0 and `second` 2.
    if (reference < 0) {
      reference = i;
    } else if (agreeing && r.dump_crc != reports[reference].dump_crc) {
      agreeing = false;
      out->first = reference;
      out->second = i;
    }
  }
  if (agreeing) {
    // Agreement means every report had a usable dump, so `reference` is valid here. The shared
    // dump gives way to OpenBIOS only when someone selected OpenBIOS, everyone has it and the host
    // does not insist on its dump.
    if (host_insists || !someone_selected || !everyone_openbios) {
      out->kind = 1;
      out->crc = reports[reference].dump_crc;
    }
    out->first = out->second = -1;
  } else if (everyone_openbios) {
    // The dumps do not settle it, but OpenBIOS can serve everyone: kind stays 0, and the indices
    // are cleared because they name players only in a refusal.
    out->first = out->second = -1;
  } else {
    out->kind = 2;
  }
  return out;
}

void netplay_bios_describe_refusal(const NetplayBiosSettlement *s, const NetplayBiosReport *reports, int count,
                                   char *text, size_t size) {
  if (!text || !size) return;
  text[0] = '\0';
  if (!s || s->kind != 2) return;
  // Both indices are set only when two usable dumps differ. A single unusable report leaves
  // `second` at -1 and takes the general message below.
  if (reports && s->first >= 0 && s->second >= 0 && s->first < count && s->second < count) {
    char a[32], b[32];
    netplay_bios_describe_crc((uint32_t)reports[s->first].dump_crc, a, sizeof a);
    netplay_bios_describe_crc((uint32_t)reports[s->second].dump_crc, b, sizeof b);
    std::snprintf(text, size,
                  "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                  "dump.",
                  a, b);
  } else {
    std::snprintf(text, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
  }
}

const char *netplay_exit_reason_text(const char *reason) {
  static const struct {
    const char *reason, *text;
  } kReasons[] = {
      {"netplay_boot_mismatch",
       "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
      {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
      {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
      {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
      {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
      {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
  };
  // Null, for no reason or an unknown one, tells the caller there is no text to show. The texts
  // are static and must not be freed.
  if (!reason) return nullptr;
  for (const auto &r : kReasons) {
    if (!std::strcmp(reason, r.reason)) return r.text;
  }
  return nullptr;
}

// Sorts a system error into 1 for a port already held, 2 for a port not allowed, 3 for an address
// this computer does not have and 0 for the rest. Each kind lists several numbers because systems
// number the same error differently; those above 10000 are Windows socket errors.
int netplay_texts_bind_error_kind(int sys_error) {
  if (sys_error == 13 || sys_error == 10013) return 2;
  if (sys_error == 48 || sys_error == 98 || sys_error == 10048) return 1;
  if (sys_error == 49 || sys_error == 99 || sys_error == 10049) return 3;
  return 0;
}

void netplay_start_failure_text(int code, int have_library, const char *bind, const char *peer, int stage,
                                int sys_error, const char *sys_text, char *text, size_t size) {
  if (!text || !size) return;
  text[0] = '\0';
  const std::string b = bind ? bind : "", p = peer ? peer : "";
  std::string host, port;
  // Splits at the last colon, so "::1:7777" gives "::1" and "7777". An empty host, as in ":7777",
  // is shown as 0.0.0.0. Without a colon, or with one beyond position 63, both parts stay empty.
  const size_t colon = b.rfind(':');
  if (colon != std::string::npos && colon <= 63) {
    host = colon ? b.substr(0, colon) : "0.0.0.0";
    port = b.substr(colon + 1);
  }
  // The system's own text is used only when it is 1 to 80 characters of printable ASCII. With the
  // longest error number that makes 109 bytes including the terminator, which fits `sys`. A null
  // text makes `printable` false before the loop reads it.
  bool printable = sys_text && *sys_text && std::strlen(sys_text) <= 80;
  for (const char *c = sys_text; printable && *c; c++) printable = *c >= 0x20 && *c <= 0x7E;
  char sys[112];
  if (printable) {
    std::snprintf(sys, sizeof sys, "(system error %d: %s)", sys_error, sys_text);
  } else {
    std::snprintf(sys, sizeof sys, "(system error %d)", sys_error);
  }
  // Tested first, so a build without the library gets this message whatever the code and stage
  // are.
  if (!have_library) {
    std::snprintf(text, size, "This build has no netplay: it was built without the netplay library.");
  } else if (code == -3) {
    const char *h = host.c_str(), *pt = port.c_str();
    switch (stage) {
      case 1:
        // These numbers repeat those in netplay_texts_bind_error_kind, so a number added there for
        // kind 1 or 2 must be added here too.
        if (sys_error == 13 || sys_error == 10013) {
          // The precisions fit the longest port, 65535, and the longest dotted IPv4 address, 15
          // characters; longer input is cut.
          std::snprintf(text, size,
                        "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                        "not allow this port. Choose another port and start again.",
                        pt, h, sys_error);
        } else if (sys_error == 48 || sys_error == 98 || sys_error == 10048) {
          std::snprintf(text, size,
                        "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                        "operating system holds that port. Choose another port and start again.",
                        pt, h, sys_error);
        } else if (netplay_texts_bind_error_kind(sys_error) == 3) {
          std::snprintf(text, size,
                        "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                        "computer's addresses. Check the listen address and start again.",
                        h, sys_error);
        } else {
          std::snprintf(text, size, "Netplay could not open UDP port %.5s on %.15s %s.", pt, h, sys);
        }
        break;
      case 2:
        std::snprintf(text, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                      b.c_str());
        break;
      case 3: std::snprintf(text, size, "Netplay could not open a network socket %s.", sys); break;
      case 4:
        std::snprintf(text, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      p.c_str());
        break;
      default: std::snprintf(text, size, "Netplay could not start its connection on %.60s.", b.c_str()); break;
    }
  } else if (code == -4) {
    std::snprintf(text, size, "Netplay could not start the online connection.");
  } else {
    std::snprintf(text, size, "Netplay could not start (code %d).", code);
  }
}

int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms) {
  // A start time of 0 means no mismatch is pending. The unsigned difference stays right when the
  // millisecond clock wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms.
  return since_ms != 0 && (uint32_t)(now_ms - since_ms) >= hold_ms ? 1 : 0;
}

int netplay_texts_transport_decide(int transport, int hub, int p3, int p4, int p5, int p6, int ice_available) {
  // A hub has no fallback: it gives 2, or -1 when LAN was asked for or ICE is not available.
  if (hub) return transport == 2 || !ice_available ? -1 : 2;
  if (transport == 2 || p3) return 0;
  if (p4 || p5) return p6 ? 0 : -1;
  // A request for ICE falls back to 0 when ICE is not available, where a hub would be refused.
  return transport == 1 && ice_available ? 1 : 0;
}

const char *netplay_texts_ice_hub_map_error_text(uint32_t reason) {
  static const char *const kTexts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                                       "two connections for one seat", "a session slot has no connection"};
  // The index is the reason netplay_texts_ice_hub_map_seats reports, so the table's order must
  // follow its codes. A negative reason turns into a large unsigned value and reads "unknown".
  return reason < 5 ? kTexts[reason] : "unknown";
}

// Gives each connected seat its session slot in out_slots, in the order of `seats`, and returns 0,
// or -1 with a reason. Slot 0 is never handed out. On failure out_slots may already hold the slots
// of earlier seats, so use it only after a 0.
int netplay_texts_ice_hub_map_seats(const int32_t *slot_seats, int use_slot_seats, int slot_count, int offset_by_one,
                          const int32_t *seats, uint32_t seat_count, int32_t *out_slots, int32_t *out_reason) {
  auto fail = [&](int32_t reason) {
    if (out_reason) *out_reason = reason;
    return -1;
  };
  if (out_reason) *out_reason = 0;
  // The limit of 32 slots matches the size of `taken`, which is indexed by slot below.
  if (slot_count < 2 || slot_count > 32 || seat_count < 1 || seat_count > 8 || !seats || !out_slots ||
      (use_slot_seats && !slot_seats))
    return fail(1);
  bool taken[32] = {};
  for (uint32_t i = 0; i < seat_count; i++) {
    const int32_t seat = seats[i];
    if (seat < 0) return fail(2);
    for (uint32_t k = 0; k < i; k++) {
      if (seats[k] == seat) return fail(3);
    }
    int64_t slot = -1;
    if (use_slot_seats) {
      for (int j = 1; j < slot_count && slot < 0; j++) {
        if (slot_seats[j] == seat) slot = j;
      }
      if (slot < 0) return fail(2);
    } else {
      // Widened to 64 bits so that adding 1 to the largest seat cannot overflow. Seat 0 gets slot
      // 1 with the offset; without it, it would land on slot 0 and is refused.
      slot = (int64_t)seat + (offset_by_one ? 1 : 0);
      if (slot <= 0 || slot >= slot_count) return fail(2);
    }
    if (taken[slot]) return fail(3);
    taken[slot] = true;
    out_slots[i] = (int32_t)slot;
  }
  // Every slot from 1 up needs a connection: four slots take exactly three seats. With at most
  // eight seats, more than nine slots cannot succeed.
  for (int j = 1; j < slot_count; j++) {
    if (!taken[j]) return fail(4);
  }
  return 0;
}
