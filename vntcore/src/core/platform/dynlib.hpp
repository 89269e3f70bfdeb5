// Loading a shared library at run time and resolving its exports by name.
#pragma once

#include <string>

namespace vntcore::platform {

class DynLib {
 public:
  DynLib() = default;
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;
  ~DynLib();

  // Loads the library; on failure returns false and error() says why.
  bool open(const std::string& path);
  void* symbol(const char* name) const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Keeps the module (shared library or program) holding this code loaded until
// the process ends, whatever its loader later asks. Called before threads
// start that run the module's code for the rest of the process. Best effort:
// a refusal is ignored.
void pin_this_module() noexcept;

}  // namespace vntcore::platform
