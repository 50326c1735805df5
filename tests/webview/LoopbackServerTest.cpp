#include "OrvanLoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Records what the server hands out, from its threads.
struct Recorder
{
    // Guards all three vectors, which server threads append to while the test reads them.
    std::mutex lock;
    std::vector<std::string> bodies, logLines, paths;

    // The lambdas capture this, so the Recorder must outlive any server built from these
    // callbacks.
    OrvanLoopbackServer::Callbacks callbacks (const std::string& bigResource)
    {
        OrvanLoopbackServer::Callbacks c;
        // bigResource is captured by value, and r.data points into the lambda's own copy, so the
        // pointer stays valid as long as the callback exists; "/" instead hands over ownedData.
        c.resource = [this, bigResource] (const std::string& path) -> std::optional<OrvanLoopbackServer::Resource>
        {
            std::lock_guard<std::mutex> l (lock);
            paths.push_back (path);
            OrvanLoopbackServer::Resource r;
            if (path == "/")
                r.ownedData = "<html>page</html>", r.mimeType = "text/html";
            else if (path == "/big.bin")
                r.data = bigResource.data(), r.size = bigResource.size(), r.mimeType = "application/octet-stream";
            else
                return std::nullopt;
            // Any other path returns nullopt, which the server answers with 404, as the
            // "/unknown.js" case expects.
            return r;
        };
        c.events = [this] (const std::string& body) { std::lock_guard<std::mutex> l (lock); bodies.push_back (body); };
        c.log = [this] (const std::string& line) { std::lock_guard<std::mutex> l (lock); logLines.push_back (line); };
        return c;
    }

    template <typename T>
    std::vector<T> copy (const std::vector<T>& v) { std::lock_guard<std::mutex> l (lock); return v; }
};

struct Reply
{
    // Stays 0 when no HTTP response arrives at all.
    long status = 0;
    std::string body, contentType;
    CURLcode result = CURLE_OK;
};

// Returning the full size * count tells curl that every byte was taken; anything less would abort
// the transfer.
size_t collect (char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*> (into)->append (data, size * count);
    return size * count;
}

Reply request (const std::string& url, const std::string& method = "GET", const std::string& body = {},
               std::vector<std::string> headers = {})
{
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (auto& h : headers)
        list = curl_slist_append (list, h.c_str());
    curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
    // Sends the given verb as is, which is how the HEAD, PUT and DELETE cases are produced.
    curl_easy_setopt (curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST")
    {
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, body.data());
        // An explicit size lets an empty body be sent as a zero-length POST rather than measured
        // with strlen.
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE, (long) body.size());
    }
    curl_easy_setopt (curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, 10000L);
    // Keeps curl from using signals, which matters when several threads run transfers at once.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    reply.result = curl_easy_perform (curl);
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    curl_easy_getinfo (curl, CURLINFO_CONTENT_TYPE, &type);
    // curl reports a null content type when the response had none.
    reply.contentType = type != nullptr ? type : "";
    curl_slist_free_all (list);
    curl_easy_cleanup (curl);
    return reply;
}

// An event stream read on its own thread until it ends or is dropped.
struct StreamReader
{
    // Guards received, which the curl thread appends to while the test reads it.
    std::mutex lock;
    std::string received;
    // drop is set by the test or the destructor to make the next write refuse data; ended turns
    // true once the transfer has finished for any reason.
    std::atomic<bool> drop { false }, ended { false };
    std::thread thread;

    explicit StreamReader (const std::string& url)
    {
        // The thread captures this, so a StreamReader must stay where it was built (it is never
        // copied or moved here).
        thread = std::thread ([this, url]
        {
            CURL* curl = curl_easy_init();
            curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &StreamReader::write);
            curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
            curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, 20000L);
            // Blocks until the server closes the stream, the 20 s timeout expires, or write
            // returns 0.
            curl_easy_perform (curl);
            curl_easy_cleanup (curl);
            ended = true;
        });
    }

    // join waits until the transfer ends: either the next chunk arrives and write refuses it, the
    // server closes, or the timeout expires.
    ~StreamReader() { drop = true; thread.join(); }

    static size_t write (char* data, size_t size, size_t count, void* self)
    {
        auto& s = *static_cast<StreamReader*> (self);
        // Taking fewer bytes than offered makes curl abort the transfer and close the connection.
        if (s.drop)
            return 0;   // the page goes away
        std::lock_guard<std::mutex> l (s.lock);
        s.received.append (data, size * count);
        return size * count;
    }

    std::string text() { std::lock_guard<std::mutex> l (lock); return received; }

    bool waitFor (const std::string& part)
    {
        // The sleep sits in the loop's increment, so a match found on the first check returns at
        // once; 500 tries of 10 ms bound the wait at about 5 s.
        for (int i = 0; i < 500; ++i, std::this_thread::sleep_for (10ms))
            if (text().find (part) != std::string::npos)
                return true;
        return false;
    }
};

