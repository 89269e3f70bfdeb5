// Without the Windows runtime this build answers as an empty world: scans
// find nothing and no device lookup finds a transmitter.
#include "scripted_runtime.hpp"

namespace vnt_ble::rt {

BleRuntime& default_runtime() {
  static BleRuntime* runtime = new scripted::ScriptedRuntime();
  return *runtime;
}

}  // namespace vnt_ble::rt
