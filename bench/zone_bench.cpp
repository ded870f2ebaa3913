// Times whole runs of tolvar on a zone coordinator's week and prints each
// figure as a ratio against a peer measured in the same run.
//
// Four zones of 40 Region segments are generated (10,240, 41,040, 163,840
// and 1,000,000 lines; zone_setup.h; the last one can be left out) and
// prepared by untimed runs of tolvar itself (zone_runs.cpp): last week's
// compiled issue is made from last week's issues, a test run takes this
// week's issues in (its log must show every one accepted), and a processing
// run makes this week's issue. Then, in
// rounds, each command and its peer run one after the other, each on a fresh
// copy of its set-up; copying is not timed. A run is a whole process: wall
// time around fork and wait4, user and system time and the peak resident
// size from wait4. Every command and its peer are started the same way, by
// the same fork and wait4, with nothing wrapped around either. The figures:
//
//   -P at 41,040 lines against mawk adding up the fields of the same 40
//     new segments;
//   the cost of OUTDIFF (-P with it minus -P without) against GNU diff of
//     last week's and this week's compiled issues;
//   -T with all 40 segments arriving at once, a receipt and error notice
//     sent for each (NOTIFY RECEIPT,ERRORS), against -P;
//   -P at 1,000,000 lines against mawk over the same segments;
//   the peak memory of -P with OUTDIFF at 1,000,000 lines against
//     0.6 x last week's compiled issue + 8 MiB;
//   the growth of -P from 10,240 to 163,840 lines (16 times the lines);
//   the peak memory of -P with OUTDIFF at 163,840 lines against
//     2 x the largest input file + 8 MiB.
//
// Usage: zone_bench [--runs N] [--tolvar PATH] [--keep DIR] [--pin CPU|here|none]
//                   [--no-million]
//   --runs N      rounds of each group (default 7)
//   --tolvar PATH the program to time (default: the tolvar beside zone_bench)
//   --keep DIR    build everything in DIR (new or empty) and keep it, with
//                 every sample in DIR/samples.tsv
//   --pin CPU     run the benchmark and every process it starts on that
//                 processor; "here" takes the one it starts on, "none" (the
//                 default) leaves the choice to the system. Command and peer
//                 alternate on the same processor either way. Pinned, a run
//                 is never moved midway, which narrows the spread of the
//                 rounds on a quiet machine; on a busy one a pinned run
//                 cannot get away from a processor others share.
//   --no-million  leaves out the zone of 1,000,000 lines and its figures
//                 (its set-up takes most of the benchmark's time)
// Exits 0 after printing the table, 1 when a run failed or a program is
// missing, 2 for a wrong command line.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "zone_runs.h"
#include "zone_setup.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: zone_bench [--runs N] [--tolvar PATH] [--keep DIR] [--pin CPU|here|none] "
    "[--no-million]";

const ZoneSize kSmall = {"zone-10k", 40, 256};
const ZoneSize kZone = {"zone-41k", 40, 1026};
const ZoneSize kLarge = {"zone-160k", 40, 4096};
const ZoneSize kMillion = {"zone-1m", 40, 25000};

constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  int runs = 7;
  std::string tolvar;
  std::string keep;
  int pin = -2;  // a processor, -1 the one the benchmark starts on, -2 none
  bool million = true;
};

std::string with_commas(long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

// ---- Options, tools and the folder ---------------------------------------------

std::string beside_this_program(const char* name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    return name;
  }
  self[n] = '\0';
  return (fs::path(self).parent_path() / name).string();
}

// Returns -1 after the help, 0 to go on, 2 for a wrong command line.
int parse_options(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s\n", kUsage);
      return -1;
    }
    if (a == "--no-million") {
      o->million = false;
      continue;
    }
    if (i + 1 >= argc || (a != "--runs" && a != "--tolvar" && a != "--keep" && a != "--pin")) {
      std::fprintf(stderr, "%s\n", kUsage);
      return 2;
    }
    std::string value = argv[++i];
    if (a == "--runs") {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 1000) {
        std::fprintf(stderr, "zone_bench: --runs wants a number from 1 to 1000\n%s\n", kUsage);
        return 2;
      }
      o->runs = static_cast<int>(n);
    } else if (a == "--pin") {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (value == "none") {
        o->pin = -2;
      } else if (value == "here") {
        o->pin = -1;
      } else if (value.empty() || *end != '\0' || n < 0 || n >= CPU_SETSIZE) {
        std::fprintf(stderr, "zone_bench: --pin wants a processor number, here or none\n%s\n",
                     kUsage);
        return 2;
      } else {
        o->pin = static_cast<int>(n);
      }
    } else if (a == "--tolvar") {
      o->tolvar = value;
    } else {
      o->keep = value;
    }
  }
  if (o->tolvar.empty()) {
    o->tolvar = beside_this_program("tolvar");
  }
  return 0;
}

