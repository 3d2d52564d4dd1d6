/*
 * Checks the platform layer's view of the host through a FaultEnv installed with ScopedEnv, which
 * fixes environment variables and the clock so results do not depend on the machine. Names from
 * the other platform's environment are answered from Linux variables or fixed folders, the user
 * data folder follows the desktop convention, and the clock is read through the env. Programs are
 * started from an argument list, and a program named with a drive and folder is resolved like any
 * runtime path.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/clock.h"
#include "platform/fault_env.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace tessaly::platform {
namespace {

// Clearing these names first leaves HOME and USER as the only sources, so each fallback below is
// derived from them or is a fixed folder. Lookup ignores letter case ("temp", "PROGRAMFILES"), and
// an unknown name gives "".
TEST(EnvironmentValue, OtherPlatformNamesMapToLinux) {
  FaultEnv env;
  ScopedEnv use(&env);
  for (const char* name : {"TEMP", "TMP", "USERPROFILE", "HOMEPATH", "HOMEDRIVE", "SYSTEMDRIVE",
                           "APPDATA", "ALLUSERSPROFILE", "ProgramFiles", "CommonProgramFiles",
                           "SystemRoot", "USERNAME", "TMPDIR", "XDG_CONFIG_HOME", "LOGNAME"}) {
    env.SetVariable(name, std::nullopt);
  }
  env.SetVariable("HOME", "/home/ana");
  env.SetVariable("USER", "ana");
  struct Case {
    const char* name;
    const char* value;
  };
  const Case unset[] = {
      {"TEMP", "/tmp"},           {"temp", "/tmp"},
      {"USERPROFILE", "/home/ana"}, {"HOMEPATH", "/home/ana"},
      {"HOMEDRIVE", ""},          {"SYSTEMDRIVE", ""},
      {"APPDATA", "/home/ana/.config"}, {"ALLUSERSPROFILE", "/etc/xdg"},
      {"ProgramFiles", "/usr"},   {"PROGRAMFILES", "/usr"},
      {"CommonProgramFiles", "/usr"}, {"SystemRoot", "/usr"},
      {"USERNAME", "ana"},        {"NOT_A_VARIABLE", ""},
  };
  for (const Case& c : unset) EXPECT_EQ(EnvironmentValue(c.name), c.value) << c.name;

  // Once the Linux variables exist, TEMP and APPDATA follow them instead of the fixed fallbacks.
  env.SetVariable("TMPDIR", "/var/tmp");
  env.SetVariable("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(EnvironmentValue("TEMP"), "/var/tmp");
  EXPECT_EQ(EnvironmentValue("APPDATA"), "/cfg");
  // A variable set under the other platform's name wins, also when the
  // application spells it in lower case.
  env.SetVariable("TEMP", "/data/tmp");
  env.SetVariable("APNAME", "KV");
  EXPECT_EQ(EnvironmentValue("TEMP"), "/data/tmp");
  EXPECT_EQ(EnvironmentValue("apname"), "KV");
  // Values reach the runtime in its code page.
  env.SetVariable("SHOP", "Año");
  // The UTF-8 value comes back as the single-byte code page spelling, one byte for the accented
  // letter.
  EXPECT_EQ(EnvironmentValue("SHOP"), "A\xF1o");
}

// An absolute XDG_DATA_HOME is used as it is; otherwise HOME plus "/.local/share" is used; with
// neither set the result is empty.
TEST(UserDataFolder, FollowsTheDesktopConvention) {
  FaultEnv env;
  ScopedEnv use(&env);
  struct Case {
    std::optional<std::string> xdg, home;
    const char* folder;
  };
  const Case cases[] = {
      {std::nullopt, "/home/ana", "/home/ana/.local/share"},
      {"/srv/ana-data", "/home/ana", "/srv/ana-data"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"share", "/home/ana", "/home/ana/.local/share"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    env.SetVariable("XDG_DATA_HOME", c.xdg);
    env.SetVariable("HOME", c.home);
    EXPECT_EQ(UserDataFolder(), c.folder) << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
}

TEST(Clock, ReadsThroughTheEnv) {
  FaultEnv env;
  ScopedEnv use(&env);
  LocalTime fixed;
  fixed.year = 2024;
  fixed.month = 2;
  fixed.day = 29;
  // 13 h, 5 min, 7 s and 250 ms give 46800000 + 300000 + 7000 + 250 = 47107250, the value checked
  // below. DateNumber packs year * 10000 + month * 100 + day.
  fixed.ms_of_day = 13 * 3600000 + 5 * 60000 + 7000 + 250;
  env.SetNow(fixed);
  EXPECT_EQ(DateNumber(LocalNow()), 20240229);
  EXPECT_EQ(LocalNow().ms_of_day, 47107250);
  // The real clock: a plausible moment.
  LocalTime now = PosixEnv().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_LT(now.ms_of_day, 86400000);
}

TEST(Programs, ArgumentsNeverPassThroughAShell) {
  testing::TempFolder folder;
  // The name holds a semicolon, $( ) and quotes. touch creating exactly this file shows the
  // argument arrived as one word.
  std::string odd = folder / "a; rm -rf b $(x) 'q'";
  int code = -1;
  ASSERT_EQ(RunProgram({"touch", odd}, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::exists(odd));
  // A return of 0 means the program ran, and its exit status comes back through code. A program
  // that cannot be found gives ENOENT, and StartProgram with an empty list gives EINVAL.
  ASSERT_EQ(RunProgram({"false"}, &code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(RunProgram({"no-such-program-anywhere"}, &code), ENOENT);
  EXPECT_EQ(StartProgram({"true"}), 0);
  EXPECT_EQ(StartProgram({}), EINVAL);
}

TEST(Programs, AProgramNamedWithAFolderIsARuntimePath) {
  FaultEnv env;
  ScopedEnv use(&env);
  // With drive B mapped to the root, the backslashed name is translated like a runtime path and
  // must reach a runnable program that exits 0.
  env.SetVariable("TESSALY_DRIVE_B", "/");
  int code = -1;
  ASSERT_EQ(RunProgram({"B:\\BIN\\TRUE"}, &code), 0);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tessaly::platform
