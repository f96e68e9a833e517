#include "gui/app/SignalWatcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// [0] is read by the GUI thread, [1] written by the handler.
int g_pair[2] = {-1, -1};
// Set by the first termination signal.
volatile sig_atomic_t g_requested = 0;

void OnSignal(int number) {
    if (g_requested != 0) {
        // Asked once already and still here (a shutdown that hangs, a GUI thread that does
        // not get round to it): this one takes the signal's default action, which ends the
        // process at once. Both calls are async-signal-safe.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    g_requested = 1;
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Async-signal-safe: one write, its result deliberately unused.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (g_pair[0] >= 0) {
        return;  // one watcher per process
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    g_requested = 0;
    notifier_ = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The terminal that started the program went away: end as cleanly as on SIGTERM.
    ::sigaction(SIGHUP, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (!notifier_) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void SignalWatcher::OnReadable() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pair[0], &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        emit TerminationRequested(last);
    }
}
