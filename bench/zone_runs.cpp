// The states of one zone, each a directory a run starts from a copy of:
//
//   base/             the control files, quick.lst, last week's issues in
//                     master/, last week's compiled issue in out/ and as
//                     the last one submitted (lastsub.lst)
//   test/             base with this week's issues arrived in inbound/ (-T)
//   process/          what a -T run on test/ leaves, its log and netmail
//                     removed: this week's issues accepted into update/ (-P)
//   process-outdiff/  process/ with an OUTDIFF statement
//   issues/           last week's and this week's compiled issues (diff)
//
// last-week/, intake/, process-check/ and outdiff-check/ are the untimed
// runs that made and checked them, kept with their logs and consoles.
#include "zone_runs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of `text` holding `a`, and `b` when it is not empty.
long count_lines_with(const std::string& text, std::string_view a, std::string_view b = {}) {
  long n = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string_view line(text.data() + start, end - start);
    if (line.find(a) != std::string_view::npos &&
        (b.empty() || line.find(b) != std::string_view::npos)) {
      ++n;
    }
    start = end + 1;
  }
  return n;
}

double median(std::vector<double> v) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool bench_fail(const std::string& why) {
  std::fflush(stdout);  // what was printed before stands before the message
  std::fprintf(stderr, "zone_bench: %s\n", why.c_str());
  return false;
}

std::string day_ext(int day) {
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%.3d", day);
  return ext;
}

ZoneRuns::ZoneRuns(const Tools& tools, const std::string& root, int rounds, bool keep_samples)
    : tools_(tools),
      root_(root),
      rounds_(rounds),
      keep_samples_(keep_samples),
      days_(issue_days()) {}

// ---- Preparation ---------------------------------------------------------------

// A run of tolvar on a copy of `state` in `dir`, which is kept with its
// console beside it; its status must lie in [min_status, max_status].
bool ZoneRuns::untimed(const std::string& state, const std::string& dir, const std::string& mode,
                       int min_status, int max_status) {
  std::string why;
  ChildRun run;
  if (!copy_tree(state, dir, &why) ||
      !run_child({tools_.tolvar, mode}, dir, dir + ".console", &run, &why)) {
    return bench_fail(why);
  }
  if (run.status < min_status || run.status > max_status) {
    return bench_fail("tolvar " + mode + " in " + dir + " exited " + std::to_string(run.status) +
                      " (console: " + dir + ".console, log: " + dir + "/tolvar.log)");
  }
  return true;
}

// Last week's compiled issue, made by a processing run on last week's
// issues alone and renamed for last week's day; that run also builds the
// quick.lst every later run finds ready.
bool ZoneRuns::prepare_last_week(Zone* z, const std::string& base) {
  std::string dir = z->dir + "/last-week";
  if (!untimed(base, dir, "-P", 0, 1)) {
    return false;
  }
  std::string last = base + "out/" + z->last_issue;
  std::string why;
  if (!write_last_week_issue(dir + "/out/" + z->now_issue, last, days_, &why)) {
    return bench_fail(why);
  }
  std::error_code ec;
  fs::copy_file(dir + "/quick.lst", base + "quick.lst", ec);
  // A coordinator's box keeps the issue last week's run submitted as
  // lastsub.lst: without it every processing run would take the path of
  // the first week after installation, which records last week's issue
  // before it starts. It is kept the way the program under test keeps it:
  // as a second name of the issue when its own run left one (cp -a keeps
  // that in every copy of the set-up), else as a copy.
  if (!ec) {
    std::error_code links;
    if (fs::hard_link_count(dir + "/out/" + z->now_issue, links) > 1) {
      fs::create_hard_link(last, base + "lastsub.lst", ec);
    } else {
      fs::copy_file(last, base + "lastsub.lst", ec);
    }
  }
  if (ec || !set_age(last, 7)) {
    return bench_fail("cannot finish last week's issue in " + base);
  }
  return true;
}

