/* The output road, played by a host: every frame it ticks the effect engine,
 * folds the values into a compose frame, composes the universes, builds the
 * frame's Art-Net (or sACN) packets and sends them as UDP datagrams, or
 * writes them to a capture file. Calls the library only through its exports.
 * `road --help` lists the options.
 *
 * SIGINT and SIGTERM end the run after the current frame: the summary
 * prints, the capture file holds whole records only, and the program then
 * ends by the signal, as the shell expects. */
#if defined(_WIN32)
#define _CRT_RAND_S
#endif
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <io.h>
typedef SOCKET road_socket;
#define ROAD_NO_SOCKET INVALID_SOCKET
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
typedef int road_socket;
#define ROAD_NO_SOCKET (-1)
#endif

#include "road_rig.h"
#include "vntcore/version.h"
#include "vntcore/vntcore_interface.h"

/* ------------------------------------------------------------ the platform */

static double now_seconds(void) {
#if defined(_WIN32)
  static LARGE_INTEGER freq;
  LARGE_INTEGER t;
  if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / (double)freq.QuadPart;
#else
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
#endif
}

/* The signal that asked the run to end, or 0. */
static volatile sig_atomic_t g_stop_signal = 0;

static void on_stop_signal(int sig) { g_stop_signal = sig; }

static void catch_stop_signals(void) {
#if defined(_WIN32)
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
#else
  /* Without SA_RESTART: a signal cuts the frame's wait short. */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, NULL);
  sigaction(SIGTERM, &sa, NULL);
#endif
}

/* Ends the program the conventional way for `sig`: by the signal itself
 * where signals end processes, else with status 128 + sig. */
static int end_by_signal(int sig) {
#if !defined(_WIN32)
  fflush(NULL);
  signal(sig, SIG_DFL);
  raise(sig);
#endif
  return 128 + sig;
}

/* Sleeps up to s seconds; a stop signal ends the sleep early. */
static void sleep_seconds(double s) {
  if (s <= 0.0) return;
#if defined(_WIN32)
  Sleep((DWORD)(s * 1000.0));
#else
  struct timespec t;
  t.tv_sec = (time_t)s;
  t.tv_nsec = (long)((s - (double)t.tv_sec) * 1e9);
  while (nanosleep(&t, &t) != 0 && errno == EINTR && g_stop_signal == 0) {}
#endif
}

static int stdout_is_terminal(void) {
#if defined(_WIN32)
  return _isatty(_fileno(stdout));
#else
  return isatty(fileno(stdout));
#endif
}

/* 16 bytes from the system's random source; 0 on success. */
static int random_bytes(uint8_t out[16]) {
#if defined(_WIN32)
  for (int i = 0; i < 16; i += 4) {
    unsigned int r = 0;
    if (rand_s(&r) != 0) return 1;
    for (int k = 0; k < 4; ++k) out[i + k] = (uint8_t)(r >> (8 * k));
  }
  return 0;
#else
  return getentropy(out, 16) == 0 ? 0 : 1;
#endif
}

static int net_start(void) {
#if defined(_WIN32)
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : 1;
#else
  return 0;
#endif
}

static void net_stop(road_socket s) {
#if defined(_WIN32)
  if (s != ROAD_NO_SOCKET) closesocket(s);
  WSACleanup();
#else
  if (s != ROAD_NO_SOCKET) close(s);
#endif
}

/* The system's text for the last socket error. */
static const char* net_error_text(void) {
#if defined(_WIN32)
  static char text[256];
  const DWORD code = (DWORD)WSAGetLastError();
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                           0, text, sizeof text, NULL);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
    text[--n] = '\0';
  if (n == 0) snprintf(text, sizeof text, "socket error %lu", (unsigned long)code);
  return text;
#else
  return strerror(errno);
#endif
}

/* Multicast from the interface of `local` (INADDR_ANY: the system's
 * choice), one hop at most, looped back to this host's own receivers. */