// The first line `program` `arg` prints, or empty when it cannot be run.
std::string first_line_of(const std::string& program, const std::string& arg) {
  std::string out = (fs::temp_directory_path() / "zone-bench-XXXXXX").string();
  int fd = mkstemp(out.data());
  if (fd < 0) {
    return "";
  }
  close(fd);
  ChildRun run;
  std::string why;
  std::string line;
  if (run_child({program, arg}, ".", out, &run, &why)) {
    std::ifstream in(out);
    std::getline(in, line);
  }
  std::remove(out.c_str());
  return line;
}

bool find_tools(const Options& o, Tools* t, std::string* version) {
  t->tolvar = find_program(fs::absolute(o.tolvar).string());
  if (t->tolvar.empty()) {
    return bench_fail("tolvar not found at " + o.tolvar + " (build it, or name it with --tolvar)");
  }
  *version = first_line_of(t->tolvar, "--version");
  t->mawk = find_program("mawk");
  if (t->mawk.empty()) {
    return bench_fail(
        "the peer mawk is not on PATH (Debian package mawk; tools/need bench installs it)");
  }
  t->diff = find_program("diff");
  if (t->diff.empty() ||
      first_line_of(t->diff, "--version").find("GNU diffutils") == std::string::npos) {
    return bench_fail(
        "the peer GNU diff is not on PATH (Debian package diffutils; tools/need bench installs "
        "it)");
  }
  return true;
}

// The folder everything goes into: --keep's (new or empty), else a new
// temporary one.
bool make_root(const Options& o, std::string* root) {
  if (!o.keep.empty()) {
    std::error_code ec;
    fs::create_directories(o.keep, ec);
    if (ec || !fs::is_directory(o.keep) || !fs::is_empty(o.keep)) {
      return bench_fail("--keep wants a new or empty directory: " + o.keep);
    }
    *root = fs::absolute(o.keep).string();
    return true;
  }
  std::string tmpl = (fs::temp_directory_path() / "zone-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    return bench_fail("cannot make a directory in " + fs::temp_directory_path().string());
  }
  *root = tmpl;
  return true;
}

// ---- The measurements ------------------------------------------------------------

struct Figures {
  Command p, mawk;            // -P vs mawk
  Command od, od_base, diff;  // -P with and without OUTDIFF vs diff
  Command t, t_base;          // -T vs -P
  Command large, small;       // growth of -P
  Command memory;             // -P with OUTDIFF at 163,840 lines
  bool million = false;       // the figures of the zone of 1,000,000 lines:
  Command p_m, mawk_m;        // -P vs mawk
  Command memory_m;           // -P with OUTDIFF
};

// The zones the figures are taken on; `million` only with `with_million`.
struct Zones {
  Zone small, zone, large, million;
  bool with_million = false;
};

std::string lines_of(const Zone& z) {
  return ", " + with_commas(z.counts.lines) + " lines";
}

bool measure_all(ZoneRuns& r, const Zones& z, Figures* f) {
  const Tools& t = r.tools();
  std::string n = lines_of(z.zone);
  std::string n_large = lines_of(z.large);
  f->p = tolvar_command(t, "-P", z.zone.process, "tolvar -P" + n);
  f->mawk = mawk_command(t, z.zone);
  f->od = tolvar_command(t, "-P", z.zone.outdiff, "tolvar -P with OUTDIFF" + n);
  f->od_base = tolvar_command(t, "-P", z.zone.process, "tolvar -P" + n);
  f->diff = diff_command(t, z.zone);
  f->t = tolvar_command(t, "-T", z.zone.test, "tolvar -T" + n);
  f->t_base = tolvar_command(t, "-P", z.zone.process, "tolvar -P" + n);
  f->large = tolvar_command(t, "-P", z.large.process, "tolvar -P" + n_large);
  f->small = tolvar_command(t, "-P", z.small.process, "tolvar -P" + lines_of(z.small));
  f->memory = tolvar_command(t, "-P", z.large.outdiff, "tolvar -P with OUTDIFF" + n_large);
  bool ok = r.measure({&f->p, &f->mawk}) && r.measure({&f->od, &f->od_base, &f->diff}) &&
            r.measure({&f->t, &f->t_base}) && r.measure({&f->large, &f->small}) &&
            r.measure({&f->memory});
  if (!ok || !z.with_million) {
    return ok;
  }
  std::string n_m = lines_of(z.million);
  f->million = true;
  f->p_m = tolvar_command(t, "-P", z.million.process, "tolvar -P" + n_m);
  f->mawk_m = mawk_command(t, z.million);
  f->memory_m = tolvar_command(t, "-P", z.million.outdiff, "tolvar -P with OUTDIFF" + n_m);
  return r.measure({&f->p_m, &f->mawk_m}) && r.measure({&f->memory_m});
}

