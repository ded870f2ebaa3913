// The size threshold that chooses what the publication sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"

namespace {

class ThresholdTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_config(); }

  // A file of `size` bytes in the test directory.
  std::string sized_file(std::uintmax_t size) {
    std::string name = dir_.file("OUT." + std::to_string(size));
    testutil::write_file(name, "");
    std::filesystem::resize_file(name, size);
    return name;
  }

  testutil::ScopedTempDir dir_;
};

// The record as the THRESHOLD statement leaves it: one number sets the
// second to 0, none leaves both at -1.
struct Statement {
  const char* text;
  int32_t arc_size;
  int32_t diff_size;
  short want[5];  // for the sizes of kSizes
};

const std::uintmax_t kSizes[5] = {10000, 40000, 50000, 70000, 3000000};

const Statement kStatements[] = {
    {"none", -1, -1, {0, 0, 0, 0, 0}},
    {"40000", 40000, 0, {2, 1, 2, 2, 3}},
    {"40000 60000", 40000, 60000, {2, 1, 1, 2, 3}},
    {"0", 0, 0, {3, 3, 3, 3, 3}},
    {"40000 -1", 40000, -1, {0, 1, 1, 1, 1}},
};

TEST_F(ThresholdTest, DecisionTable) {
  std::string files[5];
  for (int s = 0; s < 5; ++s) {
    files[s] = sized_file(kSizes[s]);
  }
  for (const Statement& st : kStatements) {
    for (int s = 0; s < 5; ++s) {
      SCOPED_TRACE(std::string(st.text) + " size " + std::to_string(kSizes[s]));
      cfg.threshold.arc_size = st.arc_size;
      cfg.threshold.diff_size = st.diff_size;
      EXPECT_EQ(fcn_threshold(files[s]), st.want[s]);
    }
  }
}

TEST_F(ThresholdTest, MissingFileSendsADifferenceFile) {
  cfg.threshold.arc_size = -1;
  cfg.threshold.diff_size = -1;
  EXPECT_EQ(fcn_threshold(dir_.file("NOPE.045")), -1);
}

TEST_F(ThresholdTest, OneNumberIsTakenForBothFromTheFirstCallOn) {
  cfg.threshold.arc_size = 40000;
  cfg.threshold.diff_size = 0;
  std::string exact = sized_file(40000);
  std::string longer = sized_file(40001);
  EXPECT_EQ(fcn_threshold(exact), 1);
  // The second call of the run sees the substituted number; the
  // configuration keeps what it was given.
  EXPECT_EQ(fcn_threshold(longer), 2);
  EXPECT_EQ(cfg.threshold.arc_size, 40000);
  EXPECT_EQ(cfg.threshold.diff_size, 0);
}

}  // namespace
