/*
 * Loads a shared library at run time and looks up its symbols, through the Win32 loader on Windows
 * and the dlopen family elsewhere. A lookup gives null until open has succeeded. The destructor
 * releases the library, so addresses taken from it must not be used after the object is gone.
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
  if (handle_ == nullptr) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return handle_ != nullptr;
}

void* DynLib::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

DynLib::~DynLib() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool DynLib::open(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    // dlerror may return null, and a std::string must not be assigned a null pointer.
    error_ = e != nullptr ? e : "dlopen failed";
  }
  return handle_ != nullptr;
}

void* DynLib::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

#endif

}  // namespace vntcore::platform
