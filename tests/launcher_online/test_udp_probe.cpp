// The UDP port probe on the loopback address, the free-port search and the endpoint texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/online/np_lobby_ops.h"
#include "launcher/online/launcher_udp_probe.h"
#include "launcher/model/launcher_bios_status.h"

namespace {

// A UDP socket bound to 127.0.0.1 at a port the system picks.
struct Holder {
  // These values remain if the socket or the bind fails, so tests check that port is above 0
  // before relying on it.
  int fd = -1, port = 0;
  Holder() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
      // The bind asked for port 0, so the number picked by the system is known only after
      // getsockname writes it back into a.
      socklen_t n = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
      port = ntohs(a.sin_port);
    }
  }
  // A closed UDP socket leaves no waiting state behind, so its port can be bound again at once.
  ~Holder() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TEST(UdpProbe, SeesAPortTakenOnLoopback) {
  int port = 0;
  {
    Holder h;
    ASSERT_GT(h.port, 0);
    port = h.port;
    EXPECT_EQ(launcher_udp_port_available(port), 0);
    // The search answers -1 when nothing is free, so this check also needs a free port among the
    // few that follow.
    const int next = launcher_udp_find_free_port(port, 4);
    EXPECT_GT(next, port) << "the search moves past the taken port";
  }
  EXPECT_EQ(launcher_udp_port_available(port), 1) << "free again once closed";
  // Port 0 has to be refused by number, since binding it succeeds on a port of the system's
  // choice. 65536 would wrap to 0 in the 16-bit port field.
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
}

TEST(UdpProbe, SearchStaysBelow65536) {
  // Only six ports are left from 65530 on, though 32 are asked for. -1 is accepted because other
  // programs may hold them all.
  const int p = launcher_udp_find_free_port(65530, 32);
  EXPECT_TRUE(p == -1 || (p >= 65530 && p <= 65535)) << p;
  // Zeros select the defaults: 32 ports from 7777, so 7808 is the last.
  const int d = launcher_udp_find_free_port(0, 0);
  EXPECT_TRUE(d == -1 || (d >= 7777 && d < 7777 + 32)) << d;
}

TEST(UdpProbe, GuestBind) {
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  char buf[64];
  if (launcher_udp_prepare_guest_bind(buf, sizeof buf) == 0) {
    ASSERT_EQ(std::strncmp(buf, "0.0.0.0:", 8), 0) << buf;
    const int port = std::atoi(buf + 8);
    // The guest range starts one above the default port 7777 and spans 32 ports, 7778 to 7809.
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
  }
}

TEST(Endpoint, PortOfAText) {
  // Text without a port from 1 to 65535 falls back to 7777. The colons inside the brackets of
  // "[::1]:9000" don't count, and reading stops at the first character that is no digit, so
  // "1234x" gives 1234.
  const struct {
    const char *text;
    int port;
  } cases[] = {{"example", 7777},  {"example:", 7777}, {"example:70000", 7777}, {"[::1]:9000", 9000},
               {"host:1234x", 1234}, {"", 7777},        {nullptr, 7777},        {"h:0", 7777}};
  for (const auto &c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(Endpoint, SetPort) {
  const struct {
    const char *before;
    int port;
    const char *after;
  } cases[] = {{":1234", 5000, "0.0.0.0:5000"}, {"example:1", 2, "example:2"}, {"example", 9, "example:9"}};
  for (const auto &c : cases) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.before);
    ASSERT_EQ(launcher_endpoint_set_port(text, sizeof text, c.port), 0) << c.before;
    EXPECT_STREQ(text, c.after);
  }
  char tiny[8] = "host";
  // "host:65535" needs 11 bytes with its terminator and there are 8. The text is left as it was,
  // not cut short.
  EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 65535), -1) << "does not fit";
  EXPECT_STREQ(tiny, "host");
  char text[64] = "x";
  EXPECT_EQ(launcher_endpoint_set_port(text, 3, 5), -1);
  EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 0), -1);
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 5), -1);
}

// A LAN room on a port something already holds is refused before the table is asked.
TEST(UdpProbe, HostingNeedsAFreePort) {
  Holder h;
  ASSERT_GT(h.port, 0);
  std::unique_ptr<LauncherModel> m{new LauncherModel};
  // The callback is a plain function pointer, so its lambda can't capture and the counter must be
  // static. It is set to 0 separately because a static keeps its value if the test runs again in
  // the same process.
  static int s_hosted;
  s_hosted = 0;
  VarnLauncherCNetplayCallbacks t{};
  t.host_lobby = [](void *, const char *, const char *, const char *, int32_t, int32_t, int32_t) { return s_hosted++, 0; };
  VarnLauncherCGameInfo game{};
  game.netplay_offered = 1;
  game.netplay_callbacks = &t;
  game.system_id = "gb";  // a profile without a disc check
  launcher_model_init(m.get(), nullptr, &game, nullptr);
  // Without this check, a refusal over the disc could be mistaken for the refusal over the port.
  if (!launcher_model_netplay_disc_ok(m.get())) GTEST_SKIP() << "this profile needs a checked disc";
  m->lobby.host_over_lan = true;
  std::snprintf(m->lobby.port, sizeof m->lobby.port, "%d", h.port);
  std::snprintf(m->lobby.lobby_password, sizeof m->lobby.lobby_password, "pw");
  EXPECT_FALSE(np_host_lobby_create(m.get(), 2));
  char want[128];
  std::snprintf(want, sizeof want, "Port %d is already in use. Choose a different port for this LAN lobby.", h.port);
  EXPECT_STREQ(m->lobby.host_message, want);
  EXPECT_EQ(s_hosted, 0);
  EXPECT_STREQ(m->lobby.lobby_password, "pw") << "kept for a retry";
  // The holder still has its port, so the retry searches from the next one up.
  std::snprintf(m->lobby.port, sizeof m->lobby.port, "%d", launcher_udp_find_free_port(h.port + 1, 64));
  EXPECT_TRUE(np_host_lobby_create(m.get(), 2));
  EXPECT_EQ(s_hosted, 1);
  // Checks the whole array, since a terminator in the first byte alone would leave the rest of the
  // password in memory.
  for (char c : m->lobby.lobby_password) ASSERT_EQ(c, 0) << "wiped once used";
}