// Polls like waitFor, for any condition, with the same bound of about 5 s.
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for (10ms))
        if (condition())
            return true;
    return false;
}

struct sigaction pipeDisposition()
{
    struct sigaction current {};
    // A null new action only reads the current SIGPIPE disposition and leaves it unchanged.
    sigaction (SIGPIPE, nullptr, &current);
    return current;
}

class LoopbackServer : public ::testing::Test
{
protected:
    // 8 MiB of 'x', large enough that sending it takes many writes.
    std::string big = std::string (8 * 1024 * 1024, 'x');
    Recorder recorder;
    // Members are built in declaration order, so big and recorder exist before the server and are
    // destroyed after it.
    OrvanLoopbackServer server { recorder.callbacks (big), 100 };

    std::string root() const { return server.getRootAddress(); }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string (server.getPort()); }
    // An Origin header naming the server's own scheme, host and port, which event POSTs must carry
    // if they send one.
    std::string origin() const { return "Origin: http://127.0.0.1:" + std::to_string (server.getPort()); }

    // Searches a snapshot of the log lines for any line containing part.
    bool logged (const std::string& part)
    {
        for (auto& l : recorder.copy (recorder.logLines))
            if (l.find (part) != std::string::npos)
                return true;
        return false;
    }
};
}

TEST_F (LoopbackServer, ListensOnLoopbackUnderAFreshRandomToken)
{
    ASSERT_TRUE (server.isRunning());
    EXPECT_GT (server.getPort(), 0);
    // The token is 32 lowercase hex characters.
    EXPECT_EQ (server.getToken().size(), 32u);
    EXPECT_EQ (server.getToken().find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_EQ (root(), "http://127.0.0.1:" + std::to_string (server.getPort()) + "/" + server.getToken() + "/");

    // A second server started alongside the first must get its own token and port.
    Recorder other;
    OrvanLoopbackServer second (other.callbacks (big));
    EXPECT_NE (second.getToken(), server.getToken());
    EXPECT_NE (second.getPort(), server.getPort());

    // Bound to 127.0.0.1 itself, not to every address: another loopback address is refused.
    const int fd = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) server.getPort());
    inet_pton (AF_INET, "127.0.0.2", &a.sin_addr);
    EXPECT_NE (connect (fd, (sockaddr*) &a, sizeof (a)), 0);
    close (fd);
}

TEST_F (LoopbackServer, AnswersOnlyRequestsUnderItsTokenForItsOwnHost)
{
    const std::string port = std::to_string (server.getPort());
    const std::string base = "http://127.0.0.1:" + port;
    const std::string token = server.getToken();
    struct Case
    {
        std::string method, url;
        std::vector<std::string> headers;
        long status;
        const char* logPart;   // null: no refusal logged
    };
    const Case cases[] = {
        { "GET", base + "/" + token + "/", {}, 200, nullptr },
        { "HEAD", base + "/" + token + "/", {}, 200, nullptr },
        { "GET", base + "/" + token + "/unknown.js", {}, 404, nullptr },
        { "GET", base + "/", {}, 404, "no token: GET /" },
        { "GET", base + "/assets/bg.jpg", {}, 404, "no token: GET /assets/bg.jpg" },
        { "GET", base + "/" + token + "x/", {}, 404, "no token" },
        { "GET", base + "/" + token.substr (0, 31) + "/", {}, 404, "no token" },
        { "GET", base + "/" + token, {}, 308, nullptr },
        { "GET", base + "/" + token + "/", { "Host: localhost:" + port }, 421, "Host \"localhost:" },
        { "GET", base + "/" + token + "/", { "Host: attacker.example" }, 421, "Host \"attacker.example\"" },
        { "GET", base + "/" + token + "/", { "Host: 127.0.0.1" }, 421, "Host \"127.0.0.1\"" },
        { "PUT", base + "/" + token + "/events", {}, 405, "PUT" },
        { "GET", base + "/" + token + "/events", {}, 405, "GET" },
        { "DELETE", base + "/" + token + "/", {}, 405, "DELETE" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.method + " " + c.url);
        // curl does not follow the 308 here, so the redirect adds no resource request.
        const Reply r = request (c.url, c.method, {}, c.headers);
        EXPECT_EQ (r.status, c.status);
        if (c.logPart != nullptr)
        {
            EXPECT_TRUE (logged (c.logPart));
        }
    }
    for (auto& l : recorder.copy (recorder.logLines))
    {
        // Every log line is a refusal beginning with "[ResourceRequest] refused ("; none may
        // contain the token.
        EXPECT_EQ (l.rfind ("[ResourceRequest] refused (", 0), 0u) << l;
        EXPECT_EQ (l.find (token), std::string::npos) << "the token stays out of the log: " << l;
    }
    // Paths below the token reach the provider without it; refused requests never do.
    EXPECT_EQ (recorder.copy (recorder.paths), (std::vector<std::string> { "/", "/", "/unknown.js" }));
}

