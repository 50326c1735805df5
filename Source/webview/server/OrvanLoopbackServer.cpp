#include "OrvanLoopbackServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>

#include <cctype>
#include <chrono>
#include <cstring>

namespace
{
constexpr const char* eventsPath = "/events";
constexpr const char* streamPath = "/events/stream";
// Sent first on every stream so the page sees it open at once; also its reconnect delay.
constexpr const char* streamHello = "retry: 1000\n\n";
// Tells an older page to close its stream instead of reconnecting and taking it back.
constexpr const char* streamReplaced = "event: replaced\ndata: \n\n";
// An event-stream comment line, which the page's EventSource ignores.
constexpr const char* keepAlive = ":\n\n";
constexpr unsigned int connectionLimit = 32;
constexpr unsigned int idleTimeoutSeconds = 60;

std::string header (MHD_Connection* c, const char* name)
{
    const char* v = MHD_lookup_connection_value (c, MHD_HEADER_KIND, name);
    return v != nullptr ? v : "";
}

// Every response goes out with no-store and nosniff headers, and queue drops its own reference
// once the response is queued. A null response, from a failed creation, yields MHD_NO.
MHD_Result queue (MHD_Connection* c, unsigned int status, MHD_Response* r)
{
    if (r == nullptr)
        return MHD_NO;
    MHD_add_response_header (r, "Cache-Control", "no-store");
    MHD_add_response_header (r, "X-Content-Type-Options", "nosniff");
    const MHD_Result result = MHD_queue_response (c, status, r);
    MHD_destroy_response (r);
    return result;
}

// The log may be readable by others, and a token is what guards a page: anything shaped
// like one (this server's or another's) is blanked.
std::string withoutTokens (std::string text)
{
    // run counts the hex digits just before i. The loop goes one past the end, so a run that
    // reaches the end is checked too. Example: "x/<32 hex digits>/y" becomes "x/<token>/y", while
    // runs of 31 or fewer digits are kept.
    std::size_t run = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size() && std::isxdigit ((unsigned char) text[i]))
        {
            ++run;
            continue;
        }
        if (run >= 32)
        {
            text.replace (i - run, run, "<token>");
            // Moves past the 7 characters of "<token>"; the loop's ++i then steps over the non-hex
            // character that ended the run.
            i = i - run + 7;
        }
        run = 0;
    }
    return text;
}

MHD_Result queueEmpty (MHD_Connection* c, unsigned int status)
{
    return queue (c, status, MHD_create_response_from_buffer (0, nullptr, MHD_RESPMEM_PERSISTENT));
}
}

// Holds one event post's body, kept in the connection's per-request pointer between calls until
// done deletes it.
struct OrvanLoopbackServer::Request
{
    std::string body;
};

// One open event stream. pending is the message being written and sent is how much of it has gone
// out. generation is compared with streamGeneration to tell whether a newer stream has replaced
// this one, and ending makes the stream finish once pending is written.
struct OrvanLoopbackServer::Stream
{
    OrvanLoopbackServer& server;
    unsigned long generation;
    std::string pending = streamHello;
    std::size_t sent = 0;
    bool ending = false;
};

struct OrvanLoopbackServer::Glue
{
    static MHD_Result request (void* cls, MHD_Connection* c, const char* url, const char* method,
                               const char*, const char* uploadData, size_t* uploadSize, void** state)
    {
        auto& server = *static_cast<OrvanLoopbackServer*> (cls);
        auto* r = static_cast<Request*> (*state);
        // answer may set r to a new Request; storing it back keeps it for the later body calls of
        // the same request.
        const int result = server.answer (c, url != nullptr ? url : "", method != nullptr ? method : "",
                                          uploadData, uploadSize, r);
        *state = r;
        return result != 0 ? MHD_YES : MHD_NO;
    }

    static void done (void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
    {
        delete static_cast<Request*> (*state);
        *state = nullptr;
    }

    static ssize_t read (void* cls, uint64_t, char* buffer, size_t max)
    {
        auto& s = *static_cast<Stream*> (cls);
        return (ssize_t) s.server.fillStream (s, buffer, max);
    }

    static void close (void* cls)
    {
        auto* s = static_cast<Stream*> (cls);
        // Balances the increment in openStream, which also calls this directly when no response
        // could be made.
        s->server.openStreams.fetch_sub (1);
        delete s;
    }
};

std::string OrvanLoopbackServer::makeToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop retries until
    // all 16 bytes are filled.
    while (got < sizeof (bytes))
    {
        const ssize_t n = getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n > 0)
            got += (std::size_t) n;
        else if (errno != EINTR)
            return {};   // no token, no server: never fall back to a guessable one
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes)
    {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

OrvanLoopbackServer::OrvanLoopbackServer (Callbacks cb, int keepAlive)
    : callbacks (std::move (cb)), keepAliveMs (keepAlive), token (makeToken())
{
    if (token.empty())
    {
        log ("[BRIDGE] no random source for the page token; server not started");
        return;
    }

    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose; the bound port is read back from the daemon below.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    daemon = MHD_start_daemon (MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL,
                               0, nullptr, nullptr, &Glue::request, this,
                               MHD_OPTION_SOCK_ADDR, (const sockaddr*) &address,
                               MHD_OPTION_NOTIFY_COMPLETED, &Glue::done, this,
                               MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
                               MHD_OPTION_CONNECTION_TIMEOUT, idleTimeoutSeconds,
                               MHD_OPTION_END);
    if (daemon == nullptr)
    {
        log ("[BRIDGE] could not open the page server on 127.0.0.1");
        return;
    }
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info (daemon, MHD_DAEMON_INFO_BIND_PORT))
        port = info->port;
}

