// Pure support of online play: the session BIOS agreement (OpenBIOS, one common dump, or
// a refusal with its text), the user texts for a failed start and an ended session, bind
// error classes, the transport decision and relay-hub seat mapping. No state; any thread.
// This system has no online play: the start failure and exit texts are what it shows.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetplayBiosReport {
  int32_t received, has_openbios, has_dump, selected_openbios, dump_crc, is_host;
};

struct NetplayBiosSettlement {
  int32_t kind;  // 0 OpenBIOS, 1 the common dump, 2 refused
  int32_t crc;
  int32_t first, second;  // reports explaining a refusal; -1 when unused
};

const char *netplay_bios_token(int kind);
void netplay_bios_format_crc(uint32_t crc, char *text, size_t size);
uint32_t netplay_bios_parse_crc(const char *text);
void netplay_bios_describe_crc(uint32_t crc, char *text, size_t size);
NetplayBiosSettlement *netplay_bios_settle(NetplayBiosSettlement *out, const NetplayBiosReport *reports, int count);
void netplay_bios_describe_refusal(const NetplayBiosSettlement *s, const NetplayBiosReport *reports, int count,
                                   char *text, size_t size);
const char *netplay_exit_reason_text(const char *reason);
void netplay_start_failure_text(int code, int have_library, const char *bind, const char *peer, int stage,
                                int sys_error, const char *sys_text, char *text, size_t size);
int netplay_texts_bind_error_kind(int sys_error);
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);
int netplay_texts_transport_decide(int transport, int hub, int p3, int p4, int p5, int p6, int ice_available);
const char *netplay_texts_ice_hub_map_error_text(uint32_t reason);
int netplay_texts_ice_hub_map_seats(const int32_t *slot_seats, int use_slot_seats, int slot_count, int offset_by_one,
                          const int32_t *seats, uint32_t seat_count, int32_t *out_slots, int32_t *out_reason);
