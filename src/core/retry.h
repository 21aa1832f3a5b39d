// A system call that a signal interrupted is made again: the run's own
// signal handlers (a stop request, a lease break) must not fail a read or a
// write half-way.
#pragma once

#include <cerrno>

namespace kelvaro {

template <typename Call>
auto RetryOnSignal(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace kelvaro
