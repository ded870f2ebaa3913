// The seam between the program and the operating system's file services:
// every open, removal, rename, directory creation and archiver start of the
// program goes through the services installed here. The system's own
// implementation is the one of the build's platform; tests install a
// wrapper of it (ServicesWrapper) to fail a chosen call, stop a run at a
// chosen point or act between two calls, so that the program itself holds
// no test hooks. The functions of doslinux.h of the same names call these.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The file services a run can be interrupted in. Each has the contract of
// the doslinux.h function of its name (open_handle: _dos_open).
class SystemServices {
 public:
  virtual ~SystemServices() = default;
  virtual std::FILE* open_file(const std::string& name, const char* mode) = 0;
  virtual int open_handle(const std::string& name, int mode, int* handle) = 0;
  virtual int remove_file(const std::string& name) = 0;
  virtual int replace_file(const std::string& from, const std::string& to) = 0;
  virtual int move_noreplace(const std::string& from, const std::string& to) = 0;
  virtual int link_file(const std::string& from, const std::string& to) = 0;
  virtual int make_directory(const std::string& dir) = 0;
  virtual int spawn_wait(const std::vector<std::string>& argv, int* start_error) = 0;
};

// The system's own services, which every call reaches unless a test has
// installed others.
SystemServices& system_services();
// The services the program's calls go to now.
SystemServices& services();
// Makes `s` the services the program's calls go to (null: the system's
// own) and returns the ones that were installed before. `s` must outlive
// its installation.
SystemServices* install_services(SystemServices* s);

// Services that hand every call on to `target` (the ones installed when it
// was made, by default): a test derives from it and overrides the calls it
// wants to see. While one lives it is installed; its end puts back what
// was installed before it, so wrappers nest.
class ServicesWrapper : public SystemServices {
 public:
  ServicesWrapper();
  ~ServicesWrapper() override;
  ServicesWrapper(const ServicesWrapper&) = delete;
  ServicesWrapper& operator=(const ServicesWrapper&) = delete;

  std::FILE* open_file(const std::string& name, const char* mode) override;
  int open_handle(const std::string& name, int mode, int* handle) override;
  int remove_file(const std::string& name) override;
  int replace_file(const std::string& from, const std::string& to) override;
  int move_noreplace(const std::string& from, const std::string& to) override;
  int link_file(const std::string& from, const std::string& to) override;
  int make_directory(const std::string& dir) override;
  int spawn_wait(const std::vector<std::string>& argv, int* start_error) override;

 protected:
  SystemServices& target() { return *target_; }

 private:
  SystemServices* target_;
  SystemServices* before_;
};
