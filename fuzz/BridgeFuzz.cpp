// Any bytes as the body of one event post from the page, sent to the editor's server as
// the page's bridge sends it and dispatched by the editor on its message thread. The
// editor must keep every parameter in range, keep the sound finite, and change nothing
// for a post that asks for no change it knows (unreadable text, unknown events or
// parameters, error reports, ready signals).

#include "EditorFuzzSupport.h"
#include "OrvanBridgeRules.h"

#include <cmath>

namespace
{
constexpr int answerWaitMs = 5000;
constexpr int checkedSamples = 256;

// True when the post holds an event that may change the plug-in: a value for a known
// parameter or any preset action.
bool asksForChange (const juce::var& events, juce::AudioProcessorValueTreeState& tree)
{
    if (! events.isArray())
        return false;
    for (const auto& event : *events.getArray())
    {
        const auto name = event["name"].toString();
        if (name == "uiPresetAction")
            return true;
        if (name == "uiParamChange" && tree.getParameter (event["payload"]["path"].toString()) != nullptr)
            return true;
    }
    return false;
}

bool post (orvanfuzz::LoopbackClient& client, const std::string& request)
{
    if (! client.isOpen() && ! client.open())
        return false;
    if (! client.send (request))
        return false;
    const auto answer = client.receive (orvanfuzz::hasAnswerHead, answerWaitMs);
    return answer.rfind ("HTTP/1.1 204", 0) == 0;
}

// A held note through a short block: whatever the page set, the sound stays finite.
void checkSound (OrvandeliumAudioProcessor& proc)
{
    juce::AudioBuffer<float> buffer (2, checkedSamples);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    proc.processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ORVAN_FUZZ_CHECK (std::isfinite (buffer.getSample (ch, i)), "the output went non-finite");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    orvanfuzz::Editor::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > OrvanLoopbackServer::maxBodyBytes)
        return 0;   // the server refuses it before the editor sees it
    auto& editor = orvanfuzz::Editor::get();
    auto& plugin = orvanfuzz::Plugin::get();
    editor.reset();

    const std::string body ((const char*) data, size);
    const auto request = "POST " + editor.basePath() + "events HTTP/1.1\r\nHost: " + editor.host()
                       + "\r\nOrigin: http://" + editor.host() + "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: "
                       + std::to_string (size) + "\r\n\r\n" + body;

    static orvanfuzz::LoopbackClient client (editor.port());
    const auto before = editor.state();
    // A keep-alive connection may have timed out between inputs: one fresh try.
    if (! post (client, request))
    {
        client.close();
        ORVAN_FUZZ_CHECK (post (client, request), "the editor's server did not take an event post");
    }
    editor.dispatchPending();

    plugin.checkParametersInRange();
    // Read the post the way the editor does, so the check never parses what the editor refuses.
    const auto events = OrvanBridgeRules::isReadablePost (body)
                            ? juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size()))
                            : juce::var();
    if (! asksForChange (events, plugin.processor().getParameterTree()))
        ORVAN_FUZZ_CHECK (editor.state() == before, "a post asking for no change changed the plug-in or the user's presets");
    checkSound (plugin.processor());
    return 0;
}
