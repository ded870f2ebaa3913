// How a coordinator installs the program: `cmake --install` into a prefix,
// the Debian package CPack makes, its manual pages and the scheduling
// examples. The package is built from its own Release tree in a temporary
// directory, so these tests do not depend on how this tree was configured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../testutil.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::shell_quote;
using testutil::run_command;

const std::vector<std::string> kManualPages = {"tolvar.1", "tolvar.ctl.5", "compress.ctl.5",
                                               "flags.ctl.5"};

// Every file of an installed tree, relative to its prefix.
const std::vector<std::string> kInstalledFiles = {
    "bin/tolvar",
    "share/man/man1/tolvar.1.gz",
    "share/man/man5/tolvar.ctl.5.gz",
    "share/man/man5/compress.ctl.5.gz",
    "share/man/man5/flags.ctl.5.gz",
    "share/doc/tolvar/copyright",
    "share/doc/tolvar/changelog.gz",
    "share/doc/tolvar/examples/tolvar.ctl",
    "share/doc/tolvar/examples/compress.ctl",
    "share/doc/tolvar/examples/flags.ctl",
    "share/doc/tolvar/examples/run-week.sh",
    "share/doc/tolvar/examples/tolvar.cron",
    "share/doc/tolvar/examples/systemd/tolvar-test.service",
    "share/doc/tolvar/examples/systemd/tolvar-test.timer",
    "share/doc/tolvar/examples/systemd/tolvar-process.service",
    "share/doc/tolvar/examples/systemd/tolvar-process.timer",
    "share/doc/tolvar/examples/inbound/HUB200.Z75",
    "share/doc/tolvar/examples/master/NODE17.068",
};

// A command's output and status, stderr folded in.
testutil::CommandResult run(const std::string& cmd) {
  return run_command(cmd + " 2>&1 </dev/null");
}

// The package and its installation hold the Linux program only.
constexpr const char* kLinuxPackage = "the Debian package holds the Linux program";

TEST(Package, InstallPutsEveryPieceInPlace) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  testutil::ScopedTempDir prefix;
  testutil::CommandResult r = run("cmake --install " + shell_quote(TOLVAR_BINARY_DIR) +
                                  " --prefix " + shell_quote(prefix.path()));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& f : kInstalledFiles) {
    EXPECT_TRUE(fs::is_regular_file(prefix.file(f))) << f;
  }
  EXPECT_FALSE(fs::exists(prefix.file("share/doc/tolvar/examples/.gitattributes")));
  r = run(shell_quote(prefix.file("bin/tolvar")) + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Tolvar v1.13cb (LNX)\n");
}

TEST(Package, ManualPagesRenderWithoutWarnings) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  REQUIRE_TOOL("groff");
  for (const std::string& page : kManualPages) {
    SCOPED_TRACE(page);
    std::string path = shell_quote(std::string(TOLVAR_SOURCE_DIR) + "/docs/" + page);
    testutil::CommandResult r = run("groff -man -ww -z " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    if (testutil::have_tool("mandoc")) {
      // Style notes are advice; warnings and errors are faults of the page.
      r = run("mandoc -T lint -W warning " + path);
      EXPECT_EQ(r.output, "");
    }
    if (testutil::have_tool("man")) {
      r = run("MANWIDTH=80 man -l " + path + " >/dev/null");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.output, "");
    }
  }
}

// The units run the built program here, so that the check of the command
// line does not need an installed one.
TEST(Package, SchedulingUnitsVerify) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  REQUIRE_TOOL("systemd-analyze");
  testutil::ScopedTempDir dir;
  std::string units;
  for (const char* unit : {"tolvar-test.service", "tolvar-test.timer", "tolvar-process.service",
                           "tolvar-process.timer"}) {
    std::string text =
        testutil::read_file(std::string(TOLVAR_SOURCE_DIR) + "/examples/systemd/" + unit);
    for (std::string::size_type at; (at = text.find("/usr/bin/tolvar")) != std::string::npos;) {
      text.replace(at, 15, TOLVAR_EXE);
    }
    testutil::write_file(dir.file(unit), text);
    units += " " + shell_quote(dir.file(unit));
  }
  testutil::CommandResult r = run("systemd-analyze verify --man=no" + units);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

