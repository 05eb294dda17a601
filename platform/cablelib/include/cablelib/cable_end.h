// One end of a network cable as the library's calls see it, and which end a machine is plugged into.
//
// Contract shared by every kind of cable (sockets, the in-memory pair):
// - Open attaches whether or not a peer is there; it fails only when the end cannot attach now.
// - The control stream and pipes 0 and 1 are independent ordered byte streams: a blocked reader or
//   an unread backlog on one never holds up another.
// - Writes fail at once without a peer. A write hands over every byte or fails; a read returns
//   exactly the bytes asked for or fails.
// - Close (from any thread) and peer loss wake every blocked call with a failure. After a loss every
//   call fails until the end is opened again, which pairs it with the next peer on empty streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace win32 {
class Machine;
}

namespace cablelib {

enum class Stream : int { Control = 0, Pipe0 = 1, Pipe1 = 2 };
constexpr int kStreamCount = 3;

class CableEnd {
 public:
  virtual ~CableEnd() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool Write(Stream stream, std::span<const std::uint8_t> bytes) = 0;
  virtual bool Read(Stream stream, std::span<std::uint8_t> bytes) = 0;
  // Calls of this end that wait now for the peer (its bytes, room in a stream, or the pairing):
  // tests act on a waiting call once they see it here.
  virtual int CallsWaiting() const = 0;
};

// Plugs `machine`'s end into `end` (replacing, and closing, what was plugged before).
void PlugIn(win32::Machine& machine, std::shared_ptr<CableEnd> end);
// The end `machine` is plugged into. A machine nobody plugged gets a socket cable in the default
// rendezvous folder (DefaultRendezvousFolder), so two programs on one host find each other.
std::shared_ptr<CableEnd> PluggedEnd(win32::Machine& machine);

// $NORVALIS_CABLE when set, else "norsuite-<uid>/netcable" in $XDG_RUNTIME_DIR or the temporary folder.
std::filesystem::path DefaultRendezvousFolder();

}  // namespace cablelib
