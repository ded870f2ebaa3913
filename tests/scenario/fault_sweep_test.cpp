// The example week run once for every countable file call, that call
// failing: the test run (-T -LAS) of Wednesday and the processing run (-P
// -M=nodelist/NODELIST) of Thursday, each started from what the fault-free
// run before it left. After each run: every received file is in exactly one
// place and whole, nothing that the fault-free run keeps is lost, no file
// holds bytes that neither the fault-free run nor the start had, every
// stored message is complete, and a run whose files differ from the
// fault-free run's says so in its exit status. Then a fault-free run of the
// same kind follows: it leaves nothing of the stopped run behind, and the
// week is submitted exactly once.
// The Windows build sweeps the same week, every call of it, under wine
// (about a minute), with the member's archive as a cabinet and cabarc.exe
// as the archiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "platform/doslinux.h"
#include "publication_check.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using testutil::at;
using testutil::read_file;

// What the archive `path` holds, unpacked by the archiver of its kind (a
// zip or a cabinet), with that archiver's exit status: archives also record
// the time their members were written. A cabinet is unpacked by cabarc.exe
// under wine, which is slow, so each is unpacked once for its bytes.
std::string archive_contents(const std::string& path, const std::string& bytes) {
  if (bytes.rfind("PK\x03\x04", 0) == 0) {
    testutil::CommandResult r = testutil::run_command("unzip -p " + scenario::shell_quote(path));
    return "zip " + std::to_string(r.status) + ":" + r.output;
  }
  static std::map<std::string, std::string> unpacked;
  auto known = unpacked.find(bytes);
  if (known != unpacked.end()) {
    return known->second;
  }
  const scenario::Platform& p = scenario::platform();
  testutil::ScopedTempDir into;
  testutil::CommandResult r = testutil::run_command(
      "cd " + scenario::shell_quote(into.path()) + " && " + p.env + p.launcher + "cabarc.exe X " +
      scenario::shell_quote(scenario::system_path(path)) + " .\\\\ >/dev/null 2>&1");
  std::string out = "cab " + std::to_string(r.status) + ":";
  for (const auto& e : fs::directory_iterator(into.path())) {
    out += e.path().filename().string() + "=" + read_file(e.path().string()) + ";";
  }
  return unpacked[bytes] = out;
}

// Relative path -> bytes of every regular file under a directory; an
// archive by what it holds (archive_contents).
using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) {
      continue;
    }
    std::string bytes = read_file(e.path().string());
    if (bytes.rfind("PK\x03\x04", 0) == 0 ||
        (scenario::platform().windows && bytes.rfind("MSCF", 0) == 0)) {
      bytes = archive_contents(e.path().string(), bytes);
    }
    tree[fs::relative(e.path(), root).string()] = bytes;
  }
  return tree;
}

// The member's archived issue of the example week: the zip the example
// holds, or on Windows the same issue as the cabinet a Windows member
// would send (the Windows build unpacks with cabarc.exe).
std::string archived_hub200() {
  return scenario::platform().windows ? "inbound/HUB200.C75" : "inbound/HUB200.Z75";
}