static int net_multicast(road_socket s, struct in_addr local) {
  const unsigned char ttl = 1, loop = 1;
  return setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, (const char*)&ttl, sizeof ttl) != 0 ||
                 setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, (const char*)&loop, sizeof loop) !=
                     0 ||
                 setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, (const char*)&local, sizeof local) != 0
             ? 1
             : 0;
}

/* Sends one datagram; 0 when the whole datagram went out. */
static int net_send(road_socket s, const struct sockaddr_in* to, const uint8_t* p, size_t n) {
  return sendto(s, (const char*)p, (int)n, 0, (const struct sockaddr*)to, sizeof *to) == (int)n ? 0
                                                                                                : 1;
}

/* Cuts the capture file back to its first `size` bytes, the records written
 * whole; a file that is not a regular file (a device) is left alone.
 * 0 on success. */
static int file_cut(FILE* f, long size) {
  clearerr(f);
#if defined(_WIN32)
  return _chsize(_fileno(f), size) == 0 ? 0 : 1;
#else
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return ftruncate(fileno(f), (off_t)size) == 0 ? 0 : 1;
#endif
}

/* Removes a capture file that could not be written; only a regular file. */
static void remove_capture(const char* path) {
#if defined(_WIN32)
  remove(path);
#else
  struct stat info;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) remove(path);
#endif
}

/* ------------------------------------------------------------ capture file */

static void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* Classic pcap, raw IPv4 link type: every packet as an IPv4 UDP datagram
 * to the destination address, from that address itself (or, for a
 * multicast group, from 127.0.0.1), without UDP checksum. */
static int pcap_header(FILE* f) {
  uint8_t h[24];
  le32(h, 0xA1B2C3D4u);
  le32(h + 4, 2u | (4u << 16));
  le32(h + 8, 0);
  le32(h + 12, 0);
  le32(h + 16, 65535);
  le32(h + 20, 228);
  return fwrite(h, 1, sizeof h, f) == sizeof h ? 0 : 1;
}

static int pcap_packet(FILE* f, double t, uint32_t address, uint16_t port, const uint8_t* p,
                       size_t n) {
  uint8_t h[16 + 28];
  const uint32_t total = (uint32_t)(28 + n);
  const uint32_t sec = (uint32_t)t;
  const uint32_t from = (address >> 28) == 0xE ? 0x7F000001u : address;
  le32(h, sec);
  le32(h + 4, (uint32_t)((t - (double)sec) * 1e6));
  le32(h + 8, total);
  le32(h + 12, total);
  uint8_t* ip = h + 16;
  const uint8_t head[20] = {0x45,
                            0,
                            (uint8_t)(total >> 8),
                            (uint8_t)total,
                            0,
                            0,
                            0x40,
                            0,
                            64,
                            17,
                            0,
                            0,
                            (uint8_t)(from >> 24),
                            (uint8_t)(from >> 16),
                            (uint8_t)(from >> 8),
                            (uint8_t)from,
                            (uint8_t)(address >> 24),
                            (uint8_t)(address >> 16),
                            (uint8_t)(address >> 8),
                            (uint8_t)address};
  memcpy(ip, head, 20);
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += ((uint32_t)ip[i] << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = (uint8_t)(~sum >> 8);
  ip[11] = (uint8_t)~sum;
  const uint32_t udp_len = (uint32_t)(8 + n);
  const uint8_t udp[8] = {(uint8_t)(port >> 8),
                          (uint8_t)port,
                          (uint8_t)(port >> 8),
                          (uint8_t)port,
                          (uint8_t)(udp_len >> 8),
                          (uint8_t)udp_len,
                          0,
                          0};
  memcpy(ip + 20, udp, 8);
  return fwrite(h, 1, sizeof h, f) == sizeof h && fwrite(p, 1, n, f) == n ? 0 : 1;
}

/* ------------------------------------------------------------ the exports */

static CallStatus fresh_status(void) {
  CallStatus st;
  memset(&st, 0, sizeof st);
  return st;
}

static void release(ByteBuffer b) {
  CallStatus st = fresh_status();
  ffi_vntcore_buffer_free(b, &st);
}

/* Reports a failed call and frees its error buffer; returns 1. */
static int failed(const char* what, CallStatus* st) {
  fprintf(stderr, "road: %s failed with status %d\n", what, st->code);
  release(st->error_buf);
  return 1;
}

static void be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (24 - 8 * i));
}

