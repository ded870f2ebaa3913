// Wrappers of the program's file services (platform/services.h) that act
// at chosen points of a run: another program's doing between two calls, or
// a kill right before or after a call.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/services.h"

// Runs `action` before each move_noreplace of the program while it lives:
// another program that writes into a directory just when the program moves
// a file there.
class BeforeEachMove : public ServicesWrapper {
 public:
  explicit BeforeEachMove(std::function<void()> action) : action_(std::move(action)) {}
  int move_noreplace(const std::string& from, const std::string& to) override {
    action_();
    return target().move_noreplace(from, to);
  }

 private:
  std::function<void()> action_;
};

// Stands for a kill: the exception a KillPoint throws.
struct Killed {};

// Throws Killed from the first call that `at` names while it lives: right
// before an open ("open NAME") or a second name ("link FROM TO"), or right
// after a successful rename ("rename
// FROM TO") or move ("move FROM TO"), so the run stops dead there.
class KillPoint : public ServicesWrapper {
 public:
  explicit KillPoint(std::function<bool(const std::string& call)> at) : at_(std::move(at)) {}
  std::FILE* open_file(const std::string& name, const char* mode) override {
    stop_if("open " + name);
    return target().open_file(name, mode);
  }
  int link_file(const std::string& from, const std::string& to) override {
    stop_if("link " + from + " " + to);
    return target().link_file(from, to);
  }
  int replace_file(const std::string& from, const std::string& to) override {
    int rc = target().replace_file(from, to);
    if (rc == 0) {
      stop_if("rename " + from + " " + to);
    }
    return rc;
  }
  int move_noreplace(const std::string& from, const std::string& to) override {
    int rc = target().move_noreplace(from, to);
    if (rc == 0) {
      stop_if("move " + from + " " + to);
    }
    return rc;
  }

 private:
  void stop_if(const std::string& call) {
    if (!stopped_ && at_(call)) {
      stopped_ = true;
      throw Killed{};
    }
  }
  std::function<bool(const std::string&)> at_;
  bool stopped_ = false;
};
