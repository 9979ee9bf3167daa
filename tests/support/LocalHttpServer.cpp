/*
 * Answers HTTP requests on a loopback port from a table of fixed replies, handling connections one
 * after another on its own thread. Tests call serve and getRequestedPaths from outside while
 * answer runs on that thread, so one mutex guards both the table and the list of paths. An unknown
 * path is recorded as well and gets a 404.
 */
#include "support/LocalHttpServer.h"

namespace tx5::test
{

LocalHttpServer::LocalHttpServer() : juce::Thread ("LocalHttpServer")
{
    // Port 0 lets the system choose a free one. It is read back before the thread starts and does
    // not change afterwards.
    listener_.createListener (0, "127.0.0.1");
    port_ = listener_.getBoundPort();
    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    signalThreadShouldExit();
    // Closing ends the wait for a connection. The flag must be set first, or the loop would go
    // round again on a closed socket.
    listener_.close();
    stopThread (5000);
}

void LocalHttpServer::serve (const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    answers_[path] = { body, contentType };
}

void LocalHttpServer::serve (const juce::String& path, const juce::String& body, const juce::String& contentType)
{
    serve (path, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()), contentType);
}

juce::StringArray LocalHttpServer::getRequestedPaths() const
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return requested_;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener_.waitForNextConnection());
        if (connection == nullptr || threadShouldExit())
            continue;
        answer (*connection);
    }
}

void LocalHttpServer::answer (juce::StreamingSocket& connection)
{
    juce::MemoryBlock request;
    char buffer[1024];
    // A request may arrive in pieces, so reading goes on to the blank line that ends the headers.
    while (! request.toString().contains ("\r\n\r\n") && request.getSize() < 65536)
    {
        if (connection.waitUntilReady (true, 2000) != 1)
            return;
        const auto count = connection.read (buffer, sizeof (buffer), false);
        if (count <= 0)
            return;
        request.append (buffer, (size_t) count);
    }

    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1": the query is part of the key.
    const auto path = request.toString().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    Answer reply;
    bool found = false;
    {
        // The reply is copied under the lock and sent after it, so a slow client does not hold up
        // serve.
        const std::lock_guard<std::mutex> lock (mutex_);
        requested_.add (path);
        const auto it = answers_.find (path);
        if (it != answers_.end())
        {
            reply = it->second;
            found = true;
        }
    }

    const juce::String head = juce::String (found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") + "\r\nContent-Type: "
                              + (found ? reply.contentType : juce::String ("text/plain")) + "\r\nContent-Length: "
                              + juce::String ((juce::int64) reply.body.getSize()) + "\r\nConnection: close\r\n\r\n";
    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
    if (reply.body.getSize() > 0)
        connection.write (reply.body.getData(), (int) reply.body.getSize());
    connection.close();
}

} // namespace tx5::test