TEST_F (LoopbackServer, ServesResourcesByteExactWithTheirTypes)
{
    const Reply page = request (root());
    EXPECT_EQ (page.body, "<html>page</html>");
    EXPECT_EQ (page.contentType, "text/html");
    // 8 MiB must arrive complete and unchanged.
    const Reply blob = request (root() + "big.bin");
    EXPECT_EQ (blob.status, 200);
    EXPECT_EQ (blob.contentType, "application/octet-stream");
    // EXPECT_TRUE on == keeps a failure from printing both 8 MiB strings.
    EXPECT_TRUE (blob.body == big);
}

TEST_F (LoopbackServer, TakesEventPostsOnlyFromItsOwnOriginAndWithinTheCap)
{
    const std::string events = root() + "events";
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<std::string> headers;
        bool delivered;
        const char* logPart;
    };
    // Accepted: the server's own Origin, no Origin at all, an empty body, and exactly
    // maxBodyBytes. Refused: a foreign origin, the opaque "null" origin, the same host on another
    // port, and one byte over the cap, whether announced by length or sent chunked.
    const Case cases[] = {
        { "same origin", "[1]", { origin() }, true, nullptr },
        { "no origin", "[2]", {}, true, nullptr },
        { "empty body", "", {}, true, nullptr },
        { "exactly at the cap", std::string (OrvanLoopbackServer::maxBodyBytes, 'a'), {}, true, nullptr },
        { "foreign origin", "[3]", { "Origin: http://attacker.example" }, false, "origin \"http://attacker.example\"" },
        { "opaque origin", "[4]", { "Origin: null" }, false, "origin \"null\"" },
        { "other port", "[5]", { "Origin: http://127.0.0.1:1" }, false, "origin \"http://127.0.0.1:1\"" },
        { "one byte over", std::string (OrvanLoopbackServer::maxBodyBytes + 1, 'b'), {}, false, "bytes" },
        { "over, chunked", std::string (OrvanLoopbackServer::maxBodyBytes + 1, 'c'), { "Transfer-Encoding: chunked" }, false, "longer than" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Counting before and after each request shows whether this request added a body.
        const size_t before = recorder.copy (recorder.bodies).size();
        const Reply r = request (events, "POST", c.body, c.headers);
        const auto bodies = recorder.copy (recorder.bodies);
        if (c.delivered)
        {
            EXPECT_EQ (r.status, 204);
            ASSERT_EQ (bodies.size(), before + 1);
            // The delivered body must equal what was sent, byte for byte.
            EXPECT_TRUE (bodies.back() == c.body);
        }
        else
        {
            EXPECT_NE (r.status, 204);
            EXPECT_EQ (bodies.size(), before);
            EXPECT_TRUE (logged (c.logPart));
        }
    }
}

TEST_F (LoopbackServer, EventPostsArriveInOrder)
{
    // Reusing one handle lets curl keep the connection open between requests.
    CURL* curl = curl_easy_init();   // one kept-alive connection, as a page would use
    std::string sink;
    const std::string url = root() + "events";
    curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &sink);
    for (int i = 0; i < 200; ++i)
    {
        const std::string body = "[" + std::to_string (i) + "]";
        // Setting POSTFIELDS makes curl POST; body stays alive until perform returns.
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, body.c_str());
        ASSERT_EQ (curl_easy_perform (curl), CURLE_OK);
    }
    curl_easy_cleanup (curl);
    const auto bodies = recorder.copy (recorder.bodies);
    // All 200 bodies must arrive, in the order they were posted.
    ASSERT_EQ (bodies.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (bodies[(size_t) i], "[" + std::to_string (i) + "]");
}