// The -T state, and its check: the intake's log must show every segment
// accepted.
bool ZoneRuns::prepare_intake(Zone* z, const std::string& base, const std::string& fresh) {
  z->test = z->dir + "/test";
  std::string why;
  if (!copy_tree(base, z->test, &why)) {
    return bench_fail(why);
  }
  for (int i = 0; i < z->size.segments; ++i) {
    std::string name = segment_name(i) + day_ext(days_.now);
    std::string arrived = z->test + "/inbound/" + name;
    std::error_code ec;
    fs::copy_file(fresh + name, arrived, ec);
    if (ec || !set_age(arrived, 1)) {
      return bench_fail("cannot put " + name + " into " + z->test + "/inbound");
    }
  }
  std::string intake = z->dir + "/intake";
  if (!untimed(z->test, intake, "-T", 3, 4)) {
    return false;
  }
  std::string log = read_file(intake + "/tolvar.log");
  z->accepted = static_cast<int>(count_lines_with(log, "Moving inbound/", " to update/"));
  z->warnings = count_lines_with(log, "Warning Segment File");
  z->errors = count_lines_with(log, "Error   Segment File");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(intake + "/netmail", ec)) {
    z->messages += e.path().extension() == ".msg" ? 1 : 0;
  }
  if (z->accepted != z->size.segments) {
    return bench_fail("the intake accepted " + std::to_string(z->accepted) + " of " +
                      std::to_string(z->size.segments) + " segments: see " + intake +
                      "/tolvar.log");
  }
  return true;
}

// The -P states, without and with OUTDIFF, from what the intake left; their
// checks; and this week's compiled issue for the diff peer.
bool ZoneRuns::prepare_process(Zone* z) {
  std::string why;
  z->process = z->dir + "/process";
  z->outdiff = z->dir + "/process-outdiff";
  if (!copy_tree(z->dir + "/intake", z->process, &why)) {
    return bench_fail(why);
  }
  std::error_code ec;
  fs::remove(z->process + "/tolvar.log", ec);
  for (const auto& e : fs::directory_iterator(z->process + "/netmail", ec)) {
    fs::remove(e.path(), ec);
  }
  if (!copy_tree(z->process, z->outdiff, &why)) {
    return bench_fail(why);
  }
  if (!write_text(z->outdiff + "/tolvar.ctl", zone_control_file(z->size, true))) {
    return bench_fail("cannot write " + z->outdiff + "/tolvar.ctl");
  }
  std::string checked = z->dir + "/process-check";
  std::string checked_od = z->dir + "/outdiff-check";
  if (!untimed(z->process, checked, "-P", 0, 1) || !untimed(z->outdiff, checked_od, "-P", 0, 1)) {
    return false;
  }
  if (!fs::exists(checked_od + "/out/ZDIFF2" + day_ext(days_.now))) {
    return bench_fail("the OUTDIFF run made no difference file: see " + checked_od + "/tolvar.log");
  }
  z->issues = z->dir + "/issues";
  fs::create_directory(z->issues, ec);
  fs::copy_file(z->process + "/out/" + z->last_issue, z->issues + "/" + z->last_issue, ec);
  if (!ec) {
    fs::copy_file(checked + "/out/" + z->now_issue, z->issues + "/" + z->now_issue, ec);
  }
  return !ec || bench_fail("cannot copy the compiled issues into " + z->issues);
}

bool ZoneRuns::prepare(const ZoneSize& size, Zone* z) {
  z->size = size;
  z->dir = root_ + "/" + size.label;
  z->last_issue = "ZONE2" + day_ext(days_.last);
  z->now_issue = "ZONE2" + day_ext(days_.now);
  std::string base = z->dir + "/base/";
  std::string fresh = z->dir + "/this-week/";
  std::string why;
  std::error_code ec;
  fs::create_directories(base, ec);
  if (!ec) {
    fs::create_directories(fresh, ec);
  }
  if (ec || !write_zone(base, fresh, ZONE_BENCH_EXAMPLES, size, days_, &z->counts, &why)) {
    return bench_fail(ec ? "cannot create " + base : why);
  }
  if (!prepare_last_week(z, base) || !prepare_intake(z, base, fresh) || !prepare_process(z)) {
    return false;
  }
  z->last_issue_size = static_cast<long>(fs::file_size(z->issues + "/" + z->last_issue, ec));
  for (const auto& e : fs::recursive_directory_iterator(z->outdiff)) {
    if (e.is_regular_file() && static_cast<long>(e.file_size()) > z->largest_input) {
      z->largest_input = static_cast<long>(e.file_size());
      z->largest_name = fs::relative(e.path(), z->outdiff).string();
    }
  }
  return true;
}

