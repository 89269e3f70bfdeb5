// The road program end to end: it runs for a few frames against a UDP
// socket of the test on loopback, and every universe's packet of every frame
// must carry the values the effects gave, as DMX (worked out here from the
// engine's values, not through the composer). Its capture file must dissect
// cleanly when tshark is installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "road_rig.h"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Starts the program with `args`; returns its process id, or -1.
pid_t start_road(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ROAD_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, ROAD_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_road(const std::vector<std::string>& args) {
  const pid_t pid = start_road(args);
  return pid < 0 ? -1 : wait_exit(pid);
}

// A received packet's universe (as the rig numbers it, from 1), sequence
// and 512 channels; universe 0 when the packet is not what the road sends.
struct Received {
  std::uint32_t universe = 0;
  std::uint32_t sequence = 0;
  Bytes data;
};

Received read_artnet(const Bytes& p) {
  Received r;
  static const std::uint8_t id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  if (p.size() != 530 || !std::equal(id, id + 8, p.begin()) || p[8] != 0x00 || p[9] != 0x50 || p[10] != 0 ||
      p[11] != 14 || p[13] != 0 || p[16] != 2 || p[17] != 0)
    return r;
  r.universe = (p[14] | (p[15] << 8)) + 1u;
  r.sequence = p[12];
  r.data.assign(p.begin() + 18, p.end());
  return r;
}

Received read_sacn(const Bytes& p) {
  Received r;
  static const char id[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  if (p.size() != 638 || !std::equal(id, id + 12, p.begin() + 4) || p[125] != 0 || p[123] != 0x02 || p[124] != 0x01)
    return r;
  r.universe = (p[113] << 8) | p[114];
  r.sequence = p[111];
  r.data.assign(p.begin() + 126, p.end());
  return r;
}

std::uint8_t dmx(double x) {
  if (!(x > 0.0)) return 0;
  if (x > 1.0) x = 1.0;
  return static_cast<std::uint8_t>(std::round(x * 255.0));
}

// The universes the rig should output for the engine values `v`: plain
// channels, a head's colour shown only while its intensity is above zero,
// an RGBW pixel's white the common part of its colour.
std::vector<Bytes> expected_universes(const RoadRig& rig) {
  std::vector<Bytes> out(rig.universes, Bytes(512, 0));
  for (std::uint32_t f = 0; f < rig.fixture_count; ++f) {
    const RoadFixture& fx = rig.fixtures[f];
    const float* v = rig.values + std::size_t{f} * ROAD_VALUES;
    std::uint8_t* d = out[fx.universe - 1].data() + (fx.address - 1);
    switch (fx.kind) {
      case ROAD_DIMMER:
        d[0] = dmx(v[0]);
        break;
      case ROAD_RGB:
        for (int k = 0; k < 3; ++k) d[k] = dmx(v[k + 1]);
        break;
      case ROAD_RGBW: {
        const double w = std::max(0.0, static_cast<double>(std::min({v[1], v[2], v[3]})));
        for (int k = 0; k < 3; ++k) d[k] = dmx(static_cast<double>(v[k + 1]) - w);
        d[3] = dmx(w);
        break;
      }
      default: {
        const bool lit = v[0] > 0.0f;
        d[0] = dmx(v[0]);
        d[1] = dmx(v[5]);
        d[2] = dmx(v[6]);
        for (int k = 0; k < 3; ++k) d[3 + k] = lit ? dmx(v[k + 1]) : 0;
      }
    }
  }
  return out;
}

struct Protocol {
  const char* name;
  bool sacn;
  Received (*read)(const Bytes&);
};

TEST(Road, LoopbackPacketsCarryTheComposedValues) {
  constexpr std::uint32_t kUniverses = 3;
  constexpr long kFrames = 8;
  constexpr double kRate = 44.0;
  for (const Protocol& proto : {Protocol{"Art-Net", false, read_artnet}, Protocol{"sACN", true, read_sacn}}) {
    SCOPED_TRACE(proto.name);
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const unsigned port = ntohs(addr.sin_port);

    std::vector<std::string> args = {"--to",     "127.0.0.1", "--port",      std::to_string(port),
                                     "--frames", "8",         "--universes", std::to_string(kUniverses),
                                     "--rate",   "44",        "--quiet"};
    if (proto.sacn) args.push_back("--sacn");
    const pid_t pid = start_road(args);
    ASSERT_GT(pid, 0);

    // Everything that arrives until the program has ended and the socket is quiet.
    std::vector<Bytes> packets;
    bool ended = false;
    int status = 0;
    for (int rounds = 0; rounds < 300; ++rounds) {
      pollfd pfd{sock, POLLIN, 0};
      if (poll(&pfd, 1, 100) > 0) {
        Bytes b(2048);
        const ssize_t n = recv(sock, b.data(), b.size(), 0);
        if (n > 0) {
          b.resize(static_cast<std::size_t>(n));
          packets.push_back(std::move(b));
        }
        continue;
      }
      if (ended) break;
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(sock);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Frames by sequence: each must hold every universe once.
    std::map<std::uint32_t, std::map<std::uint32_t, Bytes>> frames;
    for (const Bytes& p : packets) {
      Received r = proto.read(p);
      ASSERT_NE(r.universe, 0u) << "a packet of " << p.size() << " bytes is not a DMX packet of the road";
      ASSERT_LE(r.universe, kUniverses);
      EXPECT_TRUE(frames[r.sequence].emplace(r.universe, std::move(r.data)).second) << "universe sent twice";
    }
    // Slots count from 0; Art-Net sequences from 1. A dropped slot leaves a gap.
    const std::uint32_t first_sequence = proto.sacn ? 0 : 1;
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.rbegin()->first, first_sequence + kFrames - 1) << "the last frame is never dropped";

    RoadRig rig;
    ASSERT_EQ(road_rig_init(&rig, kUniverses), 0);
    long last = -1;
    for (const auto& [sequence, universes] : frames) {
      const long slot = static_cast<long>(sequence - first_sequence);
      ASSERT_EQ(universes.size(), kUniverses) << "frame " << slot;
      const double dt = last < 0 ? 0.0 : static_cast<double>(slot - last) * (1.0 / kRate);
      last = slot;
      ASSERT_EQ(road_tick(&rig, dt), 0u);
      const std::vector<Bytes> want = expected_universes(rig);
      for (std::uint32_t u = 1; u <= kUniverses; ++u) EXPECT_EQ(universes.at(u), want[u - 1]) << "frame " << slot << " universe " << u;
    }
    // The effects move: the frames are not all alike.
    EXPECT_NE(frames.begin()->second.at(1), frames.rbegin()->second.at(1));
    road_rig_free(&rig);
  }
}

TEST(Road, RefusesBadArguments) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--to", "localhost"}, {"--rate", "0"}, {"--universes", "1025"},
                                             {"--frames", "1.5"}, {"--port"}, {"--colour"}}) {
    EXPECT_EQ(run_road(args), 2) << args[0];
  }
}

