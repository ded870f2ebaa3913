// Readers of the program's file formats written apart from the program's
// own code, so that the tests check what it wrote against a second
// implementation: the CRC of an issue and the fields of a stored message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace testutil {

// CRC-16/XMODEM of `bytes` with every 0x1A byte skipped, as the header
// field of an issue holds it, computed bit by bit.
inline unsigned xmodem_crc(const std::string& bytes) {
  unsigned crc = 0;
  for (unsigned char c : bytes) {
    if (c == 0x1A) {
      continue;
    }
    crc ^= static_cast<unsigned>(c) << 8;
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
  }
  return crc;
}

// The CRC of every byte after the first LF of an issue (the whole of it
// when there is no LF).
inline unsigned crc_after_header(const std::string& issue) {
  return xmodem_crc(issue.substr(issue.find('\n') + 1));
}

// The little-endian 16-bit word at `off` of a message or packet.
inline unsigned word_at(const std::string& bytes, size_t off) {
  return static_cast<unsigned char>(bytes[off]) | static_cast<unsigned char>(bytes[off + 1]) << 8;
}

// The fields of a stored message that the tests look at.
struct StoredMsg {
  std::string to;
  std::string subject;
  int dest_net = 0;
  int dest_node = 0;
  std::string body;  // the text after the control lines, without the NUL
};

// The size of a stored message's header; its text follows.
constexpr size_t kStoredMsgHeader = 190;

// Reads a stored message: the to-name (36 bytes at 36) and subject (72 at
// 72) up to their NULs, the destination node and net (words at 166 and
// 174), and the text after the header less the 0x01 control lines (each
// ending in CR) and the closing NUL. Empty fields for a file too short to
// hold a header.
inline StoredMsg read_stored_msg(const std::string& b) {
  StoredMsg m;
  if (b.size() < kStoredMsgHeader) {
    return m;
  }
  m.to = b.substr(36, 36).c_str();
  m.subject = b.substr(72, 72).c_str();
  m.dest_node = static_cast<int>(word_at(b, 166));
  m.dest_net = static_cast<int>(word_at(b, 174));
  size_t pos = kStoredMsgHeader;
  while (pos < b.size() && b[pos] == '\x01') {
    size_t cr = b.find('\r', pos);
    pos = cr == std::string::npos ? b.size() : cr + 1;
  }
  if (pos < b.size()) {
    m.body = b.substr(pos, b.size() - pos - 1);
  }
  return m;
}

// The stored messages in the directory `dir` (named N.msg) by number. A
// file too short to hold a header is left out and named in `*too_short`.
inline std::map<int, StoredMsg> stored_messages(const std::string& dir,
                                                std::vector<std::string>* too_short) {
  std::map<int, StoredMsg> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() <= kStoredMsgHeader) {
      too_short->push_back(e.path().string());
      continue;
    }
    out[std::stoi(e.path().stem().string())] = read_stored_msg(b);
  }
  return out;
}

}  // namespace testutil
