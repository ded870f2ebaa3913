// The intake pass on an arbitrary received segment: the bytes arrive as a
// member's new issue in the mail directory of a small coordinator set-up,
// beside a file of no configured segment, and process_new takes them in.
// Afterwards the received file must lie, with its bytes, in exactly one of
// the mail, update and bad-files directories, and nothing else in the mail
// directory may have changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "../tests/intake_setup.h"
#include "fuzz_common.h"
#include "segment/intake.h"

namespace {

namespace fs = std::filesystem;

// Last week's issue of the member, stored in Master.
const char kStored[] =
    ";A Test -- Day number 068 : 00000\r\n"
    "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
    ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r\n\x1a";
const char kBystander[] = "a file of no configured segment\r\n";

void configure() {
  testutil::configure_region50_intake();
  cfg.loglvl = 5;
  cfg.MinPhone = 3;
  cfg.MaxPhone = 5;
  cfg.DispPVT = 1;
  cfg.mnotify[0].active = 'Y';
  cfg.mnotify[1].active = 'Y';
}

// The names and bytes of the regular files directly in `dir`.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out[e.path().filename().string()] =
        e.is_regular_file() ? fuzz::read_bytes(e.path().string()) : std::string("<not a file>");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view received(reinterpret_cast<const char*>(data), size);
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  configure();
  fuzz::write_bytes("master/NET5020.068", kStored);
  fuzz::write_bytes("inbound/OTHER.075", kBystander);
  fuzz::write_bytes("inbound/NET5020.075", received);
  std::map<std::string, std::string> before = contents("inbound");
  before.erase("NET5020.075");

  fuzz::guarded([] { process_new(); });
  closelog();

  int places = 0;
  for (const char* dir : {"inbound/", "update/", "bad/"}) {
    std::string path = std::string(dir) + "NET5020.075";
    if (fs::exists(path)) {
      ++places;
      FUZZ_CHECK(fuzz::read_bytes(path) == received);
    }
  }
  FUZZ_CHECK(places == 1);
  std::map<std::string, std::string> after = contents("inbound");
  after.erase("NET5020.075");
  FUZZ_CHECK(after == before);
  FUZZ_CHECK(fuzz::read_bytes("master/NET5020.068") == kStored);
  return 0;
}
