// The seam of the file services: where the program's calls go, the
// wrapper tests derive from, and the platform's one state owner.
#include "platform/services.h"

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

// Routes the free file functions through services(), which picks the installed pointer held in the
// one PlatformState or, when that is null, the native services. A ServicesWrapper installs itself
// when built, forwards what a derived class does not override to the services in force before it,
// and puts the old pointer back when destroyed. Both statics are built on first call, so they are
// usable whatever the order of static initialization.
PlatformState& platform_state() {
  static PlatformState state;
  return state;
}

// Ignores the installed pointer, so it reaches the native services even while a wrapper is in
// place.
SystemServices& system_services() {
  static NativeServices native;
  return native;
}

// Looked up anew on each call, so an installation takes effect from the next call on.
SystemServices& services() {
  SystemServices* s = platform_state().installed;
  return s != nullptr ? *s : system_services();
}

// The result is the raw pointer, null if nothing was installed; handing it back restores exactly
// that state.
SystemServices* install_services(SystemServices* s) {
  SystemServices* before = platform_state().installed;
  platform_state().installed = s;
  return before;
}

// Leaves `installed` alone: a wrapper stays in force across a reset.
void reset_platform() {
  forget_listings();
  unlock_run();
  platform_state().last_unpacked = UnpackedWords{};
}

// ---- The calls of doslinux.h that go through the seam ----------------------

std::FILE* open_file(const std::string& name, const char* mode) {
  return services().open_file(name, mode);
}

int _dos_open(const std::string& name, int mode, int* handle) {
  return services().open_handle(name, mode, handle);
}

int remove_file(const std::string& name) {
  return services().remove_file(name);
}

int replace_file(const std::string& from, const std::string& to) {
  return services().replace_file(from, to);
}

int move_noreplace(const std::string& from, const std::string& to) {
  return services().move_noreplace(from, to);
}

int link_file(const std::string& from, const std::string& to) {
  return services().link_file(from, to);
}

int make_directory(const std::string& dir) {
  return services().make_directory(dir);
}

int spawn_wait(const std::vector<std::string>& argv, int* start_error) {
  return services().spawn_wait(argv, start_error);
}

// ---- The wrapper -----------------------------------------------------------

ServicesWrapper::ServicesWrapper() : target_(&services()) {
  // target_ must be resolved before this line; afterwards services() would return this very object
  // and forwarding would recurse without end.
  before_ = install_services(this);
}

ServicesWrapper::~ServicesWrapper() {
  // Wrappers must end in reverse order: with A then B installed, ending A first installs null, and
  // B's end then reinstalls the dead A.
  install_services(before_);
}

std::FILE* ServicesWrapper::open_file(const std::string& name, const char* mode) {
  return target_->open_file(name, mode);
}

int ServicesWrapper::open_handle(const std::string& name, int mode, int* handle) {
  return target_->open_handle(name, mode, handle);
}

int ServicesWrapper::remove_file(const std::string& name) {
  return target_->remove_file(name);
}

int ServicesWrapper::replace_file(const std::string& from, const std::string& to) {
  return target_->replace_file(from, to);
}

int ServicesWrapper::move_noreplace(const std::string& from, const std::string& to) {
  return target_->move_noreplace(from, to);
}

int ServicesWrapper::link_file(const std::string& from, const std::string& to) {
  return target_->link_file(from, to);
}

int ServicesWrapper::make_directory(const std::string& dir) {
  return target_->make_directory(dir);
}

// An override that does not call this version keeps the request from reaching target_, so nothing
// is started there.
int ServicesWrapper::spawn_wait(const std::vector<std::string>& argv, int* start_error) {
  return target_->spawn_wait(argv, start_error);
}
