// examples/run-week.sh as a coordinator may start it, from the checkout or
// from the installed examples: it works in a directory of its own and never
// deletes one it did not make.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../testutil.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::shell_quote;

// Runs the script at `script` with `args` (already quoted), temporary
// directories made under `tmp`.
testutil::CommandResult run_script(const std::string& script, const std::string& args,
                                   const std::string& tmp) {
  return testutil::run_command("TMPDIR=" + shell_quote(tmp) +
                               " ASAN_OPTIONS=verify_asan_link_order=0 bash " +
                               shell_quote(script) + " " + args + " 2>&1 </dev/null");
}

const std::string kScript = std::string(TOLVAR_EXAMPLES) + "/run-week.sh";

TEST(RunWeekScript, RefusesADirectoryItDidNotMakeAndReusesItsOwn) {
  SKIP_ON_WINDOWS("the script runs the Linux build");
  testutil::ScopedTempDir dir;
  std::string data = dir.file("coordinator");
  fs::create_directories(data + "/master");
  testutil::write_file(data + "/master/NET5020.068", "the coordinator's own\n");
  testutil::CommandResult r =
      run_script(kScript, shell_quote(TOLVAR_EXE) + " " + shell_quote(data), dir.path());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("was not made by this script"), std::string::npos) << r.output;
  EXPECT_EQ(testutil::read_file(data + "/master/NET5020.068"), "the coordinator's own\n");

  std::string own = dir.file("week");
  for (int run = 0; run < 2; ++run) {
    r = run_script(kScript, shell_quote(TOLVAR_EXE) + " " + shell_quote(own), dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_regular_file(own + "/tolvar.log")) << r.output;
  }
}

TEST(RunWeekScript, WithoutADirectoryWorksInANewTemporaryOne) {
  SKIP_ON_WINDOWS("the script runs the Linux build");
  testutil::ScopedTempDir dir;
  testutil::CommandResult r = run_script(kScript, shell_quote(TOLVAR_EXE), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  std::string::size_type at = r.output.find("Results are in ");
  ASSERT_NE(at, std::string::npos) << r.output;
  at += 15;
  std::string work = r.output.substr(at, r.output.find(":\n", at) - at);
  EXPECT_EQ(fs::path(work).parent_path(), fs::canonical(dir.path())) << work;
  EXPECT_TRUE(fs::is_regular_file(work + "/tolvar.log"));
}

// Outside a checkout (as installed under /usr/share/doc) the program is
// the installed one.
TEST(RunWeekScript, InstalledCopyRunsTheInstalledProgram) {
  SKIP_ON_WINDOWS("the script runs the Linux build");
  testutil::ScopedTempDir dir;
  fs::copy(TOLVAR_EXAMPLES, dir.file("examples"), fs::copy_options::recursive);
  testutil::CommandResult r = run_script(dir.file("examples/run-week.sh"), "", dir.path());
  if (fs::exists("/usr/bin/tolvar")) {
    EXPECT_EQ(r.status, 0) << r.output;
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("tolvar not found at /usr/bin/tolvar"), std::string::npos) << r.output;
  }
}

}  // namespace