// On Windows: the archivers of examples/windows/compress.ctl, the output
// published through cabarc (COMPRESS OTHER1), and the member's zip
// repacked as a cabinet.
void stage_windows_archivers(const std::string& dir) {
  const scenario::Platform& p = scenario::platform();
  fs::copy_file(dir + "/windows/compress.ctl", dir + "/compress.ctl",
                fs::copy_options::overwrite_existing);
  std::string ctl = read_file(dir + "/tolvar.ctl");
  std::string::size_type at = ctl.find("\nCOMPRESS ZIP");
  ASSERT_NE(at, std::string::npos);
  ctl.replace(at, 13, "\nCOMPRESS OTHER1");
  testutil::write_file(dir + "/tolvar.ctl", ctl);
  std::string cab = dir + "/inbound/cab";
  testutil::CommandResult r = testutil::run_command(
      "unzip -o -q " + scenario::shell_quote(dir + "/inbound/HUB200.Z75") + " -d " +
      scenario::shell_quote(cab) + " && cd " + scenario::shell_quote(cab) + " && " + p.env +
      p.launcher + "cabarc.exe -m mszip N ..\\\\HUB200.C75 HUB200.075 >/dev/null 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  fs::remove_all(cab);
  fs::remove(dir + "/inbound/HUB200.Z75");
}

// The example set-up with the file dates of its week (as run-week.sh sets
// them), for the build under test.
void stage_week(const std::string& dir) {
  fs::copy(TOLVAR_EXAMPLES, dir, fs::copy_options::recursive);
  fs::remove(dir + "/run-week.sh");
  fs::remove(dir + "/.gitattributes");
  if (scenario::platform().windows) {
    stage_windows_archivers(dir);
  }
  auto stamp = [&](const std::string& name, std::time_t t) {
    ASSERT_EQ(set_file_mtime(dir + "/" + name, t), 0) << name;
  };
  for (const char* m : {"HUB100.068", "HUB200.068", "NODE17.068"}) {
    stamp(std::string("master/") + m, at(2024, 3, 6, 12));
  }
  stamp("out/NET5020.068", at(2024, 3, 7, 10));
  stamp("nodelist/NODELIST.068", at(2024, 3, 8, 6));
  for (const std::string& r :
       {std::string("inbound/HUB100.075"), archived_hub200(), std::string("uploads/NODE17.D75")}) {
    stamp(r, at(2024, 3, 12, 18, 30));
  }
}

// The example set-up with both this week's issue and OUTDIFF published
// archived (each is 500 to 60000 bytes long), packed by pack.sh in place of
// zip (see write_packer). Wednesday's test run is made.
void stage_archived_week(const std::string& dir) {
  stage_week(dir);
  std::string ctl = read_file(dir + "/tolvar.ctl");
  ctl.replace(ctl.find("THRESHOLD 1000 60000"), 20, "THRESHOLD 500 60000");
  testutil::write_file(dir + "/tolvar.ctl", ctl);
  std::string arcs = read_file(dir + "/compress.ctl");
  arcs.replace(arcs.find("ADD zip -j -q %a %f"), 19, "ADD sh pack.sh %a %f");
  testutil::write_file(dir + "/compress.ctl", arcs);
  ASSERT_EQ(scenario::run_tolvar(dir, {"-T"}, "2024-03-13 10:00:00").status, 4);
}

// pack.sh: zip, except that the archive whose name ends in `cut` is cut to
// 60 bytes and the archiver fails.
void write_packer(const std::string& dir, const std::string& cut) {
  std::string script = "zip -j -q \"$1\" \"$2\" || exit $?\n";
  if (!cut.empty()) {
    script += "case \"$1\" in *" + cut +
              ") head -c 60 \"$1\" >\"$1.cut\"; mv \"$1.cut\" \"$1\"; exit 18 ;; esac\n";
  }
  testutil::write_file(dir + "/pack.sh", script);
}

// A run of tolvar_faults and what it left.
struct Outcome {
  scenario::RunResult run;
  long calls = 0;
  std::string failed;  // the call that failed, as the plan names it
  Tree tree;
};

// Runs `args` at `when` on a fresh copy (file dates kept) of `base` in
// `work`, the `fail_at`th countable call failing (0: none).
Outcome run_with_fault(const std::string& base, const std::string& work,
                       const std::vector<std::string>& args, const std::string& when,
                       long fail_at) {
  fs::remove_all(work);
  testutil::run_command("cp -a " + scenario::shell_quote(base) + " " + scenario::shell_quote(work));
  scenario::FaultRun f =
      scenario::run_faults(work, args, when, fail_at, "UBSAN_OPTIONS=print_stacktrace=1");
  Outcome o;
  o.run = f.run;
  o.calls = f.calls;
  o.failed = f.failed;
  o.tree = snapshot(work);
  return o;
}

bool is_message(const std::string& path) {
  return path.rfind("netmail/", 0) == 0;
}

// Files a run stopped by a fault may leave for the next run to finish or
// remove: an archive's private unpacking directory, and the record of a
// submission that was sent but not yet recorded as the last one.
bool is_leftover(const std::string& path) {
  return path.find("/tvunpack.tmp/") != std::string::npos || path == "lastsub.new" ||
         path == "submit.jnl";
}

// Files whose bytes legitimately vary with a failure: the log, and the
// temporary files a stopped run leaves in the working directory for the
// next run to delete.
bool is_free(const std::string& path) {
  return path == "tolvar.log" || (path.find('/') == std::string::npos && path.size() > 4 &&
                                  path.compare(path.size() - 4, 4, ".tmp") == 0);
}

std::vector<std::string> messages(const Tree& tree) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : tree) {
    if (is_message(path)) {
      out.push_back(bytes);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A stored message is whole: the 190-byte header, then text ending in its
// one NUL.
bool message_is_whole(const std::string& bytes) {
  return bytes.size() > 190 && bytes.back() == '\0' && bytes.find('\0', 190) == bytes.size() - 1;
}

// The arrival report is whole: its heading, one line for each of the three
// segments in the master section, and the update section, every line ended
// (read in the Linux form).
bool report_is_whole(const std::string& written) {
  const std::string bytes = scenario::as_linux(written);
  std::string::size_type master = bytes.find("Last Processed Files:\n\n");
  std::string::size_type updates = bytes.find("\nUpdates to be processed:\n\n");
  if (bytes.rfind("Segment file Dates for the week of ", 0) != 0 || master == std::string::npos ||
      updates == std::string::npos || bytes.back() != '\n') {
    return false;
  }
  std::string section = bytes.substr(master, updates - master);
  return std::count(section.begin(), section.end(), '\n') == 2 + 3;
}

// A file received by the run and the places it may be in: each with the
// bytes it must hold there.
struct Received {
  std::string what;
  std::vector<std::pair<std::string, std::string>> places;
};

// What one sweep runs and what it holds its outcomes to.
struct Sweep {
  std::string name;  // "intake" or "process", as the failure messages name them
  std::vector<std::string> args;
  std::string when;
  int lowest_failure;  // the lowest exit status that reports a failure
  int lowest_level;    // the range of this run's levels
  std::vector<Received> received;
  // Alternative bytes a file may hold after a failed run, as the program
  // means it to (the previous issue put back in place of this week's).
  std::map<std::string, std::string> also_right;
  // When set: the published files of these names are held to agree with
  // the issue beside them after each run.
  const publication::Names* published = nullptr;
};

// The invariants one outcome breaks, each as a line of text.
std::vector<std::string> broken(const Sweep& s, const Tree& base, const Tree& ref,
                                const Outcome& o) {
  std::vector<std::string> out;
  const Tree& t = o.tree;
  int st = o.run.status;
  if (st < 0 || o.run.console.find("Sanitizer") != std::string::npos ||
      o.run.console.find("runtime error") != std::string::npos) {
    out.push_back("crashed (status " + std::to_string(st) + ")");
  }
  bool in_range = (st >= s.lowest_level && st <= s.lowest_level + 2) || st > 5;
  if (!in_range) {
    out.push_back("exit status " + std::to_string(st) + " is not one of this run");
  }

  for (const Received& r : s.received) {
    int whole = 0;
    for (const auto& [path, bytes] : r.places) {
      auto it = t.find(path);
      if (it == t.end()) {
        continue;
      }
      if (it->second == bytes) {
        ++whole;
      } else {
        out.push_back(r.what + ": " + path + " is not whole");
      }
    }
    if (whole != 1) {
      out.push_back(r.what + " is in " + std::to_string(whole) + " places");
    }
  }

  for (const auto& [path, bytes] : base) {
    auto kept = ref.find(path);
    if (kept != ref.end() && kept->second == bytes && !is_free(path) &&
        (t.count(path) == 0 || t.at(path) != bytes)) {
      out.push_back("lost " + path);
    }
  }
  std::set<std::string> received_places;
  for (const Received& r : s.received) {
    for (const auto& place : r.places) {
      received_places.insert(place.first);
    }
  }
  bool differs = messages(t) != messages(ref);
  for (const auto& [path, bytes] : t) {
    if (is_message(path)) {
      if (!message_is_whole(bytes)) {
        out.push_back("message " + path + " is not whole");
      }
      continue;
    }
    if (is_free(path)) {
      continue;
    }
    auto r = ref.find(path);
    bool as_ref = r != ref.end() && r->second == bytes;
    differs = differs || !as_ref;
    if (received_places.count(path) != 0 || is_leftover(path)) {
      continue;  // held to the places it may be in, above; or to the next run
    }
    if (path == "lastin.txt") {
      // It reports where the segments are, which a failure may change.
      if (!report_is_whole(bytes)) {
        out.push_back("lastin.txt is not whole");
      }
      continue;
    }
    auto b = base.find(path);
    auto alt = s.also_right.find(path);
    bool as_base = b != base.end() && b->second == bytes;
    bool as_alt = alt != s.also_right.end() && alt->second == bytes;
    if (!as_ref && !as_base && !as_alt) {
      out.push_back(path + " holds bytes of neither the fault-free run nor the start");
    }
  }
  for (const auto& [path, bytes] : ref) {
    if (!is_message(path) && !is_free(path) && t.count(path) == 0) {
      differs = true;
    }
  }
  if (differs && st < s.lowest_failure) {
    out.push_back("files differ from the fault-free run's, but exit status " + std::to_string(st));
  }
  return out;
}

// The subjects of the messages in `tree`.
std::multiset<std::string> subjects(const Tree& tree) {
  std::multiset<std::string> out;
  for (const auto& [path, bytes] : tree) {
    if (is_message(path)) {
      out.insert(testutil::read_stored_msg(bytes).subject);
    }
  }
  return out;
}

// What the next, fault-free run of the same kind must make of an outcome:
// no leftover of the stopped run remains, every message is whole, and the
// week is submitted exactly once however the stopped run ended.
std::vector<std::string> broken_after_next(const Outcome& next, const std::string& submission) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : next.tree) {
    if (is_leftover(path)) {
      out.push_back("the next run left " + path);
    }
    if (is_message(path) && !message_is_whole(bytes)) {
      out.push_back("after the next run, message " + path + " is not whole");
    }
  }
  if (!submission.empty() && subjects(next.tree).count(submission) != 1) {
    out.push_back("after the next run, " + submission + " is submitted " +
                  std::to_string(subjects(next.tree).count(submission)) + " times");
  }
  return out;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"faketime", "zip", "unzip"}) {
      REQUIRE_TOOL(tool);
    }
    start_ = dir_.file("start");
    stage_week(start_);
    // Wednesday's fault-free run: where Thursday's runs start.
    wednesday_ = dir_.file("wednesday");
    Outcome ok = run_with_fault(start_, wednesday_, kTestArgs, kWednesday, 0);
    ASSERT_EQ(ok.run.status, 4) << ok.run.console;
  }

  // Runs the sweep from `base` and reports every invariant broken.
  void sweep(const Sweep& s, const std::string& base) {
    Tree base_tree = snapshot(base);
    Outcome ref = run_with_fault(base, dir_.file("ref"), s.args, s.when, 0);
    ASSERT_GE(ref.run.status, s.lowest_level) << ref.run.console;
    ASSERT_LT(ref.run.status, s.lowest_failure) << ref.run.console;
    ASSERT_GT(ref.calls, 0);
    // This week's submission: the message the fault-free run adds whose
    // subject names a file of the output directory.
    std::string submission;
    for (const std::string& subject : subjects(ref.tree)) {
      if (scenario::as_linux(subject).rfind("out/", 0) == 0 &&
          subjects(base_tree).count(subject) == 0) {
        submission = subject;
      }
    }
    for (long n = 1; n <= ref.calls; ++n) {
      Outcome o = run_with_fault(base, dir_.file("work"), s.args, s.when, n);
      EXPECT_FALSE(o.failed.empty()) << s.name << " call " << n << " did not fail";
      std::vector<std::string> violations = broken(s, base_tree, ref.tree, o);
      Outcome next = run_with_fault(dir_.file("work"), dir_.file("next"), s.args, s.when, 0);
      for (const std::string& v : broken_after_next(next, submission)) {
        violations.push_back(v);
      }
      if (s.published != nullptr) {
        for (const std::string& v : publication::disagreements(dir_.file("work"), *s.published)) {
          violations.push_back(v);
        }
        for (const std::string& v : publication::disagreements(dir_.file("next"), *s.published)) {
          violations.push_back("after the next run, " + v);
        }
      }
      for (const std::string& v : violations) {
        ADD_FAILURE() << s.name << " run, call " << n << " (" << o.failed << "): " << v << "\n"
                      << o.run.console;
      }
    }
  }

  // The processing run of Thursday swept from the Wednesday state in
  // `wednesday`; `published` as in Sweep.
  void processing_sweep(const std::string& wednesday, const publication::Names* published) {
    Sweep s{"process", {"-P", "-M=nodelist/NODELIST"}, "2024-03-14 10:00:00", 2, 0, {}, {}};
    s.published = published;
    for (const char* name : {"HUB100.075", "HUB200.075", "NODE17.075"}) {
      std::string bytes = read_file(wednesday + "/update/" + name);
      s.received.push_back(Received{
          name, {{std::string("update/") + name, bytes}, {std::string("master/") + name, bytes}}});
    }
    // A failed run puts last week's issue back in place of this week's, and
    // merges that into the nodelist.
    s.also_right["out/NET5020.075"] = example("out/NET5020.068");
    // A run that fails before it submits records last week's issue as the
    // last one submitted, so that the next run still finds the week changed.
    s.also_right["lastsub.lst"] = example("out/NET5020.068");
    std::string previous = wednesday + ".previous";
    testutil::run_command("cp -a " + scenario::shell_quote(wednesday) + " " +
                          scenario::shell_quote(previous));
    fs::copy_file(previous + "/out/NET5020.068", previous + "/out/NET5020.075");
    // On Wednesday a plain run only tests (and finds nothing new) and merges.
    scenario::RunResult merged =
        scenario::run_tolvar(previous, {"-M=nodelist/NODELIST"}, kWednesday);
    ASSERT_EQ(merged.status, 3) << merged.console;
    s.also_right["nodelist/NODELIST.999"] = read_file(previous + "/nodelist/NODELIST.999");
    sweep(s, wednesday);
  }

  std::string example(const std::string& name) const {
    return read_file(std::string(TOLVAR_EXAMPLES) + "/" + name);
  }
  std::string at_wednesday(const std::string& name) const {
    return read_file(wednesday_ + "/" + name);
  }

  const std::vector<std::string> kTestArgs{"-T", "-LAS"};
  const std::string kWednesday = "2024-03-13 10:00:00";
  testutil::ScopedTempDir dir_;
  std::string start_;
  std::string wednesday_;
};