// ---- The table -------------------------------------------------------------------

struct Row {
  std::string figure;
  std::string command;
  std::string peer;
  double ratio = 0;
  double goal = 0;     // 0 for a row of detail without a goal
  std::string rounds;  // the smallest and largest ratio of a single round
};

// "lo-hi" of `ratio(i)` over the rounds, each command of a group having one
// sample a round; a round whose ratio is not a number is left out.
template <typename Ratio>
std::string round_range(size_t rounds, Ratio ratio) {
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (size_t i = 0; i < rounds; ++i) {
    double r = ratio(i);
    if (!std::isfinite(r)) {
      continue;
    }
    lo = any ? std::min(lo, r) : r;
    hi = any ? std::max(hi, r) : r;
    any = true;
  }
  char b[48] = "";
  if (any) {
    std::snprintf(b, sizeof b, "%.2f-%.2f", lo, hi);
  }
  return b;
}

double wall_of(const Command& c, size_t i) {
  return c.runs[i].wall_ms;
}

std::string ms(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f ms", v);
  return b;
}

std::string mib(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MiB", v);
  return b;
}

void print_row(const Row& r) {
  char goal[24] = "";
  if (r.goal > 0) {
    std::snprintf(goal, sizeof goal, "<= %g", r.goal);
  }
  const char* verdict = r.goal <= 0 ? "" : r.ratio <= r.goal ? "met" : "missed";
  std::printf("%-44s %11s %11s %7.2f  %-11s %-7s %s\n", r.figure.c_str(), r.command.c_str(),
              r.peer.c_str(), r.ratio, r.rounds.c_str(), goal, verdict);
}

void print_note(const std::string& text) {
  std::printf("    %s\n", text.c_str());
}

void print_zone(const Zone& z) {
  double lines = static_cast<double>(z.counts.lines);
  std::printf("  %-10s %s lines, %s changed from last week (%.1f %%), %s with a warned flag\n",
              z.size.label, with_commas(z.counts.lines).c_str(),
              with_commas(z.counts.changed).c_str(), 100.0 * z.counts.changed / lines,
              with_commas(z.counts.warned_lines).c_str());
  std::printf(
      "  %-10s intake: %d of %d segments accepted, %s flag warnings logged (%.1f %% of "
      "the lines), %ld errors\n",
      "", z.accepted, z.size.segments, with_commas(z.warnings).c_str(), 100.0 * z.warnings / lines,
      z.errors);
}

// Pins this process, and so every run it starts, to one processor, and
// says which.
void pin_processor(int pin) {
  if (pin == -2) {
    std::printf("not pinned: the system places each run\n");
    return;
  }
  int cpu = pin >= 0 ? pin : sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= 0) {
    CPU_SET(cpu, &set);
  }
  if (cpu < 0 || sched_setaffinity(0, sizeof set, &set) != 0) {
    std::printf("not pinned: processor %d refused (%s)\n", cpu, std::strerror(errno));
    return;
  }
  std::printf("pinned to processor %d: the benchmark and every run it starts\n", cpu);
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f (%ld cores online)\n", when, load[0], load[1],
                load[2], sysconf(_SC_NPROCESSORS_ONLN));
  }
}

