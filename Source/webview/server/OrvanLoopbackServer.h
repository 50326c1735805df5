#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

// A page's private web server on the loopback interface: serves its resources,
// receives its events and streams statements back to it. Every address lives under
// an unguessable token; requests for other hosts, foreign origins or oversized
// bodies are refused. All callbacks run on server threads.
class OrvanLoopbackServer
{
public:
    struct Resource
    {
        const char* data = nullptr;      // embedded bytes, alive for the module's life...
        std::size_t size = 0;
        std::string ownedData;           // ...or bytes built for this answer
        std::string mimeType;
    };

    struct Callbacks
    {
        // path below the token ("/" for the root); nothing means 404
        std::function<std::optional<Resource> (const std::string& path)> resource;
        // the body of one event post, in arrival order
        std::function<void (const std::string& body)> events;
        std::function<void (const std::string& line)> log;
    };

    static constexpr std::size_t maxBodyBytes = 64 * 1024;
    static constexpr std::size_t maxQueuedStatements = 8192;
    static constexpr int defaultKeepAliveMs = 10000;

    explicit OrvanLoopbackServer (Callbacks callbacks, int keepAliveMs = defaultKeepAliveMs);
    ~OrvanLoopbackServer();

    // False when the socket could not be opened; the server then answers nothing.
    bool isRunning() const { return daemon != nullptr; }
    int getPort() const { return port; }
    const std::string& getToken() const { return token; }
    // "http://127.0.0.1:<port>/<token>/"
    std::string getRootAddress() const;
    std::string getBasePath() const { return "/" + token + "/"; }

    // Queues a statement for the page's stream; kept until a stream takes it.
    void evaluate (const std::string& statement);
    int getOpenStreamCount() const { return openStreams.load(); }

    // Waits for no more server threads: no callback runs once this returns.
    void stop();

    static std::string makeToken();

private:
    struct Request;
    struct Stream;

    struct Glue;   // the library's callbacks
    friend struct Glue;

    int answer (MHD_Connection*, const std::string& url, const std::string& method,
                const char* uploadData, std::size_t* uploadSize, Request*&);
    int answerResource (MHD_Connection*, const std::string& path);
    int answerEvents (MHD_Connection*, Request&, const char* uploadData, std::size_t* uploadSize);
    int openStream (MHD_Connection*);
    int refuse (MHD_Connection*, unsigned int status, const std::string& why);
    long fillStream (Stream&, char* buffer, std::size_t max);
    void log (const std::string& line) const;

    Callbacks callbacks;
    const int keepAliveMs;
    const std::string token;
    int port = 0;
    MHD_Daemon* daemon = nullptr;

    std::mutex streamLock;
    std::condition_variable streamWake;
    std::deque<std::string> statements;
    unsigned long streamGeneration = 0;
    bool stopping = false;
    std::atomic<int> openStreams { 0 };
};
