// How a coordinator installs the program: `cmake --install` into a prefix,
// the Debian package debian/ makes (dpkg-buildpackage), its manual pages and
// the scheduling units. The packages are built from a copy of the checkout
// in a temporary directory, so these tests do not depend on how this tree
// was configured.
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
    "share/doc/tolvar/LICENSE",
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

void replace_all(std::string* text, const std::string& from, const std::string& to) {
  for (std::string::size_type at = 0; (at = text->find(from, at)) != std::string::npos;
       at += to.size()) {
    text->replace(at, from.size(), to);
  }
}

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

const std::vector<std::string> kUnits = {"tolvar-test.service",    "tolvar-test.timer",
                                         "tolvar-process.service", "tolvar-process.timer",
                                         "tolvar-toss.service",    "tolvar-failure@.service"};

// The services whose rating is held to kMostExposure: the runs and the
// tosser. The failure report needs sendmail, which may change user.
const std::vector<std::string> kHardenedServices = {"tolvar-test.service", "tolvar-process.service",
                                                    "tolvar-toss.service"};
constexpr double kMostExposure = 1.5;

// The overall exposure systemd-analyze gives the unit file at `path`, or
// 10 when it gives none.
double exposure(const std::string& path) {
  testutil::CommandResult r = run("systemd-analyze security --offline=true " + shell_quote(path));
  const std::string mark = "Overall exposure level for ";
  std::string::size_type at = r.output.find(mark);
  if (at == std::string::npos || (at = r.output.find(": ", at)) == std::string::npos) {
    ADD_FAILURE() << r.output;
    return 10;
  }
  return std::atof(r.output.c_str() + at + 2);
}

// systemd-analyze verify and the security rating of the units in `dir`.
void check_units(const std::string& dir) {
  std::string units;
  for (const std::string& unit : kUnits) {
    units += " " + shell_quote(dir + "/" + unit);
  }
  testutil::CommandResult r = run("systemd-analyze verify --man=no" + units);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  for (const std::string& service : kHardenedServices) {
    EXPECT_LE(exposure(dir + "/" + service), kMostExposure) << service;
  }
}

// The units of examples/systemd, with the programs of this tree in place
// of the installed ones, so that the check of the command lines does not
// need an installation.
TEST(Package, SchedulingUnitsVerifyAndAreHardened) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  REQUIRE_TOOL("systemd-analyze");
  testutil::ScopedTempDir dir;
  for (const std::string& unit : kUnits) {
    std::string text =
        testutil::read_file(std::string(TOLVAR_SOURCE_DIR) + "/examples/systemd/" + unit);
    replace_all(&text, "/usr/bin/tolvar", TOLVAR_EXE);
    replace_all(&text, "/usr/libexec/tolvar/failure-report",
                std::string(TOLVAR_SOURCE_DIR) + "/packaging/failure-report");
    if (!testutil::have_tool("crashmail")) {
      replace_all(&text, "/usr/bin/crashmail", "/bin/true");
    }
    testutil::write_file(dir.file(unit), text);
  }
  check_units(dir.path());
}

// A unit's status list: only the statuses of a run that did its work.
TEST(Package, UnitsFailOnTheStatusesOfAnUndoneWeek) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  std::string units = std::string(TOLVAR_SOURCE_DIR) + "/examples/systemd/";
  std::string test = testutil::read_file(units + "tolvar-test.service");
  std::string process = testutil::read_file(units + "tolvar-process.service");
  EXPECT_NE(test.find("\nSuccessExitStatus=3 4\n"), std::string::npos);
  EXPECT_NE(process.find("\nSuccessExitStatus=0 1\n"), std::string::npos);
  for (const std::string* unit : {&test, &process}) {
    EXPECT_NE(unit->find("\nOnFailure=tolvar-failure@%n.service\n"), std::string::npos);
    EXPECT_NE(unit->find("\nUser=ftn\n"), std::string::npos);
    EXPECT_NE(unit->find("\nWorkingDirectory=/var/lib/tolvar\n"), std::string::npos);
  }
  EXPECT_NE(process.find("\nOnSuccess=tolvar-toss.service\n"), std::string::npos);
}

// The files of the checkout (committed or not, without what git ignores),
// copied to `to`.
bool copy_checkout(const std::string& to, std::string* output) {
  // The last tar reads the pipe, so no other standard input is given.
  testutil::CommandResult r =
      run_command("mkdir -p " + shell_quote(to) + " && cd " + shell_quote(TOLVAR_SOURCE_DIR) +
                  " && git ls-files -z -co --exclude-standard | tar --null -T - -cf - 2>/dev/null "
                  "| tar -xf - -C " +
                  shell_quote(to) + " 2>&1");
  *output = r.output;
  return r.status == 0;
}

