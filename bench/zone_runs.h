// The zone benchmark's runs of tolvar and of its peers: the untimed runs
// that prepare the set-up states of a zone, and the timed rounds.
#pragma once

#include <string>
#include <vector>

#include "child_run.h"
#include "zone_setup.h"

// The programs the benchmark starts, as full paths.
struct Tools {
  std::string tolvar;
  std::string mawk;
  std::string diff;
};

// One prepared zone: its set-up states (directories a run starts from) and
// what the preparation found.
struct Zone {
  ZoneSize size{};
  ZoneCounts counts;
  std::string dir;         // its folder, holding the states below
  std::string test;        // this week's issues in inbound/: the -T state
  std::string process;     // this week's issues accepted into update/: the -P state
  std::string outdiff;     // the -P state with an OUTDIFF statement
  std::string issues;      // last week's and this week's compiled issues only
  std::string last_issue;  // their names, e.g. ZONE2.352 and ZONE2.359
  std::string now_issue;
  long warnings = 0;         // flag warnings the intake logged
  long errors = 0;           // lines the intake logged in error
  int accepted = 0;          // segments the intake moved to update/
  int messages = 0;          // netmail messages the intake wrote
  long largest_input = 0;    // bytes of the largest file of the OUTDIFF state
  std::string largest_name;  // and its name in that state
  long last_issue_size = 0;  // bytes of last week's compiled issue
};

// One command of a timed group, and its samples.
struct Command {
  std::string name;  // shown in messages
  std::vector<std::string> argv;
  std::string state;   // the directory each run starts from a copy of
  int min_status = 0;  // the exit statuses of a successful run
  int max_status = 0;
  std::vector<ChildRun> runs;
};

// Prints "zone_bench: `why`" to the standard error; returns false.
bool bench_fail(const std::string& why);

// The extension of the issue of day `day`, e.g. ".359".
std::string day_ext(int day);

class ZoneRuns {
 public:
  // Everything goes below `root`; `rounds` rounds make each group; with
  // `keep_samples` every sample is also written to root/samples.tsv, with
  // its group and round.
  ZoneRuns(const Tools& tools, const std::string& root, int rounds, bool keep_samples);

  // Generates the zone of `size` and makes its states, checking each
  // untimed run. False after a message naming what failed.
  bool prepare(const ZoneSize& size, Zone* z);

  // Runs the commands of `group` one after the other in each round, in the
  // reverse order every second round, each on a fresh copy of its state.
  // False after a message when a run failed or ended with another status.
  bool measure(std::vector<Command*> group);

  const IssueDays& days() const { return days_; }
  const Tools& tools() const { return tools_; }

 private:
  bool prepare_last_week(Zone* z, const std::string& base);
  bool prepare_intake(Zone* z, const std::string& base, const std::string& fresh);
  bool prepare_process(Zone* z);
  bool untimed(const std::string& state, const std::string& dir, const std::string& mode,
               int min_status, int max_status);
  bool sample(Command* c);
  void record_sample(const Command& c, const ChildRun& run);

  Tools tools_;
  std::string root_;
  int rounds_;
  bool keep_samples_;
  IssueDays days_;
  int group_ = 0;  // the group and round being measured, from 1
  int round_ = 0;
};

// tolvar with the switch `mode` (-P or -T) on `state`.
Command tolvar_command(const Tools& t, const std::string& mode, const std::string& state,
                       const std::string& name);
// mawk adding up the fields of this week's issues in update/ of the -P state.
Command mawk_command(const Tools& t, const Zone& z);
// GNU diff of last week's and this week's compiled issues.
Command diff_command(const Tools& t, const Zone& z);

// The median of the samples' `field`.
double median_of(const Command& c, double ChildRun::*field);
// The median of the samples' peak resident sizes, in MiB.
double median_rss_mib(const Command& c);
