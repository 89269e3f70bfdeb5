// The road program end to end: it runs for a few frames against a UDP
// socket of the test on loopback, and every universe's packet of every frame
// must carry the values the effects gave, as DMX (worked out here from the
// engine's values, not through the composer). Its capture file must dissect
// cleanly when tshark is installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A run of the program with its standard output and error kept.
struct RoadRun {
  int status = -1;  // as waitpid gives it
  std::string out, err;
};

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("vnt_road_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// Starts the program with standard output and error going to files; in the
// child, before the program starts, runs `prepare` (a fork, not a spawn).
pid_t start_road_to_files(const std::vector<std::string>& args, const std::string& out,
                          const std::string& err, void (*prepare)() = nullptr) {
  std::vector<std::string> all = {ROAD_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
  if (prepare != nullptr) prepare();
  execv(ROAD_PROGRAM, argv.data());
  _exit(127);
}

RoadRun finish(pid_t pid, const std::string& out, const std::string& err) {
  RoadRun r;
  if (pid < 0 || waitpid(pid, &r.status, 0) != pid) r.status = -1;
  r.out = read_text(out);
  r.err = read_text(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

RoadRun run_road_kept(const std::vector<std::string>& args, void (*prepare)() = nullptr) {
  const std::string out = temp_path("out.txt"), err = temp_path("err.txt");
  return finish(start_road_to_files(args, out, err, prepare), out, err);
}

bool exited_with(const RoadRun& r, int code) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The frames a summary line "N frames written" reports, or -1.
long frames_reported(const std::string& out, const char* verb) {
  const std::size_t at = out.find(std::string(" frames ") + verb);
  if (at == std::string::npos) return -1;
  std::size_t begin = out.rfind(' ', at - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return std::stol(out.substr(begin, at - begin));
}

// A capture record of one packet: record header, IPv4 and UDP headers, packet.
constexpr long kArtnetRecord = 16 + 28 + 530;

// A received packet's universe (as the rig numbers it, from 1), sequence
// and 512 channels; universe 0 when the packet is not what the road sends.
struct Received {
  std::uint32_t universe = 0;
  std::uint32_t sequence = 0;
  Bytes data;
  Bytes cid;  // sACN: the source identifier
};

Received read_artnet(const Bytes& p) {
  Received r;
  static const std::uint8_t id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
  if (p.size() != 530 || !std::equal(id, id + 8, p.begin()) || p[8] != 0x00 || p[9] != 0x50 ||
      p[10] != 0 || p[11] != 14 || p[13] != 0 || p[16] != 2 || p[17] != 0)
    return r;
  r.universe = (p[14] | (p[15] << 8)) + 1u;
  r.sequence = p[12];
  r.data.assign(p.begin() + 18, p.end());
  return r;
}

Received read_sacn(const Bytes& p) {
  Received r;
  static const char id[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  if (p.size() != 638 || !std::equal(id, id + 12, p.begin() + 4) || p[125] != 0 || p[123] != 0x02 ||
      p[124] != 0x01)
    return r;
  r.universe = (p[113] << 8) | p[114];
  r.sequence = p[111];
  r.data.assign(p.begin() + 126, p.end());
  r.cid.assign(p.begin() + 22, p.begin() + 38);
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
      case ROAD_DIMMER: d[0] = dmx(v[0]); break;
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
  for (const Protocol& proto :
       {Protocol{"Art-Net", false, read_artnet}, Protocol{"sACN", true, read_sacn}}) {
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

    std::vector<std::string> args = {
        "--to",     "127.0.0.1", "--port",      std::to_string(port),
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
    Bytes cid;
    for (const Bytes& p : packets) {
      Received r = proto.read(p);
      if (proto.sacn) {
        // One random (version 4, RFC 4122 variant) UUID for the whole run.
        if (cid.empty()) cid = r.cid;
        ASSERT_EQ(r.cid, cid);
        ASSERT_EQ(cid[6] >> 4, 4);
        ASSERT_EQ(cid[8] & 0xC0, 0x80);
      }
      ASSERT_NE(r.universe, 0u) << "a packet of " << p.size()
                                << " bytes is not a DMX packet of the road";
      ASSERT_LE(r.universe, kUniverses);
      EXPECT_TRUE(frames[r.sequence].emplace(r.universe, std::move(r.data)).second)
          << "universe sent twice";
    }
    // Slots count from 0; Art-Net sequences from 1. A dropped slot leaves a gap.
    const std::uint32_t first_sequence = proto.sacn ? 0 : 1;
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.rbegin()->first, first_sequence + kFrames - 1)
        << "the last frame is never dropped";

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
      for (std::uint32_t u = 1; u <= kUniverses; ++u)
        EXPECT_EQ(universes.at(u), want[u - 1]) << "frame " << slot << " universe " << u;
    }
    // The effects move: the frames are not all alike.
    EXPECT_NE(frames.begin()->second.at(1), frames.rbegin()->second.at(1));
    road_rig_free(&rig);
  }
}

TEST(Road, EachBadArgumentIsNamedWithWhatItMayBe) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--to", "localhost"}, "--to must be an IPv4 address such as 127.0.0.1, not 'localhost'"},
      {{"--port", "0"}, "--port must be a whole number from 1 to 65535, not '0'"},
      {{"--port", "70000"}, "--port must be a whole number from 1 to 65535"},
      {{"--rate", "0"}, "--rate must be a number from 1 to 1000, not '0'"},
      {{"--rate", "fast"}, "--rate must be a number from 1 to 1000, not 'fast'"},
      {{"--seconds", "-1"}, "--seconds must be a number from 0 to 86400"},
      {{"--frames", "1.5"}, "--frames must be a whole number from 0 to 1000000000, not '1.5'"},
      {{"--universes", "1025"}, "--universes must be a whole number from 1 to 1024, not '1025'"},
      {{"--universes"}, "--universes needs a value: a whole number from 1 to 1024"},
      {{"--port"}, "--port needs a value: a whole number from 1 to 65535"},
      {{"--pcap", ""}, "--pcap needs a file name"},
      {{"--sacn=yes"}, "--sacn takes no value"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--multicast"}, "--multicast needs --sacn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RoadRun r = run_road_kept(c.args);
    EXPECT_TRUE(exited_with(r, 2));
    EXPECT_NE(r.err.find("road: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1u) << "one message: " << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Road, HelpGoesToStandardOutput) {
  const RoadRun r = run_road_kept({"--help"});
  EXPECT_TRUE(exited_with(r, 0));
  EXPECT_EQ(r.out.rfind("usage: road", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--multicast"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(Road, EveryFailedSendIsAFailedRunReportedOnce) {
  // Without permission to broadcast, every datagram to the limited
  // broadcast address is refused locally: nothing leaves the host.
  const RoadRun r = run_road_kept(
      {"--to", "255.255.255.255", "--frames", "4", "--universes", "2", "--rate", "200"});
  EXPECT_TRUE(exited_with(r, 1)) << r.out << r.err;
  EXPECT_EQ(count_of(r.err, "failed: "), 1u) << r.err;
  EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
  // Every packet of every frame that was not dropped failed.
  const long frames = frames_reported(r.out, "sent");
  EXPECT_GE(frames, 1) << r.out;
  EXPECT_NE(r.out.find(", " + std::to_string(2 * frames) + " send errors"), std::string::npos)
      << r.out;
}

// The records of a classic capture file, as (offset, length) checks: the
// file is whole records and the count they make.
long whole_records(const std::string& bytes, long record) {
  if (bytes.size() < 24) return -1;
  const long body = static_cast<long>(bytes.size()) - 24;
  return body % record == 0 ? body / record : -1;
}

void limit_file_size() {
  // Room for the header and two and a half frames of two universes.
  const rlim_t size = 24 + 5 * kArtnetRecord;
  const rlimit lim{size, size};
  setrlimit(RLIMIT_FSIZE, &lim);
  signal(SIGXFSZ, SIG_IGN);
}

TEST(Road, CaptureThatCannotBeWrittenWholeKeepsWholeFramesOnly) {
  const std::string pcap = temp_path("full.pcap");
  const RoadRun r = run_road_kept({"--pcap", pcap, "--frames", "10", "--universes", "2", "--quiet"},
                                  limit_file_size);
  EXPECT_TRUE(exited_with(r, 1)) << r.out << r.err;
  EXPECT_EQ(count_of(r.err, "cannot write"), 1u) << r.err;
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
  EXPECT_EQ(frames_reported(r.out, "written"), 2) << r.out;
  EXPECT_EQ(whole_records(read_text(pcap), kArtnetRecord), 4) << "two frames of two universes";
  std::filesystem::remove(pcap);
}

bool tshark_available() { return std::system("tshark -v > /dev/null 2>&1") == 0; }

// Dissects a capture with tshark: one line per packet, the expert and
// malformed fields first (empty when the packet is sound), then `fields`.
// Empty when tshark fails to read the file to its end.
std::vector<std::string> dissect(const std::string& pcap, const std::string& options,
                                 const std::string& fields) {
  const std::string text = pcap + ".txt";
  const std::string cmd = "tshark -n -r \"" + pcap + "\" " + options +
                          " -T fields -E separator=/t -E occurrence=a -E aggregator=, -e _ws.expert"
                          " -e _ws.malformed " +
                          fields + " > \"" + text + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(text);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line))
    if (line.rfind("Running as user", 0) != 0) rows.push_back(line);
  std::filesystem::remove(text);
  if (rc != 0) {
    ADD_FAILURE() << cmd << "\n" << (rows.empty() ? "" : rows.back());
    return {};
  }
  return rows;
}

// The tshark options that decode the road's sACN.
const char* const kSacnOptions = "--enable-heuristic acn -o acn.dmx_enable:TRUE";

TEST(Road, CaptureDissectsCleanly) {
  if (!tshark_available()) GTEST_SKIP() << "tshark is not installed";
  struct Case {
    std::vector<std::string> extra;
    std::string options, universe_field, id_field, id;
  };
  const Case cases[] = {
      {{}, "", "artnet.output.universe", "artnet.header.id", "Art-Net"},
      {{"--sacn"}, kSacnOptions, "acn.dmx.universe", "acn.dmx.count", "513"},
      {{"--sacn", "--multicast"}, kSacnOptions, "acn.dmx.universe", "acn.dmx.count", "513"},
  };
  for (const Case& c : cases) {
    const bool sacn = !c.extra.empty();
    const bool multicast = c.extra.size() > 1;
    SCOPED_TRACE(multicast ? "multicast" : c.universe_field);
    const std::string pcap = temp_path(std::to_string(c.extra.size()) + ".pcap");
    std::vector<std::string> args = {"--pcap",      pcap, "--frames", "3",
                                     "--universes", "4",  "--quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(run_road(args), 0);
    const std::vector<std::string> rows =
        dissect(pcap, c.options, "-e ip.dst -e " + c.id_field + " -e " + c.universe_field);
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t u = sacn ? i % 4 + 1 : i % 4;
      const std::string dst = multicast ? "239.255.0." + std::to_string(u) : "127.0.0.1";
      EXPECT_EQ(rows[i], "\t\t" + dst + "\t" + c.id + "\t" + std::to_string(u)) << "packet " << i;
    }
    std::filesystem::remove(pcap);
  }
}

TEST(Road, InterruptedCaptureHoldsWholeFramesAndReadsCleanly) {
  if (!tshark_available()) GTEST_SKIP() << "tshark is not installed";
  const std::string pcap = temp_path("interrupted.pcap");
  const std::string out = temp_path("int_out.txt"), err = temp_path("int_err.txt");
  // A capture is written as fast as it can be; the run would take hours.
  const pid_t pid =
      start_road_to_files({"--pcap", pcap, "--frames", "100000000", "--universes", "2"}, out, err);
  ASSERT_GT(pid, 0);
  // Let it write until it has printed its first status line (after half a
  // second of frames).
  for (int i = 0; i < 400 && count_of(read_text(out), "\nframe ") == 0; ++i) usleep(50000);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const RoadRun r = finish(pid, out, err);
  ASSERT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT)
      << "status " << r.status << "\n"
      << r.err;
  EXPECT_NE(r.out.find("stopped by signal"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos)
      << "no rewriting status line when not on a terminal";
  EXPECT_GE(count_of(r.out, "\nframe "), 1u) << r.out;
  EXPECT_EQ(r.err, "");
  const long frames = frames_reported(r.out, "written");
  ASSERT_GT(frames, 0) << r.out;
  EXPECT_EQ(whole_records(read_text(pcap), kArtnetRecord), 2 * frames);
  const std::vector<std::string> rows = dissect(pcap, "", "-e artnet.output.universe");
  EXPECT_EQ(static_cast<long>(rows.size()), 2 * frames);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != "\t\t" + std::to_string(i % 2)) {
      ADD_FAILURE() << "packet " << i << ": " << rows[i];
      break;
    }
  std::filesystem::remove(pcap);
}

}  // namespace
