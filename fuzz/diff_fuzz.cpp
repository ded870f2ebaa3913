// The difference file applier and the nodelist merge on arbitrary input: the
// bytes are a received difference file against a small stored issue, and
// then the full nodelist the own segment is merged into.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "../tests/apply_setup.h"
#include "diff/apply.h"
#include "fuzz_common.h"
#include "segment/intake.h"

namespace {

// Function-local statics read both files on the first call and keep them in memory, so emptying
// the working directory between runs costs no rereading. Any name but "issue" selects the segment.
const std::string& fixture(const std::string& name) {
  static std::string stored_issue = fuzz::read_bytes(TOLVAR_FIXTURES "/diff/NET5020.045");
  static std::string segment = fuzz::read_bytes(TOLVAR_FIXTURES "/apply/NET502.052");
  return name == "issue" ? stored_issue : segment;
}

// The closing slash matters because callers append file names directly to such directory strings.
std::string subdir(const std::string& name) {
  std::filesystem::create_directories(name);
  return std::filesystem::absolute(name).string() + "/";
}

// The configuration comes first because the two paths written next are built from cfg.Master and
// cfg.MailFiles.
void apply_case(std::string_view text) {
  testutil::configure_net5020_entry(subdir);
  fuzz::write_bytes(cfg.Master + "NET5020.045", fixture("issue"));
  fuzz::write_bytes(cfg.MailFiles + "NET5020.D52", text);
  fuzz::guarded([] {
    AppliedDiff applied;
    apply_received_diff("NET5020", 1, "stage", &applied);
  });
}

// The fixture segment is put at cfg.OutFile and the input becomes the list handed to merge_list.
void merge_case(std::string_view text) {
  cfg.loglvl = 5;
  cfg.MAKETYPE = 2;
  cfg.MAKENUMBER = 502;
  cfg.MAKENET = 502;
  cfg.MAKENODE = 0;
  cfg.OutFile = std::filesystem::absolute("NET502.052").string();
  fuzz::write_bytes(cfg.OutFile, fixture("segment"));
  fuzz::write_bytes("NODELIST.045", text);
  std::string path = std::filesystem::absolute("NODELIST.045").string();
  fuzz::guarded([&path] { merge_list(path); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  apply_case(text);
  closelog();

  // The same bytes now serve the merge, so the files and configuration left by apply_case are
  // cleared first.
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  merge_case(text);
  closelog();
  return 0;
}
