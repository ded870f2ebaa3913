// What the files a processing run publishes beside its issue must hold: an
// archive exactly the issue or difference file it is named after, byte for
// byte; a difference file, applied to last week's issue, the issue beside
// it; and nothing of this week's name beside an issue that is last week's
// (put back after a failed run). Archives are read with unzip.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "../testutil.h"
#include "scenario.h"

namespace publication {

// The output of one set-up: OutPath, the stems of OutFile and OutDiff, the
// week's and last week's day numbers and the archiver's letter.
struct Names {
  std::string out;        // "out/", relative to the run's directory
  std::string stem;       // "NET5020"
  std::string diff_stem;  // "NETDIFF5"
  std::string week = "075";
  std::string last = "068";
  char letter = 'Z';
};

// The CR LF lines of `text`, each with its line end.
inline std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// `diff` applied to `old_issue` (its end-of-file mark dropped); "<bad>" when
// its commands run past either file.
inline std::string applied(const std::string& old_issue, const std::string& diff) {
  std::string old_text = old_issue.empty() ? old_issue : old_issue.substr(0, old_issue.size() - 1);
  std::vector<std::string> old_lines = crlf_lines(old_text);
  std::vector<std::string> cmds = crlf_lines(diff);
  std::string rebuilt;
  size_t at = 0;
  try {
    for (size_t i = 1; i < cmds.size(); ++i) {
      char kind = cmds[i][0];
      long n = std::stol(cmds[i].substr(1));
      for (long k = 0; k < n; ++k) {
        if (kind == 'A') {
          rebuilt += cmds.at(++i);
        } else if (kind == 'C') {
          rebuilt += old_lines.at(at++);
        } else {
          old_lines.at(at++);
        }
      }
    }
  } catch (const std::exception&) {
    return "<bad>";
  }
  return rebuilt;
}

// The one member of the zip archive `path`: its name and bytes; false when
// the archive cannot be read or holds another number of members.
inline bool zip_member(const std::string& path, std::string* name, std::string* bytes) {
  testutil::CommandResult list = testutil::run_command("unzip -Z1 " + scenario::shell_quote(path));
  if (list.status != 0 || list.output.empty() || list.output.find('\n') != list.output.size() - 1) {
    return false;
  }
  *name = list.output.substr(0, list.output.size() - 1);
  testutil::CommandResult content =
      testutil::run_command("unzip -p " + scenario::shell_quote(path) + " 2>/dev/null");
  *bytes = content.output;
  return content.status == 0;
}

// Every way the files of this week's name in `dir` disagree with the issue
// beside them, one line each.
inline std::vector<std::string> disagreements(const std::string& dir, const Names& n) {
  std::vector<std::string> out;
  const std::string base = dir + "/" + n.out;
  const std::string tail = n.week.substr(1);
  const std::string issue_name = n.stem + "." + n.week;
  const std::string diff_name = n.stem + ".D" + tail;
  const std::string outdiff_name = n.diff_stem + "." + n.week;
  // Each file of this week's name, and what it must hold.
  struct File {
    std::string name;
    std::string member;  // for an archive, the file it holds; empty for a difference file
  };
  const File files[] = {
      {diff_name, ""},
      {n.stem + "." + n.letter + tail, issue_name},
      {n.stem + "." + n.letter + "D" + n.week.substr(2), diff_name},
      {outdiff_name, ""},
      {n.diff_stem + "." + n.letter + tail, outdiff_name},
  };
  std::string issue =
      testutil::exists(base + issue_name) ? testutil::read_file(base + issue_name) : std::string();
  std::string previous = testutil::read_file(base + n.stem + "." + n.last);
  bool last_weeks = issue.empty() || issue == previous;
  for (const File& f : files) {
    const std::string path = base + f.name;
    if (!testutil::exists(path)) {
      continue;
    }
    if (last_weeks) {
      out.push_back(n.out + f.name + " is there beside last week's issue");
      continue;
    }
    std::string bytes = testutil::read_file(path);
    std::string held = f.name;
    if (!f.member.empty()) {
      if (!zip_member(path, &held, &bytes) || held != f.member) {
        out.push_back(n.out + f.name + " does not hold " + f.member + " alone");
        continue;
      }
      if (testutil::exists(base + f.member) && testutil::read_file(base + f.member) != bytes) {
        out.push_back(n.out + f.name + " holds another " + f.member + " than the one beside it");
        continue;
      }
    }
    bool is_issue = held == issue_name;
    if (is_issue ? bytes != issue : applied(previous, bytes) != issue.substr(0, issue.size() - 1)) {
      out.push_back(n.out + f.name + " does not give the issue beside it");
    }
  }
  return out;
}

}  // namespace publication
