// The runtime's flat functions, looked up in combase.dll so that the library
// still loads on systems without them.
#include "winrt_abi.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vnt_ble::winrt {

#if defined(_WIN32)
namespace {

template <class F>
void look_up(HMODULE module, const char* name, F& out) {
  FARPROC p = module != nullptr ? GetProcAddress(module, name) : nullptr;
  // Function pointers of the runtime's exports, typed as declared there.
  out = reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

RuntimeFunctions load() {
  RuntimeFunctions fn;
  HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (combase == nullptr) return fn;
  look_up(combase, "RoGetActivationFactory", fn.get_activation_factory);
  look_up(combase, "WindowsCreateString", fn.create_string);
  look_up(combase, "WindowsDeleteString", fn.delete_string);
  look_up(combase, "WindowsGetStringRawBuffer", fn.string_buffer);
  look_up(combase, "CoIncrementMTAUsage", fn.increment_mta_usage);
  // Without the string functions no class can be named: treat the runtime
  // as absent.
  if (fn.create_string == nullptr || fn.delete_string == nullptr || fn.string_buffer == nullptr)
    return {};
  return fn;
}

}  // namespace

const RuntimeFunctions& runtime_functions() {
  static const RuntimeFunctions fn = load();
  return fn;
}
#else
const RuntimeFunctions& runtime_functions() {
  static const RuntimeFunctions fn;
  return fn;
}
#endif

}  // namespace vnt_ble::winrt
