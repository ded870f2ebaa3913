// The failure plan's streams on Windows. The C run time's streams have no
// hook for their writes and closes, so the plan sees them one floor lower:
// the run time's own import entries for WriteFile and CloseHandle are
// pointed at counting versions, and the handle of every stream opened for
// writing under a plan is registered with its name. A stream hands its
// buffer to WriteFile exactly where a Linux cookie stream hands it to its
// write function (a full buffer, a flush, a seek, the close), so both
// systems count the same kind of calls, and a failed WriteFile or
// CloseHandle reaches the program through the run time's own error
// handling (errno ENOSPC, the stream's error flag, the return values of
// fwrite, fflush and fclose), as a full disk would. One difference is made
// up for: wine's fclose drops the error of the flush it makes itself
// (Windows' own run time reports it), so a handle one of whose writes
// failed also fails its close, and the program learns of the failure at
// the close on every system.
//
// Replacing the program's own import entries for fwrite, fputc, fprintf,
// fflush, fclose and the rest instead would miss the run time's writes
// from inside other calls (fseek and setvbuf flush; mingw's printf writes
// through fputc) and would have to copy the stream's buffering to know
// when a write reaches the file; the run time's WriteFile sees them all.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "fault_plan.h"

namespace {

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

struct CrtImports {
  WriteFileFn write_file = nullptr;  // the system's, as the run time had it
  CloseHandleFn close_handle = nullptr;
  bool hooked = false;
};

CrtImports& crt() {
  static CrtImports imports;
  return imports;
}

struct CountedHandle {
  std::string name;
  bool write_failed = false;
};

// The handles of the counted streams still open. Kept past the exit: a
// stream the run leaves open is closed by the run time after the
// program's statics are gone.
std::map<HANDLE, CountedHandle>& counted_handles() {
  static auto* handles = new std::map<HANDLE, CountedHandle>;
  return *handles;
}

BOOL WINAPI counted_write_file(HANDLE h, LPCVOID buf, DWORD size, LPDWORD done,
                               LPOVERLAPPED overlapped) {
  auto it = counted_handles().find(h);
  if (it != counted_handles().end() &&
      fault_plan::injected_failure(ENOSPC, "write", it->second.name)) {
    it->second.write_failed = true;
    if (done != nullptr) {
      *done = 0;
    }
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return crt().write_file(h, buf, size, done, overlapped);
}

BOOL WINAPI counted_close_handle(HANDLE h) {
  auto it = counted_handles().find(h);
  if (it == counted_handles().end()) {
    return crt().close_handle(h);
  }
  // The handle is closed in any case: a failed close frees it too.
  CountedHandle closing = it->second;
  counted_handles().erase(it);
  bool fail = fault_plan::injected_failure(ENOSPC, "close", closing.name) || closing.write_failed;
  BOOL ok = crt().close_handle(h);
  if (fail) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return ok;
}

// Points the import entry `slot` at `to` and returns what it held.
void* replace_entry(ULONG_PTR* slot, void* to) {
  DWORD was = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) {
    return nullptr;
  }
  void* before = reinterpret_cast<void*>(*slot);
  *slot = reinterpret_cast<ULONG_PTR>(to);
  VirtualProtect(slot, sizeof *slot, was, &was);
  return before;
}

// Replaces the WriteFile and CloseHandle entries of the module `m`'s
// import table, whichever DLL it takes them from.
void hook_imports(HMODULE m) {
  auto* base = reinterpret_cast<BYTE*>(m);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
  for (; dir.VirtualAddress != 0 && imp->Name != 0; ++imp) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; imp->OriginalFirstThunk != 0 && names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(by_name->Name);
      if (std::strcmp(name, "WriteFile") == 0 && crt().write_file == nullptr) {
        crt().write_file = reinterpret_cast<WriteFileFn>(
            replace_entry(&slots->u1.Function, reinterpret_cast<void*>(counted_write_file)));
      } else if (std::strcmp(name, "CloseHandle") == 0 && crt().close_handle == nullptr) {
        crt().close_handle = reinterpret_cast<CloseHandleFn>(
            replace_entry(&slots->u1.Function, reinterpret_cast<void*>(counted_close_handle)));
      }
    }
  }
}

// True once the run time's entries lead to the counting versions.
bool hooked() {
  CrtImports& c = crt();
  if (!c.hooked) {
    for (const char* dll : {"msvcrt.dll", "ucrtbase.dll"}) {
      if (HMODULE m = GetModuleHandleA(dll)) {
        hook_imports(m);
        break;
      }
    }
    c.hooked = c.write_file != nullptr && c.close_handle != nullptr;
  }
  return c.hooked;
}

}  // namespace

namespace fault_plan {

std::FILE* counted_stream(std::FILE* inner, const std::string& name, const char* mode) {
  (void)mode;
  intptr_t h = _get_osfhandle(_fileno(inner));
  if (!hooked() || h == -1) {
    std::fclose(inner);
    errno = EINVAL;
    return nullptr;
  }
  counted_handles()[reinterpret_cast<HANDLE>(h)] = CountedHandle{name};
  return inner;
}

}  // namespace fault_plan
