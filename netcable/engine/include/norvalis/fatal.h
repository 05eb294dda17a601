// The fatal reporters: a failed transfer, control write or mutex wait on a command or copy path ends
// the program with a box that names the call site, and exit code 204. The box itself is the window's.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win32/types.h"

namespace norvalis {

class UiLink;

// Where a fatal report goes. Report never returns.
class FatalReporter {
 public:
  virtual ~FatalReporter() = default;
  [[noreturn]] virtual void Report(const std::string& text, int site) = 0;
};

// The four reporters of the link layer, over one FatalReporter.
class Fatal {
 public:
  explicit Fatal(FatalReporter& reporter) : reporter_(reporter) {}

  // "BulkWrite Error N !!" when `result` is -1.
  void CheckBulkWrite(int result, int site);
  // "BulkRead Error N !!" when `result` is -1.
  void CheckBulkRead(int result, int site);
  // "Control Write Error N !!" when the write failed.
  void CheckControlWrite(bool written, int site);
  // "Mutex signaled error N !!", always.
  [[noreturn]] void FailMutex(int site);

 private:
  FatalReporter& reporter_;
};

// Shows a fatal report's text in a box; runs on the user-interface thread.
using FatalBox = std::function<void(const std::string& text)>;

// The program's reporter: runs the registered clean-ups, shows the text in the window's box on the
// user-interface thread (a worker hands it over and waits a bounded time, else writes it to
// stderr, as does a program without a box), then ends the process with exit code 204.
class ProgramFatalReporter : public FatalReporter {
 public:
  static constexpr int kExitCode = 204;
  // How long a worker waits for the user-interface thread to take the box, in machine time.
  static constexpr DWORD kHandOverMs = 10'000;

  // `caption` names the program on stderr.
  ProgramFatalReporter(UiLink& ui, std::string caption, FatalBox box);
  void AddCleanup(std::function<void()> cleanup);
  [[noreturn]] void Report(const std::string& text, int site) override;

 private:
  void ShowBox(const std::string& text);

  UiLink& ui_;
  std::string caption_;
  FatalBox box_;
  std::mutex mutex_;
  std::vector<std::function<void()>> cleanups_;
};

}  // namespace norvalis