OrvanLoopbackServer::~OrvanLoopbackServer()
{
    stop();
}

void OrvanLoopbackServer::stop()
{
    {
        std::lock_guard<std::mutex> lock (streamLock);
        // Set under streamLock, so a stream between its check of stopping and its wait cannot miss
        // the notification.
        stopping = true;
    }
    streamWake.notify_all();
    if (daemon != nullptr)
        MHD_stop_daemon (daemon);
    // Clearing daemon makes the destructor's call to stop skip the daemon that is already stopped.
    daemon = nullptr;
}

std::string OrvanLoopbackServer::getRootAddress() const
{
    return "http://127.0.0.1:" + std::to_string (port) + getBasePath();
}

void OrvanLoopbackServer::log (const std::string& line) const
{
    if (callbacks.log)
        callbacks.log (line);
}

void OrvanLoopbackServer::evaluate (const std::string& statement)
{
    // One event-stream message; every line of the statement becomes a data line.
    std::string message;
    std::size_t start = 0;
    // Splits on CR, LF or CRLF. Example: "a\r\nb" becomes "data: a\ndata: b\n\n", an empty
    // statement becomes "data: \n\n", and a trailing newline adds an empty data line.
    while (start <= statement.size())
    {
        std::size_t end = statement.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = statement.size();
        message += "data: " + statement.substr (start, end - start) + "\n";
        if (end < statement.size() && statement[end] == '\r' && end + 1 < statement.size() && statement[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    message += "\n";

    {
        std::lock_guard<std::mutex> lock (streamLock);
        if (statements.size() >= maxQueuedStatements)
            statements.pop_front();   // no page is reading; the next uiReady resends everything
        statements.push_back (std::move (message));
    }
    streamWake.notify_all();
}

int OrvanLoopbackServer::refuse (MHD_Connection* c, unsigned int status, const std::string& why)
{
    log ("[ResourceRequest] refused (" + withoutTokens (why) + ")");
    return queueEmpty (c, status) == MHD_YES;
}

int OrvanLoopbackServer::answer (MHD_Connection* c, const std::string& url, const std::string& method,
                                 const char* uploadData, std::size_t* uploadSize, Request*& request)
{
    // libmicrohttpd calls again for each piece of a POST body; the Host and token checks already
    // passed on the first call.
    if (request != nullptr)   // the rest of an event post's body
        return answerEvents (c, *request, uploadData, uploadSize);

    // A page on another name that resolves here (DNS rebinding) must not reach us.
    const std::string host = header (c, MHD_HTTP_HEADER_HOST);
    if (host != "127.0.0.1:" + std::to_string (port))
        return refuse (c, MHD_HTTP_MISDIRECTED_REQUEST, "Host \"" + host + "\": " + method + " " + url);

    const std::string base = "/" + token;
    // Example with token t: "/t" and "/t/app.js" pass, while "/tx" and "/other" are refused.
    if (url.compare (0, base.size(), base) != 0 || (url.size() > base.size() && url[base.size()] != '/'))
        return refuse (c, MHD_HTTP_NOT_FOUND, "no token: " + method + " " + url);
    if (url.size() == base.size())
    {
        // the root without its slash: relative addresses in the page need the slash
        auto* r = MHD_create_response_from_buffer (0, nullptr, MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header (r, MHD_HTTP_HEADER_LOCATION, getBasePath().c_str());
        return queue (c, MHD_HTTP_PERMANENT_REDIRECT, r) == MHD_YES;
    }

    const std::string path = url.substr (base.size());
    if (path == eventsPath)
    {
        if (method != MHD_HTTP_METHOD_POST)
            return refuse (c, MHD_HTTP_METHOD_NOT_ALLOWED, method + " <token>" + path);
        const std::string origin = header (c, MHD_HTTP_HEADER_ORIGIN);
        // A post without Origin is let through; one with an Origin must name this same host.
        if (! origin.empty() && origin != "http://" + host)
            return refuse (c, MHD_HTTP_FORBIDDEN, "event post from origin \"" + origin + "\"");
        const char* length = MHD_lookup_connection_value (c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // A declared length over the cap is refused at once; a body without Content-Length is
        // limited in answerEvents as it arrives.
        if (length != nullptr && std::strtoull (length, nullptr, 10) > maxBodyBytes)
            return refuse (c, MHD_HTTP_CONTENT_TOO_LARGE, "event post of " + std::string (length) + " bytes");
        request = new Request();
        // Returning without a response keeps the connection reading the body, which the next calls
        // carry.
        return 1;
    }

    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return refuse (c, MHD_HTTP_METHOD_NOT_ALLOWED, method + " <token>" + path);
    if (path == streamPath)
        return openStream (c);
    return answerResource (c, path);
}

int OrvanLoopbackServer::answerResource (MHD_Connection* c, const std::string& path)
{
    std::optional<Resource> found;
    if (callbacks.resource)
        found = callbacks.resource (path);
    if (! found)
        return queueEmpty (c, MHD_HTTP_NOT_FOUND) == MHD_YES;

    MHD_Response* r = found->data != nullptr
        ? MHD_create_response_from_buffer (found->size, const_cast<char*> (found->data), MHD_RESPMEM_PERSISTENT)
        : MHD_create_response_from_buffer (found->ownedData.size(), found->ownedData.data(), MHD_RESPMEM_MUST_COPY);
    if (r != nullptr)
        MHD_add_response_header (r, MHD_HTTP_HEADER_CONTENT_TYPE, found->mimeType.c_str());
    return queue (c, MHD_HTTP_OK, r) == MHD_YES;
}

int OrvanLoopbackServer::answerEvents (MHD_Connection* c, Request& request, const char* data, std::size_t* size)
{
    // A nonzero size is another piece of the body, and setting it to 0 tells the library the piece
    // was taken. The final call, with size 0, hands the whole body to the events callback and
    // answers 204.
    if (*size > 0)
    {
        if (request.body.size() + *size > maxBodyBytes)
        {
            log ("[ResourceRequest] refused (event post longer than " + std::to_string (maxBodyBytes) + " bytes)");
            return 0;   // drops the connection mid-body
        }
        request.body.append (data, *size);
        *size = 0;
        return 1;
    }
    if (callbacks.events)
        callbacks.events (request.body);
    return queueEmpty (c, MHD_HTTP_NO_CONTENT) == MHD_YES;
}

int OrvanLoopbackServer::openStream (MHD_Connection* c)
{
    Stream* s;
    {
        std::lock_guard<std::mutex> lock (streamLock);
        // Taking the next generation under the lock makes this the current stream. The notify
        // below wakes an older stream, which then sends "replaced" and ends.
        s = new Stream { *this, ++streamGeneration };
    }
    streamWake.notify_all();   // an older stream ends
    openStreams.fetch_add (1);

    auto* r = MHD_create_response_from_callback (MHD_SIZE_UNKNOWN, 64 * 1024, &Glue::read, s, &Glue::close);
    if (r == nullptr)
    {
        Glue::close (s);
        return 0;
    }
    MHD_add_response_header (r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    return queue (c, MHD_HTTP_OK, r) == MHD_YES;
}

long OrvanLoopbackServer::fillStream (Stream& s, char* buffer, std::size_t max)
{
    // A message longer than max goes out over several calls; a new message is fetched only once
    // sent reaches the end of pending.
    if (s.sent == s.pending.size())
    {
        if (s.ending)
            return MHD_CONTENT_READER_END_OF_STREAM;
        s.pending.clear();
        s.sent = 0;

        std::unique_lock<std::mutex> lock (streamLock);
        // The deadline is fixed once per wait, so unrelated wakeups do not stretch the keep-alive
        // interval.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (keepAliveMs);
        while (s.pending.empty())
        {
            if (stopping)
                return MHD_CONTENT_READER_END_OF_STREAM;
            // The replacement check comes first, so an old stream never takes statements meant for
            // the newer one.
            if (s.generation != streamGeneration)
            {
                s.pending = streamReplaced;
                s.ending = true;
            }
            else if (! statements.empty())
            {
                s.pending = std::move (statements.front());
                statements.pop_front();
            }
            else if (streamWake.wait_until (lock, deadline) == std::cv_status::timeout)
            {
                // a write to a page that went away fails and closes the stream
                s.pending = keepAlive;
            }
        }
    }

    const std::size_t n = std::min (max, s.pending.size() - s.sent);
    std::memcpy (buffer, s.pending.data() + s.sent, n);
    s.sent += n;
    return (long) n;
}
