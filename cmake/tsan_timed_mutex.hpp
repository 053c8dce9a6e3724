// Included first in every file of the ThreadSanitizer build (VEXMOOR_TSAN).
// libstdc++ locks a std::timed_mutex against the steady clock with
// pthread_mutex_clocklock, which ThreadSanitizer (clang 14 to 17 at least)
// does not intercept: it never sees the lock taken and reports each unlock
// as "unlock of an unlocked mutex", and the data the mutex guards as races.
// Without this macro libstdc++ waits with pthread_mutex_timedlock, which it
// does intercept (the deadline converted to the system clock).
#pragma once
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
