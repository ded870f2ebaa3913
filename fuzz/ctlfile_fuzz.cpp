// The control-file reader and the checks that complete the configuration,
// on an arbitrary tolvar.ctl.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/ctlfile.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (fuzz::names_outside_paths(text)) {
    return -1;
  }
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  fuzz::write_bytes("tolvar.ctl", text);
  cfg.ControlFile = "tolvar.ctl";
  fuzz::guarded([] {
    if (proctrlfile() != 0) {
      return;
    }
    --cfg.sfilecnt;
    testctrlinfo();
  });
  closelog();
  return 0;
}
