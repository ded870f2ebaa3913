// The flag rule compiler on an arbitrary flags.ctl, then the loader and the
// checker on arbitrary flag fields. The input is the rule file, a line
// "====", and one flags field per line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "flags/flags.h"
#include "fuzz_common.h"

namespace {

// Called after each field, so an overlong list aborts on the field that caused it.
void check_widths() {
  FUZZ_CHECK(flaglists.quicklst.size() < kFlagListSize);
  FUZZ_CHECK(flaglists.redunlst.size() < kFlagListSize);
  FUZZ_CHECK(flaglists.replacelst.size() < kFlagListSize);
  FUZZ_CHECK(flaglists.goodflags.size() < kResultListSize);
  FUZZ_CHECK(flaglists.badflags.size() < kResultListSize);
  FUZZ_CHECK(flaglists.caseflags.size() < kResultListSize);
  FUZZ_CHECK(flaglists.dupeflags.size() < kResultListSize);
  FUZZ_CHECK(flaglists.redunflags.size() < kResultListSize);
  FUZZ_CHECK(flaglists.rplcdflags.size() < kReplacedListSize);
  // Each gflag slot must be empty again once checkflags has returned.
  for (const GFLAGS& g : flaglists.gflag) {
    FUZZ_CHECK(g.flag.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view rules = text;
  std::string_view fields;
  size_t sep = text.find("\n====\n");
  // For "A\n====\nB" sep is 1: rules keeps its newline as "A\n", and fields starts at 7 with "B".
  // Without a separator the whole input is rules and no field is checked.
  if (sep != std::string_view::npos) {
    rules = text.substr(0, sep + 1);
    fields = text.substr(sep + 6);
  }
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  fuzz::write_bytes("flags.ctl", rules);
  flaglists.flcnt = 0;
  fuzz::guarded([fields] {
    if (cre_flags_db("flags.ctl") != 0) {
      return;
    }
    if (loadquicklst() != 0) {
      return;
    }
    init_flags_lists();
    std::string_view rest = fields;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view field = rest.substr(0, end);
      // The npos test ends the loop after a last field without a newline; npos + 1 would wrap to 0
      // and yield the same field forever.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      checkflags(field);
      check_widths();
    }
  });
  // Cleanup stands outside guarded so that it also follows an early return or a RunEnd.
  free_flags_lists();
  freequicklst();
  closelog();
  return 0;
}
