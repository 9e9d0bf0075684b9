#include "platform/foundation/RunLoop.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>
#include <vector>

namespace core {
namespace {

std::mutex gRegistryMutex;
std::vector<std::weak_ptr<RunLoop>>& registry() {
    static std::vector<std::weak_ptr<RunLoop>> loops;
    return loops;
}

void registerLoop(const std::shared_ptr<RunLoop>& loop) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto& loops = registry();
    std::erase_if(loops, [](const std::weak_ptr<RunLoop>& w) { return w.expired(); });
    loops.push_back(loop);
}

// The thread's id and whether it is the process's initial thread, asked of the kernel once per
// thread: currentShared() and isCurrent() are on every post and every timer's path. A fork()
// child's only thread is its initial thread with a new id, so the forking thread's copy is
// dropped in the child.
thread_local pid_t tTid = 0;
thread_local bool tInitial = false;

void dropCachedTidInChild() { tTid = 0; }

pid_t currentTid() {
    if (tTid == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, dropCachedTidInChild);
        (void)registered;
        tTid = gettid();
        tInitial = tTid == getpid();
    }
    return tTid;
}

bool onInitialThread() {
    currentTid();
    return tInitial;
}

thread_local std::shared_ptr<RunLoop> tCurrent;

}  // namespace

RunLoop::RunLoop() {
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mOwnerTid = currentTid();
}

RunLoop::~RunLoop() {
    if (mWakeFd >= 0) close(mWakeFd);
}

std::shared_ptr<RunLoop> RunLoop::mainShared() {
    static std::shared_ptr<RunLoop> loop = [] {
        auto l = std::make_shared<RunLoop>();
        l->mIsMain = true;
        l->mOwnerTid = getpid();
        registerLoop(l);
        return l;
    }();
    return loop;
}

RunLoop& RunLoop::main() { return *mainShared(); }

std::shared_ptr<RunLoop> RunLoop::currentShared() {
    if (onInitialThread()) return mainShared();
    if (!tCurrent) {
        tCurrent = std::make_shared<RunLoop>();
        registerLoop(tCurrent);
    }
    return tCurrent;
}

RunLoop& RunLoop::current() { return *currentShared(); }

void RunLoop::wakeAll() {
    std::vector<std::shared_ptr<RunLoop>> loops;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (auto& w : registry())
            if (auto l = w.lock()) loops.push_back(l);
    }
    for (auto& l : loops) l->wake();
}

bool RunLoop::isCurrent() const { return currentTid() == mOwnerTid; }

// Only another thread needs to wake the loop: on the loop's own thread it is not in poll(), and
// it reads its posted calls, timers and descriptors again before it next waits. (A request on
// the loop adds a descriptor and a timer and changes its events: three wake-ups, six system
// calls, for nothing.)
void RunLoop::wakeFromOtherThread() {
    if (!isCurrent()) wake();
}

void RunLoop::wake() {
    uint64_t one = 1;
    ssize_t n = write(mWakeFd, &one, sizeof one);
    (void)n;
}

void RunLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPosted.push_back(std::move(fn));
    }
    wakeFromOtherThread();
}

void RunLoop::invoke(std::function<void()> fn) {
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

RunLoop::TimerId RunLoop::addTimer(TimePoint due, std::function<void()> fn, Mode mode, Key key) {
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        id = mNextId++;
        mTimers.emplace(id, TimerEntry{due, std::move(fn), mode, key});
        mTimerOrder.emplace(due, id);
    }
    wakeFromOtherThread();
    return id;
}

void RunLoop::removeTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto timer = mTimers.find(id);
    if (timer == mTimers.end()) return;
    // Its place in the order goes too: a loop that starts and removes a timer per request (a
    // request's time-out) would otherwise walk every removed one still to come on each pass.
    auto [from, to] = mTimerOrder.equal_range(timer->second.due);
    for (auto it = from; it != to; ++it) {
        if (it->second == id) {
            mTimerOrder.erase(it);
            break;
        }
    }
    mTimers.erase(timer);
}

void RunLoop::postDelayed(Duration delay, Key key, std::function<void()> fn, Mode mode) {
    addTimer(Clock::nowTime() + delay, std::move(fn), mode, key);
}

void RunLoop::cancel(Key key) {
    if (!key) return;
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mTimers, [key](const auto& kv) { return kv.second.key == key; });
}

RunLoop::SourceId RunLoop::addFd(int fd, short events, std::function<void(short)> fn) {
    SourceId id;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        id = mNextId++;
        mFds.emplace(id, FdEntry{fd, events, std::make_shared<std::function<void(short)>>(std::move(fn))});
    }
    wakeFromOtherThread();
    return id;
}

