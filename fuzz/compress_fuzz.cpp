// The archiver definitions reader on an arbitrary compress.ctl.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compress/compress.h"
#include "fuzz_common.h"

// Stores the input as compress.ctl in the emptied working directory, loads it, and aborts when an
// archiver's add, extract or ident string reaches its length limit. A RunEnd during loading counts
// as a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  fuzz::write_bytes("compress.ctl", text);
  fuzz::guarded([] {
    init_compressors();
    for (const COMPRESSTYPE& c : archivers.CompressType) {
      FUZZ_CHECK(c.add.size() < kTemplateLen);
      FUZZ_CHECK(c.extract.size() < kTemplateLen);
      FUZZ_CHECK(c.ident.size() < kIdentLen);
    }
  });
  closelog();
  return 0;
}
