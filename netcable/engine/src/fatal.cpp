/*
 * Turns failed link and mutex calls into a report that names the call site and ends the program.
 * The checks in Fatal build the text and hand it to a reporter; ProgramFatalReporter runs the
 * registered cleanups, shows the text in a box or on stderr, and exits.
 */
#include "norvalis/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "norvalis/ui_link.h"

namespace norvalis {
namespace {

// The prefix "BulkRead Error " with site 12 gives "BulkRead Error 12 !!".
std::string SiteText(const char* prefix, int site) { return prefix + std::to_string(site) + " !!"; }

}  // namespace

void Fatal::CheckBulkWrite(int result, int site) {
  if (result == -1) reporter_.Report(SiteText("BulkWrite Error ", site), site);
}

void Fatal::CheckBulkRead(int result, int site) {
  if (result == -1) reporter_.Report(SiteText("BulkRead Error ", site), site);
}

void Fatal::CheckControlWrite(bool written, int site) {
  if (!written) reporter_.Report(SiteText("Control Write Error ", site), site);
}

void Fatal::FailMutex(int site) {
  reporter_.Report(SiteText("Mutex signaled error ", site), site);
  std::abort();  // a reporter never returns
}

ProgramFatalReporter::ProgramFatalReporter(UiLink& ui, std::string caption, FatalBox box)
    : ui_(ui), caption_(std::move(caption)), box_(std::move(box)) {}

void ProgramFatalReporter::AddCleanup(std::function<void()> cleanup) {
  std::lock_guard lock(mutex_);
  cleanups_.push_back(std::move(cleanup));
}

void ProgramFatalReporter::Report(const std::string& text, int) {
  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(mutex_);
    cleanups.swap(cleanups_);  // a second failing thread finds them done
  }
  // Run outside the lock, so a cleanup that calls AddCleanup does not block itself.
  for (const auto& cleanup : cleanups) cleanup();
  ShowBox(text);
  // _Exit runs no destructors and need not flush streams, so buffered output is written out here.
  std::fflush(nullptr);
  std::_Exit(kExitCode);
}

void ProgramFatalReporter::ShowBox(const std::string& text) {
  const auto toStderr = [&] { std::fprintf(stderr, "%s: %s\n", caption_.c_str(), text.c_str()); };
  if (!box_) return toStderr();
  // Holds its own copies of the text and the box, because after a time-out the handed-over call
  // may still run when ShowBox has returned.
  const auto show = [text, box = box_] { box(text); };
  if (ui_.OnUiThread()) {
    show();
    return;
  }
  if (!ui_.RunAndWait(show, kHandOverMs)) toStderr();
}

}  // namespace norvalis