TEST_F(FaultSweep, TestRunOfTheWeek) {
  std::string hub200 = at_wednesday("update/HUB200.075");
  std::string node17 = at_wednesday("update/NODE17.075");
  Tree start = snapshot(start_);
  Sweep s{"intake", kTestArgs, kWednesday, 5, 3, {}, {}};
  s.received = {
      {"HUB100.075",
       {{"inbound/HUB100.075", example("inbound/HUB100.075")},
        {"update/HUB100.075", example("inbound/HUB100.075")},
        {"bad/HUB100.075", example("inbound/HUB100.075")}}},
      {archived_hub200().substr(8),
       {{archived_hub200(), start.at(archived_hub200())},
        {"inbound/HUB200.075", hub200},
        {"update/HUB200.075", hub200},
        {"bad/HUB200.075", hub200}}},
      {"NODE17.D75",
       {{"uploads/NODE17.D75", example("uploads/NODE17.D75")},
        {"bad/NODE17.D75", example("uploads/NODE17.D75")},
        {"update/NODE17.075", node17}}},
  };
  sweep(s, start_);
}

TEST_F(FaultSweep, ProcessingRunOfTheWeek) {
  processing_sweep(wednesday_, nullptr);
}

// The same with this week's issue and OUTDIFF both archived: after every
// fault each archive and difference file agrees with the issue beside it.
TEST_F(FaultSweep, ProcessingRunWithEverythingArchived) {
  SKIP_ON_WINDOWS("its archiver is a shell script (pack.sh), which a Windows program cannot start");
  std::string wednesday = dir_.file("archived");
  stage_archived_week(wednesday);
  write_packer(wednesday, "");
  static const publication::Names kNames{"out/", "NET5020", "NETDIFF5"};
  processing_sweep(wednesday, &kNames);
}

