// A control file the run may read but not write, as the package keeps its
// settings in /etc: the run reads it as any other. As root the run is made
// as the user nobody, since root may write to any file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../testutil.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::shell_quote;

TEST(ReadOnlyControlFile, IsReadAndTheRunDoesItsWork) {
  SKIP_ON_WINDOWS("file permissions are the Linux build's");
  testutil::ScopedTempDir dir;
  std::string week = dir.file("week");
  fs::copy(TOLVAR_EXAMPLES, week, fs::copy_options::recursive);
  fs::permissions(week + "/tolvar.ctl",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string launcher;
  if (geteuid() == 0) {
    REQUIRE_TOOL("setpriv");
    // The control file stays root's; everything else is nobody's.
    testutil::run_command("chmod 0755 " + shell_quote(dir.path()) + " && chown -R nobody " +
                          shell_quote(week) + " && chown root " +
                          shell_quote(week + "/tolvar.ctl"));
    launcher = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  }
  testutil::CommandResult r =
      scenario::run_in(launcher, TOLVAR_EXE, week, {"-T"}, "", "ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.output.find("Can not open file"), std::string::npos) << r.output;
  EXPECT_GE(r.status, 3) << r.output;
  EXPECT_LE(r.status, 5) << r.output;
  // The members' segments were taken in.
  EXPECT_FALSE(fs::exists(week + "/inbound/HUB200.Z75"));
  EXPECT_FALSE(fs::is_empty(week + "/update"));
}

}  // namespace
