// The peer-serving side of a link: pushes, uploads and downloads that the peer starts are served
// here alone, each kind on its own thread, through this machine's win32 layer.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "mailbox.h"

namespace transfer::detail {

class Link;

class Server {
 public:
  explicit Server(Link& link) : link_(link) {}
  virtual ~Server() = default;

  void Start();
  // Joins the thread and drops what was half done.
  void Stop();
  void Deliver(Frame frame) { inbox_.Put(std::move(frame)); }
  void EndOfSession() {
    Frame marker;
    marker.endOfSession = true;
    inbox_.Put(std::move(marker));
  }
  std::size_t PendingBytes() const { return inbox_.Bytes(); }

 protected:
  virtual void Handle(const Frame& frame) = 0;
  // The peer session ended: close and remove what it left unfinished.
  virtual void Reset() = 0;

  Link& link_;

 private:
  Mailbox inbox_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::unique_ptr<Server> MakePushServer(Link& link);
std::unique_ptr<Server> MakeUploadServer(Link& link);
std::unique_ptr<Server> MakeDownloadServer(Link& link);

}  // namespace transfer::detail