/* The binding encoding of a list of u32: a big-endian count, then each
 * value big-endian, in a buffer the call takes over. */
static ByteBuffer u32_list(const uint32_t* v, uint32_t n, uint8_t* scratch, CallStatus* st) {
  be32(scratch, n);
  for (uint32_t i = 0; i < n; ++i) be32(scratch + 4 + 4 * i, v[i]);
  ForeignBytes fb = {(int32_t)(4 + 4 * n), scratch};
  return ffi_vntcore_buffer_from_bytes(fb, st);
}

/* ------------------------------------------------------------ the program */

typedef struct Options {
  const char* to;
  int to_given;
  unsigned port;
  double rate;
  double seconds;
  long frames; /* < 0: from rate x seconds */
  unsigned universes;
  int sacn;
  int multicast;
  const char* pcap;
  int quiet;
} Options;

static void usage(FILE* out) {
  fprintf(
      out,
      "usage: road [options]\n"
      "Plays a host's output road: effects, compose, Art-Net or sACN packets, sent over UDP\n"
      "or written to a capture file. vntcore %s.\n"
      "\n"
      "  --to ADDRESS      IPv4 destination (default 127.0.0.1); with --multicast, the\n"
      "                    address of the interface to send from (default: the system's choice)\n"
      "  --port PORT       UDP port, 1 to 65535 (default 6454 for Art-Net, 5568 for sACN)\n"
      "  --rate HZ         frames per second, 1 to 1000 (default 44)\n"
      "  --seconds S       run time, 0 to 86400 (default 5)\n"
      "  --frames N        number of frames, 0 to 1000000000 (default rate x seconds)\n"
      "  --universes U     universes, 1 to %u (default 8)\n"
      "  --sacn            send sACN instead of Art-Net\n"
      "  --multicast       sACN to each universe's multicast group 239.255.<hi>.<lo>\n"
      "  --pcap FILE       write the packets to a capture file instead of sending them\n"
      "  --quiet           no status line\n"
      "  --help            this text\n",
      VNTCORE_VERSION, ROAD_MAX_UNIVERSES);
}

/* Reads `text` as a number of --`name` in lo..hi (a whole number when
 * `whole`); prints the message naming the argument and its range on error. */
static int number(const char* name, const char* text, double lo, double hi, int whole,
                  double* out) {
  char* end = NULL;
  errno = 0;
  const double v = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v >= lo && v <= hi) ||
      (whole && v != (double)(long)v)) {
    fprintf(stderr, "road: --%s must be %s from %.0f to %.0f, not '%s'\n", name,
            whole ? "a whole number" : "a number", lo, hi, text);
    return 1;
  }
  *out = v;
  return 0;
}

enum {
  OPT_TO = 256,
  OPT_PORT,
  OPT_RATE,
  OPT_SECONDS,
  OPT_FRAMES,
  OPT_UNIVERSES,
  OPT_SACN,
  OPT_MULTICAST,
  OPT_PCAP,
  OPT_QUIET,
  OPT_HELP
};

static const struct option kOptions[] = {
    {"to", required_argument, NULL, OPT_TO},
    {"port", required_argument, NULL, OPT_PORT},
    {"rate", required_argument, NULL, OPT_RATE},
    {"seconds", required_argument, NULL, OPT_SECONDS},
    {"frames", required_argument, NULL, OPT_FRAMES},
    {"universes", required_argument, NULL, OPT_UNIVERSES},
    {"sacn", no_argument, NULL, OPT_SACN},
    {"multicast", no_argument, NULL, OPT_MULTICAST},
    {"pcap", required_argument, NULL, OPT_PCAP},
    {"quiet", no_argument, NULL, OPT_QUIET},
    {"help", no_argument, NULL, OPT_HELP},
    {NULL, 0, NULL, 0},
};

