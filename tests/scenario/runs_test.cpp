// Whole runs of a generated zone under faults from outside: processing
// runs killed with SIGKILL at random moments and rerun, two runs at once in
// one directory, messages that cannot be written, and the leftovers of a
// killed run.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../file_formats.h"
#include "../testutil.h"
#include "publication_check.h"
#include "scenario.h"
#include "zone_setup.h"

namespace {

namespace fs = std::filesystem;
using testutil::exists;
using testutil::read_file;
using testutil::write_file;

const std::vector<std::string> kProcessArgs = {"-P", "-M=nodelist/NODELIST"};

// Copies the directory tree `from` to the new directory `to`, file times
// kept (the newest issue of a segment is the one modified last).
void copy_tree(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::system(
                ("cp -a " + scenario::shell_quote(from) + " " + scenario::shell_quote(to)).c_str()),
            0);
}

// Starts tolvar with `args` in `dir` under faketime, its output going to
// `out`. Returns the pid of faketime, which starts tolvar as its child.
pid_t start_run(const std::string& dir, const std::vector<std::string>& args,
                const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    setenv("NO_FAKE_STAT", "1", 1);
    setenv("TZ", "UTC", 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    // The program of the build under test; under wine the process killed is
    // the Windows program itself.
    const scenario::Platform& p = scenario::platform();
    std::vector<std::string> argv = {"faketime", "-f", zone::kWeek2};
    if (p.windows) {
      setenv("WINEPREFIX", TOLVAR_WINE_PREFIX, 1);
      setenv("WINEDEBUG", "-all", 1);
      argv.push_back(TOLVAR_WINE);
    }
    argv.push_back(p.exe);
    for (const std::string& a : args) {
      argv.push_back(p.windows && a.size() > 1 && a[0] == '-' ? p.sw + a.substr(1) : a);
    }
    std::vector<char*> cargv;
    for (std::string& a : argv) {
      cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    execvp("faketime", cargv.data());
    _exit(127);
  }
  return pid;
}

// The pid of the program faketime `parent` started, once it is there; 0
// when faketime ended first.
pid_t child_of(pid_t parent) {
  std::string children =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (;;) {
    std::ifstream in(children);
    pid_t child = 0;
    if (in >> child && child > 0) {
      return child;
    }
    if (!in.is_open() || waitpid(parent, nullptr, WNOHANG) != 0) {
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// Waits for faketime `pid`; its exit status, -1 when it did not exit.
int wait_run(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a processing run of `dir` (console in `out`), waits until the
// console shows `text` and sends `sig` to the program itself, not to
// faketime. True when the signal stopped the run: its console has no
// ERRORLEVEL line, the run having ended before the signal landed otherwise.
bool stop_run_at(const std::string& dir, const std::string& out, const std::string& text, int sig) {
  pid_t faketime = start_run(dir, kProcessArgs, out);
  pid_t child = child_of(faketime);
  EXPECT_NE(child, 0);
  if (child == 0) {
    wait_run(faketime);
    return false;
  }
  while (read_file(out).find(text) == std::string::npos &&
         waitpid(faketime, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  kill(child, sig);
  wait_run(faketime);
  return read_file(out).find("ERRORLEVEL") == std::string::npos;
}

// Every complete stored message in netmail/, by number: size past the
// header, ending in its NUL.
struct Messages {
  std::map<int, std::string> subjects;
  std::vector<std::string> faults;
};

Messages messages_in(const std::string& dir) {
  Messages m;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    std::string bytes = read_file(e.path().string());
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".msg") != 0 ||
        name.find_first_not_of("0123456789") != name.size() - 4) {
      m.faults.push_back("not a numbered message: " + name);
      continue;
    }
    if (bytes.size() <= testutil::kStoredMsgHeader || bytes.back() != '\0') {
      m.faults.push_back("cut message: " + name);
      continue;
    }
    m.subjects[std::stoi(name)] = testutil::read_stored_msg(bytes).subject;
  }
  return m;
}

int count_subject(const Messages& m, const std::string& subject) {
  int n = 0;
  for (const auto& [number, s] : m.subjects) {
    n += scenario::as_linux(s) == subject ? 1 : 0;
  }
  return n;
}

// The temporary files a run makes; none may be left after a run that ended.
bool is_temporary(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  static const char* const kPatterns[] = {"tolv*.cpy",   "tolv*.dif",  "tvms*.tmp",   "*.$$$",
                                          "tvmerge.tmp", "submit.*",   "lastsub.new", "data.tmp",
                                          "outfile.tmp", "msgtext.tmp"};
  for (const char* p : kPatterns) {
    if (fnmatch(p, name.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

// The files of the finished week that must come out the same however the
// runs before the last one ended.
const char* const kOutputs[] = {"out/ZONE2.068", "out/ZONE2.075", "out/ZDIFF2.075",
                                "nodelist/NODELIST.999", "lastsub.lst"};

// Every file under `dir` but the messages and the log, which differ in the
// receipts a killed run had already sent.
std::set<std::string> kept_files(const std::string& dir) {
  std::set<std::string> names;
  for (const std::string& name : zone::files_under(dir)) {
    if (name.rfind("netmail/", 0) != 0 && name != "tolvar.log") {
      names.insert(name);
    }
  }
  return names;
}

// What every finished week in `dir` must show, against the undisturbed
// week in `ref`: each received file in exactly one place (accepted into
// master/), last week's issue and this week's outputs as in the reference,
// every message complete, this week's issue submitted exactly once, and no
// temporary file left anywhere.
void expect_sound_week(const std::string& dir, const std::string& ref,
                       const std::vector<std::string>& received, const std::string& submitted,
                       const std::string& last_submitted = "out/ZONE2.068") {
  for (const std::string& name : received) {
    std::string file = fs::path(name).filename().string();
    int places = 0;
    for (const std::string& d : zone::segment_dirs()) {
      places += exists(dir + "/" + d + "/" + file) ? 1 : 0;
    }
    EXPECT_EQ(places, 1) << file;
    EXPECT_EQ(read_file(dir + "/master/" + file), read_file(ref + "/master/" + file)) << file;
  }
  for (const char* name : kOutputs) {
    EXPECT_EQ(read_file(dir + "/" + name), read_file(ref + "/" + name)) << name;
  }
  EXPECT_EQ(kept_files(dir), kept_files(ref));
  Messages m = messages_in(dir + "/netmail");
  EXPECT_TRUE(m.faults.empty()) << m.faults.front();
  EXPECT_EQ(m.subjects.count(1), 0u);
  EXPECT_EQ(count_subject(m, last_submitted), 1) << "last week's submission";
  EXPECT_EQ(count_subject(m, submitted), 1) << "this week's submission";
  for (const std::string& name : zone::files_under(dir)) {
    EXPECT_FALSE(is_temporary(name)) << name;
  }
}

// What a crash test sets up beyond the plain zone: statements, archivers,
// the attached files of last week's and this week's submission, and the
// names of the published files held to agree with the issue.
struct KilledSetUp {
  std::string extra;
  std::string compress;
  std::string last_submitted = "out/ZONE2.068";
  std::string submitted = "out/ZONE2.075";
  const publication::Names* published = nullptr;
};

// A processing run of the zone killed at random moments (a fixed seed),
// each time followed by a normal run: whatever instant the kill lands on,
// the week comes out as if it had run once.
void kill_at_random_moments(const KilledSetUp& setup) {
  testutil::ScopedTempDir root;
  const std::string base = root.file("base");
  fs::create_directory(base);
  const std::vector<std::string> received = zone::make(base, 40, setup.extra, setup.compress);
  ASSERT_TRUE(exists(base + "/out/ZONE2.068"));

  const std::string ref = root.file("ref");
  copy_tree(base, ref);
  pid_t faketime = start_run(ref, kProcessArgs, root.file("ref.out"));
  ASSERT_NE(child_of(faketime), 0);
  auto started = std::chrono::steady_clock::now();
  const int ref_status = wait_run(faketime);
  const long run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  ASSERT_EQ(ref_status, 0) << read_file(root.file("ref.out"));
  ASSERT_EQ(count_subject(messages_in(ref + "/netmail"), setup.submitted), 1);

  std::mt19937 rng(20240314);
  std::uniform_int_distribution<long> delay(0, run_us);
  const int kTrials = 30;
  int cut_short = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const long us = delay(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": killed after " + std::to_string(us) +
                 " of " + std::to_string(run_us) + " us");
    const std::string dir = root.file("t" + std::to_string(trial));
    copy_tree(base, dir);
    faketime = start_run(dir, kProcessArgs, dir + ".out");
    pid_t child = child_of(faketime);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    if (child != 0) {
      kill(child, SIGKILL);
    }
    wait_run(faketime);
    // An archiver the killed run had started goes on to its end, as it
    // would on the coordinator's machine; it is waited for (the test is
    // its subreaper) before the next run starts.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    if (read_file(dir + ".out").find("ERRORLEVEL") == std::string::npos) {
      ++cut_short;
    }
    if (setup.published != nullptr) {
      for (const std::string& v : publication::disagreements(dir, *setup.published)) {
        ADD_FAILURE() << "after the kill: " << v;
      }
    }
    scenario::RunResult r = scenario::run_tolvar(dir, kProcessArgs, zone::kWeek2);
    EXPECT_EQ(r.status, ref_status) << r.console;
    expect_sound_week(dir, ref, received, setup.submitted, setup.last_submitted);
    if (setup.published != nullptr) {
      for (const std::string& v : publication::disagreements(dir, *setup.published)) {
        ADD_FAILURE() << "after the next run: " << v;
      }
    }
    fs::remove_all(dir);
  }
  // Enough of the kills must land inside the runs to prove anything; how
  // many do depends on the load of the machine.
  EXPECT_GE(cut_short, 5) << "runs of " << run_us << " us";
}

TEST(KilledRuns, TheNextRunMendsAKillAtAnyMoment) {
  REQUIRE_TOOL("faketime");
  kill_at_random_moments(KilledSetUp{});
}

// The same with the issue and OUTDIFF archived by zip: after the kill and
// after the next run, every archive and difference file agrees with the
// issue beside it.
TEST(KilledRuns, TheNextRunMendsAKillWhileTheWeekIsArchived) {
  SKIP_ON_WINDOWS("it publishes through the Linux zip");
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  static const publication::Names kNames{"out/", "ZONE2", "ZDIFF2"};
  KilledSetUp setup;
  setup.extra = "THRESHOLD 1000 1000000\nCOMPRESS ZIP\n";
  setup.compress =
      "ARCHIVER ZIP\nEXTENSION Z??\nADD zip -j -q %a %f\nEXTRACT unzip -o -j -q %a -d %f\n"
      "IDENT 0,PK\nEND\n";
  setup.last_submitted = "out/ZONE2.Z68";
  setup.submitted = "out/ZONE2.Z75";
  setup.published = &kNames;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  kill_at_random_moments(setup);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The last line of `text` that begins with `prefix`; empty when none does.
std::string last_line_beginning(const std::string& text, const std::string& prefix) {
  std::string found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) {
      found = line;
    }
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return found;
}

// The log is buffered, but a processing run killed while it compiles its
// last segment still leaves on record every line logged before that
// segment: the log is written out after each segment.
TEST(KilledRuns, LogKeepsEveryLineBeforeTheLastSegment) {
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string base = root.file("base");
  fs::create_directory(base);
  zone::make(base, 40);

  const std::string ref = root.file("ref");
  copy_tree(base, ref);
  ASSERT_EQ(wait_run(start_run(ref, kProcessArgs, root.file("ref.out"))), 0)
      << read_file(root.file("ref.out"));
  const std::string last = last_line_beginning(read_file(root.file("ref.out")), "Processing ");
  ASSERT_FALSE(last.empty());
  const std::string ref_log = testutil::without_stamps(read_file(ref + "/tolvar.log"));
  const size_t last_at = ref_log.rfind("\n* " + last + "\n");
  ASSERT_NE(last_at, std::string::npos) << ref_log;
  // Every line before the last segment's.
  const std::string before = ref_log.substr(0, last_at + 1);

  int cut_short = 0;
  for (int trial = 0; trial < 10 && cut_short < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string dir = root.file("t" + std::to_string(trial));
    copy_tree(base, dir);
    if (!stop_run_at(dir, dir + ".out", last + "\n", SIGKILL)) {
      continue;  // the run ended before the kill landed
    }
    ++cut_short;
    std::string log = testutil::without_stamps(read_file(dir + "/tolvar.log"));
    EXPECT_EQ(log.substr(0, before.size()), before);
    // The run's lock goes with it; leftovers are the next run's to remove.
    scenario::run_tolvar(dir, kProcessArgs, zone::kWeek2);
    fs::remove_all(dir);
  }
  EXPECT_GT(cut_short, 0) << "no run was killed before its end";
}

// A run ended by SIGTERM writes out what its log buffers before it dies:
// every segment the console announced is in the log, and the log ends with
// a whole line.
TEST(KilledRuns, TerminatedRunWritesItsLogFirst) {
  SKIP_ON_WINDOWS("wine ends the process on SIGTERM without passing it to the program");
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string base = root.file("base");
  fs::create_directory(base);
  zone::make(base, 40);
  int ended_by_signal = 0;
  for (int trial = 0; trial < 10 && ended_by_signal < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string dir = root.file("t" + std::to_string(trial));
    copy_tree(base, dir);
    const std::string out = dir + ".out";
    if (!stop_run_at(dir, out, "Processing Network  5002", SIGTERM)) {
      continue;  // the run ended before the signal landed
    }
    const std::string console = read_file(out);
    ++ended_by_signal;
    const std::string log = read_file(dir + "/tolvar.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    size_t at = 0;
    while ((at = console.find("Processing ", at)) != std::string::npos) {
      size_t end = console.find('\n', at);
      std::string line = console.substr(at, end - at);
      EXPECT_NE(log.find(" - " + line + "\n"), std::string::npos) << line;
      at = end;
    }
    fs::remove_all(dir);
  }
  EXPECT_GT(ended_by_signal, 0) << "no run was ended by the signal";
}

// Two runs at once in one directory: the second finds the first holding
// the lock, adds one line to the log, touches nothing else and ends 254;
// the first runs its week undisturbed. The first is held inside its
// archiver (only the first call of it waits) while the second runs, so the
// two surely overlap.
TEST(TwoRuns, TheSecondRefusesAndTouchesNothing) {
  SKIP_ON_WINDOWS("the first run is held inside a shell-script archiver");
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("zip");
  testutil::ScopedTempDir root;
  const std::string hold = root.file("hold");
  const std::string inside = root.file("archiving");
  const std::string release = root.file("release");
  const std::string archiver = root.file("slowzip");
  write_file(archiver,
             "#!/bin/sh\n"
             "if [ -e " +
                 scenario::shell_quote(hold) + " ] && mkdir " + scenario::shell_quote(inside) +
                 " 2>/dev/null; then\n"
                 "  while [ ! -e " +
                 scenario::shell_quote(release) +
                 " ]; do sleep 0.01; done\n"
                 "fi\n"
                 "exec zip -j -q \"$@\"\n");
  fs::permissions(archiver, fs::perms::owner_all);
  const std::string compress = "ARCHIVER ZIP\nEXTENSION Z??\nADD " + archiver +
                               " %a %f\nEXTRACT unzip -o -j -q %a -d %f\nIDENT 0,PK\nEND\n";
  const std::string base = root.file("base");
  fs::create_directory(base);
  const std::vector<std::string> received =
      zone::make(base, 40, "THRESHOLD 1000 60000\nCOMPRESS ZIP\n", compress);
  const std::string ref = root.file("ref");
  copy_tree(base, ref);
  ASSERT_EQ(scenario::run_tolvar(ref, kProcessArgs, zone::kWeek2).status, 0);
  ASSERT_EQ(count_subject(messages_in(ref + "/netmail"), "out/ZONE2.Z75"), 1);

  const std::string dir = root.file("dir");
  copy_tree(base, dir);
  write_file(hold, "");
  pid_t first = start_run(dir, kProcessArgs, root.file("first.out"));
  for (int i = 0; i < 3000 && !exists(inside); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(exists(inside)) << read_file(root.file("first.out"));

  std::map<std::string, std::string> before;
  for (const std::string& name : zone::files_under(dir)) {
    before[name] = read_file(dir + "/" + name);
  }
  scenario::RunResult second = scenario::run_tolvar(dir, kProcessArgs, zone::kWeek2);
  std::map<std::string, std::string> after;
  for (const std::string& name : zone::files_under(dir)) {
    after[name] = read_file(dir + "/" + name);
  }
  write_file(release, "");
  const int first_status = wait_run(first);

  EXPECT_EQ(second.status, 254);
  EXPECT_NE(second.console.find("Another run holds tolvar.lck - run stopped\n"
                                "ERRORLEVEL 254 - Critial stop - I/O problem\n"),
            std::string::npos)
      << second.console;
  EXPECT_EQ(scenario::log_without_stamps(after["tolvar.log"]),
            scenario::log_without_stamps(before["tolvar.log"]) +
                "! DATE TIME - Another run holds tolvar.lck - run stopped\n");
  after.erase("tolvar.log");
  before.erase("tolvar.log");
  EXPECT_EQ(after, before) << "the refused run touched a file";

  EXPECT_EQ(first_status, 0) << read_file(root.file("first.out"));
  for (const char* name : kOutputs) {
    EXPECT_EQ(read_file(dir + "/" + name), read_file(ref + "/" + name)) << name;
  }
  EXPECT_EQ(read_file(dir + "/out/ZONE2.Z75").empty(), false);
  EXPECT_EQ(zone::files_under(dir + "/netmail"), zone::files_under(ref + "/netmail"));
  for (const std::string& name : zone::files_under(dir + "/netmail")) {
    EXPECT_EQ(read_file(dir + "/netmail/" + name), read_file(ref + "/netmail/" + name)) << name;
  }
  for (const std::string& name : received) {
    EXPECT_FALSE(exists(dir + "/" + name)) << name;
    std::string file = fs::path(name).filename().string();
    EXPECT_EQ(read_file(dir + "/master/" + file), read_file(ref + "/master/" + file)) << file;
  }
}

// A lock that cannot be taken at all stops the run the same way, before it
// deletes or reads anything: a directory of its name, and what a hostile
// hand may put there instead of the file: a symbolic link, which is never
// followed (a run as root would create its target anywhere), or a FIFO,
// which must not hold the run up either.
TEST(TwoRuns, LockThatCannotBeTakenStopsTheRun) {
  struct Case {
    const char* what;
    bool posix_only;  // wine's file system shows links and FIFOs otherwise
  };
  const Case cases[] = {{"directory", false}, {"link", true}, {"fifo", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && scenario::platform().windows) {
      continue;
    }
    testutil::ScopedTempDir outside;
    testutil::ScopedTempDir dir;
    const std::string target = outside.file("created-by-the-lock");
    const std::string lock = dir.file("tolvar.lck");
    if (std::string(c.what) == "directory") {
      fs::create_directory(lock);
    } else if (std::string(c.what) == "link") {
      fs::create_symlink(target, lock);
    } else {
      ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    }
    write_file(dir.file("data.tmp"), "kept");
    scenario::RunResult r = scenario::run_tolvar(dir.path(), {"-T"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.console.find("Can not lock tolvar.lck - run stopped\n"
                             "ERRORLEVEL 254 - Critial stop - I/O problem\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(scenario::log_without_stamps(read_file(dir.file("tolvar.log")))
                  .find("! DATE TIME - Can not lock tolvar.lck - run stopped\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("data.tmp")), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link's target was created";
  }
}

// A zone of five segments whose week 1 is done, with this week's changes
// already accepted into master/ and nothing waiting in inbound/ or
// uploads/, so that a processing run writes no receipt, only the
// submission.
std::string quiet_week(const testutil::ScopedTempDir& root) {
  const std::string dir = root.file("zone");
  fs::create_directory(dir);
  for (const std::string& name : zone::make(dir, 5)) {
    fs::remove(dir + "/" + name);
  }
  std::string changed = dir + "/master/NET5002.075";
  write_file(changed, zone::segment(5002, 75, 20, 1));
  zone::set_mtime(changed, zone::kThisWeekArrived);
  return dir;
}

// Runs `args` in `dir` on a copy of `base` with the creation of the first
// stored message failing.
scenario::RunResult run_without_messages(const std::string& base, const std::string& dir,
                                         const std::vector<std::string>& args) {
  bool made = false;
  scenario::RunResult r =
      scenario::run_failing_call(base, dir, args, zone::kWeek2, "open netmail/tvms0000.tmp", &made);
  EXPECT_TRUE(made) << "no message was created: " << r.console;
  return r;
}

// A submission that cannot be written fails the run: the console and the
// log say so, the level is 2 (the previous issue is put back) and "Segment
// file sent" is not claimed. Once messages can be written, the next run
// submits the week.
TEST(Submission, MessageThatCannotBeWrittenFailsTheRun) {
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string base = quiet_week(root);
  const std::string dir = root.file("run");
  const std::string last_week = read_file(base + "/out/ZONE2.068");
  write_file(base + "/tolvar.log", "");
  scenario::RunResult r = run_without_messages(base, dir, {"-P"});
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_NE(r.console.find("Submission failure - message not written\n"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(r.console.find("Segment file sent"), std::string::npos) << r.console;
  std::string log = scenario::log_without_stamps(read_file(dir + "/tolvar.log"));
  EXPECT_NE(log.find("* DATE TIME - Message path not found \n"
                     "! DATE TIME - Submission failure - message not written\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Segment file sent"), std::string::npos) << log;
  EXPECT_EQ(read_file(dir + "/out/ZONE2.075"), last_week) << "the previous issue is put back";

  r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("Segment file sent\n"), std::string::npos) << r.console;
  EXPECT_EQ(count_subject(messages_in(dir + "/netmail"), "out/ZONE2.075"), 1);
}

// A run killed after this week's issue was in place but before it was
// submitted (here: a run that published it with no SUBMIT statement) left
// the issue as the newest one; the next run still finds the week changed
// against what was last submitted, and submits it once. A further run of
// the same week that finds nothing new sends nothing.
TEST(Submission, RerunAfterPublishingSubmitsTheWeekOnce) {
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string dir = quiet_week(root);
  const std::string ctl = read_file(dir + "/tolvar.ctl");
  std::string unsubmitted = ctl;
  unsubmitted.erase(
      unsubmitted.find("SUBMIT "),
      unsubmitted.find('\n', unsubmitted.find("SUBMIT ")) - unsubmitted.find("SUBMIT ") + 1);
  write_file(dir + "/tolvar.ctl", unsubmitted);
  ASSERT_EQ(scenario::run_tolvar(dir, {"-P"}, zone::kWeek2).status, 0);
  ASSERT_TRUE(exists(dir + "/out/ZONE2.075"));
  EXPECT_EQ(count_subject(messages_in(dir + "/netmail"), "out/ZONE2.075"), 0);

  write_file(dir + "/tolvar.ctl", ctl);
  scenario::RunResult r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("Segment file sent\n"), std::string::npos) << r.console;
  EXPECT_EQ(count_subject(messages_in(dir + "/netmail"), "out/ZONE2.075"), 1);

  r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
  EXPECT_NE(r.console.find("No Changes Segment file not sent\n"), std::string::npos) << r.console;
  EXPECT_EQ(count_subject(messages_in(dir + "/netmail"), "out/ZONE2.075"), 1);
}

// A receipt that cannot be written is a critical stop: 254 with its line,
// the end of the run in the log, and the received file in one place.
TEST(Submission, ReceiptThatCannotBeWrittenIsACriticalStop) {
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string base = root.file("zone");
  const std::string dir = root.file("run");
  fs::create_directory(base);
  const std::vector<std::string> received = zone::make(base, 4);
  ASSERT_EQ(received.size(), 2u);  // inbound/NET5001.075 and inbound/NET5004.075
  write_file(base + "/tolvar.log", "");
  scenario::RunResult r = run_without_messages(base, dir, {"-T"});
  EXPECT_EQ(r.status, 254) << r.console;
  EXPECT_NE(r.console.find("ERRORLEVEL 254 - Critial stop - I/O problem\n"), std::string::npos)
      << r.console;
  std::string log = scenario::log_without_stamps(read_file(dir + "/tolvar.log"));
  EXPECT_NE(log.find("* DATE TIME - Message path not found \n"
                     "! DATE TIME - SYSTEM Finish"),
            std::string::npos)
      << log;
  for (const std::string& name : received) {
    std::string file = fs::path(name).filename().string();
    int places = 0;
    for (const std::string& d : zone::segment_dirs()) {
      places += exists(dir + "/" + d + "/" + file) ? 1 : 0;
    }
    EXPECT_EQ(places, 1) << file;
  }
}

// What a killed run leaves beside the files it writes is removed by the
// next run, once it holds the lock; files of other names stay.
TEST(Leftovers, TheNextRunRemovesThem) {
  REQUIRE_TOOL("faketime");
  testutil::ScopedTempDir root;
  const std::string dir = root.file("zone");
  fs::create_directory(dir);
  zone::make(dir, 2);
  // This week's issue, for the merge the run is asked for.
  fs::copy_file(dir + "/out/ZONE2.068", dir + "/out/ZONE2.075");
  const char* const kLeft[] = {"data.tmp",         "outfile.tmp",          "msgtext.tmp",
                               "tolv0000.cpy",     "out/tolv0001.dif",     "out/ZONE2.$$$",
                               "out/tolv0002.cpy", "master/tolv0003.cpy",  "update/tolv0004.cpy",
                               "bad/tolv0005.cpy", "netmail/tvms0000.tmp", "nodelist/tvmerge.tmp",
                               "submit.tmp",       "lastsub.new"};
  for (const char* name : kLeft) {
    write_file(dir + "/" + name, "left by a killed run");
  }
  const char* const kKept[] = {"out/ZONE2.txt", "netmail/notes.tmp", "inbound/tolv0006.cpy"};
  for (const char* name : kKept) {
    write_file(dir + "/" + name, "not ours");
  }
  scenario::RunResult r = scenario::run_tolvar(dir, {"-T", "-M=nodelist/NODELIST"}, zone::kWeek2);
  EXPECT_EQ(r.status, 3) << r.console;
  for (const char* name : kLeft) {
    EXPECT_FALSE(exists(dir + "/" + name)) << name;
  }
  for (const char* name : kKept) {
    EXPECT_TRUE(exists(dir + "/" + name)) << name;
  }
}

}  // namespace
