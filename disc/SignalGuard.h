// Writing that an interrupt does not cut short: the packer's archive, a new disc's folder.
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>
#include <signal.h>

// While files are written, an interrupt, a terminate or a hang-up is noted instead of ending the
// program at once: the writer then gives up and removes what it wrote, and the program ends by
// the signal all the same (Raise), with the status the signal gives.
class TSignalGuard {
public:
    TSignalGuard() {
        Caught = 0;
        struct sigaction noting {};
        noting.sa_handler = [](int signal) { Caught = signal; };
        sigemptyset(&noting.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            sigaction(Signals[i], &noting, &Before[i]);
            if (Before[i].sa_handler == SIG_IGN) {
                sigaction(Signals[i], &Before[i], nullptr); // ignored it stays (a background job)
            }
        }
    }
    ~TSignalGuard() { Restore(); }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

    static bool Interrupted() { return Caught != 0; }
    // Ends the program by the signal that came, if one did.
    void Raise() {
        Restore();
        if (Caught != 0) {
            std::raise(Caught);
        }
    }

private:
    void Restore() {
        if (!Restored) {
            for (std::size_t i = 0; i < std::size(Signals); ++i) {
                sigaction(Signals[i], &Before[i], nullptr);
            }
            Restored = true;
        }
    }

    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    static inline volatile std::sig_atomic_t Caught = 0;
    struct sigaction Before[std::size(Signals)]{};
    bool Restored = false;
};
