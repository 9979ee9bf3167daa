#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tx5::test
{

/** A named pipe at the path: opening it to read waits until something opens it to write. */
inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** A Unix socket bound at the path; the socket file stays after the socket is closed. */
inline bool makeSocketFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    sockaddr_un address {};
    if (path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const auto bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return bound;
}

inline bool makeLink (const juce::File& target, const juce::File& link)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Once boundMs have passed, it writes into the fifo whenever a reader holds it open, so code waiting in an
    open() or read() of it goes on and the test ends; a test that needed this has blocked, and fails. */
class FifoWatchdog
{
public:
    FifoWatchdog (const juce::File& fifo, int boundMs)
        : thread_ ([this, path = fifo.getFullPathName(), boundMs]
                   {
                       const auto due = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMs);
                       while (! stop_.load())
                       {
                           juce::Thread::sleep (20);
                           if (juce::Time::getMillisecondCounter() < due)
                               continue;
                           // Fails at once (ENXIO) while no reader has it open.
                           const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK);
                           if (fd < 0)
                               continue;
                           const char bytes[] = "RIFF";
                           [[maybe_unused]] const auto written = ::write (fd, bytes, sizeof (bytes));
                           ::close (fd);
                           ++unblocked_;
                       }
                   })
    {
    }

    ~FifoWatchdog()
    {
        stop_.store (true);
        thread_.join();
    }

    /** How many times a reader had to be let go. */
    int unblocked() const noexcept { return unblocked_.load(); }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<int> unblocked_ { 0 };
    std::thread thread_;
};

} // namespace tx5::test
