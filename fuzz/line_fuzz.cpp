// The nodelist line checker on arbitrary lines, and the CRC test on the same
// bytes as a file. The first input byte chooses the pass, the member's
// segment type, the private-node handling and whether flags are checked;
// the rest is the nodelist file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diff/crc2.h"
#include "flags/flags.h"
#include "fuzz_common.h"
#include "segment/segment.h"

namespace {

// A small rule set, so that lines reach the flag checker.
constexpr const char* kFlagRules =
    "FLAGS CM,MO,LO,V32,V34,V42,V42b,XA,XB,XC,XP,XR,XW,XX,MN,IBN,ITN,INA,IEM,T*,#01\n"
    "UFLAGS ZEC,REC,NC,NEC\n"
    "RFLAGS XA XB,XC,XP,XR,XW,XX\n"
    "RFLAGS V42b V42\n"
    "OFLAGS V32b V32\n";

// One byte feeds several settings whose bits overlap. For 0x34 the low two bits are 0 (compile
// pass), 0x34 >> 2 is 13 and 13 % 6 gives segment type 1, bits 5 and 6 give DispPVT 1, bit 4 turns
// the flag check on, and the clear top bit leaves WARNINGS at 'N'.
void configure(uint8_t opts) {
  cfg.MAKEZONE = 2;
  cfg.MAKENET = 5020;
  cfg.MinPhone = 4;
  cfg.MaxPhone = 6;
  cfg.bauds[0] = 300;
  cfg.bauds[1] = 9600;
  cfg.bauds[2] = 33600;
  cfg.PVTlvl = 3;
  cfg.DispPVT = (opts >> 5) & 3;
  cfg.WARNINGS = (opts & 0x80) != 0 ? 'Y' : 'N';
  SEGFILE& s = cfg.segfile[1];
  s.FileName = "SEG.TXT";
  s.SegmentType = (opts >> 2) % 6;
  s.Zone = 2;
  s.Net = 5020;
  // Types 2 to 5 get node 0; types 0 and 1 get node 100.
  s.Node = s.SegmentType > 1 ? 0 : 100;
  cfg.sfilecnt = 1;
}

// The values 2 and 3 both give the test run, so it is drawn twice as often as either other pass.
LinePass pass_of(uint8_t opts) {
  switch (opts & 3) {
    case 0:
      return LinePass::kCompile;
    case 1:
      return LinePass::kIntake;
    default:
      return LinePass::kTestRun;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The choice byte must exist before data[0] is read; -1 tells libFuzzer to keep the input out of
  // its corpus.
  if (size == 0) {
    return -1;
  }
  uint8_t opts = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::fresh_run();
  if (openlog() != 0) {
    return 0;
  }
  configure(opts);
  fuzz::write_bytes("SEG.TXT", text);
  fuzz::guarded([opts] {
    std::string logline;
    test_crc("SEG.TXT", &logline);

    bool flags_on = (opts & 0x10) != 0;
    if (flags_on) {
      fuzz::write_bytes("flags.ctl", kFlagRules);
      // This return leaves only the lambda, so the clean-up after the guarded call still runs.
      if (cre_flags_db("flags.ctl") != 0 || loadquicklst() != 0) {
        return;
      }
      cfg.FLAGCHK = 'Y';
      init_flags_lists();
    }
    LinePass pass = pass_of(opts);
    if (pass == LinePass::kCompile) {
      lstate.output.outfilep = std::fopen("out.tmp", "wb");
    }
    LineReader in(kLineLimit);
    if (in.open("SEG.TXT")) {
      clear_nodes_list();
      while (read_node_line(in)) {
        if (is_skipped_line(pass)) {
          continue;
        }
        if (pass == LinePass::kCompile) {
          kill_spaces();
        }
        if (ExtractInfo() != 0) {
          continue;
        }
        LineCheck r = check_line(pass, 1);
        // The bounds are strict: a text exactly as long as its limit already fails.
        FUZZ_CHECK(r.errorcomnt.size() < kErrorComntLen);
        FUZZ_CHECK(lstate.flags.size() < kFlagsLen);
        FUZZ_CHECK(lstate.zone_phone.size() < kPhoneLen);
        FUZZ_CHECK(lstate.region_phone.size() < kPhoneLen);
        FUZZ_CHECK(lstate.host_phone.size() < kPhoneLen);
        FUZZ_CHECK(lstate.hub_phone.size() < kPhoneLen);
        (void)line_text(lstate.flags);
      }
      in.close();
    }
  });
  // Only the compile pass opens this stream. The pointer is cleared because the process goes on to
  // further inputs, which must not meet a closed stream.
  if (lstate.output.outfilep != nullptr) {
    std::fclose(lstate.output.outfilep);
    lstate.output.outfilep = nullptr;
  }
  free_flags_lists();
  freequicklst();
  closelog();
  return 0;
}
