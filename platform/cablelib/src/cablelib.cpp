// The library's calls: argument checks and the control record's wire form; the plugged end does the rest.
#include "cablelib/cablelib.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <string>
#include <unistd.h>

#include "cablelib/cable_end.h"
#include "cablelib/socket_cable.h"
#include "win32/machine.h"

namespace cablelib {

namespace {

// Per machine: the end its cable is plugged into.
struct Plug {
  // Held only while the pointer is swapped, filled in or copied, so a blocked read never keeps
  // PlugIn waiting.
  std::mutex mutex;
  std::shared_ptr<CableEnd> end;
};

// The returned shared_ptr keeps the end alive for the whole call, even when PlugIn replaces it
// meanwhile.
std::shared_ptr<CableEnd> CurrentEnd() { return PluggedEnd(win32::Machine::current()); }

// Anything but 0 becomes Pipe1, so ValidBulk has to run first.
Stream PipeStream(int pipe) { return pipe == 0 ? Stream::Pipe0 : Stream::Pipe1; }

// A null buffer is accepted for a count of 0. A negative count must be stopped here, because the
// cast to size_t would turn it into a huge length.
bool ValidBulk(int pipe, int count, const void* buffer) {
  return (pipe == 0 || pipe == 1) && count >= 0 && (buffer != nullptr || count == 0);
}

}  // namespace

void PlugIn(win32::Machine& machine, std::shared_ptr<CableEnd> end) {
  Plug& plug = machine.local<Plug>();
  std::shared_ptr<CableEnd> previous;
  {
    std::lock_guard lock(plug.mutex);
    previous = std::exchange(plug.end, std::move(end));
  }
  // Closed after the lock is released, so calls it wakes can take the same lock to fetch the new
  // end.
  if (previous) previous->Close();
}

std::shared_ptr<CableEnd> PluggedEnd(win32::Machine& machine) {
  Plug& plug = machine.local<Plug>();
  std::lock_guard lock(plug.mutex);
  // Made under the lock, so threads that arrive together share one end.
  if (!plug.end) plug.end = MakeSocketCableEnd(DefaultRendezvousFolder());
  return plug.end;
}

std::filesystem::path DefaultRendezvousFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* chosen = std::getenv("NORVALIS_CABLE"); chosen && *chosen) return chosen;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) base = runtime;
  return base / ("norsuite-" + std::to_string(::getuid())) / "netcable";
}

}  // namespace cablelib

using cablelib::CurrentEnd;

extern "C" {

bool CableCreateHandle() { return CurrentEnd()->Open(); }

void CableCloseHandle() { CurrentEnd()->Close(); }

bool ControlWrite0(TControlRecord record) {
  const auto bytes = cablelib::EncodeControlRecord(record);
  return CurrentEnd()->Write(cablelib::Stream::Control, bytes);
}

bool ControlWrite2(TControlRecord record) { return ControlWrite0(record); }

bool ControlRead1(TControlRecord* record) {
  if (!record) return false;
  cablelib::ControlRecordBytes bytes;
  // On failure the caller's record is left as it was.
  if (!CurrentEnd()->Read(cablelib::Stream::Control, bytes)) return false;
  *record = cablelib::DecodeControlRecord(bytes);
  return true;
}

int BulkWrite0(int pipe, int count, const void* buffer) {
  if (!cablelib::ValidBulk(pipe, count, buffer)) return -1;
  const std::span bytes(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count));
  // A count of 0 that succeeds returns 0, so callers must test for -1 rather than for 0.
  return CurrentEnd()->Write(cablelib::PipeStream(pipe), bytes) ? count : -1;
}

int BulkRead0(int pipe, int count, void* buffer) {
  if (!cablelib::ValidBulk(pipe, count, buffer)) return -1;
  const std::span bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count));
  return CurrentEnd()->Read(cablelib::PipeStream(pipe), bytes) ? count : -1;
}
}
