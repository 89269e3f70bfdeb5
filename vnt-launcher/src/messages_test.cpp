/*
 * Pins down the launcher's message texts and decides which channel each one reaches. The plain
 * tests compare the formatting functions with literal strings and need no backend. The Output
 * tests run on the scripted backend, whose files are real, so a startup log can be read back while
 * message boxes are only collected in a list. Log names hold the process id and the clock's
 * millisecond, so these tests control name clashes by moving the clock or leaving it still.
 */
#include "messages.hpp"

#include "fake_os.hpp"

namespace vntl::testing {
namespace {

// The unit is the largest one whose value reaches 1, and the fraction is exact with its trailing
// zeros cut: 999999 ns stays 999.999µs and does not round up to 1ms. Seconds are the top unit
// here, so a minute and a half is 90.05s.
TEST(DurationText, UnitsAndTrimmedFractions) {
  struct Case {
    std::int64_t ns;
    const char* text;
  } cases[] = {
      {2 * kSec, "2s"},
      {1500 * kMs, "1.5s"},
      {250 * kMs, "250ms"},
      {1 * kSec + 1, "1.000000001s"},
      {1 * kMs, "1ms"},
      {1234567, "1.234567ms"},
      {999999, "999.999\xC2\xB5s"},
      {1000, "1\xC2\xB5s"},
      {999, "999ns"},
      {0, "0ns"},
      {90 * kSec + 50 * kMs, "90.05s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(duration_text(std::chrono::nanoseconds(c.ns)), c.text) << c.ns;
}

// Accented letters are spelled as UTF-8 bytes. Some literals are split right after an escape
// because a hex escape takes in every hex digit that follows: "\xA9" joined to "er" would read as
// \xA9e.
TEST(Messages, CatalogueInBothLanguages) {
  // Taken from the build setting, so the expected M3 texts hold for whichever host is configured.
  const std::string host(download_host());
  struct Case {
    MessagePair got;
    std::string fr, en;
  } cases[] = {
      {msg_internal_error("panicked at a.cpp:1:2"),
       "Erreur interne du lanceur de Vantarel.\n\npanicked at a.cpp:1:2",
       "Internal error in the Vantarel launcher.\n\npanicked at a.cpp:1:2"},
      {msg_program_path("E"), "Chemin du programme illisible : E",
       "Cannot read the program path: E"},
      {msg_install_incomplete("Vantarel.exe"),
       "L'installation de Vantarel est incompl\xC3\xA8te : \xC2\xAB Vantarel.exe \xC2\xBB est "
       "introuvable.\n\n"
       "R\xC3\xA9installez Vantarel Ambrel depuis " +
           host + "/fr/telecharger/.",
       "This Vantarel installation is incomplete: \xE2\x80\x9CVantarel.exe\xE2\x80\x9D is "
       "missing.\n\n"
       "Please reinstall Vantarel Ambrel from " +
           host + "/download/."},
      {msg_profile_unavailable("F", "E"), "Profil inaccessible F : E", "Profile unavailable F: E"},
      {msg_lock("P", "E"), "Verrou P : E", "Lock P: E"},
      {msg_path_error("P", "E"), "P: E", "P: E"},
      {msg_java_start("E"),
       "Impossible de d\xC3\xA9marrer le moteur Java embarqu\xC3\xA9 (runtime\\bin\\javaw.exe) : "
       "E\n\n"
       "R\xC3\xA9installez Vantarel Ambrel.",
       "Cannot start the bundled Java runtime (runtime\\bin\\javaw.exe): E\n\nPlease reinstall "
       "Vantarel Ambrel."},
      {msg_java_exit(1, std::nullopt),
       "Vantarel s'est arr\xC3\xAAt\xC3\xA9 au d\xC3\xA9marrage (code 1 "
       "(0x00000001)).\n\nImpossible de cr\xC3\xA9"
       "er le journal Java.",
       "Vantarel stopped while starting (code 1 (0x00000001)).\n\nCould not create the Java log."},
      {msg_java_exit(static_cast<std::int32_t>(0xC0000005u), Path(os("L"))),
       "Vantarel s'est arr\xC3\xAAt\xC3\xA9 au d\xC3\xA9marrage (code -1073741819 "
       "(0xC0000005)).\n\nJournal Java : L",
       "Vantarel stopped while starting (code -1073741819 (0xC0000005)).\n\nJava log: L"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.fr, c.fr);
    EXPECT_EQ(c.got.en, c.en);
  }
  // The decimal part is the signed reading of the same 32 bits: 3221226505 - 4294967296 =
  // -1073740791.
  EXPECT_EQ(exit_code_text(static_cast<std::int32_t>(0xC0000409u)), "-1073740791 (0xC0000409)");
}

// The low ten bits of a Windows language id hold the primary language, and 0x0C is French. 0xFC0C
// & 0x3FF gives 0x0C and counts, while 0x0C00 & 0x3FF gives 0 although 0x0C appears in its upper
// byte.
TEST(Messages, FrenchForEveryRegionOnly) {
  for (std::uint16_t id : {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x000C, 0xFC0C})
    EXPECT_TRUE(ui_is_french(id)) << id;
  for (std::uint16_t id : {0x0409, 0x0407, 0x0410, 0x0000, 0x040B, 0x0C00})
    EXPECT_FALSE(ui_is_french(id)) << id;
}

TEST(Messages, FaultDescriptionNamesPlaceAndText) {
  // The next statement expects this line to be exactly one above it, so nothing may be put between
  // the two.
  const auto here = FaultPlace::current();
  EXPECT_EQ(here.line(), static_cast<unsigned>(__LINE__ - 1));
  EXPECT_NE(std::string_view(here.file_name()).find("messages_test.cpp"), std::string_view::npos);
  const std::string at = "panicked at " + std::string(here.file_name()) + ":" +
                         std::to_string(here.line()) + ":" + std::to_string(here.column());
  EXPECT_EQ(fault_description(here, ""), at);
  EXPECT_EQ(fault_description(here, "boom"), at + ":\nboom");
}

TEST(StartupLogName, MillisecondsFromFiletime) {
  EXPECT_EQ(unix_ms_from_filetime(0), 0u);
  // One tick before 1970 must give 0; an unsigned subtraction without a check would wrap to a huge
  // number.
  EXPECT_EQ(unix_ms_from_filetime(116444736000000000ull - 1), 0u);
  EXPECT_EQ(unix_ms_from_filetime(116444736000000000ull + 12345678), 1234u);  // 1.2345678 s
  EXPECT_EQ(startup_log_name(77, 1700000000123), "startup-crash-77-1700000000123.log");
}

class Output : public Install {};

TEST_F(Output, LogFolderFallsBackToTemporaryThenNothing) {
  const Path profile_logs = root / "profile" / "Vantarel Ambrel" / "logs";
  const Path temp_logs = root / "tmp" / "Vantarel Ambrel" / "logs";
  // The clock stands still, so all three names are equal. The first call takes the name in the
  // profile, the second in the temporary folder, and the third finds it used in both.
  auto first = startup_log_open(*fake);  // same millisecond for all three
  auto second = startup_log_open(*fake);
  auto third = startup_log_open(*fake);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path.parent_path(), profile_logs);
  EXPECT_EQ(second->path.parent_path(), temp_logs);
  EXPECT_EQ(first->path.filename(), second->path.filename());
  EXPECT_FALSE(third);

  fake->local_app_data.reset();  // no profile at all: straight to the temporary folder
  // A new millisecond gives a new name; with the old one the temporary folder would still be
  // occupied by the second log.
  fake->advance(kMs);
  auto fourth = startup_log_open(*fake);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->path.parent_path(), temp_logs);
}

TEST_F(Output, LocalAppDataResolution) {
  // A relative known folder is passed over for the environment value. When both are relative there
  // is no result, and an absolute known folder wins again at the end.
  fake->local_app_data = Path(os("relative"));
  fake->env_local_app_data = root / "env";
  EXPECT_EQ(local_app_data_dir(*fake), root / "env");
  fake->env_local_app_data = Path(os("also-relative"));
  EXPECT_FALSE(local_app_data_dir(*fake));
  fake->local_app_data = root / "known";
  EXPECT_EQ(local_app_data_dir(*fake), root / "known");
}

TEST_F(Output, ActivationArgumentSendsMessagesToALog) {
  fake->args = {os("--vnt-activate-update"), os("x")};
  // A regional French id, so this also shows that the log line follows the interface language.
  fake->language = 0x080C;
  show_message(*fake, msg_program_path("E"));
  EXPECT_TRUE(fake->boxes.empty());
  auto l = logs();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(read_text(l[0]), "Chemin du programme illisible : E\n");

  // The argument counts only in its exact case and in first place; both lists here lead to a
  // message box.
  for (auto args : {std::vector<OsString>{os("--VNT-ACTIVATE-UPDATE")},
                    std::vector<OsString>{os("x"), os("--vnt-activate-update")}}) {
    fake->args = args;
    show_error(*fake, "shown");
  }
  EXPECT_EQ(fake->boxes, (std::vector<std::string>{"shown", "shown"}));
}

}  // namespace
}  // namespace vntl::testing

namespace vntl::testing {
namespace {

#if !defined(_WIN32)
TEST_F(Output, InternalFaultShowsTheFaultAndEndsAbnormally) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the forked child keeps this fixture
  fake->args = {os("--vnt-activate-update")};
  // The fault hook takes no backend argument, so it has to be given one beforehand.
  set_fault_os(fake.get());
  const auto place = FaultPlace::current();
  // The fault happens in a forked child. Changes to the fake's memory are lost with it, but the
  // log is a real file that the parent can read. The empty pattern accepts whatever the child
  // prints.
  EXPECT_DEATH(launcher_fault("boom", place), "");
  // Clears the pointer while the fake still exists, since the fixture destroys it after the test.
  set_fault_os(nullptr);
  auto l = logs();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(read_text(l[0]), msg_internal_error(fault_description(place, "boom")).en + "\n");
}
#endif

}  // namespace
}  // namespace vntl::testing