static const char* option_name(int val) {
  for (const struct option* o = kOptions; o->name != NULL; ++o)
    if (o->val == val) return o->name;
  return NULL;
}

/* What the value of an option may be. */
static const char* option_values(int val) {
  switch (val) {
    case OPT_TO: return "an IPv4 address such as 127.0.0.1";
    case OPT_PORT: return "a whole number from 1 to 65535";
    case OPT_RATE: return "a number from 1 to 1000";
    case OPT_SECONDS: return "a number from 0 to 86400";
    case OPT_FRAMES: return "a whole number from 0 to 1000000000";
    case OPT_UNIVERSES: {
      static char text[48];
      snprintf(text, sizeof text, "a whole number from 1 to %u", ROAD_MAX_UNIVERSES);
      return text;
    }
    case OPT_PCAP: return "a file name";
    default: return "a value";
  }
}

/* 0: run; 1: --help shown; 2: a bad argument, reported. */
static int parse(int argc, char** argv, Options* o) {
  o->to = "127.0.0.1";
  o->to_given = 0;
  o->port = 0;
  o->rate = 44.0;
  o->seconds = 5.0;
  o->frames = -1;
  o->universes = 8;
  o->sacn = 0;
  o->multicast = 0;
  o->pcap = NULL;
  o->quiet = 0;
  opterr = 0;
  optind = 1;
  int c;
  double x = 0.0;
  while ((c = getopt_long(argc, argv, ":h", kOptions, NULL)) != -1) {
    switch (c) {
      case OPT_TO:
        o->to = optarg;
        o->to_given = 1;
        break;
      case OPT_PCAP:
        if (optarg[0] == '\0') {
          fprintf(stderr, "road: --pcap needs a file name\n");
          return 2;
        }
        o->pcap = optarg;
        break;
      case OPT_PORT:
        if (number("port", optarg, 1, 65535, 1, &x) != 0) return 2;
        o->port = (unsigned)x;
        break;
      case OPT_RATE:
        if (number("rate", optarg, 1, 1000, 0, &x) != 0) return 2;
        o->rate = x;
        break;
      case OPT_SECONDS:
        if (number("seconds", optarg, 0, 86400, 0, &x) != 0) return 2;
        o->seconds = x;
        break;
      case OPT_FRAMES:
        if (number("frames", optarg, 0, 1e9, 1, &x) != 0) return 2;
        o->frames = (long)x;
        break;
      case OPT_UNIVERSES:
        if (number("universes", optarg, 1, ROAD_MAX_UNIVERSES, 1, &x) != 0) return 2;
        o->universes = (unsigned)x;
        break;
      case OPT_SACN: o->sacn = 1; break;
      case OPT_MULTICAST: o->multicast = 1; break;
      case OPT_QUIET: o->quiet = 1; break;
      case OPT_HELP:
      case 'h': usage(stdout); return 1;
      case ':': {
        const char* name = option_name(optopt);
        fprintf(stderr, "road: --%s needs a value: %s\n", name != NULL ? name : "?",
                option_values(optopt));
        return 2;
      }
      default: {
        const char* name = option_name(optopt);
        if (name != NULL)
          fprintf(stderr, "road: --%s takes no value\n", name);
        else
          fprintf(stderr, "road: unknown option '%s' (see road --help)\n", argv[optind - 1]);
        return 2;
      }
    }
  }
  if (optind < argc) {
    fprintf(stderr, "road: unexpected argument '%s' (see road --help)\n", argv[optind]);
    return 2;
  }
  if (o->multicast && !o->sacn) {
    fprintf(stderr, "road: --multicast needs --sacn (Art-Net is sent to one address)\n");
    return 2;
  }
  if (o->port == 0) o->port = o->sacn ? 5568 : 6454;
  if (o->frames < 0) o->frames = (long)(o->rate * o->seconds + 0.5);
  return 0;
}