// Builds the binary package (or with `source` the source package) from a
// copy of the checkout in `parent`/src, with a fixed SOURCE_DATE_EPOCH.
// Returns the path of the .deb (or .dsc), or empty after a failure with
// the output in *output.
std::string build_package(const std::string& parent, bool source, std::string* output) {
  std::string src = parent + "/src";
  if (!fs::exists(src) && !copy_checkout(src, output)) {
    return "";
  }
  testutil::CommandResult r =
      run("cd " + shell_quote(src) + " && SOURCE_DATE_EPOCH=1798804800 dpkg-buildpackage -us -uc " +
          (source ? "-S" : "-b") + " >build.log 2>&1 || { tail -40 build.log; false; }");
  *output = r.output;
  if (r.status != 0) {
    return "";
  }
  return parent + (source ? "/tolvar_1.13cb.dsc" : "/tolvar_1.13cb_amd64.deb");
}

void check_control_fields_and_contents(const std::string& deb) {
  testutil::CommandResult info = run("dpkg-deb -I " + shell_quote(deb));
  ASSERT_EQ(info.status, 0) << info.output;
  for (const char* field : {" Package: tolvar\n", " Version: 1.13cb\n", " Section: net\n",
                            " Maintainer: tolvar developers <tolvar@nodelist.invalid>\n",
                            " Recommends: arj, unzip, zip\n",
                            " Description: nodelist segment maker for zone:net/node networks\n"}) {
    EXPECT_NE(info.output.find(field), std::string::npos) << field << info.output;
  }
  // The dependencies come from the program's own libraries.
  EXPECT_NE(info.output.find(" Depends: adduser, libc6 ("), std::string::npos) << info.output;

  testutil::CommandResult contents = run("dpkg-deb -c " + shell_quote(deb));
  ASSERT_EQ(contents.status, 0);
  for (std::string f : kInstalledFiles) {
    if (f == "share/doc/tolvar/LICENSE") {
      f = "share/doc/tolvar/copyright";
    }
    EXPECT_NE(contents.output.find(" ./usr/" + f + "\n"), std::string::npos) << f;
  }
  for (const char* f :
       {"usr/share/doc/tolvar/changelog.gz", "usr/share/doc/tolvar/README.Debian.gz",
        "usr/libexec/tolvar/failure-report", "etc/logrotate.d/tolvar",
        "lib/systemd/system/tolvar-failure@.service"}) {
    EXPECT_NE(contents.output.find(std::string(" ./") + f + "\n"), std::string::npos) << f;
  }
}

// Lintian on a .deb or a .dsc: no error and no warning.
void check_lintian(const std::string& package) {
  if (!testutil::have_tool("lintian")) {
    return;
  }
  testutil::CommandResult r = run("lintian --fail-on error,warning " + shell_quote(package));
  // Lintian's own note when CI runs it as root is no finding.
  const std::string root_note = "running with root privileges is not recommended!\n";
  if (r.output.compare(0, root_note.size(), root_note) == 0) {
    r.output.erase(0, root_note.size());
  }
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* tag : {"\nE: ", "\nW: "}) {
    EXPECT_EQ(("\n" + r.output).find(tag), std::string::npos) << r.output;
  }
}

// What an installation may change and a purge must put back: the ftn
// user and group, and every path the package makes or adjusts.
std::string system_state() {
  return run("getent passwd ftn; getent group ftn; for p in /usr/bin/tolvar /etc/tolvar "
             "/etc/logrotate.d/tolvar /var/lib/tolvar /var/spool/ftn /var/spool/ftn/inb "
             "/var/spool/ftn/outb /lib/systemd/system/tolvar-test.service "
             "/lib/systemd/system/tolvar-process.timer; do stat -c '%n %U:%G %a' $p || true; done")
      .output;
}

// The owner, group and mode of a path, as "ftn:ftn 755".
std::string owner_and_mode(const std::string& path) {
  return run("stat -c '%U:%G %a' " + shell_quote(path)).output;
}

void check_installed_set_up() {
  EXPECT_EQ(run("id -un ftn").output, "ftn\n");
  for (const char* dir :
       {"/var/lib/tolvar", "/var/lib/tolvar/mail", "/var/lib/tolvar/mail/tmp",
        "/var/lib/tolvar/mail/packets", "/var/spool/ftn/inb", "/var/spool/ftn/outb"}) {
    EXPECT_EQ(owner_and_mode(dir), "ftn:ftn 755\n") << dir;
  }
  testutil::CommandResult conffiles = run("dpkg-query --showformat='${Conffiles}' -W tolvar");
  for (const char* name : {"tolvar.ctl", "compress.ctl", "flags.ctl", "crashmail.prefs"}) {
    std::string conf = std::string("/etc/tolvar/") + name;
    EXPECT_EQ(owner_and_mode(conf), "root:root 644\n") << conf;
    EXPECT_NE(conffiles.output.find(" " + conf + " "), std::string::npos) << conffiles.output;
  }
  for (const char* name : {"tolvar.ctl", "compress.ctl", "flags.ctl", "mail/crashmail.prefs"}) {
    std::string link = std::string("/var/lib/tolvar/") + name;
    EXPECT_EQ(fs::read_symlink(link).string(), "/etc/tolvar/" + fs::path(name).filename().string());
  }
}

