// Arbitrary record buffers, operation numbers, paths and layouts through the
// colour exports of the built library, as the host calls them: color_batch
// (its sequential and parallel paths must give the same bytes),
// color_pixels_to_dmx, color_decompose, the record readers of
// gel_equivalence, and the six list readers of tungsten_inertia_step_batch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vntcore/bridge.h"
#include "fuzz_faults.hpp"
#include "vntcore/vntcore_interface.h"

namespace {

using Out = vnttest::ExportOut;

ForeignBytes borrow(const std::uint8_t* data, std::size_t size) {
  return ForeignBytes{static_cast<std::int32_t>(size), size == 0 ? nullptr : data};
}

using vnttest::owned;

// Both paths answer the same: same status, same bytes.
void same(const Out& a, const Out& b) {
  if (a.st.code != b.st.code || a.buf.len != b.buf.len) __builtin_trap();
  if (a.buf.len != 0 && std::memcmp(a.buf.data, b.buf.data, a.buf.len) != 0) __builtin_trap();
}

void put_u32_be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t u32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vnttest::NoNewFaults no_new_faults;
  if (size < 3 || size > (1u << 20)) return 0;
  const std::uint8_t which = data[0];
  const std::uint8_t* rest = data + 3;
  const std::size_t n = size - 3;
  switch (which % 5) {
    case 0: {
      // Mostly valid operations, sometimes any number at all.
      const std::uint32_t op = (data[1] & 0x80) != 0 && n >= 4 ? u32_at(rest) : data[1] % 48u;
      const std::uint32_t path = data[2] % 7u;
      Out by_threshold, seq, par;
      by_threshold.buf =
          bind_vntcore_fn_func_color_batch(op, path, borrow(rest, n), &by_threshold.st);
      seq.buf = bind_vntcore_fn_func_color_batch_forced(op, path, borrow(rest, n), 0, &seq.st);
      par.buf = bind_vntcore_fn_func_color_batch_forced(op, path, borrow(rest, n), 1, &par.st);
      same(seq, par);
      same(seq, by_threshold);
      if (seq.st.code != 0 && seq.st.code != 1) __builtin_trap();
      break;
    }
    case 1: {
      const std::uint32_t layout = data[1] % 6u;
      Out seq, par;
      seq.buf =
          bind_vntcore_fn_func_color_pixels_to_dmx_forced(layout, borrow(rest, n), 0, &seq.st);
      par.buf =
          bind_vntcore_fn_func_color_pixels_to_dmx_forced(layout, borrow(rest, n), 1, &par.st);
      same(seq, par);
      if (seq.st.code == 0 && seq.buf.len != 4 + n / 3 * layout) __builtin_trap();
      break;
    }
    case 2: {
      Out r;
      r.buf = bind_vntcore_fn_func_color_decompose(
          std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8,
          static_cast<std::int8_t>(data[1] >> 7), borrow(rest, n), &r.st);
      if (r.st.code == 0 && r.buf.len != 4 + 2 * n) __builtin_trap();
      break;
    }
    case 3: {
      // The light record, then the list of fixture records, split where the
      // second byte says.
      const std::size_t cut = n == 0 ? 0 : data[1] % (n + 1);
      Out r;
      r.buf =
          bind_vntcore_fn_func_gel_equivalence(owned(rest, cut), owned(rest + cut, n - cut), &r.st);
      if (r.st.code != 0 && r.st.code != 2) __builtin_trap();
      break;
    }
    case 4: {
      // Six lists cut from the bytes. With the low bit of the second byte
      // each part gets a count that fits it (f64 lists of 8-byte entries,
      // the flags a byte list); otherwise the parts go in as they are.
      const bool framed = (data[1] & 1) != 0;
      std::uint8_t parts[6][4 + 256];
      std::size_t lens[6];
      std::size_t at = 0;
      for (int k = 0; k < 6; ++k) {
        const std::size_t want = at < n ? rest[at++] : 0;
        const std::size_t take = std::min({want, n - at, std::size_t{256}});
        std::size_t body = take;
        std::size_t off = 0;
        if (framed) {
          const std::size_t width = k == 2 ? 1 : 8;
          body = take / width * width;
          put_u32_be(parts[k], static_cast<std::uint32_t>(body / width));
          off = 4;
        }
        if (body != 0) std::memcpy(parts[k] + off, rest + at, body);
        lens[k] = off + body;
        at += take;
      }
      double dt = 0.0;
      if (n - at >= 8) std::memcpy(&dt, rest + at, 8);
      Out r;
      r.buf = bind_vntcore_fn_func_tungsten_inertia_step_batch(
          owned(parts[0], lens[0]), owned(parts[1], lens[1]), owned(parts[2], lens[2]),
          owned(parts[3], lens[3]), owned(parts[4], lens[4]), owned(parts[5], lens[5]), dt, &r.st);
      if (r.st.code != 0 && r.st.code != 2) __builtin_trap();
      if (framed && r.st.code != 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
