/*
 * Wraps the system's loader, LoadLibrary on Windows and dlopen elsewhere, behind one handle that
 * the destructor releases. Addresses obtained through the object should therefore not be used
 * after it is gone.
 */
#include "platform/dynlib.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vntcore::platform {

#if defined(_WIN32)

DynLib::~DynLib() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DynLib::open(const std::string& path) {
  handle_ = LoadLibraryA(path.c_str());
  if (handle_ == nullptr)
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return handle_ != nullptr;
}

void* DynLib::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void pin_this_module() noexcept {
  HMODULE module = nullptr;
  // With the from-address flag the name argument is read as an address inside the module, here
  // this function's own.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&pin_this_module)), &module);
}

#else

DynLib::~DynLib() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool DynLib::open(const std::string& path) {
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups by others.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror may return null, from which a string must not be built.
    const char* e = dlerror();
    error_ = e != nullptr ? e : "dlopen failed";
  }
  return handle_ != nullptr;
}

void* DynLib::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void pin_this_module() noexcept {
  // Opening the already loaded module again with RTLD_NODELETE marks it as
  // never unloaded; the extra reference is kept on purpose.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&pin_this_module), &info) == 0 || info.dli_fname == nullptr)
    return;
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

#endif

}  // namespace vntcore::platform