// The test run as the installed test unit makes it, as ftn in
// /var/lib/tolvar: a member's archived segment in binkd's inbound is taken
// in, and the member gets a receipt.
void check_test_run_as_ftn() {
  std::string unit = testutil::read_file("/lib/systemd/system/tolvar-test.service");
  std::string::size_type at = unit.find("\nExecStart=");
  ASSERT_NE(at, std::string::npos) << unit;
  at += 11;
  std::string command = unit.substr(at, unit.find('\n', at) - at);
  std::string member = "/var/spool/ftn/inb/HUB200.Z75";
  fs::copy_file(std::string(TOLVAR_EXAMPLES) + "/inbound/HUB200.Z75", member);
  run("chown ftn:ftn " + member);
  testutil::CommandResult r =
      run("cd /var/lib/tolvar && setpriv --reuid=ftn --regid=ftn --init-groups " + command);
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_FALSE(fs::exists(member)) << r.output;
  EXPECT_TRUE(fs::is_regular_file("/var/lib/tolvar/update/HUB200.075")) << r.output;
  EXPECT_EQ(owner_and_mode("/var/lib/tolvar/tolvar.log").substr(0, 8), "ftn:ftn ");
  // The receipt to the hub's coordinator, 2:5020/200.
  bool receipt = false;
  for (const auto& e : fs::directory_iterator("/var/lib/tolvar/netmail")) {
    std::string msg = testutil::read_file(e.path().string());
    receipt = receipt || (msg.find("File Receipt") != std::string::npos &&
                          msg.find("Maria Kuznetsova") != std::string::npos);
  }
  EXPECT_TRUE(receipt) << r.output;
}

// Installing touches the system, so only CI, which runs as root on a
// machine of its own, does it: the set-up the package makes, a test run as
// ftn with it, and a purge that puts the system back as it was.
void check_install_and_purge(const std::string& deb) {
  const char* ci = std::getenv("CI");
  if (geteuid() != 0 || ci == nullptr || std::string(ci) != "true" ||
      !testutil::have_tool("dpkg") || !testutil::have_tool("setpriv")) {
    return;
  }
  run("dpkg --purge tolvar");
  std::string before = system_state();
  testutil::CommandResult r = run("dpkg -i " + shell_quote(deb));
  ASSERT_EQ(r.status, 0) << r.output;
  check_installed_set_up();
  if (testutil::have_tool("systemd-analyze")) {
    SCOPED_TRACE("installed units");
    check_units("/lib/systemd/system");
  }
  if (testutil::have_tool("logrotate")) {
    r = run("logrotate --debug /etc/logrotate.d/tolvar");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("rotating pattern: /var/lib/tolvar/tolvar.log  weekly"),
              std::string::npos)
        << r.output;
  }
  // Installed, not enabled: the coordinator enables the timers.
  EXPECT_EQ(run("ls /etc/systemd/system/*.wants 2>/dev/null | grep tolvar").output, "");
  check_test_run_as_ftn();
  if (testutil::have_tool("man")) {
    r = run("man -w tolvar.ctl");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("/usr/share/man/man5/tolvar.ctl.5.gz"), std::string::npos) << r.output;
  }
  r = run("dpkg -r tolvar");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists("/usr/bin/tolvar"));
  // Removal keeps the coordinator's work and the settings.
  EXPECT_TRUE(fs::is_regular_file("/var/lib/tolvar/update/HUB200.075"));
  EXPECT_TRUE(fs::is_regular_file("/etc/tolvar/tolvar.ctl"));
  r = run("dpkg --purge tolvar");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(system_state(), before);
}

// One test, so the packages are built once: the binary package's control
// fields and contents, lintian on it and on the source package, a second
// build in another directory that gives the same bytes, and in CI an
// installation and purge.
TEST(Package, DebianPackageBuildsChecksAndInstalls) {
  SKIP_ON_WINDOWS(kLinuxPackage);
  if (TOLVAR_SANITIZED) {
    GTEST_SKIP() << "the package is built once, by the build without sanitizers";
  }
  for (const char* tool : {"git", "dpkg-buildpackage", "dpkg-deb", "dh"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir tree;
  std::string output;
  std::string deb = build_package(tree.file("one"), false, &output);
  ASSERT_FALSE(deb.empty()) << output;
  ASSERT_TRUE(fs::is_regular_file(deb));
  {
    SCOPED_TRACE("control fields and contents");
    check_control_fields_and_contents(deb);
  }
  {
    SCOPED_TRACE("lintian on the binary package");
    check_lintian(deb);
  }
  {
    SCOPED_TRACE("the source package");
    std::string dsc = build_package(tree.file("one"), true, &output);
    ASSERT_FALSE(dsc.empty()) << output;
    check_lintian(dsc);
  }
  {
    SCOPED_TRACE("a second build");
    std::string again = build_package(tree.file("two"), false, &output);
    ASSERT_FALSE(again.empty()) << output;
    EXPECT_EQ(testutil::read_file(again), testutil::read_file(deb));
  }
  {
    SCOPED_TRACE("installation");
    check_install_and_purge(deb);
  }
}

}  // namespace
