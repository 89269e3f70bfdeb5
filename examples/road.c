/* The output road, played by a host: every frame it ticks the effect engine,
 * folds the values into a compose frame, composes the universes, builds the
 * frame's Art-Net (or sACN) packets and sends them as UDP datagrams, or
 * writes them to a capture file. Calls the library only through its exports.
 *
 *   road [--to ADDRESS] [--port PORT] [--rate HZ] [--seconds S] [--frames N]
 *        [--universes U] [--sacn] [--pcap FILE] [--quiet]
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  ifndef _WIN32_WINNT
#    define _WIN32_WINNT 0x0601
#  endif
#  include <winsock2.h>
#  include <ws2tcpip.h>
#  include <windows.h>
typedef SOCKET road_socket;
#  define ROAD_NO_SOCKET INVALID_SOCKET
#else
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <sys/socket.h>
#  include <time.h>
#  include <unistd.h>
typedef int road_socket;
#  define ROAD_NO_SOCKET (-1)
#endif

#include "road_rig.h"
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

static void sleep_seconds(double s) {
  if (s <= 0.0) return;
#if defined(_WIN32)
  Sleep((DWORD)(s * 1000.0));
#else
  struct timespec t;
  t.tv_sec = (time_t)s;
  t.tv_nsec = (long)((s - (double)t.tv_sec) * 1e9);
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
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

/* Sends one datagram; 0 when the whole datagram went out. */
static int net_send(road_socket s, const struct sockaddr_in* to, const uint8_t* p, size_t n) {
  return sendto(s, (const char*)p, (int)n, 0, (const struct sockaddr*)to, sizeof *to) == (int)n ? 0 : 1;
}

/* ------------------------------------------------------------ capture file */

static void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* Classic pcap, raw IPv4 link type: every packet as an IPv4 UDP datagram
 * from the destination address to itself, without UDP checksum. */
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

static int pcap_packet(FILE* f, double t, uint32_t address, uint16_t port, const uint8_t* p, size_t n) {
  uint8_t h[16 + 28];
  const uint32_t total = (uint32_t)(28 + n);
  const uint32_t sec = (uint32_t)t;
  le32(h, sec);
  le32(h + 4, (uint32_t)((t - (double)sec) * 1e6));
  le32(h + 8, total);
  le32(h + 12, total);
  uint8_t* ip = h + 16;
  const uint8_t head[20] = {0x45, 0, (uint8_t)(total >> 8), (uint8_t)total, 0, 0, 0x40, 0, 64, 17, 0, 0,
                            (uint8_t)(address >> 24), (uint8_t)(address >> 16), (uint8_t)(address >> 8), (uint8_t)address,
                            (uint8_t)(address >> 24), (uint8_t)(address >> 16), (uint8_t)(address >> 8), (uint8_t)address};
  memcpy(ip, head, 20);
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += ((uint32_t)ip[i] << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = (uint8_t)(~sum >> 8);
  ip[11] = (uint8_t)~sum;
  const uint32_t udp_len = (uint32_t)(8 + n);
  const uint8_t udp[8] = {(uint8_t)(port >> 8), (uint8_t)port, (uint8_t)(port >> 8), (uint8_t)port,
                          (uint8_t)(udp_len >> 8), (uint8_t)udp_len, 0, 0};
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
  unsigned port;
  double rate;
  double seconds;
  long frames; /* < 0: from rate x seconds */
  unsigned universes;
  int sacn;
  const char* pcap;
  int quiet;
} Options;

static int usage(void) {
  fprintf(stderr,
          "usage: road [--to ADDRESS] [--port PORT] [--rate HZ] [--seconds S] [--frames N]\n"
          "            [--universes U] [--sacn] [--pcap FILE] [--quiet]\n"
          "  defaults: 127.0.0.1, 6454 (Art-Net) or 5568 (sACN), 44 Hz, 5 s, 8 universes (1..%u)\n",
          ROAD_MAX_UNIVERSES);
  return 2;
}

static int number(const char* s, double lo, double hi, double* out) {
  char* end = NULL;
  errno = 0;
  const double v = strtod(s, &end);
  if (errno != 0 || end == s || *end != '\0' || !(v >= lo && v <= hi)) return 1;
  *out = v;
  return 0;
}

static int parse(int argc, char** argv, Options* o) {
  o->to = "127.0.0.1";
  o->port = 0;
  o->rate = 44.0;
  o->seconds = 5.0;
  o->frames = -1;
  o->universes = 8;
  o->sacn = 0;
  o->pcap = NULL;
  o->quiet = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    double x = 0.0;
    if (strcmp(a, "--sacn") == 0) {
      o->sacn = 1;
      continue;
    }
    if (strcmp(a, "--quiet") == 0) {
      o->quiet = 1;
      continue;
    }
    if (v == NULL) return 1;
    ++i;
    if (strcmp(a, "--to") == 0) o->to = v;
    else if (strcmp(a, "--pcap") == 0) o->pcap = v;
    else if (strcmp(a, "--port") == 0 && number(v, 1, 65535, &x) == 0) o->port = (unsigned)x;
    else if (strcmp(a, "--rate") == 0 && number(v, 1, 1000, &x) == 0) o->rate = x;
    else if (strcmp(a, "--seconds") == 0 && number(v, 0, 86400, &x) == 0) o->seconds = x;
    else if (strcmp(a, "--frames") == 0 && number(v, 0, 1e9, &x) == 0) o->frames = (long)x;
    else if (strcmp(a, "--universes") == 0 && number(v, 1, ROAD_MAX_UNIVERSES, &x) == 0) o->universes = (unsigned)x;
    else return 1;
    if ((strcmp(a, "--port") == 0 || strcmp(a, "--frames") == 0 || strcmp(a, "--universes") == 0) && x != (double)(long)x)
      return 1;
  }
  if (o->port == 0) o->port = o->sacn ? 5568 : 6454;
  if (o->frames < 0) o->frames = (long)(o->rate * o->seconds + 0.5);
  return 0;
}

