// Entry point of the launcher program.
#include <cstdlib>
#include <exception>

#include "launcher.hpp"
#include "messages.hpp"

namespace {

// An escaped exception is an internal fault like a failed check.
[[noreturn]] void on_terminate() {
  std::string what = "uncaught exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {}
  }
  vntl::launcher_fault(what);
}

}  // namespace

int main(int argc, char** argv) {
  vntl::Os& os = vntl::native_os();
  vntl::set_fault_os(&os);
  std::set_terminate(on_terminate);
  vntl::set_process_args(argc, argv);
  std::exit(vntl::launcher_main(os));
}
