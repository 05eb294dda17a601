// Two ends of a cable meet in a rendezvous: a folder only this user can enter, one lock file and one
// listening Unix-domain stream socket per end. Whichever end attaches second connects to the first,
// so the ends may come and go in any order; a third end is refused.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "socketlink/fd.h"

namespace socketlink {

constexpr int kAnyEnd = -1;

// Makes `folder` (and missing parents, 0700) and checks that only this user can enter it: a real
// folder owned by this user with no group or other permissions. False, with `why`, otherwise.
bool PrepareFolder(const std::filesystem::path& folder, std::string* why);

// True when the process that connected the other side of `fd` runs as this process's user.
bool PeerIsSameUser(int fd);

// One attached end. Destroying it stops listening, removes its socket and frees the end.
class Rendezvous {
 public:
  // Attaches end `end` (0 or 1, or kAnyEnd for whichever is free) of the rendezvous `name` in
  // `folder`. Null, with `why`, when the end is taken (both, for kAnyEnd), the name is not a plain
  // file name, or the folder is not private. An end left by a process that died is free: its lock
  // went with the process and its stale socket is replaced.
  static std::unique_ptr<Rendezvous> Attach(const std::filesystem::path& folder, std::string_view name,
                                            int end, std::string* why);
  ~Rendezvous();
  Rendezvous(const Rendezvous&) = delete;
  Rendezvous& operator=(const Rendezvous&) = delete;

  int end() const { return end_; }
  // Becomes readable when the other end connects; then call Accept.
  int listenFd() const { return listener_.get(); }
  // The stream to the other end when it was attached as this end attached (empty afterwards).
  Fd TakeInitialStream() { return std::move(initial_); }
  // One pending connection: its stream when the connecting process runs as this user. A refused
  // connection is closed and an empty Fd returned, as when nothing was pending.
  Fd Accept();

 private:
  Rendezvous() = default;

  int end_ = 0;
  std::filesystem::path socketPath_;
  Fd slotLock_;
  Fd listener_;
  Fd initial_;
};

}  // namespace socketlink
