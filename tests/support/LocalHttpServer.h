#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

namespace tx5::test
{

/** A tiny HTTP/1.0 server on 127.0.0.1 for tests: fixed answers by path, one request per connection.
    Started on construction (a free port), stopped by a flag and joined on destruction. */
class LocalHttpServer final : private juce::Thread
{
public:
    LocalHttpServer();
    ~LocalHttpServer() override;

    void serve (const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType);
    void serve (const juce::String& path, const juce::String& body, const juce::String& contentType = "application/json");

    int getPort() const { return port_; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port_); }
    juce::StringArray getRequestedPaths() const;

private:
    void run() override;
    void answer (juce::StreamingSocket& connection);

    struct Answer
    {
        juce::MemoryBlock body;
        juce::String contentType;
    };

    juce::StreamingSocket listener_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<juce::String, Answer> answers_;
    juce::StringArray requested_;
};

} // namespace tx5::test
