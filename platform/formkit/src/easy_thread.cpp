/*
 * Runs a callback on its own thread, one run at a time, and can be started again after it ends.
 * Stopping is cooperative: Stop only sets a flag that the callback must poll through Terminated.
 * mutex_ guards the shared state, and ended_ wakes those waiting for running_ to clear.
 */
#include "formkit/easy_thread.h"

#include <exception>
#include <utility>

#include "win32/machine.h"
#include "win32/threads.h"

namespace formkit {

// The wait has no time limit: a callback that ignores Terminated holds the destructor until it
// returns.
EasyThread::~EasyThread() {
  Stop();
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return !running_; });
  lock.unlock();
  Reap();
}

void EasyThread::setOnExecute(ExecEvent exec) {
  std::lock_guard lock(mutex_);
  exec_ = std::move(exec);
}

bool EasyThread::Start() {
  std::unique_lock lock(mutex_);
  if (running_ || !exec_) return false;
  running_ = true;
  terminated_ = false;
  escaped_.reset();
  // The run uses its own copy, so setOnExecute during a run affects only the next Start.
  ExecEvent exec = exec_;
  std::thread previous = std::move(thread_);
  lock.unlock();
  if (previous.joinable()) previous.join();  // it has ended: running_ was clear
  std::thread started = win32::StartThread([this, exec = std::move(exec)] { Run(exec); });
  lock.lock();
  thread_ = std::move(started);
  return true;
}

void EasyThread::Run(const ExecEvent& exec) {
  std::optional<std::string> escaped;
  try {
    exec(*this);
  } catch (const std::exception& error) {
    escaped = error.what();
  } catch (...) {
    escaped = "unknown exception";
  }
  // An exception leaving a std::thread would end the process, so its text is stored instead, under
  // the same lock that clears running_.
  std::lock_guard lock(mutex_);
  escaped_ = std::move(escaped);
  running_ = false;
  ended_.notify_all();
}

void EasyThread::Stop() {
  std::lock_guard lock(mutex_);
  terminated_ = true;
}

bool EasyThread::Terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

bool EasyThread::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool EasyThread::Join(DWORD milliseconds) {
  const auto bound = win32::Machine::current().clock().toHost(milliseconds);
  std::unique_lock lock(mutex_);
  // On a timeout the thread keeps running and can be joined again later.
  if (!ended_.wait_for(lock, bound, [this] { return !running_; })) return false;
  lock.unlock();
  Reap();
  return true;
}

// Moving the thread out under the lock gives it to one caller only, so it is never joined twice.
void EasyThread::Reap() {
  std::thread ended;
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    ended = std::move(thread_);
  }
  if (ended.joinable()) ended.join();
}

std::optional<std::string> EasyThread::EscapedError() const {
  std::lock_guard lock(mutex_);
  return escaped_;
}

}  // namespace formkit
