/*
 * Hosts the control-surface page in a web view, serves its files from embedded resources, and
 * keeps page and processor in step in both directions. Page events for parameter edits, preset
 * actions, script errors and readiness arrive through guarded handlers, and parameter edits reach
 * the host as gestures. A 33 ms timer, idle until the first ready event, pushes parameter, tempo
 * and preset-revision changes back to the page. lastSent and lastBpm record what the page already
 * shows, so neither side echoes the other, and loop guards cap page loads and ready events.
 */
#include "PluginEditor.h"

#include "OrvanBridgeRules.h"
#include "OrvanEmbeddedResources.h"
#include "OrvanProcessorPresetSession.h"
#include "OrvanPageResources.h"
#include "OrvandeliumBinaryData.h"
#include "PluginProcessor.h"

namespace
{
constexpr const char* traceFileName = "ui_trace.log";
constexpr const char* traceWelcome = "Orvandelium UI<->DSP trace";
// The trace file is cut back to this many bytes when it is opened.
constexpr int traceKeptBytes = 131072;
// Parameter moves no larger than this, and tempo moves of at most tempoEpsilon BPM, are not
// re-sent by the poll.
constexpr float valueEpsilon = 1e-6f;
constexpr float tempoEpsilon = 0.001f;

juce::String size (int w, int h) { return juce::String (w) + "x" + juce::String (h); }
}

OrvandeliumAudioProcessorEditor::OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& p)
    : OrvandeliumAudioProcessorEditor (p, PageSetup())
{
}

// nativeChooser is declared before fileChooser, so binding the reference to it here refers to an
// already constructed member.
OrvandeliumAudioProcessorEditor::OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& p, PageSetup setup)
    : AudioProcessorEditor (p),
      processor (p),
      resourceLookup (setup.resourceLookup != nullptr ? setup.resourceLookup : &Orvandelium_BinaryData::getNamedResource),
      fileChooser (setup.fileChooser != nullptr ? *setup.fileChooser : nativeChooser)
{
    // Parameter IDs are the DSP paths, so the path strings the page sends look parameters up
    // directly.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            paramByPath.emplace (ranged->getParameterID(), ranged);

    const auto folder = OrvandeliumAudioProcessor::getLogFolder();
    folder.createDirectory();
    traceLog = std::make_unique<juce::FileLogger> (folder.getChildFile (traceFileName), traceWelcome, traceKeptBytes);
    // The prefix comes from the processor's address, so lines from editors of different processors
    // in the one trace file can be told apart.
    tracePrefix = tracePrefixFor (&processor);

    presetSession = std::make_unique<OrvanProcessorPresetSession> (processor);
    // The library's log lines go through logLine, which is why traceLog is created before it.
    presetLibrary = std::make_unique<OrvanPresetLibrary> (*presetSession, processor.getPresetEngine(), embeddedResourceTable(),
                                                          OrvanPresetLibrary::defaultUserFolder(),
                                                          [this] (const std::string& line) { logLine (juce::String::fromUTF8 (line.c_str())); });

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const double scale = display != nullptr ? display->scale : 1.0;
    trace ("[EDITOR] constructed; WebView2 runtime n/a (not Windows); primary display scale "
           + OrvanBridgeRules::decimals (scale, 2) + "; build " + buildText);

    // The web view is created after the preset library and the logger, which its event handlers
    // and resource provider use.
    webView = std::make_unique<OrvanWebView> (createWebOptions (setup.display));
    webView->onExternalLink = [this] (const juce::String& url) { logLine ("[LINK] opened in system browser: " + url); };
    webView->onPageLoad = [this] (const juce::String& url) { return allowPageLoad (url); };
    addAndMakeVisible (*webView);

    sizeConstrainer.setSizeLimits (OrvanSizePolicy::minWidth, OrvanSizePolicy::minHeight,
                                   OrvanSizePolicy::maxWidth, OrvanSizePolicy::maxHeight);
    sizeConstrainer.lockedAspect = OrvanSizePolicy::stageAspect;
    sizeConstrainer.onResizeEnd = [this] { sizePolicy.userDragEnded(); };
    // The constrainer is installed before the first setSize so that size is checked against the
    // limits and aspect. The setSize call also runs resized, which now has a web view to lay out.
    setConstrainer (&sizeConstrainer);
    setResizable (true, true);
    setSize (OrvanSizePolicy::stageWidth, OrvanSizePolicy::stageHeight);

    // Loading starts only once everything above is set up. The timer starts now but pushes nothing
    // until uiReady.
    webView->goToURL (webView->getRootAddress());
    startTimer (pollIntervalMs);
}