/* Stage times of the frames since the last report, in seconds. */
enum { ST_TICK, ST_FOLD, ST_COMPOSE, ST_PACKETS, ST_SEND, ST_COUNT };
static const char* kStageNames[ST_COUNT] = {"tick", "fold", "compose", "packets", "send"};

int main(int argc, char** argv) {
  Options opt;
  {
    const int p = parse(argc, argv, &opt);
    if (p == 1) return 0;
    if (p != 0) return 2;
  }

  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)opt.port);
  if (inet_pton(AF_INET, opt.to, &to.sin_addr) != 1) {
    fprintf(stderr, "road: --to must be an IPv4 address such as 127.0.0.1, not '%s'\n", opt.to);
    return 2;
  }
  /* With --multicast, --to names the interface; the destinations are the
   * universes' groups. */
  struct in_addr local;
  local.s_addr = opt.multicast && opt.to_given ? to.sin_addr.s_addr : htonl(INADDR_ANY);

  /* The library must speak the contract and interface of these headers. */
  if (ffi_vntcore_contract_version() != VNTCORE_CONTRACT_VERSION ||
      bind_vntcore_checksum_func_sacn_data_frame() !=
          BIND_VNTCORE_CHECKSUM_FUNC_SACN_DATA_FRAME_EXPECTED ||
      bind_vntcore_checksum_func_artnet_dmx_frame() !=
          BIND_VNTCORE_CHECKSUM_FUNC_ARTNET_DMX_FRAME_EXPECTED ||
      bind_vntcore_checksum_method_composerig_compose() !=
          BIND_VNTCORE_CHECKSUM_METHOD_COMPOSERIG_COMPOSE_EXPECTED) {
    fprintf(stderr, "road: the loaded vntcore does not match the headers of this program\n");
    return 1;
  }

  /* The sACN source identifier of this run: a random (version 4) UUID. */
  uint8_t cid[16];
  if (random_bytes(cid) != 0) {
    fprintf(stderr, "road: the system gave no random bytes for the source identifier\n");
    return 1;
  }
  cid[6] = (uint8_t)((cid[6] & 0x0F) | 0x40);
  cid[8] = (uint8_t)((cid[8] & 0x3F) | 0x80);
  static const char kSource[] = "vntcore road";

  CallStatus st = fresh_status();
  bind_vntcore_fn_func_vntcore_configure_pool(&st);
  if (st.code != 0) return failed("vntcore_configure_pool", &st);

  RoadRig rig;
  if (road_rig_init(&rig, opt.universes) != 0) {
    fprintf(stderr, "road: the rig of %u universes was refused\n", opt.universes);
    return 1;
  }
  const uint32_t U = rig.universes;
  /* The compose rig, built from the description read in place; its compose
   * goes over the worker pool for large rigs. */
  ForeignBytes desc = {(int32_t)rig.desc_len, rig.desc};
  void* compose_rig = bind_vntcore_fn_constructor_composerig_new(desc, &st);
  if (st.code != 0) {
    road_rig_free(&rig);
    return failed("ComposeRig::new", &st);
  }
  const size_t packet_size = opt.sacn ? 638 : 530;
  uint32_t* numbers = (uint32_t*)malloc(U * sizeof(uint32_t));
  uint32_t* sequences = (uint32_t*)malloc(U * sizeof(uint32_t));
  uint8_t* scratch = (uint8_t*)malloc(4 + 4 * (size_t)U);
  struct sockaddr_in* dest = (struct sockaddr_in*)malloc(U * sizeof(struct sockaddr_in));
  if (numbers == NULL || sequences == NULL || scratch == NULL || dest == NULL) {
    fprintf(stderr, "road: out of memory\n");
    return 1;
  }
  /* Art-Net port addresses from 0, sACN universes from 1; each universe's
   * destination is the one address, or its multicast group. */
  for (uint32_t u = 0; u < U; ++u) {
    numbers[u] = opt.sacn ? u + 1 : u;
    dest[u] = to;
    if (opt.multicast) dest[u].sin_addr.s_addr = htonl(0xEFFF0000u | (u + 1));
  }

  FILE* pcap = NULL;
  road_socket sock = ROAD_NO_SOCKET;
  int rc = 0;
  const char* const done_verb = opt.pcap != NULL ? "written" : "sent";
  if (opt.pcap != NULL) kStageNames[ST_SEND] = "write";
  long frames_done = 0, dropped = 0, send_errors = 0, packets_out = 0;
  long pcap_good = 0; /* capture bytes up to the last whole frame */
  const int terminal = stdout_is_terminal();
  const double start = now_seconds();
  if (opt.pcap != NULL) {
    pcap = fopen(opt.pcap, "wb");
    if (pcap == NULL) {
      fprintf(stderr, "road: cannot write %s: %s\n", opt.pcap, strerror(errno));
      rc = 1;
      goto done;
    }
  } else {
    if (net_start() != 0) {
      fprintf(stderr, "road: the network could not be started\n");
      rc = 1;
      goto done;
    }
    sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock == ROAD_NO_SOCKET) {
      fprintf(stderr, "road: no UDP socket: %s\n", net_error_text());
      rc = 1;
      goto done;
    }
    if (opt.multicast && net_multicast(sock, local) != 0) {
      fprintf(stderr, "road: multicast from %s is not possible: %s\n",
              opt.to_given ? opt.to : "the default interface", net_error_text());
      rc = 1;
      goto done;
    }
  }
  catch_stop_signals();
  if (!opt.quiet) {
    if (opt.multicast)
      printf(
          "road: %u universes, %u fixtures, sACN %s to the groups 239.255.0.1 to 239.255.%u.%u "
          "port %u at %.1f Hz, "
          "%ld frames\n",
          U, rig.fixture_count, pcap ? "written" : "sent", (unsigned)(U >> 8), (unsigned)(U & 0xFF),
          opt.port, opt.rate, opt.frames);
    else
      printf("road: %u universes, %u fixtures, %s %s %s:%u at %.1f Hz, %ld frames\n", U,
             rig.fixture_count, opt.sacn ? "sACN" : "Art-Net", pcap ? "written to" : "sent to",
             pcap ? opt.pcap : opt.to, opt.port, opt.rate, opt.frames);
    fflush(stdout);
  }
  if (pcap != NULL) {
    if (pcap_header(pcap) != 0 || fflush(pcap) != 0) {
      fprintf(stderr, "road: cannot write %s: %s\n", opt.pcap, strerror(errno));
      rc = 1;
      goto done;
    }
    pcap_good = ftell(pcap);
  }

  const double period = 1.0 / opt.rate;
  double stage[ST_COUNT] = {0}, total[ST_COUNT] = {0};
  long since_report = 0;
  long last_slot = -1;
  double last_report = start;

  /* Frame slot k is due at start + k x period. A slot whose time has fully
   * passed before its frame could start is dropped: the next frame covers
   * it, its effects advanced by the whole time since the last frame sent.
   * The packets' sequence numbers follow the slots. A capture file is
   * written as fast as possible with the slots' times. A stop signal ends
   * the run between frames. */
  for (long k = 0; k < opt.frames && g_stop_signal == 0; ++k) {
    if (pcap == NULL) {
      const double due = start + (double)k * period;
      const double now = now_seconds();
      if (now < due) {
        sleep_seconds(due - now);
        if (g_stop_signal != 0) break;
      } else if (now - due >= period && k + 1 < opt.frames) {
        ++dropped;
        continue;
      }
    }
    const double dt = last_slot < 0 ? 0.0 : (double)(k - last_slot) * period;
    last_slot = k;

    double t0 = now_seconds();
    if (road_tick(&rig, dt) != 0) {
      fprintf(stderr, "road: the effect tick failed\n");
      rc = 1;
      break;
    }
    double t1 = now_seconds();
    road_fold(&rig);
    double t2 = now_seconds();
    ForeignBytes frame = {(int32_t)rig.frame_len, rig.frame};
    /* A method call takes over one reference to the rig: hand it a clone. */
    void* ref = bind_vntcore_fn_clone_composerig(compose_rig, &st);
    if (st.code != 0) {
      rc = failed("ComposeRig clone", &st);
      break;
    }
    ByteBuffer composed = bind_vntcore_fn_method_composerig_compose(ref, frame, &st);
    /* Encoded as bytes: a big-endian length, then the universes. */
    if (st.code != 0 || composed.len != 4 + (uint64_t)U * 512) {
      release(composed);
      rc = failed("ComposeRig::compose", &st);
      break;
    }
    double t3 = now_seconds();

    for (uint32_t u = 0; u < U; ++u)
      sequences[u] = opt.sacn ? (uint32_t)(k % 256) : (uint32_t)(k % 255 + 1);
    ForeignBytes data = {(int32_t)((size_t)U * 512), composed.data + 4};
    ByteBuffer ports = u32_list(numbers, U, scratch, &st);
    if (st.code != 0) {
      release(composed);
      rc = failed("buffer_from_bytes", &st);
      break;
    }
    ByteBuffer seqs = u32_list(sequences, U, scratch, &st);
    if (st.code != 0) {
      release(ports);
      release(composed);
      rc = failed("buffer_from_bytes", &st);
      break;
    }
    ByteBuffer packets;
    if (opt.sacn) {
      /* Byte arguments are encoded as a big-endian length and the bytes;
       * strings travel as their bytes alone. */
      uint8_t cid_arg[20];
      be32(cid_arg, 16);
      memcpy(cid_arg + 4, cid, 16);
      ForeignBytes cid_bytes = {20, cid_arg};
      ForeignBytes name_bytes = {(int32_t)(sizeof kSource - 1), (const uint8_t*)kSource};
      ByteBuffer c = ffi_vntcore_buffer_from_bytes(cid_bytes, &st);
      ByteBuffer n = st.code == 0 ? ffi_vntcore_buffer_from_bytes(name_bytes, &st) : c;
      if (st.code != 0) {
        release(ports);
        release(seqs);
        if (n.data != c.data) release(c);
        release(composed);
        rc = failed("buffer_from_bytes", &st);
        break;
      }
      packets = bind_vntcore_fn_func_sacn_data_frame(ports, seqs, 100, 0, c, n, data, &st);
    } else {
      packets = bind_vntcore_fn_func_artnet_dmx_frame(ports, seqs, data, &st);
    }
    release(composed);
    /* The result is encoded as bytes: a big-endian length, then the packets. */
    const uint64_t frame_len = (uint64_t)U * packet_size;
    if (st.code != 0 || packets.len != 4 + frame_len ||
        packets.data[0] != (uint8_t)(frame_len >> 24) ||
        packets.data[1] != (uint8_t)(frame_len >> 16) ||
        packets.data[2] != (uint8_t)(frame_len >> 8) || packets.data[3] != (uint8_t)frame_len) {
      rc = failed(opt.sacn ? "sacn_data_frame" : "artnet_dmx_frame", &st);
      release(packets);
      break;
    }
    double t4 = now_seconds();

    int write_failed = 0;
    for (uint32_t u = 0; u < U && !write_failed; ++u) {
      const uint8_t* p = packets.data + 4 + (size_t)u * packet_size;
      if (pcap != NULL) {
        write_failed = pcap_packet(pcap, (double)k * period, ntohl(dest[u].sin_addr.s_addr),
                                   (uint16_t)opt.port, p, packet_size) != 0;
      } else if (net_send(sock, &dest[u], p, packet_size) != 0) {
        /* Reported once, with the system's reason; the rest are counted. */
        if (send_errors++ == 0) {
          char where[INET_ADDRSTRLEN] = "?";
          inet_ntop(AF_INET, &dest[u].sin_addr, where, sizeof where);
          fprintf(stderr, "road: sending to %s:%u failed: %s (further failures are counted)\n",
                  where, opt.port, net_error_text());
        }
      } else {
        ++packets_out;
      }
    }
    release(packets);
    /* A frame is in the capture once it is flushed whole. */
    if (pcap != NULL && (write_failed || fflush(pcap) != 0)) {
      fprintf(stderr, "road: cannot write %s: %s\n", opt.pcap, strerror(errno));
      rc = 1;
      break;
    }
    if (pcap != NULL) pcap_good = ftell(pcap);
    double t5 = now_seconds();

    const double d[ST_COUNT] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4};
    for (int s = 0; s < ST_COUNT; ++s) {
      stage[s] += d[s];
      total[s] += d[s];
    }
    ++frames_done;
    ++since_report;
    if (!opt.quiet && t5 - last_report >= 0.5) {
      /* The rate: frames since the last report over the time since it. */
      printf("%sframe %ld  %.1f Hz ", terminal ? "\r" : "", k + 1,
             (double)since_report / (t5 - last_report));
      for (int s = 0; s < ST_COUNT; ++s)
        printf(" %s %.3f ms", kStageNames[s], stage[s] * 1e3 / (double)since_report);
      printf("  dropped %ld%s", dropped, terminal ? " " : "\n");
      fflush(stdout);
      memset(stage, 0, sizeof stage);
      since_report = 0;
      last_report = t5;
    }
  }

  {
    const double elapsed = now_seconds() - start;
    double road = 0.0;
    for (int s = 0; s < ST_COUNT; ++s) road += total[s];
    if (!opt.quiet && terminal) printf("\n");
    if (g_stop_signal != 0) printf("road: stopped by signal %d\n", (int)g_stop_signal);
    printf("road: %ld frames %s in %.2f s (%.1f Hz), %ld dropped", frames_done, done_verb, elapsed,
           elapsed > 0.0 ? (double)frames_done / elapsed : 0.0, dropped);
    if (pcap == NULL) printf(", %ld send errors", send_errors);
    printf("\n");
    if (frames_done > 0) {
      printf("road: per frame %.3f ms:", road * 1e3 / (double)frames_done);
      for (int s = 0; s < ST_COUNT; ++s)
        printf(" %s %.3f ms (%.0f%%)", kStageNames[s], total[s] * 1e3 / (double)frames_done,
               road > 0.0 ? 100.0 * total[s] / road : 0.0);
      printf("\n");
    }
    /* Every send failed: nothing reached the network. */
    if (pcap == NULL && rc == 0 && frames_done > 0 && packets_out == 0) rc = 1;
  }

done:
  if (pcap != NULL) {
    /* A capture that could not be written whole keeps its whole frames only;
     * one without even its header is removed. */
    if (rc != 0 && pcap_good > 0 && file_cut(pcap, pcap_good) != 0) pcap_good = 0;
    if (fclose(pcap) != 0 && rc == 0) {
      fprintf(stderr, "road: cannot write %s: %s\n", opt.pcap, strerror(errno));
      rc = 1;
    }
    if (rc != 0 && pcap_good == 0) remove_capture(opt.pcap);
  }
  if (opt.pcap == NULL) net_stop(sock);
  {
    CallStatus fs = fresh_status();
    bind_vntcore_fn_free_composerig(compose_rig, &fs);
  }
  road_rig_free(&rig);
  free(numbers);
  free(sequences);
  free(scratch);
  free(dest);
  if (g_stop_signal != 0 && rc == 0) return end_by_signal((int)g_stop_signal);
  return rc;
}
