// The batch kernel export of the built library, called as the host's bridge
// calls it: records in as borrowed bytes, records out as a byte list,
// refusals in the call status.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

using Batch = ByteBuffer(std::uint32_t, ForeignBytes, CallStatus*);

TEST(FxBatchHost, RecordsInRecordsOutAndRefusals) {
  auto batch = core().fn<Batch>("bind_vntcore_fn_func_fx_batch");
  Status ok;
  const Bytes all = core().take(batch(33, borrow(le_doubles({3, 5, 0, 1})), &ok));
  ASSERT_EQ(ok.code(), 0);
  ASSERT_EQ(all.size(), 4u + 16u);  // big-endian count, then two doubles
  EXPECT_EQ(all[3], 16);
  EXPECT_EQ(le_double(all, 4), 0.75);
  EXPECT_EQ(le_double(all, 12), 0.0);

  for (std::uint32_t op : {0u, 26u, 59u, 64u, 0xFFFFFFFFu}) {
    Status s;
    batch(op, borrow(Bytes()), &s);
    EXPECT_EQ(s.code(), 1) << op;
    const Bytes e = core().take(s.st.error_buf);
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[3], 12) << op;  // FxInput
  }
  Status short_record;
  batch(20, borrow(le_doubles(std::vector<double>(19, 0.0))), &short_record);
  EXPECT_EQ(short_record.code(), 1);
  core().take(short_record.st.error_buf);
}

}  // namespace
}  // namespace vnthost