OrvandeliumAudioProcessorEditor::~OrvandeliumAudioProcessorEditor()
{
    // The timer stops first so no poll pushes into a web view being torn down. The constrainer is
    // detached before the member it points at is destroyed, and the trace log is closed last so
    // shutdown lines are still written.
    stopTimer();
    webView.reset();   // its server stops here, so no request reaches the fields below
    setConstrainer (nullptr);
    traceLog.reset();
}

juce::String OrvandeliumAudioProcessorEditor::tracePrefixFor (const void* processorAddress)
{
    // For example, an address ending in 1234abc gives "[ed 234abc] ".
    const auto hex = juce::String::toHexString ((juce::pointer_sized_int) processorAddress).toLowerCase();
    return "[ed " + hex.getLastCharacters (6) + "] ";
}

void OrvandeliumAudioProcessorEditor::trace (const juce::String& text) const
{
    logLine (tracePrefix + text);
}

void OrvandeliumAudioProcessorEditor::logLine (const juce::String& line) const
{
    if (traceLog != nullptr)
        traceLog->logMessage (line);
}

juce::String OrvandeliumAudioProcessorEditor::getPageAddress() const
{
    return webView != nullptr ? webView->getRootAddress() : juce::String();
}

OrvanWebView::Options OrvandeliumAudioProcessorEditor::createWebOptions (OrvanWebView::Display display)
{
    OrvanWebView::Options options;
    options.display = display;
    options.resourceProvider = [this] (const juce::String& path) { return getResource (path); };
    options.log = [this] (const juce::String& line) { logLine (line); };
    options.eventListeners = {
        { "uiParamChange", [this] (const juce::var& v) { guarded ("uiParamChange", [&] { handleUiParamChange (v); }); } },
        { "uiPresetAction", [this] (const juce::var& v) { guarded ("uiPresetAction", [&] { handleUiPresetAction (v); }); } },
        { "uiJsError", [this] (const juce::var& v) { guarded ("uiJsError", [&] { handleUiJsError (v); }); } },
        { "uiReady", [this] (const juce::var&) { guarded ("uiReady", [&] { handleUiReady(); }); } },
    };
    return options;
}

std::optional<OrvanLoopbackServer::Resource> OrvandeliumAudioProcessorEditor::getResource (const juce::String& path) const
{
    try
    {
        logLine ("[ResourceRequest] " + (path.isEmpty() ? juce::String ("/") : path));
        if (const auto* entry = OrvanPageResources::find (path.toStdString()))
        {
            int bytes = 0;
            // A name the lookup cannot resolve falls through to the unrecognised-path line below.
            if (const char* data = resourceLookup (entry->resourceName, bytes))
            {
                OrvanLoopbackServer::Resource r;
                r.data = data;
                r.size = (std::size_t) bytes;
                r.mimeType = entry->mimeType;
                return r;
            }
        }
        logLine ("[ResourceRequest] UNRECOGNISED path (not served locally): " + path);
    }
    catch (...)
    {
    }
    // Any exception, including one from logging, ends here as nullopt, so the request gets no
    // resource instead of an exception escaping into the server.
    return std::nullopt;
}

bool OrvandeliumAudioProcessorEditor::allowPageLoad (const juce::String& url)
{
    // The platform view starts on a blank page of its own; only real loads count.
    if (url == "about:blank")
        return true;
    // The guard numbers each real load against pageLoadCap. Once loads are refused, only the first
    // refusal is logged, so a reload loop cannot flood the trace.
    const auto step = pageLoads.next();
    if (step.allowed)
    {
        trace ("[PAGE] load #" + juce::String (step.number) + " " + webView->redacted (url));
        return true;
    }
    if (step.firstRefusal)
        trace ("[LOOP GUARD] page load #" + juce::String (step.number) + " refused (cap " + juce::String (pageLoadCap)
               + "); the panel stays as it is");
    return false;
}

void OrvandeliumAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // sizePolicy judges the new size using the time and whether the user is dragging. It may trip
    // a storm stop or ask for one aspect correction.
    const auto outcome = sizePolicy.resized (w, h, juce::Time::getMillisecondCounter(), sizeConstrainer.inUserDrag);
    if (outcome.stormTripped)
        trace ("[LOOP GUARD] resize storm: " + juce::String (OrvanSizePolicy::stormLimit) + " resizes within 2 s (now "
               + size (w, h) + "); editor-initiated resizing stopped");
    if (outcome.correct)
    {
        trace ("[SIZE] host size " + size (w, h) + " is off-aspect: one correction to "
               + size (outcome.correctedWidth, outcome.correctedHeight));
        // The correction is posted rather than applied here because setSize inside resized would
        // re-enter it. The SafePointer covers the editor closing first, and a storm stop that
        // trips in the meantime cancels the correction.
        juce::Component::SafePointer<OrvandeliumAudioProcessorEditor> editor (this);
        juce::MessageManager::callAsync ([editor, cw = outcome.correctedWidth, ch = outcome.correctedHeight]
        {
            if (editor != nullptr && ! editor->sizePolicy.isStormStopped())
                editor->setSize (cw, ch);
        });
    }

    // The web view is re-bounded only when isWorthRelayout judges the change against the last size
    // applied to it.
    if (webView != nullptr && OrvanSizePolicy::isWorthRelayout (lastWebViewWidth, lastWebViewHeight, w, h))
    {
        lastWebViewWidth = w;
        lastWebViewHeight = h;
        webView->setBounds (0, 0, w, h);
    }
}

void OrvandeliumAudioProcessorEditor::guarded (const char* eventName, const std::function<void()>& handler)
{
    try
    {
        // An exception in a handler is logged and swallowed so it does not escape into the web
        // view's event dispatch. Changes the handler made before throwing are kept.
        handler();
    }
    catch (...)
    {
        logLine ("[BRIDGE] exception in " + juce::String (eventName) + " (ignored; state kept)");
    }
}

void OrvandeliumAudioProcessorEditor::pushParamToUI (const juce::String& path, float value)
{
    if (webView == nullptr)
        return;
    // The page gets the value converted by valueForPage, and the log records that converted value
    // to four decimals.
    const float shown = OrvanBridgeRules::valueForPage (path, value);
    webView->evaluateJavascript (OrvanBridgeRules::setParamStatement (path, shown));
    logLine ("[DSP->UI] path=" + path + " value=" + OrvanBridgeRules::decimals (shown, 4));
}

void OrvandeliumAudioProcessorEditor::pushFullStateToUI()
{
    for (const auto& [path, parameter] : paramByPath)
    {
        // BPM is skipped here and sent from hostTempo instead, which follows the host's tempo
        // whenever one is reported.
        if (path == OrvanBridgeRules::bpmPath)
            continue;
        const float v = currentValue (*parameter);
        pushParamToUI (path, v);
        // Recording what was sent keeps the next poll from sending it again.
        lastSent[path] = v;
    }
    pushParamToUI (OrvanBridgeRules::bpmPath, processor.hostTempo);
    lastBpm = processor.hostTempo;
}

void OrvandeliumAudioProcessorEditor::pushPresetStateToUI()
{
    if (webView == nullptr)
        return;
    const auto view = processor.getPresetView();
    // Combines the processor's current preset view with the library's list into one statement for
    // the page.
    webView->evaluateJavascript (OrvanBridgeRules::presetStateStatement (OrvanBridgeRules::presetState (view, getPresets())));
    logLine ("[PRESETS] state pushed: current=" + view.name + " (" + juce::String ((int) getPresets().size()) + " total)");
}

void OrvandeliumAudioProcessorEditor::refreshPresetList()
{
    presetLibrary->refresh();
}

void OrvandeliumAudioProcessorEditor::syncPresetIndexFromName()
{
    presetLibrary->syncPresetIndexFromName();
}

void OrvandeliumAudioProcessorEditor::handleUiParamChange (const juce::var& payload)
{
    const juce::String path = payload["path"].toString();
    const auto found = paramByPath.find (path);
    // Unknown paths, and values valueFromPage rejects, are dropped without touching the parameter.
    if (found == paramByPath.end())
        return;
    const juce::var raw = payload["value"];
    const auto value = OrvanBridgeRules::valueFromPage (path, raw);
    if (! value)
        return;

    auto& parameter = *found->second;
    // Wrapping the change in a gesture lets the host record it as one user edit for automation.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (*value));
    parameter.endChangeGesture();
    // Storing the value keeps the poll from echoing the page's own edit back to it.
    lastSent[path] = *value;
    logLine ("[UI->DSP] path=" + path + " rawValue=" + raw.toString() + " realValue=" + OrvanBridgeRules::decimals (*value, 4));
}

