// Stands in for the host runtime in the launcher's tests. It appends one line
// per run to "stand-in-runs.txt" in its working directory (its arguments,
// then the runtime variables it can see), writes its options to standard
// error, and then behaves as VNTL_STAND_IN says:
//   exit:N            ends with exit code N
//   sleep-ms:N        runs N ms, then ends with 0
//   av-after-ms:N     runs N ms, then dies of an access violation
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#endif

extern char** environ;

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stderr), _O_BINARY);  // line feeds as written
#endif
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "\x1f" : "") + std::string(argv[i]);
  line += '\x1e';
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    if (v.find("JAVA") != std::string::npos || v.find("CLASSPATH") != std::string::npos ||
        v.find("Classpath") != std::string::npos || v.rfind("LOCALAPPDATA=", 0) == 0) {
      line += v + '\x1f';
    }
  }
  line += '\n';
  // One write, so that a reader never sees half a line as a whole one.
  if (std::FILE* f = std::fopen("stand-in-runs.txt", "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  for (int i = 1; i < argc; ++i) std::fprintf(stderr, "option %s\n", argv[i]);
  std::fflush(stderr);

  const char* what = std::getenv("VNTL_STAND_IN");
  const std::string mode = what != nullptr ? what : "exit:0";
  const auto colon = mode.find(':');
  const std::string verb = mode.substr(0, colon);
  const long n =
      colon == std::string::npos ? 0 : std::strtol(mode.c_str() + colon + 1, nullptr, 10);
  if (verb == "exit") return static_cast<int>(n);
  std::this_thread::sleep_for(std::chrono::milliseconds(n));
  if (verb == "av-after-ms") {
#if defined(_WIN32)
    // Unhandled, the exception ends the process with its code and no
    // debugger dialog.
    SetUnhandledExceptionFilter(
        [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler
    std::raise(SIGSEGV);
#endif
  }
  return 0;
}
