// This build talks to the Windows runtime.
#include "winrt_runtime.hpp"

namespace vnt_ble::rt {

BleRuntime& default_runtime() {
  static BleRuntime* runtime = new winrt::WinRtRuntime(winrt::runtime_functions());
  return *runtime;
}

}  // namespace vnt_ble::rt
