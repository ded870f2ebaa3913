// A reader of the type 2 packets a tosser writes, for tests that check what
// the mail software made of the stored messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../file_formats.h"

namespace scenario {

// One message of a type 2 packet.
struct PktMsg {
  unsigned onode = 0, dnode = 0, onet = 0, dnet = 0, attr = 0;
  std::string date, to, from, subject, text;
};

// Reads the NUL-ended text at `*at` and moves past its NUL.
inline std::string cstr(const std::string& b, size_t* at) {
  size_t end = b.find('\0', *at);
  if (end == std::string::npos) {
    end = b.size();
  }
  std::string s = b.substr(*at, end - *at);
  *at = end + 1;
  return s;
}

// The messages of a type 2 packet: a 58-byte header, then packed messages
// (type word 2, six words, a 20-byte date, four NUL-ended texts), then a
// zero word.
inline std::vector<PktMsg> read_packet(const std::string& b) {
  std::vector<PktMsg> msgs;
  if (b.size() < 60 || testutil::word_at(b, 18) != 2) {
    ADD_FAILURE() << "not a type 2 packet";
    return msgs;
  }
  size_t at = 58;
  while (at + 34 <= b.size() && testutil::word_at(b, at) == 2) {
    PktMsg m;
    m.onode = testutil::word_at(b, at + 2);
    m.dnode = testutil::word_at(b, at + 4);
    m.onet = testutil::word_at(b, at + 6);
    m.dnet = testutil::word_at(b, at + 8);
    m.attr = testutil::word_at(b, at + 10);
    EXPECT_EQ(b[at + 33], '\0') << "the date is not a 20-byte field";
    m.date = b.substr(at + 14, 20);
    m.date = m.date.substr(0, m.date.find('\0'));
    at += 34;
    m.to = cstr(b, &at);
    m.from = cstr(b, &at);
    m.subject = cstr(b, &at);
    m.text = cstr(b, &at);
    msgs.push_back(m);
  }
  EXPECT_EQ(b.substr(at, 2), std::string(2, '\0')) << "garbage at offset " << at;
  return msgs;
}

}  // namespace scenario