/* Stage times of the frames since the last report, in seconds. */
enum { ST_TICK, ST_FOLD, ST_COMPOSE, ST_PACKETS, ST_SEND, ST_COUNT };
static const char* const kStageNames[ST_COUNT] = {"tick", "fold", "compose", "packets", "send"};

int main(int argc, char** argv) {
  Options opt;
  if (parse(argc, argv, &opt) != 0) return usage();

  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)opt.port);
  if (inet_pton(AF_INET, opt.to, &to.sin_addr) != 1) {
    fprintf(stderr, "road: not an IPv4 address: %s\n", opt.to);
    return 2;
  }
  const uint32_t to_host = ntohl(to.sin_addr.s_addr);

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
  if (numbers == NULL || sequences == NULL || scratch == NULL) {
    fprintf(stderr, "road: out of memory\n");
    return 1;
  }
  /* Art-Net port addresses from 0, sACN universes from 1. */
  for (uint32_t u = 0; u < U; ++u) numbers[u] = opt.sacn ? u + 1 : u;
  /* A source identifier of this run for sACN. */
  uint8_t cid[16];
  {
    uint64_t x = (uint64_t)(now_seconds() * 1e9) ^ 0x9E3779B97F4A7C15ull ^ (uint64_t)(uintptr_t)&cid;
    for (int i = 0; i < 16; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      cid[i] = (uint8_t)x;
    }
  }
  static const char kSource[] = "vntcore road";

  FILE* pcap = NULL;
  road_socket sock = ROAD_NO_SOCKET;
  int rc = 0;
  if (opt.pcap != NULL) {
    pcap = fopen(opt.pcap, "wb");
    if (pcap == NULL || pcap_header(pcap) != 0) {
      fprintf(stderr, "road: cannot write %s\n", opt.pcap);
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
      fprintf(stderr, "road: no UDP socket\n");
      rc = 1;
      goto done;
    }
  }
  if (!opt.quiet)
    printf("road: %u universes, %u fixtures, %s %s %s:%u at %.1f Hz, %ld frames\n", U, rig.fixture_count,
           opt.sacn ? "sACN" : "Art-Net", pcap ? "written to" : "sent to", pcap ? opt.pcap : opt.to, opt.port,
           opt.rate, opt.frames);

  const double period = 1.0 / opt.rate;
  double stage[ST_COUNT] = {0}, total[ST_COUNT] = {0};
  long sent = 0, dropped = 0, since_report = 0, send_errors = 0;
  long last_slot = -1;
  const double start = now_seconds();
  double report_at = start + 0.5;

  /* Frame slot k is due at start + k x period. A slot whose time has fully
   * passed before its frame could start is dropped: the next frame covers
   * it, its effects advanced by the whole time since the last frame sent.
   * The packets' sequence numbers follow the slots. A capture file is
   * written as fast as possible with the slots' times. */
  for (long k = 0; k < opt.frames; ++k) {
    if (pcap == NULL) {
      const double due = start + (double)k * period;
      const double now = now_seconds();
      if (now < due) sleep_seconds(due - now);
      else if (now - due >= period && k + 1 < opt.frames) {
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

    for (uint32_t u = 0; u < U; ++u) sequences[u] = opt.sacn ? (uint32_t)(k % 256) : (uint32_t)(k % 255 + 1);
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
    if (st.code != 0 || packets.len != 4 + frame_len || packets.data[0] != (uint8_t)(frame_len >> 24) ||
        packets.data[1] != (uint8_t)(frame_len >> 16) || packets.data[2] != (uint8_t)(frame_len >> 8) ||
        packets.data[3] != (uint8_t)frame_len) {
      rc = failed(opt.sacn ? "sacn_data_frame" : "artnet_dmx_frame", &st);
      release(packets);
      break;
    }
    double t4 = now_seconds();

    for (uint32_t u = 0; u < U; ++u) {
      const uint8_t* p = packets.data + 4 + (size_t)u * packet_size;
      if (pcap != NULL) {
        if (pcap_packet(pcap, (double)k * period, to_host, (uint16_t)opt.port, p, packet_size) != 0) {
          fprintf(stderr, "road: cannot write %s\n", opt.pcap);
          rc = 1;
        }
      } else if (net_send(sock, &to, p, packet_size) != 0) {
        ++send_errors;
      }
    }
    release(packets);
    double t5 = now_seconds();
    if (rc != 0) break;

    const double d[ST_COUNT] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4};
    for (int s = 0; s < ST_COUNT; ++s) {
      stage[s] += d[s];
      total[s] += d[s];
    }
    ++sent;
    ++since_report;
    if (!opt.quiet && t5 >= report_at) {
      const double span = t5 - (report_at - 0.5);
      printf("\rframe %ld  %.1f Hz ", k + 1, (double)since_report / span);
      for (int s = 0; s < ST_COUNT; ++s) printf(" %s %.3f ms", kStageNames[s], stage[s] * 1e3 / (double)since_report);
      printf("  dropped %ld ", dropped);
      fflush(stdout);
      memset(stage, 0, sizeof stage);
      since_report = 0;
      report_at = t5 + 0.5;
    }
  }

  {
    const double elapsed = now_seconds() - start;
    double road = 0.0;
    for (int s = 0; s < ST_COUNT; ++s) road += total[s];
    if (!opt.quiet) printf("\n");
    printf("road: %ld frames sent in %.2f s (%.1f Hz), %ld dropped, %ld send errors\n", sent, elapsed,
           elapsed > 0.0 ? (double)sent / elapsed : 0.0, dropped, send_errors);
    if (sent > 0) {
      printf("road: per frame %.3f ms:", road * 1e3 / (double)sent);
      for (int s = 0; s < ST_COUNT; ++s)
        printf(" %s %.3f ms (%.0f%%)", kStageNames[s], total[s] * 1e3 / (double)sent,
               road > 0.0 ? 100.0 * total[s] / road : 0.0);
      printf("\n");
    }
  }

done:
  if (pcap != NULL && fclose(pcap) != 0) {
    fprintf(stderr, "road: cannot write %s\n", opt.pcap);
    rc = 1;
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
  return rc;
}