// An accepted issue that cannot be moved into Master (here an old directory
// of its name stands there, older than last week's issue so that it is not
// taken for the newest): the processing run compiles nothing, keeps last
// week's issue and ends with 2, instead of publishing last week's segments
// as this week's with "no fatal errors".
TEST(FailedMoveIntoMaster, EndsTheProcessingRunWithLevel2) {
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir dir;
  std::string week = dir.file("week");
  stage_week(week);
  ASSERT_EQ(scenario::run_tolvar(week, {"-T"}, "2024-03-13 10:00:00").status, 4);
  std::string waiting = read_file(week + "/update/HUB200.075");
  fs::create_directory(week + "/master/HUB200.075");
  testutil::write_file(week + "/master/HUB200.075/x", "");
  ASSERT_EQ(set_file_mtime(week + "/master/HUB200.075", at(2024, 3, 1)), 0);

  scenario::RunResult r =
      scenario::run_tolvar(week, {"-P", "-M=nodelist/NODELIST"}, "2024-03-14 10:00:00");
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_NE(r.console.find("Unable to move update/HUB200.075 to master/\n"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(read_file(week + "/update/HUB200.075"), waiting);
  std::string last_week = read_file(std::string(TOLVAR_EXAMPLES) + "/out/NET5020.068");
  EXPECT_EQ(read_file(week + "/out/NET5020.068"), last_week);
  if (testutil::exists(week + "/out/NET5020.075")) {
    EXPECT_EQ(read_file(week + "/out/NET5020.075"), last_week) << "not the previous issue";
  }
  const char* published = scenario::platform().windows ? "/out/NET5020.C75" : "/out/NET5020.Z75";
  EXPECT_FALSE(testutil::exists(week + published)) << "an issue was published";
}

// The processing run ends with level 2 and compiles nothing when its checks
// cannot be made in full: a received issue that cannot be read (here its
// CRC test cannot open it) stays where it arrived, and the flag rules that
// cannot be had (flags.ctl gone with quick.lst) switch flag checking off.
// Compiled anyway, the issue would carry last week's segment in place of
// the one received, or flags the rules correct or comment out.
TEST(IncompleteChecks, CompileNothingAndEndTheProcessingRunWithLevel2) {
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  const char* const kThursday = "2024-03-14 10:00:00";
  testutil::ScopedTempDir dir;
  std::string start = dir.file("start");
  stage_week(start);
  std::string week = dir.file("week");
  bool made = false;
  scenario::RunResult r = scenario::run_failing_call(start, week, {"-P"}, kThursday,
                                                     "open inbound/HUB100.075", &made, 2);
  ASSERT_TRUE(made) << r.console;
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_NE(r.console.find("Segment files not taken in - nothing compiled\n"
                           "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(read_file(week + "/inbound/HUB100.075"), read_file(start + "/inbound/HUB100.075"));
  EXPECT_FALSE(testutil::exists(week + "/out/NET5020.075"));

  ASSERT_EQ(scenario::run_tolvar(week, {"-T"}, "2024-03-13 10:00:00").status, 4);
  fs::remove(week + "/flags.ctl");
  fs::remove(week + "/quick.lst");
  r = scenario::run_tolvar(week, {"-P"}, kThursday);
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_NE(r.console.find("Flag checking is switched off for this run.\n"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("Flag checking off - nothing compiled\n"
                           "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"),
            std::string::npos)
      << r.console;
  EXPECT_TRUE(testutil::exists(week + "/update/HUB100.075")) << "moved into Master";
  EXPECT_FALSE(testutil::exists(week + "/out/NET5020.075"));
}

// A disk that fills up during a test run: the run stops critically as soon
// as its log cannot be written, and what it leaves is whole: last week's
// lastin.txt, each received file where it arrived or where it was filed.
TEST(FullDisk, StopsTheTestRunCritically) {
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir dir;
  std::string week = dir.file("week");
  stage_week(week);
  testutil::write_file(week + "/lastin.txt", "last week\n");
  scenario::RunResult r;
  {
    // No file grows past 600 bytes: the log fills up in the intake.
    testutil::FileSizeLimit limit(600);
    r = scenario::run_tolvar(week, {"-T", "-LAS"}, "2024-03-13 10:00:00");
  }
  EXPECT_EQ(r.status, 254) << r.console;
  EXPECT_NE(r.console.find("Critial Error - Can not write tolvar.log <"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("ERRORLEVEL 254 - Critial stop - I/O problem\n"), std::string::npos)
      << r.console;
  std::string lastin = read_file(week + "/lastin.txt");
  EXPECT_TRUE(lastin == "last week\n" || report_is_whole(lastin)) << lastin;
  std::string hub100 = read_file(std::string(TOLVAR_EXAMPLES) + "/inbound/HUB100.075");
  int places = 0;
  for (const char* d : {"inbound", "update", "bad"}) {
    std::string path = week + "/" + d + "/HUB100.075";
    if (testutil::exists(path)) {
      ++places;
      EXPECT_EQ(read_file(path), hub100) << path;
    }
  }
  EXPECT_EQ(places, 1);
}

// How many stored messages in `dir` attach `subject`.
int submitted(const std::string& dir, const std::string& subject) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir + "/netmail")) {
    n += testutil::read_stored_msg(read_file(e.path().string())).subject == subject ? 1 : 0;
  }
  return n;
}

const publication::Names kExampleNames{"out/", "NET5020", "NETDIFF5"};

// A disk that fills up while the week is published: an archiver stops
// part-way and fails (the issue's archive or OUTDIFF's), or a later step
// fails once the archives are made (the submission's message, or OUTDIFF
// after the week was submitted). The run ends with 2 and leaves no archive
// or difference file that disagrees with the issue beside it: the previous
// issue goes back with none of this week's files, unless the week was
// already submitted, which is never taken back. A rerun with space
// publishes and submits the week exactly once.
TEST(FullDisk, DuringPublicationLeavesNoFileThatDisagrees) {
  SKIP_ON_WINDOWS("the archiver that fills the disk is a shell script, and the archives are zips");
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  struct Case {
    const char* what;
    const char* cut;   // the archive cut short, or ""
    const char* call;  // the call that fails, or null
    int occurrence;
    bool sent;  // the week was submitted before the failure
  };
  static const Case kCases[] = {
      {"issue archive cut short", "NET5020.Z75", nullptr, 0, false},
      {"OUTDIFF archive cut short", "NETDIFF5.Z75", nullptr, 0, true},
      {"message not written after the archive", "", "open netmail/tvms0000.tmp", 2, false},
      {"OUTDIFF not written after the submission", "", "open out/tolv0000.dif", 1, true},
  };
  const std::vector<std::string> args{"-P", "-M=nodelist/NODELIST"};
  const char* const kThursday = "2024-03-14 10:00:00";
  const std::string last_week = read_file(std::string(TOLVAR_EXAMPLES) + "/out/NET5020.068");
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    testutil::ScopedTempDir dir;
    std::string week = dir.file("week");
    stage_archived_week(week);
    write_packer(week, k.cut);
    scenario::RunResult r;
    if (k.call != nullptr) {
      std::string base = dir.file("base");
      fs::rename(week, base);
      bool made = false;
      r = scenario::run_failing_call(base, week, args, kThursday, k.call, &made, k.occurrence);
      ASSERT_TRUE(made) << r.console;
    } else {
      r = scenario::run_tolvar(week, args, kThursday);
    }
    EXPECT_EQ(r.status, 2) << r.console;
    for (const std::string& v : publication::disagreements(week, kExampleNames)) {
      ADD_FAILURE() << v << "\n" << r.console;
    }
    std::string issue = read_file(week + "/out/NET5020.075");
    EXPECT_EQ(issue == last_week, !k.sent) << "the previous issue is put back only when unsent";
    EXPECT_EQ(submitted(week, "out/NET5020.Z75"), k.sent ? 1 : 0);

    write_packer(week, "");
    r = scenario::run_tolvar(week, args, kThursday);
    EXPECT_EQ(r.status, 1) << r.console;
    for (const std::string& v : publication::disagreements(week, kExampleNames)) {
      ADD_FAILURE() << "after the rerun: " << v;
    }
    EXPECT_NE(read_file(week + "/out/NET5020.075"), last_week);
    EXPECT_TRUE(testutil::exists(week + "/out/NETDIFF5.Z75"));
    EXPECT_EQ(submitted(week, "out/NET5020.Z75"), 1) << r.console;
  }
}

}  // namespace
