// The week delivered by real mail software on the box the Debian package
// sets up, under a temporary root: /etc/tolvar as the package installs it
// (debian/conf, the example archivers and flag rules), /var/lib/tolvar with
// its links, binkd's spool /var/spool/ftn with the members' files in its
// inbound. The test and processing runs are the commands of the units in
// examples/systemd, then the tosser unit's crashmail SCAN queues the
// submission and its attach in binkd's outbound, and the coordinator's binkd
// (examples/mail/binkd-5020.conf, its binkd.cfg) calls the region
// coordinator's (binkd-50.conf) on a free local port. The region's inbound
// then holds the archived segment byte for byte and a packet holding the
// submission message. Skipped unless crashmail, binkd, faketime, zip and
// unzip are installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../testutil.h"
#include "packet.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::shell_quote;
using testutil::read_file;
using testutil::run_command;

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

void replace_all(std::string* text, const std::string& from, const std::string& to) {
  for (std::string::size_type at = 0; (at = text->find(from, at)) != std::string::npos;
       at += to.size()) {
    text->replace(at, from.size(), to);
  }
}

// Where the box's files are under the test's root `root`.
struct Box {
  std::string root;
  std::string etc() const { return root + "/etc/tolvar"; }
  std::string work() const { return root + "/var/lib/tolvar"; }
  std::string inbound() const { return root + "/var/spool/ftn/inb"; }
  std::string outbound() const { return root + "/var/spool/ftn/outb"; }
  std::string region() const { return root + "/region"; }
};

// A file of the installed set-up with the box's places under the root.
std::string placed(const Box& box, const std::string& path, int port) {
  std::string text = read_file(path);
  replace_all(&text, "/usr/bin/tolvar", TOLVAR_EXE);
  // The control file through the working directory's link, as a run by
  // hand names it: the path under the root may be too long for the name.
  replace_all(&text, "/etc/tolvar/tolvar.ctl", "tolvar.ctl");
  for (const char* place : {"/etc/tolvar", "/var/lib/tolvar", "/var/spool/ftn", "/var/log/binkd",
                            "/var/lib/region50"}) {
    std::string to = std::string(place) == "/var/lib/region50" ? "/region" : place;
    replace_all(&text, place, box.root + to);
  }
  replace_all(&text, "24554", std::to_string(port));
  return text;
}

// The box as the package leaves it, with the example coordinator's stored
// segments and last week's issue, and what the members sent this week.
void set_up_box(const Box& box, int port) {
  const std::string src = TOLVAR_SOURCE_DIR;
  const std::string ex = TOLVAR_EXAMPLES;
  for (const std::string& d :
       {box.etc(), box.work() + "/mail/tmp", box.work() + "/mail/packets", box.work() + "/out",
        box.work() + "/uploads", box.inbound(), box.outbound(), box.root + "/var/log/binkd",
        box.region() + "/inbound", box.region() + "/outbound"}) {
    fs::create_directories(d);
  }
  for (const std::string& conf :
       {src + "/debian/conf/tolvar.ctl", src + "/debian/conf/crashmail.prefs", ex + "/compress.ctl",
        ex + "/flags.ctl"}) {
    std::string name = fs::path(conf).filename().string();
    testutil::write_file(box.etc() + "/" + name, placed(box, conf, port));
    std::string link = box.work() + (name == "crashmail.prefs" ? "/mail/" : "/") + name;
    fs::create_symlink(box.etc() + "/" + name, link);
  }
  testutil::write_file(box.root + "/binkd.cfg", placed(box, ex + "/mail/binkd-5020.conf", port));
  testutil::write_file(box.region() + "/binkd-50.conf",
                       placed(box, ex + "/mail/binkd-50.conf", port));
  fs::copy(ex + "/master", box.work() + "/master");
  fs::copy_file(ex + "/out/NET5020.068", box.work() + "/out/NET5020.068");
  fs::copy(ex + "/inbound", box.inbound());
  fs::copy(ex + "/uploads", box.work() + "/uploads");
  // The dates the files have in that week, as the example week gives them.
  run_command("cd " + shell_quote(box.work()) +
              " && touch -d '2024-03-06 12:00:00 UTC' master/*.068"
              " && touch -d '2024-03-07 10:00:00 UTC' out/NET5020.068"
              " && touch -d '2024-03-12 18:30:00 UTC' uploads/* " +
              shell_quote(box.inbound()) + "/*");
}

