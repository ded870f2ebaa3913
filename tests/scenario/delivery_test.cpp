// The week delivered by real mail software: the example week runs, the
// example tosser configuration (examples/mail/crashmail.prefs) packs the
// stored messages and queues the file attach for the region coordinator,
// and the coordinator's mailer (binkd-5020.conf) calls the region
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

// The example's mail configurations with the example's places replaced by
// this test's: the coordinator's directory, the region's and the port.
void place_configuration(const std::string& week, const std::string& region, int port) {
  for (const std::string& d : {week + "/mail/outbound", week + "/mail/packets", week + "/mail/tmp",
                               region + "/inbound", region + "/outbound"}) {
    fs::create_directories(d);
  }
  for (const char* name : {"crashmail.prefs", "binkd-5020.conf", "binkd-50.conf"}) {
    std::string path = week + "/mail/" + name;
    std::string text = read_file(path);
    replace_all(&text, "/var/lib/tolvar", week);
    replace_all(&text, "/var/lib/region50", region);
    replace_all(&text, "24554", std::to_string(port));
    std::string target = std::string(name) == "binkd-50.conf" ? region + "/" + name : path;
    testutil::write_file(target, text);
  }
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
  for (const char* tool : {"faketime", "zip", "unzip", "crashmail", "binkd"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir dir;
  std::string root = fs::canonical(dir.path()).string();
  std::string week = root + "/week";
  std::string region = root + "/region";
  // faketime is preloaded before a sanitized program's runtime, which the
  // runtime then tolerates, as in every scenario run.
  testutil::CommandResult r =
      run_command("ASAN_OPTIONS=verify_asan_link_order=0 bash " +
                  shell_quote(std::string(TOLVAR_EXAMPLES) + "/run-week.sh") + " " +
                  shell_quote(TOLVAR_EXE) + " " + shell_quote(week) + " 2>&1 </dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::is_regular_file(week + "/out/NET5020.Z75")) << r.output;

  int port = free_port();
  ASSERT_GT(port, 0);
  place_configuration(week, region, port);

  // The attached file is named relative to the coordinator's directory, so
  // the scan runs there.
  r = run_command("cd " + shell_quote(week) + " && crashmail SETTINGS " +
                  shell_quote(week + "/mail/crashmail.prefs") + " SCAN 2>&1 </dev/null");
  ASSERT_EQ(r.status, 0) << r.output;
  // The crash file attach became a flow entry for 2:50/0 (net 50, node 0).
  EXPECT_NE(read_file(week + "/mail/outbound/00320000.clo").find("NET5020.Z75"), std::string::npos)
      << r.output;

  {
    Server server(region);
    ASSERT_TRUE(server.wait_listening()) << read_file(region + "/binkd.out");
    r = run_command("timeout 60 binkd -q -p -P 2:50/0 " +
                    shell_quote(week + "/mail/binkd-5020.conf") + " 2>&1 </dev/null");
  }
  std::string client_log = read_file(week + "/mail/binkd.log");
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