TEST_F (LoopbackServer, StreamsStatementsInOrderAndKeepsThemUntilAPageListens)
{
    // Evaluated before any stream is open, so the server must hold this statement until a page
    // connects.
    server.evaluate ("early();");
    StreamReader page (root() + "events/stream");
    ASSERT_TRUE (page.waitFor ("data: early();\n\n"));
    for (int i = 0; i < 50; ++i)
        server.evaluate ("f(" + std::to_string (i) + ");");
    // A statement with \n and \r\n line breaks becomes one event with a "data: " line per line and
    // one blank line at the end.
    server.evaluate ("a();\nb();\r\nc();");
    ASSERT_TRUE (page.waitFor ("data: a();\ndata: b();\ndata: c();\n\n"));

    const std::string text = page.text();
    // The stream opens with a "retry: " field before any data.
    EXPECT_EQ (text.rfind ("retry: ", 0), 0u);
    size_t at = 0;
    for (int i = 0; i < 50; ++i)
    {
        // Each search starts where the previous match was found, so the 50 statements must appear
        // in the order they were evaluated.
        const size_t next = text.find ("data: f(" + std::to_string (i) + ");\n\n", at);
        ASSERT_NE (next, std::string::npos) << i;
        at = next;
    }
    // A bare ":" line is an SSE comment, sent periodically as a keep-alive.
    EXPECT_TRUE (page.waitFor (":\n\n")) << "keep-alive";
}

TEST_F (LoopbackServer, ANewerStreamReplacesTheOlder)
{
    StreamReader older (root() + "events/stream");
    ASSERT_TRUE (older.waitFor ("retry:"));
    StreamReader newer (root() + "events/stream");
    ASSERT_TRUE (newer.waitFor ("retry:"));
    // Opening a second stream sends the first an "event: replaced" notice and closes it.
    EXPECT_TRUE (older.waitFor ("event: replaced\n"));
    EXPECT_TRUE (eventually ([&] { return older.ended.load(); }));

    server.evaluate ("toNewer();");
    EXPECT_TRUE (newer.waitFor ("data: toNewer();"));
    // Statements go only to the newest stream.
    EXPECT_EQ (older.text().find ("toNewer"), std::string::npos);
}

TEST_F (LoopbackServer, NoticesAVanishedPageAndLeavesSigpipeAlone)
{
    // With the default disposition a stray SIGPIPE would end this test process.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    struct sigaction saved {};
    // Sets SIGPIPE to its default action and saves the test runner's own setting.
    sigaction (SIGPIPE, &defaults, &saved);

    {
        Recorder fresh;
        OrvanLoopbackServer another (fresh.callbacks (big), 50);
        // Constructing a server must leave the SIGPIPE disposition unchanged.
        EXPECT_EQ (pipeDisposition().sa_handler, SIG_DFL) << "starting a server";

        {
            StreamReader page (another.getRootAddress() + "events/stream");
            ASSERT_TRUE (page.waitFor ("retry:"));
            EXPECT_EQ (another.getOpenStreamCount(), 1);
            page.drop = true;   // the page stops reading; the next keep-alive finds it gone
            // Once the reader refuses data its connection closes, and the server must notice and
            // drop the stream.
            EXPECT_TRUE (eventually ([&] { return another.getOpenStreamCount() == 0; }));
        }

        // A client that hangs up in the middle of a large answer.
        CURL* curl = curl_easy_init();
        const std::string url = another.getRootAddress() + "big.bin";
        curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
        // A writer that takes no bytes aborts the transfer mid-body, so the server goes on writing
        // into a closed connection.
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, +[] (char*, size_t, size_t, void*) -> size_t { return 0; });
        curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
        EXPECT_EQ (curl_easy_perform (curl), CURLE_WRITE_ERROR);
        curl_easy_cleanup (curl);
        // Gives the server time to hit the closed socket; if that raised SIGPIPE under the default
        // action, the process would end here.
        std::this_thread::sleep_for (200ms);
        EXPECT_EQ (another.getRootAddress().empty(), false);
    }
    // Serving and then destroying the server must also leave the disposition untouched.
    EXPECT_EQ (pipeDisposition().sa_handler, SIG_DFL) << "serving and stopping";
    // Restores the disposition saved above.
    sigaction (SIGPIPE, &saved, nullptr);
}

TEST_F (LoopbackServer, StopEndsOpenStreamsAndNoCallbackRunsAfterIt)
{
    auto reader = std::make_unique<StreamReader> (root() + "events/stream");
    ASSERT_TRUE (reader->waitFor ("retry:"));
    const auto started = std::chrono::steady_clock::now();
    server.stop();
    // stop must return within 2 s even while a stream is open.
    EXPECT_LT (std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE (eventually ([&] { return reader->ended.load(); }));
    EXPECT_EQ (server.getOpenStreamCount(), 0);

    const size_t before = recorder.copy (recorder.bodies).size();
    // After stop, event POSTs must go unanswered with 204 and reach no callback.
    EXPECT_NE (request (root() + "events", "POST", "[1]").status, 204);
    EXPECT_EQ (recorder.copy (recorder.bodies).size(), before);
}