void RunLoop::setFdEvents(SourceId id, short events) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mFds.find(id);
        if (it != mFds.end()) it->second.events = events;
    }
    wakeFromOtherThread();
}

void RunLoop::removeFd(SourceId id) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFds.erase(id);
}

void RunLoop::setTracking(bool tracking) {
    mTracking = tracking;
    wake();
}

void RunLoop::clearForTesting() {
    // The callbacks are destroyed after the lock is let go: what they hold may call back into
    // the loop (cancel a delayed call) as it goes.
    std::deque<std::function<void()>> posted;
    decltype(mTimers) timers;
    decltype(mFds) fds;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        posted.swap(mPosted);
        timers.swap(mTimers);
        mTimerOrder.clear();
        fds.swap(mFds);
        mStopRequested = false;
        mTracking = false;
    }
}

bool RunLoop::runOnce(bool block, Duration maxWait) {
    bool ran = false;

    std::deque<std::function<void()>> posted;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        posted.swap(mPosted);
    }
    for (auto& fn : posted) {
        fn();
        ran = true;
    }

    // Due timers, in due order. Each is taken out before it runs so it may re-add itself.
    const bool tracking = mTracking.load();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const TimePoint now = Clock::nowTime();
            auto it = mTimerOrder.begin();
            bool found = false;
            while (it != mTimerOrder.end() && it->first <= now) {
                auto entry = mTimers.find(it->second);
                if (entry == mTimers.end() || entry->second.due != it->first) {
                    it = mTimerOrder.erase(it);
                    continue;
                }
                if (tracking && entry->second.mode == Mode::Default) {
                    ++it;
                    continue;
                }
                fn = std::move(entry->second.fn);
                mTimers.erase(entry);
                mTimerOrder.erase(it);
                found = true;
                break;
            }
            if (!found) break;
        }
        fn();
        ran = true;
    }

    // Wait for descriptors (and wake-ups) no longer than the next eligible timer.
    int timeoutMs = 0;
    if (!ran && block) {
        std::lock_guard<std::mutex> lock(mMutex);
        Duration wait = maxWait;
        if (!mPosted.empty()) wait = Duration::zero();
        const bool manual = Clock::current().isManual();
        const TimePoint now = Clock::nowTime();
        for (auto& [due, id] : mTimerOrder) {
            auto entry = mTimers.find(id);
            if (entry == mTimers.end() || entry->second.due != due) continue;
            if (tracking && entry->second.mode == Mode::Default) continue;
            if (due <= now) wait = Duration::zero();
            else if (!manual && due - now < wait) wait = due - now;
            break;
        }
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timeoutMs = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }

    std::vector<pollfd> pfds;
    std::vector<SourceId> ids;
    pfds.push_back({mWakeFd, POLLIN, 0});
    ids.push_back(0);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& [id, e] : mFds) {
            if (e.events == 0) continue;
            pfds.push_back({e.fd, e.events, 0});
            ids.push_back(id);
        }
    }
    int n = poll(pfds.data(), pfds.size(), timeoutMs);
    if (n > 0) {
        if (pfds[0].revents) {
            uint64_t v;
            ssize_t r = read(mWakeFd, &v, sizeof v);
            (void)r;
        }
        for (size_t i = 1; i < pfds.size(); ++i) {
            if (!pfds[i].revents) continue;
            std::shared_ptr<std::function<void(short)>> fn;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                auto it = mFds.find(ids[i]);
                if (it == mFds.end()) continue;  // removed by an earlier callback
                fn = it->second.fn;
            }
            (*fn)(pfds[i].revents);
            ran = true;
        }
    }
    return ran;
}

void RunLoop::run() {
    while (!mStopRequested.exchange(false)) runOnce(true, std::chrono::hours(1));
}

void RunLoop::stop() {
    mStopRequested = true;
    wake();
}

bool RunLoop::runUntilIdle() {
    bool any = false;
    for (int i = 0; i < 100000; ++i) {
        if (!runOnce(false, Duration::zero())) break;
        any = true;
    }
    return any;
}

bool RunLoop::runUntil(const std::function<bool()>& pred, Duration realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (!pred()) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Duration::zero()) return pred();
        runOnce(true, std::min<Duration>(left, std::chrono::milliseconds(50)));
    }
    return true;
}

void RunLoop::runFor(Duration realTime) {
    const auto deadline = std::chrono::steady_clock::now() + realTime;
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Duration::zero()) break;
        runOnce(true, left);
    }
}

}  // namespace core
