/*
 * Lets one process per machine key and title be the first, and lets later ones wake it. Both
 * strings are hashed into a socket name; whoever attaches in role 0 holds it, and others connect
 * in role 1, which is the whole message. The first start's notifier then fires in the event loop
 * and runs onActivate_.
 */
#include "formkit/single_instance.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "socketlink/rendezvous.h"
#include "win32/machine.h"
#include "win32/sync.h"

namespace formkit {
namespace {

constexpr int kAttempts = 50;
constexpr DWORD kRetryMs = 20;

// A short plain name for any key and title, so the socket path stays within its limit.
std::string RendezvousName(std::string_view machineKey, std::string_view title) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  mix(machineKey);
  // The zero byte keeps the two strings apart: without it, "ab" with "c" would hash like "a" with
  // "bc".
  mix(std::string_view("\0", 1));
  mix(title);
  char name[24];
  // "i" and 16 hex digits make 17 characters, which fit in 24 with the terminator.
  std::snprintf(name, sizeof name, "i%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

std::filesystem::path SingleInstance::DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return std::filesystem::path(runtime) / "norsuite-instances";
  return "/tmp/norsuite-instances-" + std::to_string(::geteuid());
}

SingleInstance::Claim SingleInstance::ClaimIn(const std::filesystem::path& folder, std::string_view machineKey,
                                              std::string_view title) {
  const std::string name = RendezvousName(machineKey, title);
  Claim claim;
  // Each round tries both roles, because the first start may quit between the two calls and leave
  // the name free. The pauses add up to 49 times 20 ms, about a second, before the claim fails.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) Sleep(kRetryMs);
    if (auto first = socketlink::Rendezvous::Attach(folder, name, 0, &claim.why)) {
      claim.outcome = Outcome::First;
      claim.instance.reset(new SingleInstance(std::move(first)));
      return claim;
    }
    // Taken: knock on the first start's socket; the connection itself is the message.
    if (auto later = socketlink::Rendezvous::Attach(folder, name, 1, &claim.why)) {
      if (later->TakeInitialStream()) {
        claim.outcome = Outcome::HandedOver;
        claim.why.clear();
        return claim;
      }
    }
  }
  claim.outcome = Outcome::Failed;
  return claim;
}

SingleInstance::Claim SingleInstance::ClaimForMachine(std::string_view title) {
  const auto& data = win32::Machine::current().settings().dataFolder;
  return ClaimIn(DefaultFolder(), data.lexically_normal().string(), title);
}

SingleInstance::SingleInstance(std::unique_ptr<socketlink::Rendezvous> rendezvous)
    : rendezvous_(std::move(rendezvous)),
      notifier_(std::make_unique<QSocketNotifier>(rendezvous_->listenFd(), QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { AcceptHandovers(); });
}

SingleInstance::~SingleInstance() {
  // The notifier must go before the rendezvous whose descriptor it watches.
  notifier_.reset();
  rendezvous_.reset();
}

void SingleInstance::AcceptHandovers() {
  bool knocked = false;
  while (rendezvous_->Accept()) knocked = true;
  // Several waiting knocks are drained first and cause one activation.
  if (knocked && onActivate_) onActivate_();
}

}  // namespace formkit
