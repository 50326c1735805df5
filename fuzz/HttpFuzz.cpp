// Any bytes as what a client sends on one connection to the editor's loopback server;
// "{token}" and "{host}" in them stand for this server's token and Host, so inputs can
// reach past its guards. The server must answer or close, keep answering later
// connections, and change nothing in the plug-in unless it accepted an event post.

#include "EditorFuzzSupport.h"

namespace
{
// A stream or a request still waiting for bytes goes quiet; nothing answers later.
constexpr int quietMs = 200;
constexpr const char* streamHello = "retry: 1000\n\n";
constexpr int probeAttempts = 3;
constexpr int probeWaitMs = 2000;
constexpr int probePauseMs = 500;

std::string withPlaceholders (std::string text, const orvanfuzz::Editor& editor)
{
    const std::pair<std::string, std::string> table[] = { { "{token}", editor.basePath().substr (1, 32) },
                                                          { "{host}", editor.host() } };
    for (const auto& [key, value] : table)
        for (auto at = text.find (key); at != std::string::npos; at = text.find (key, at + value.size()))
            text.replace (at, key.size(), value);
    return text;
}

// An open stream has said hello: a page would now wait for statements.
bool streamOpened (const std::string& received) { return received.find (streamHello) != std::string::npos; }

// Finished connections free their slots a little later, so a burst of them (as a fuzzer
// makes) may be turned away for a moment; a server that stopped never answers again.
void checkStillServing (const orvanfuzz::Editor& editor)
{
    for (int attempt = 0; attempt < probeAttempts; ++attempt)
    {
        orvanfuzz::LoopbackClient probe (editor.port());
        if (probe.open() && probe.send ("GET " + editor.basePath() + "no-such-file HTTP/1.1\r\nHost: " + editor.host() + "\r\n\r\n")
            && probe.receive (orvanfuzz::hasAnswerHead, probeWaitMs).rfind ("HTTP/1.1 404", 0) == 0)
            return;
        juce::Thread::sleep (probePauseMs);
    }
    ORVAN_FUZZ_CHECK (false, "the editor's server stopped answering");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    orvanfuzz::Editor::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& editor = orvanfuzz::Editor::get();
    auto& plugin = orvanfuzz::Plugin::get();
    editor.reset();
    const auto before = editor.state();

    std::string received;
    {
        orvanfuzz::LoopbackClient client (editor.port());
        ORVAN_FUZZ_CHECK (client.open(), ("the editor's server stopped taking connections: " + client.openFailure()).c_str());
        if (client.send (withPlaceholders ({ (const char*) data, size }, editor)))
            client.finishSending();
        received = client.receive (streamOpened, quietMs);
    }
    editor.dispatchPending();

    plugin.checkParametersInRange();
    // Any answer with this status counts, whichever protocol version it names.
    if (received.find (" 204 ") == std::string::npos)
        ORVAN_FUZZ_CHECK (editor.state() == before, "a request without an accepted event post changed the plug-in or the user's presets");
    checkStillServing (editor);
    return 0;
}
