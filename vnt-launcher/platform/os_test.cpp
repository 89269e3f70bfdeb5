// The real backend of this platform (under Wine for the Windows build).
#include "fake_os.hpp"

#ifndef VNTL_STAND_IN_EXE
#error "the stand-in host's path is needed"
#endif

namespace vntl::testing {
namespace {

// Runs the platform's real backend against a temporary folder and a helper program, with the same
// checks for Windows and POSIX. Status and Result read in opposite ways: a Status holds the error,
// so ASSERT_FALSE on it means success, while a Result is true on success. start passes a mode to
// the helper in VNTL_STAND_IN, and the tests then look at its exit code and at the files left
// under root.
class NativeOs : public TempTree {
 protected:
  Os& n = native_os();
  Path stand_in() { return Path(utf8_to_os(VNTL_STAND_IN_EXE)); }
  Result<std::unique_ptr<Process>> start(std::string_view mode, const OsFile* err = nullptr) {
    ProcessDesc d;
    d.program = stand_in();
    // A space, a quote and a trailing backslash are the characters that Windows command-line
    // quoting must carry through unchanged.
    d.args = {os("first arg"), os("x\"y\\")};
    d.cwd = root;
    d.env = n.environment();
    d.env->push_back(os("VNTL_STAND_IN=" + std::string(mode)));
    d.stderr_file = err;
    return n.spawn(d);
  }
};

TEST_F(NativeOs, ExclusiveOpenKeepsOthersOut) {
  const Path p = root / "a.lock";
  auto first = n.open_exclusive(p);
  ASSERT_TRUE(first);
  // The first handle is still open, so even a second open in the same process must be refused.
  auto second = n.open_exclusive(p);
  ASSERT_FALSE(second);
  EXPECT_TRUE(is_sharing_violation(second.error()));
  first->close();
  EXPECT_TRUE(n.open_exclusive(p));
}

TEST_F(NativeOs, FilesAndFolders) {
  const Path f = root / "d" / "e" / "f.txt";
  ASSERT_FALSE(n.create_dirs(f.parent_path()));
  ASSERT_FALSE(n.create_dirs(f.parent_path()));  // already there
  auto c = n.create_new(f);
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->write_all("hello"));
  EXPECT_FALSE(n.create_new(f));
  ASSERT_FALSE(c->replace_content("bye"));
  c->close();
  EXPECT_EQ(read_text(f), "bye");
  EXPECT_EQ(*n.status(f), Kind::File);
  EXPECT_EQ(*n.link_status(root / "d"), Kind::Directory);
  EXPECT_FALSE(n.probe(root / "d"));
  auto missing = n.probe(root / "none");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(is_not_found(*missing));
  // Here the parent is missing too, which Windows reports with a different code; is_not_found
  // accepts both.
  EXPECT_TRUE(is_not_found(*n.probe(root / "none" / "deeper")));
  EXPECT_FALSE(n.error_message(*missing).empty());

  auto dir_not_empty = n.remove_dir(root / "d" / "e");
  ASSERT_TRUE(dir_not_empty);
  EXPECT_FALSE(is_not_found(*dir_not_empty));
  ASSERT_FALSE(n.copy_file(f, root / "g.txt"));
  ASSERT_FALSE(n.write_file(f, "new"));
  ASSERT_FALSE(n.rename(f, root / "g.txt"));  // replaces
  EXPECT_EQ(read_text(root / "g.txt"), "new");
  auto names = n.list_dir(root);
  ASSERT_TRUE(names);
  // Only d and g.txt are left directly under root, since the rename moved f.txt away.
  EXPECT_EQ(names->size(), 2u);
  auto fp = n.final_path(root / "d" / ".." / "d");
  ASSERT_TRUE(fp);
#if defined(_WIN32)
  EXPECT_TRUE(fp->native().starts_with(os("\\\\?\\")))
      << path_to_utf8(*fp);  // extended-length form
#else
  EXPECT_TRUE(fp->is_absolute());
#endif
  EXPECT_TRUE(fp->native().ends_with(os("d"))) << path_to_utf8(*fp);
}

TEST_F(NativeOs, ChildProcessWithErrorStreamAndExitCode) {
  auto log = n.create_new(root / "err.log");
  ASSERT_TRUE(log);
  auto p = start("exit:7", &log.value());
  ASSERT_TRUE(p) << p.error().code;
  EXPECT_NE((*p)->pid(), 0u);
  auto code = (*p)->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7u);
  const std::string runs = read_text(root / "stand-in-runs.txt");
  EXPECT_TRUE(runs.starts_with("first arg\x1fx\"y\\\x1e")) << runs;
  EXPECT_NE(read_text(root / "err.log").find("option first arg\n"), std::string::npos);
}

TEST_F(NativeOs, ChildRunningThenTerminated) {
  auto p = start("sleep-ms:20000");
  ASSERT_TRUE(p);
  auto st = (*p)->try_wait();
  ASSERT_TRUE(st);
  // The query succeeds but carries no code, because the child still has most of its 20 seconds to
  // sleep.
  EXPECT_FALSE(st->has_value());
  EXPECT_FALSE((*p)->terminate(1));
  auto code = (*p)->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1u);
}

TEST_F(NativeOs, AccessViolationReadsAsItsExceptionCode) {
  auto p = start("av-after-ms:0");
  ASSERT_TRUE(p);
  auto code = (*p)->wait();
  ASSERT_TRUE(code);
  // On POSIX this number comes from exit_code_of, on Windows from the system itself.
  EXPECT_EQ(*code, 0xC0000005u);
}

TEST_F(NativeOs, MissingProgramIsNotFound) {
  ProcessDesc d;
  d.program = root / "none.exe";
  d.cwd = root;
  auto p = n.spawn(d);
  // spawn itself must report the missing program, not a child that starts and then exits with a
  // code.
  ASSERT_FALSE(p);
  EXPECT_TRUE(is_not_found(p.error()));
}

TEST_F(NativeOs, Clocks) {
  const std::int64_t a = n.now_ns();
  n.sleep_ms(30);
  // Allows the sleep to measure up to one millisecond short.
  EXPECT_GE(n.now_ns() - a, 29'000'000);
  EXPECT_GT(n.system_time(), 133000000000000000ull);  // after 2022
  EXPECT_TRUE(n.temp_dir().is_absolute());
}

}  // namespace
}  // namespace vntl::testing
