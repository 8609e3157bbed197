#pragma once

// A store of sets together with the clock its saves are timed on: a store
// saves itself LoginsStore::kSaveDelay after an edit, on that clock, so a
// test says which one it means. RealClockStore saves a second later in real
// time, as the program does; VirtualClockStore only when the test moves its
// clock (a flush or the store's end still writes what is due).

#include <core/LoginsStore.h>
#include <platform/Clock.h>
#include <platform/fake/VirtualClock.h>

namespace velmora::test {

namespace detail {

// A base of ClockedStore ahead of the store, so the clock is made first and
// goes last.
template <class ClockType>
struct ClockOfStore
{
    ClockType storeClock;
};

} // namespace detail

template <class ClockType>
class ClockedStore : private detail::ClockOfStore<ClockType>, public LoginsStore
{
public:
    explicit ClockedStore(UserDefaults &defaults, QObject *parent = nullptr)
        : LoginsStore(defaults, detail::ClockOfStore<ClockType>::storeClock, parent)
    {
    }

    ClockType &clock() { return detail::ClockOfStore<ClockType>::storeClock; }
};

using RealClockStore = ClockedStore<MonotonicClock>;
using VirtualClockStore = ClockedStore<VirtualClock>;

} // namespace velmora::test
