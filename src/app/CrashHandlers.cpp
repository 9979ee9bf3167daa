/*
 * Installs two kinds of signal handler that talk to the rest of the program through two atomics.
 * Crash signals write a backtrace to the log file and to stderr, then end the process through the
 * default action. Interrupt and terminate signals only set a flag, which normal code polls through
 * wasQuitRequestedBySignal.
 */
#include "app/CrashHandlers.h"

#include <atomic>
#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace tx5
{

namespace
{
// -1 means no log file, which is also what a failed open stores; the crash handler then writes to
// stderr only.
std::atomic<int> crashLogDescriptor { -1 };
std::atomic<bool> quitRequested { false };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "signal handlers need lock-free atomics");

// write may take only part of the text, so the loop goes on with the rest and gives up on an
// error.
void writeText (int fd, const char* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    while (length > 0)
    {
        const auto written = ::write (fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= (size_t) written;
    }
}

void writeNumber (int fd, int value)
{
    // Digits come out lowest first and are reversed below: 15 yields '5', '1' and is written as
    // "15".
    char digits[12];
    int count = 0;
    auto remaining = (unsigned int) (value < 0 ? -value : value);
    do
    {
        digits[count++] = (char) ('0' + remaining % 10);
        remaining /= 10;
    } while (remaining > 0 && count < 11);

    char text[13];
    int length = 0;
    if (value < 0)
        text[length++] = '-';
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = 0;
    writeText (fd, text);
}

// Only async-signal-safe calls from here on: write, backtrace_symbols_fd (primed at install), sigaction.
void crashSignalHandler (int signalNumber)
{
    const auto fd = crashLogDescriptor.load();
    for (const auto target : { fd, (int) STDERR_FILENO })
    {
        if (target < 0)
            continue;
        writeText (target, "[CRASH] Signal caught: ");
        writeNumber (target, signalNumber);
        writeText (target, "\n[CRASH] Stack backtrace:\n");
        void* frames[64];
        backtrace_symbols_fd (frames, backtrace (frames, 64), target);
        writeText (target, "[CRASH] Application will terminate\n");
    }

    // With the default action restored, raise ends the process with the original signal instead of
    // entering this handler again. SA_NODEFER leaves the signal unblocked, so it acts at once.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (signalNumber, &defaultAction, nullptr);
    raise (signalNumber);
}

void quitSignalHandler (int)
{
    quitRequested = true;
}

void install (int signalNumber, void (*handler) (int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset (&action.sa_mask);
    sigaction (signalNumber, &action, nullptr);
}
} // namespace

void installCrashHandlers (const juce::File& logFile)
{
    // Opened in advance so the handler only has to write. O_APPEND puts the trace after existing
    // log lines, and O_CLOEXEC keeps the descriptor out of programs started later.
    const auto fd = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The new descriptor is in place before the old one is closed, so a crash in between still has
    // an open file.
    const auto previous = crashLogDescriptor.exchange (fd);
    if (previous >= 0)
        ::close (previous);

    // The first backtrace() loads libgcc, which is not safe to do inside a handler.
    void* frame[1];
    backtrace (frame, 1);

    for (const auto signalNumber : { SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGBUS })
        install (signalNumber, crashSignalHandler, SA_NODEFER);
    // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
    for (const auto signalNumber : { SIGINT, SIGTERM })
        install (signalNumber, quitSignalHandler, SA_RESTART);
}

bool wasQuitRequestedBySignal()
{
    return quitRequested;
}

} // namespace tx5