// Builds the package in its own Release tree under `tree`. Returns its path,
// or empty after a failure with the output in *output.
std::string build_package(const testutil::ScopedTempDir& tree, std::string* output) {
  std::string build = shell_quote(tree.file("build"));
  testutil::CommandResult r =
      run("cmake -S " + shell_quote(TOLVAR_SOURCE_DIR) + " -B " + build +
          " -DCMAKE_BUILD_TYPE=Release -DTOLVAR_TESTS=OFF >/dev/null && cmake --build " + build +
          " -j4 >/dev/null && cd " + build + " && cpack -G DEB >/dev/null");
  *output = r.output;
  return r.status == 0 ? tree.file("build/tolvar_1.13cb_amd64.deb") : "";
}

void check_control_fields_and_contents(const std::string& deb) {
  testutil::CommandResult info = run("dpkg-deb -I " + shell_quote(deb));
  ASSERT_EQ(info.status, 0) << info.output;
  for (const char* field : {" Package: tolvar\n", " Version: 1.13cb\n", " Section: net\n",
                            " Maintainer: tolvar developers <tolvar@nodelist.invalid>\n",
                            " Recommends: zip, unzip, arj\n",
                            " Description: nodelist segment maker for zone:net/node networks\n"}) {
    EXPECT_NE(info.output.find(field), std::string::npos) << field << info.output;
  }
  // The dependencies come from the program's own libraries.
  EXPECT_NE(info.output.find(" Depends: libc6 ("), std::string::npos) << info.output;

  testutil::CommandResult contents = run("dpkg-deb -c " + shell_quote(deb));
  ASSERT_EQ(contents.status, 0);
  for (const std::string& f : kInstalledFiles) {
    EXPECT_NE(contents.output.find(" ./usr/" + f + "\n"), std::string::npos) << f;
  }
  EXPECT_NE(contents.output.find(" ./usr/share/lintian/overrides/tolvar\n"), std::string::npos);
}

void check_lintian(const std::string& deb) {
  if (!testutil::have_tool("lintian")) {
    return;
  }
  testutil::CommandResult r = run("lintian --fail-on error,warning " + shell_quote(deb));
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* tag : {"\nE: ", "\nW: "}) {
    EXPECT_EQ(("\n" + r.output).find(tag), std::string::npos) << r.output;
  }
}

// Installing touches the system, so only CI, which runs as root on a
// machine of its own, does it.
void check_install_and_removal(const std::string& deb) {
  const char* ci = std::getenv("CI");
  if (geteuid() != 0 || ci == nullptr || std::string(ci) != "true" ||
      !testutil::have_tool("dpkg")) {
    return;
  }
  testutil::CommandResult r = run("dpkg -i " + shell_quote(deb));
  ASSERT_EQ(r.status, 0) << r.output;
  testutil::ScopedTempDir work;
  r = run("cd " + shell_quote(work.path()) + " && /usr/bin/tolvar -?");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("-Standard Functions:\n"), std::string::npos) << r.output;
  if (testutil::have_tool("man")) {
    r = run("man -w tolvar.ctl");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("/usr/share/man/man5/tolvar.ctl.5.gz"), std::string::npos) << r.output;
  }
  r = run("dpkg -r tolvar");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists("/usr/bin/tolvar"));
}

// One test, so the package is built once: its control fields and contents,
// lintian when installed, and in CI an installation and removal.
TEST(Package, DebianPackageBuildsChecksAndInstalls) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  if (TOLVAR_SANITIZED) {
    GTEST_SKIP() << "the package is built once, by the build without sanitizers";
  }
  REQUIRE_TOOL("cpack");
  REQUIRE_TOOL("dpkg-deb");
  REQUIRE_TOOL("dpkg-shlibdeps");
  testutil::ScopedTempDir tree;
  std::string output;
  std::string deb = build_package(tree, &output);
  ASSERT_FALSE(deb.empty()) << output;
  ASSERT_TRUE(fs::is_regular_file(deb));
  {
    SCOPED_TRACE("control fields and contents");
    check_control_fields_and_contents(deb);
  }
  {
    SCOPED_TRACE("lintian");
    check_lintian(deb);
  }
  {
    SCOPED_TRACE("installation");
    check_install_and_removal(deb);
  }
}

}  // namespace