void OrvandeliumAudioProcessorEditor::handleUiPresetAction (const juce::var& payload)
{
    const juce::String action = payload["action"].toString();
    logLine ("[PRESETS] action=" + action);

    const auto& fields = payload["payload"];
    const auto text = [&] (const char* key) { return fields[key].toString().toStdString(); };
    OrvanPresetLibrary::Action request;
    request.name = action.toStdString();
    // A missing index becomes -1, and a missing name leaves presetName untouched. Missing author
    // or tags read as empty strings.
    request.index = fields.hasProperty ("index") ? (int) fields["index"] : -1;
    if (fields.hasProperty ("name"))
        request.presetName = text ("name");
    request.author = text ("author");
    request.tags = text ("tags");

    juce::Component::SafePointer<OrvandeliumAudioProcessorEditor> editor (this);
    // perform's immediate outcome is applied right away. The callback handles a later completion
    // and checks the SafePointer because the editor may be gone by then.
    presetOperationDone (presetLibrary->perform (request, fileChooser, [editor] (const OrvanPresetLibrary::Outcome& outcome) {
        if (editor != nullptr)
            editor->presetOperationDone (outcome);
    }));
}

void OrvandeliumAudioProcessorEditor::presetOperationDone (const OrvanPresetLibrary::Outcome& outcome)
{
    // The poll need not repeat what this operation already sends.
    if (outcome.identity)
        lastPresetRevision = processor.presetRevision.load();
    // Changed values resend every parameter, and any change at all resends the preset state.
    if (outcome.values)
        pushFullStateToUI();
    if (outcome.values || outcome.identity || outcome.list)
        pushPresetStateToUI();
}

void OrvandeliumAudioProcessorEditor::handleUiJsError (const juce::var& payload)
{
    // Addresses in the report carry the page token, which stays out of the log.
    const juce::String message = webView->redacted (payload["message"].toString());
    const juce::String source = webView->redacted (payload["source"].toString());
    // The line number is appended only when positive, and the source part only when non-empty.
    const int line = (int) payload["line"];
    juce::String text = "[UI JS ERROR] " + message;
    if (source.isNotEmpty())
        text << " (" << source << (line > 0 ? ":" + juce::String (line) : juce::String()) << ")";
    logLine (text);
}

void OrvandeliumAudioProcessorEditor::handleUiReady()
{
    // Ready events beyond the guard's cap are ignored and only the first refusal is logged, so a
    // page that keeps reloading cannot restart the full sync without end.
    const auto step = uiReadyEvents.next();
    if (! step.allowed)
    {
        if (step.firstRefusal)
            trace ("[LOOP GUARD] uiReady #" + juce::String (step.number) + " ignored (cap " + juce::String (uiReadyCap)
                   + "); the panel keeps what it has");
        return;
    }

    trace ("[READY] uiReady #" + juce::String (step.number));
    // Setting uiReady lets the poll run. The revision is recorded before the preset state is
    // pushed, so the poll does not push it again.
    uiReady = true;
    pushFullStateToUI();
    refreshPresetList();
    lastPresetRevision = processor.presetRevision.load();
    syncPresetIndexFromName();
    pushPresetStateToUI();

    // A missing version zone gives -1, which buildIdToVersionString turns into an empty string.
    const int build = processor.versionZone != nullptr ? (int) std::lroundf (*processor.versionZone) : -1;
    const auto version = OrvandeliumAudioProcessor::buildIdToVersionString (build);
    if (webView != nullptr)
        webView->evaluateJavascript (OrvanBridgeRules::buildInfoStatement (version));
    logLine ("[UI READY] full state sync sent (" + juce::String ((int) paramByPath.size()) + " params + BPM), "
             + juce::String ((int) getPresets().size()) + " presets listed, build info " + version);
}

void OrvandeliumAudioProcessorEditor::timerCallback()
{
    // Nothing is pushed until the page has reported ready.
    if (! uiReady)
        return;

    for (const auto& [path, parameter] : paramByPath)
    {
        if (path == OrvanBridgeRules::bpmPath)
            continue;
        const float v = currentValue (*parameter);
        const auto sent = lastSent.find (path);
        // A path never sent, or one that moved by more than valueEpsilon, is pushed; for example,
        // 0.5 to 0.5000005 is not.
        if (sent == lastSent.end() || std::abs (sent->second - v) > valueEpsilon)
        {
            pushParamToUI (path, v);
            lastSent[path] = v;
        }
    }

    const float tempo = processor.hostTempo;
    if (std::abs (tempo - lastBpm) > tempoEpsilon)
    {
        pushParamToUI (OrvanBridgeRules::bpmPath, tempo);
        lastBpm = tempo;
    }

    const int revision = processor.presetRevision.load();
    // A revision not already recorded by presetOperationDone or handleUiReady re-syncs the index
    // from the preset name and pushes the preset state.
    if (revision != lastPresetRevision)
    {
        lastPresetRevision = revision;
        syncPresetIndexFromName();
        pushPresetStateToUI();
    }
}