bool tshark_available() { return std::system("tshark -v > /dev/null 2>&1") == 0; }

TEST(Road, CaptureDissectsCleanly) {
  if (!tshark_available()) GTEST_SKIP() << "tshark is not installed";
  const auto dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(getpid());
  struct Case {
    bool sacn;
    std::string options, universe_field, id_field, id;
  };
  const Case cases[] = {
      {false, "", "artnet.output.universe", "artnet.header.id", "Art-Net"},
      {true, "--enable-heuristic acn -o acn.dmx_enable:TRUE", "acn.dmx.universe", "acn.dmx.count", "513"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.universe_field);
    const std::string pcap = (dir / ("vnt_road_" + tag + (c.sacn ? "_sacn.pcap" : "_artnet.pcap"))).string();
    const std::string text = pcap + ".txt";
    std::vector<std::string> args = {"--pcap", pcap, "--frames", "3", "--universes", "4", "--quiet"};
    if (c.sacn) args.push_back("--sacn");
    ASSERT_EQ(run_road(args), 0);
    const std::string cmd = "tshark -n -r \"" + pcap + "\" " + c.options +
                            " -T fields -E separator=/t -E occurrence=a -E aggregator=, -e _ws.expert"
                            " -e _ws.malformed -e " + c.id_field + " -e " + c.universe_field + " > \"" + text + "\" 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(text);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(in, line))
      if (line.rfind("Running as user", 0) != 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string want = "\t\t" + c.id + "\t" + std::to_string(c.sacn ? i % 4 + 1 : i % 4);
      EXPECT_EQ(rows[i], want) << "packet " << i;
    }
    std::filesystem::remove(pcap);
    std::filesystem::remove(text);
  }
}

}  // namespace