// ---- Timed runs ----------------------------------------------------------------

bool ZoneRuns::sample(Command* c) {
  std::string dir = root_ + "/run";
  std::string console = root_ + "/run.console";
  std::string why;
  ChildRun run;
  // The copy is written to the disk before the run, so that its write-back
  // (or an fsync of the run's that would wait for it) is not timed.
  if (!copy_tree(c->state, dir, &why) || !sync_file_system(dir, &why) ||
      !run_child(c->argv, dir, console, &run, &why)) {
    return bench_fail(why);
  }
  if (run.status < c->min_status || run.status > c->max_status) {
    return bench_fail(c->name + " exited " + std::to_string(run.status) + " (console: " + console +
                      ", its directory: " + dir + ")");
  }
  c->runs.push_back(run);
  if (keep_samples_) {
    record_sample(*c, run);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return true;
}

void ZoneRuns::record_sample(const Command& c, const ChildRun& run) {
  std::string path = root_ + "/samples.tsv";
  bool first = !fs::exists(path);
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    return;
  }
  if (first) {
    std::fprintf(f, "group\tround\tcommand\twall_ms\tuser_ms\tsys_ms\tmaxrss_kib\tstatus\n");
  }
  std::fprintf(f, "%d\t%d\t%s\t%.3f\t%.3f\t%.3f\t%ld\t%d\n", group_, round_, c.name.c_str(),
               run.wall_ms, run.user_ms, run.sys_ms, run.maxrss_kib, run.status);
  std::fclose(f);
}

bool ZoneRuns::measure(std::vector<Command*> group) {
  ++group_;
  for (round_ = 1; round_ <= rounds_; ++round_) {
    for (Command* c : group) {
      if (!sample(c)) {
        return false;
      }
    }
    std::reverse(group.begin(), group.end());
  }
  return true;
}

// ---- Commands ------------------------------------------------------------------

Command tolvar_command(const Tools& t, const std::string& mode, const std::string& state,
                       const std::string& name) {
  Command c;
  c.name = name;
  c.argv = {t.tolvar, mode};
  c.state = state;
  // A test run ends with 3 or 4, a processing run with 0 or 1; 2 and 5 are
  // fatal errors, 254 and 255 failures.
  c.min_status = mode == "-T" ? 3 : 0;
  c.max_status = mode == "-T" ? 4 : 1;
  return c;
}

Command mawk_command(const Tools& t, const Zone& z) {
  Command c;
  c.name = "mawk -F, '{n+=NF} END{print n}'";
  c.argv = {t.mawk, "-F,", "{n+=NF} END{print n}"};
  for (int i = 0; i < z.size.segments; ++i) {
    c.argv.push_back("update/" + segment_name(i) + z.now_issue.substr(z.now_issue.find('.')));
  }
  c.state = z.process;
  return c;
}

Command diff_command(const Tools& t, const Zone& z) {
  Command c;
  c.name = "diff " + z.last_issue + " " + z.now_issue;
  c.argv = {t.diff, z.last_issue, z.now_issue};
  c.state = z.issues;
  c.max_status = 1;  // 1: the issues differ
  return c;
}

double median_of(const Command& c, double ChildRun::*field) {
  std::vector<double> v;
  for (const ChildRun& r : c.runs) {
    v.push_back(r.*field);
  }
  return median(v);
}

double median_rss_mib(const Command& c) {
  std::vector<double> v;
  for (const ChildRun& r : c.runs) {
    v.push_back(static_cast<double>(r.maxrss_kib) / 1024.0);
  }
  return median(v);
}
