// The failure plan of the tests: it counts the program's file calls, fails
// the chosen one with the error a real failure gives, and changes nothing
// else, on either system.
#include "../faults/fault_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../testutil.h"
#include "platform/doslinux.h"

namespace {

// One of each countable call, in a fixed order: open for writing, write (the
// flush at the close), close, rename, directory creation, open for reading.
// Returns the number of the first call that failed, with its errno, or 0.
struct FirstFailure {
  int call = 0;
  int error = 0;
};

FirstFailure countable_calls(const testutil::ScopedTempDir& dir) {
  auto failed = [](int call) { return FirstFailure{call, errno}; };
  std::FILE* f = open_file(dir.file("a"), "wb");
  if (f == nullptr) {
    return failed(1);
  }
  std::fputs("bytes", f);
  errno = 0;
  if (std::fflush(f) != 0) {
    FirstFailure r = failed(2);
    std::fclose(f);
    return r;
  }
  if (std::fclose(f) != 0) {
    return failed(3);
  }
  if (int rc = replace_file(dir.file("a"), dir.file("b")); rc != 0) {
    return FirstFailure{4, rc};
  }
  if (int rc = make_directory(dir.file("d")); rc != 0) {
    return FirstFailure{5, rc};
  }
  std::FILE* in = open_file(dir.file("b"), "rb");
  if (in == nullptr) {
    return failed(6);
  }
  std::fclose(in);  // a stream that only reads is not counted at its close
  return FirstFailure{};
}

class FaultPlanTest : public ::testing::Test {
 protected:
  void TearDown() override { fault_plan_clear(); }
  testutil::ScopedTempDir dir_;
};

TEST_F(FaultPlanTest, CountsEveryCallAndChangesNothingWithoutAFailure) {
  fault_plan_set(0);
  FirstFailure r = countable_calls(dir_);
  EXPECT_EQ(r.call, 0);
  EXPECT_EQ(fault_plan_calls(), 6);
  EXPECT_EQ(testutil::read_file(dir_.file("b")), "bytes");

  // A counted stream reads, seeks and appends like a plain one.
  std::FILE* f = open_file(dir_.file("b"), "r+b");
  ASSERT_NE(f, nullptr);
#ifndef _WIN32
  // On Linux the plan sees the stream's writes through a wrapper of its
  // own; on Windows the stream is the system's and its handle is watched.
  EXPECT_EQ(fileno(f), -1) << "a counted stream is a wrapper";
#endif
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 5);
  std::fputc('!', f);
  std::rewind(f);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 6u);
  EXPECT_STREQ(buf, "bytes!");
  EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(FaultPlanTest, TheNthCallFailsWithTheErrorOfARealFailure) {
  struct Case {
    int call;
    int error;
    const char* op;      // the failed call as the plan names it,
    const char* first;   // with the file it was made on
    const char* second;  // and, for a rename, the target
  };
  const Case cases[] = {
      {1, EACCES, "open", "a", nullptr},  {2, ENOSPC, "write", "a", nullptr},
      {3, ENOSPC, "close", "a", nullptr}, {4, EIO, "rename", "a", "b"},
      {5, EIO, "mkdir", "d", nullptr},    {6, EIO, "open", "b", nullptr},
  };
  for (const Case& c : cases) {
    testutil::ScopedTempDir dir;
    fault_plan_set(c.call);
    FirstFailure r = countable_calls(dir);
    EXPECT_EQ(r.call, c.call) << "call " << c.call;
    EXPECT_EQ(r.error, c.error) << "call " << c.call;
    std::string what = std::string(c.op) + " " + dir.file(c.first);
    if (c.second != nullptr) {
      what += " " + dir.file(c.second);
    }
    EXPECT_EQ(fault_plan_failed_call(), what) << "call " << c.call;
  }
  // Only the Nth call fails: the rest of a run goes on as usual.
  testutil::ScopedTempDir dir;
  fault_plan_set(1);
  EXPECT_EQ(open_file(dir.file("x"), "wb"), nullptr);
  std::FILE* f = open_file(dir.file("x"), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(FaultPlanTest, WithoutAPlanStreamsArePlainAndNothingIsCounted) {
  fault_plan_set(0);
  fault_plan_clear();
  std::FILE* f = open_file(dir_.file("a"), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(fileno(f), -1);
  std::fclose(f);
  EXPECT_EQ(remove_file(dir_.file("a")), 0);
  EXPECT_EQ(remove_file(dir_.file("a")), ENOENT);
  EXPECT_EQ(fault_plan_calls(), 0);
}

}  // namespace