// The benchmark's own resident size: a forked child starts with it as its
// peak, so it is a floor under the peak memory figure.
double own_rss_mib() {
  long pages = 0;
  long resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

void print_vs_mawk(const Command& p, const Command& mawk, const Zone& z) {
  const auto wall = &ChildRun::wall_ms;
  double tp = median_of(p, wall);
  double tm = median_of(mawk, wall);
  print_row(
      {"-P vs mawk" + lines_of(z), ms(tp), ms(tm), tp / tm, 2,
       round_range(p.runs.size(), [&](size_t i) { return wall_of(p, i) / wall_of(mawk, i); })});
}

// The peak memory of `c` against `bound` MiB.
void print_memory(const Command& c, const Zone& z, double bound) {
  double rss = median_rss_mib(c);
  print_row({"peak memory, -P with OUTDIFF" + lines_of(z), mib(rss), mib(bound), rss / bound, 1,
             round_range(c.runs.size(), [&](size_t i) {
               return static_cast<double>(c.runs[i].maxrss_kib) / 1024.0 / bound;
             })});
}

void print_table(const Figures& f, const Zones& z) {
  const auto wall = &ChildRun::wall_ms;
  const size_t rounds = f.p.runs.size();
  std::string n = lines_of(z.zone);
  std::printf("%-44s %11s %11s %7s  %-11s %-7s %s\n", "figure", "command", "peer", "ratio",
              "rounds", "goal", "result");
  print_vs_mawk(f.p, f.mawk, z.zone);
  double od = median_of(f.od, wall);
  double base = median_of(f.od_base, wall);
  double d = median_of(f.diff, wall);
  print_row({"OUTDIFF cost vs diff" + n, ms(od - base), ms(d), (od - base) / d, 0.25,
             round_range(rounds, [&](size_t i) {
               return (wall_of(f.od, i) - wall_of(f.od_base, i)) / wall_of(f.diff, i);
             })});
  print_note("-P with OUTDIFF " + ms(od) + ", without " + ms(base));
  double tt = median_of(f.t, wall);
  double tp = median_of(f.t_base, wall);
  print_row(
      {"-T, 40 segments at once, vs -P" + n, ms(tt), ms(tp), tt / tp, 1,
       round_range(rounds, [&](size_t i) { return wall_of(f.t, i) / wall_of(f.t_base, i); })});
  double ts = median_of(f.t, &ChildRun::sys_ms);
  double ps = median_of(f.t_base, &ChildRun::sys_ms);
  print_row({"    system time", ms(ts), ms(ps), ts / ps, 0, round_range(rounds, [&](size_t i) {
               return f.t.runs[i].sys_ms / f.t_base.runs[i].sys_ms;
             })});
  print_note("NOTIFY RECEIPT,ERRORS: the -T run writes " + std::to_string(z.zone.messages) +
             " netmail messages");
  if (f.million) {
    print_vs_mawk(f.p_m, f.mawk_m, z.million);
    double issue = static_cast<double>(z.million.last_issue_size) / kMiB;
    print_memory(f.memory_m, z.million, 0.6 * issue + 8);
    print_note("bound: 0.6 x " + mib(issue) + " (last week's compiled issue, out/" +
               z.million.last_issue + ") + 8 MiB");
  } else {
    print_note("the zone of 1,000,000 lines is left out (--no-million)");
  }
  double gl = median_of(f.large, wall);
  double gs = median_of(f.small, wall);
  print_row({"growth of -P, " + with_commas(z.large.counts.lines) + " / " +
                 with_commas(z.small.counts.lines) + " lines",
             ms(gl), ms(gs), gl / gs, 18, round_range(rounds, [&](size_t i) {
               return wall_of(f.large, i) / wall_of(f.small, i);
             })});
  print_note("linear would be " + std::to_string(z.large.counts.lines / z.small.counts.lines));
  double largest = static_cast<double>(z.large.largest_input) / kMiB;
  print_memory(f.memory, z.large, 2 * largest + 8);
  print_note("bound: 2 x " + mib(largest) + " (the largest input, " + z.large.largest_name +
             ") + 8 MiB; zone_bench's own resident size, a floor: " + mib(own_rss_mib()));
}

// ---- The run ---------------------------------------------------------------------

int run(int argc, char** argv) {
  Options o;
  int status = parse_options(argc, argv, &o);
  if (status != 0) {
    return status < 0 ? 0 : status;
  }
  Tools tools;
  std::string version;
  std::string root;
  if (!find_tools(o, &tools, &version) || !make_root(o, &root)) {
    return 1;
  }
  print_load("at start");
  pin_processor(o.pin);
  ZoneRuns runs(tools, root, o.runs, !o.keep.empty());
  Zones z;
  z.with_million = o.million;
  Figures f;
  bool ok = runs.prepare(kSmall, &z.small) && runs.prepare(kZone, &z.zone) &&
            runs.prepare(kLarge, &z.large) && (!o.million || runs.prepare(kMillion, &z.million));
  if (ok) {
    std::printf("set-ups of %d Region segments in %s:\n", z.zone.size.segments, root.c_str());
    for (const Zone* one : {&z.small, &z.zone, &z.large, &z.million}) {
      if (one != &z.million || o.million) {
        print_zone(*one);
      }
    }
    ok = measure_all(runs, z, &f);
  }
  if (!ok) {
    std::fprintf(stderr, "zone_bench: the set-up is kept in %s\n", root.c_str());
    return 1;
  }
  std::printf("\ntolvar: %s (%s)\n", tools.tolvar.c_str(), version.c_str());
  std::printf(
      "medians of %d runs of each command and its peer, alternating in each round,\n"
      "each on a fresh copy of its set-up; wall time unless stated; rounds: the\n"
      "smallest and largest ratio within a single round\n\n",
      o.runs);
  print_table(f, z);
  print_load("at end");
  if (o.keep.empty()) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run(argc, argv);
}