// The command of a unit's ExecStart, with the box's places, as words.
std::vector<std::string> unit_command(const Box& box, const std::string& unit) {
  std::string text = placed(box, std::string(TOLVAR_EXAMPLES) + "/systemd/" + unit, 0);
  std::string::size_type at = text.find("\nExecStart=") + 11;
  std::string line = text.substr(at, text.find('\n', at) - at);
  std::vector<std::string> words;
  for (std::string::size_type from = 0; from <= line.size();) {
    std::string::size_type to = line.find(' ', from);
    to = to == std::string::npos ? line.size() : to;
    words.push_back(line.substr(from, to - from));
    from = to + 1;
  }
  return words;
}

// Runs a unit's command in the working directory, the clock fixed at `when`
// (empty: the real clock). Returns the exit status, the output in *output.
int run_unit(const Box& box, const std::string& unit, const std::string& when,
             std::string* output) {
  std::vector<std::string> words = unit_command(box, unit);
  std::vector<std::string> args(words.begin() + 1, words.end());
  testutil::CommandResult r = scenario::run_in("", words[0], box.work(), args, when, "");
  *output = r.output;
  return r.status;
}

// The region coordinator's mailer, answering calls while it lives.
class Server {
 public:
  explicit Server(const std::string& region) : region_(region) {
    testutil::CommandResult r =
        run_command("binkd -q -s " + shell_quote(region + "/binkd-50.conf") + " >" +
                    shell_quote(region + "/binkd.out") + " 2>&1 </dev/null & echo $!");
    pid_ = std::atoi(r.output.c_str());
  }
  ~Server() {
    if (pid_ > 0) {
      run_command("kill " + std::to_string(pid_) + " 2>/dev/null; true");
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // True once it listens (binkd's exit status proves nothing: judge by its log).
  bool wait_listening() const {
    for (int i = 0; i < 100; ++i) {
      if (read_file(region_ + "/binkd.log").find("servmgr listen on") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string region_;
  int pid_ = -1;
};

TEST(Delivery, TheWeekReachesTheRegionCoordinator) {
  SKIP_ON_WINDOWS("the delivery set-up runs the Linux mailer and tosser beside the Linux build");
  for (const char* tool : {"faketime", "zip", "unzip", "crashmail", "binkd"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir dir;
  Box box{fs::canonical(dir.path()).string()};
  int port = free_port();
  ASSERT_GT(port, 0);
  set_up_box(box, port);

  std::string output;
  EXPECT_EQ(run_unit(box, "tolvar-test.service", "2024-03-13 10:00:00", &output), 4) << output;
  EXPECT_TRUE(fs::is_empty(box.inbound())) << output;
  EXPECT_EQ(run_unit(box, "tolvar-process.service", "2024-03-14 10:00:00", &output), 1) << output;
  ASSERT_TRUE(fs::is_regular_file(box.work() + "/out/NET5020.Z75")) << output;

  // The tosser unit: the crash file attach became a flow entry for 2:50/0
  // (net 50, node 0) in binkd's outbound.
  EXPECT_EQ(run_unit(box, "tolvar-toss.service", "", &output), 0) << output;
  EXPECT_NE(read_file(box.outbound() + "/00320000.clo").find("NET5020.Z75"), std::string::npos)
      << output;

  testutil::CommandResult r;
  {
    Server server(box.region());
    ASSERT_TRUE(server.wait_listening()) << read_file(box.region() + "/binkd.out");
    r = run_command("timeout 60 binkd -q -p -P 2:50/0 " + shell_quote(box.root + "/binkd.cfg") +
                    " 2>&1 </dev/null");
  }
  std::string region = box.region();
  std::string week = box.work();
  std::string client_log = read_file(box.root + "/var/log/binkd/binkd.log");
  EXPECT_NE(client_log.find("done (to 2:50/0@fidonet, OK"), std::string::npos) << client_log;

  EXPECT_EQ(read_file(region + "/inbound/NET5020.Z75"), read_file(week + "/out/NET5020.Z75"));
  std::vector<std::string> packets;
  for (const auto& e : fs::directory_iterator(region + "/inbound")) {
    if (e.path().extension() == ".pkt") {
      packets.push_back(e.path().string());
    }
  }
  ASSERT_EQ(packets.size(), 1u);
  std::vector<scenario::PktMsg> msgs = scenario::read_packet(read_file(packets[0]));
  ASSERT_EQ(msgs.size(), 1u);
  const scenario::PktMsg& submission = msgs[0];
  EXPECT_EQ(submission.subject, "NET5020.Z75");
  EXPECT_EQ(submission.from, "Tolvar v1.13cb (LNX)");
  EXPECT_EQ(submission.to, "Region Coordinator");
  EXPECT_EQ(submission.onet, 5020u);
  EXPECT_EQ(submission.onode, 0u);
  EXPECT_EQ(submission.dnet, 50u);
  EXPECT_EQ(submission.dnode, 0u);
  EXPECT_NE(submission.text.find("\x01MSGID: 2:5020/0 "), std::string::npos);
}

}  // namespace
