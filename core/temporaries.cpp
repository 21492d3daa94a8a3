#include "temporaries.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pf {
namespace {

static_assert(TemporarySlot::is_always_lock_free, "a signal handler reads the slots");
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The slots, in blocks chained as more are needed; a block is never freed,
// so a handler may walk the chain at any moment. A slot is null (free), the
// mark of a creation under way, or the name of a live temporary, owned by
// whoever takes it out of the slot.
struct Block {
    std::array<TemporarySlot, 32> slots{};
    std::atomic<Block*> next{nullptr};
};
constinit Block first_block;
char reserved_mark;

// Creations between their slot claimed and their name published, and the
// end of the registry (remove_temporaries() has run).
constinit std::atomic<int> creating{0};
constinit std::atomic<bool> ended{false};

TemporarySlot* claim_slot() {
    for (Block* b = &first_block; b != nullptr; b = b->next.load()) {
        for (TemporarySlot& s : b->slots) {
            char* expected = nullptr;
            if (s.compare_exchange_strong(expected, &reserved_mark)) return &s;
        }
    }
    return nullptr;
}

void add_block() {
    Block* last = &first_block;
    while (Block* n = last->next.load()) last = n;
    auto fresh = std::make_unique<Block>();
    Block* expected = nullptr;
    if (last->next.compare_exchange_strong(expected, fresh.get())) fresh.release();
}

// Every signal blocked in this thread for the life of the object.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGINT, SIGHUP};

extern "C" void end_by_signal(int sig) {
    remove_temporaries();
    // The default action, taken as soon as the signal (blocked while its
    // handler runs) is unblocked: the process ends as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + sig);  // not reached
}

}  // namespace

int create_temporary(std::string& name, int flags, TemporarySlot*& slot) {
    std::unique_ptr<char[]> copy(new char[name.size() + 1]);
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    const SignalsBlocked blocked;
    while (true) {
        creating.fetch_add(1);
        if (ended.load()) {
            creating.fetch_sub(1);
            errno = EINTR;
            return -1;
        }
        if (TemporarySlot* s = claim_slot()) {
            const int fd = ::mkostemp(copy.get(), flags);
            const int err = errno;
            if (fd >= 0) {
                std::memcpy(name.data(), copy.get(), name.size());
                s->store(copy.release());
                slot = s;
            } else {
                s->store(nullptr);
            }
            creating.fetch_sub(1);
            errno = err;
            return fd;
        }
        // Every slot taken: another block, claimed outside the count of
        // creations, since a handler waiting for them must not wait for an
        // allocation.
        creating.fetch_sub(1);
        add_block();
    }
}

void forget_temporary(TemporarySlot* slot) noexcept {
    if (slot != nullptr) delete[] slot->exchange(nullptr);
}

void remove_temporaries() noexcept {
    ended.store(true);
    while (creating.load() != 0) sched_yield();
    for (Block* b = &first_block; b != nullptr; b = b->next.load()) {
        for (TemporarySlot& s : b->slots) {
            char* name = s.exchange(nullptr);
            if (name != nullptr && name != &reserved_mark) ::unlink(name);
        }
    }
}

void remove_temporaries_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = end_by_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace pf
