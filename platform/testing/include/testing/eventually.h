// A bounded wait for a sign from another thread or process: a state the layer under test lets a
// test look at (a waiting call, a queued frame, a file that appeared). Never a pause "long enough"
// for the other side: on a loaded machine no pause is.
#pragma once

#include <chrono>
#include <thread>

namespace suite {

constexpr auto kSignBound = std::chrono::seconds(30);

// Looks at `done` until it holds or `bound` of host time has passed; returns its last answer. The
// first looks only yield the processor, later ones sleep a little between them.
template <class Done>
bool Eventually(Done&& done, std::chrono::milliseconds bound = kSignBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (int looks = 0; !done(); ++looks) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    if (looks < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

}  // namespace suite
