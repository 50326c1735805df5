/*
 * Exercises the editor shell in serverOnly mode: which addresses count as external, the trace-log
 * prefix, the cap on page loads, which resources the local server hands out, and whether closing
 * editors frees the server's threads and sockets. ScopedTempFolder points TMPDIR, HOME and
 * XDG_CONFIG_HOME at a fresh folder, so each test gets its own trace log. Editors are destroyed in
 * an inner scope before the log is read back and its lines are counted.
 */
#include "ProcessorFixture.h"

#include "PluginEditor.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Points the temporary folder (and so the trace log) and the home folder (user presets) at a
// fresh folder for one test.
struct ScopedTempFolder
{
    // A random 64-bit number in the name keeps tests from sharing a folder.
    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (
        "editor-shell-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    // Holds each variable's previous value, or nullopt when it was unset, so the destructor can
    // restore exactly what was there.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;

    ScopedTempFolder()
    {
        folder.createDirectory();
        for (const char* name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME" })
        {
            const char* old = std::getenv (name);
            saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
            setenv (name, folder.getFullPathName().toRawUTF8(), 1);
        }
    }
    ~ScopedTempFolder()
    {
        for (auto& [name, value] : saved)
            value ? setenv (name, value->c_str(), 1) : unsetenv (name);
        folder.deleteRecursively();
    }

    juce::StringArray traceLines() const
    {
        return juce::StringArray::fromLines (folder.getChildFile ("Quellmark_Orvandelium/ui_trace.log").loadFileAsString());
    }
};

int countContaining (const juce::StringArray& lines, const juce::String& part)
{
    int n = 0;
    // Counts lines that contain the text, not total occurrences.
    for (auto& l : lines)
        n += l.contains (part) ? 1 : 0;
    return n;
}
}

TEST (EditorShell, ExternalAddressesAreWebAddressesOutsideTheRoot)
{
    const juce::String root = "http://127.0.0.1:40123/0123456789abcdef0123456789abcdef/";
    struct Case
    {
        juce::String url;
        bool external;
    };
    // Only http and https, in any letter case, count as external, and only when the address does
    // not start exactly with the root. A different scheme case, token case or port makes an
    // address external. The other schemes and the empty string do not count.
    const Case cases[] = {
        { "https://example.org/manual", true },
        { "HTTPS://EXAMPLE.ORG/", true },
        { "http://example.org", true },
        { "HtTp://example.org", true },
        { root, false },
        { root + "assets/bg.jpg", false },
        { "HTTP://127.0.0.1:40123/0123456789abcdef0123456789abcdef/", true },
        { "http://127.0.0.1:40123/0123456789ABCDEF0123456789abcdef/", true },
        { "http://127.0.0.1:40123/", true },
        { "http://127.0.0.1:40124/0123456789abcdef0123456789abcdef/", true },
        { "about:blank", false },
        { "file:///etc/passwd", false },
        { "mailto:someone@example.org", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanWebView::isExternal (c.url, root), c.external) << c.url;
    // With an empty root, every web address is external.
    EXPECT_TRUE (OrvanWebView::isExternal ("http://127.0.0.1:1/x/", {})) << "no server: nothing is its own";
}

TEST (EditorShell, TracePrefixIsTheLastSixHexDigitsOfTheProcessor)
{
    struct Case
    {
        juce::pointer_sized_int address;
        const char* prefix;
    };
    // The prefix uses the address's last six hex digits in lowercase, without padding: 0xabc gives
    // abc and 0x1000000 gives 000000.
    const Case cases[] = {
        { 0x7f00deadbeef, "[ed adbeef] " },
        { 0x55555abcdef0, "[ed bcdef0] " },
        { 0x100000, "[ed 100000] " },
        { 0xabc, "[ed abc] " },
        { 0x1000000, "[ed 000000] " },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvandeliumAudioProcessorEditor::tracePrefixFor ((const void*) c.address), c.prefix);
}

using EditorShellWithProcessor = ProcessorFixture;

TEST_F (EditorShellWithProcessor, LoadsThePageAtMostThreeTimesAndSaysSoOnce)
{
    ScopedTempFolder temp;
    {
        OrvandeliumAudioProcessorEditor editor (*proc, { OrvanWebView::Display::serverOnly, nullptr });
        const auto root = editor.getPageAddress();
        ASSERT_TRUE (root.startsWith ("http://127.0.0.1:"));
        // about:blank is allowed and not counted. The root is allowed three times and then
        // refused.
        EXPECT_TRUE (editor.allowPageLoad ("about:blank")) << "the view's own start page is not counted";
        const bool expected[] = { true, true, true, false, false, false };
        for (bool allowed : expected)
            EXPECT_EQ (editor.allowPageLoad (root), allowed);
        EXPECT_TRUE (editor.allowPageLoad ("about:blank"));
    }

    const auto lines = temp.traceLines();
    const auto prefix = OrvandeliumAudioProcessorEditor::tracePrefixFor (proc.get());
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ (countContaining (lines, prefix + "[PAGE] load #" + juce::String (n) + " http://127.0.0.1:"), 1) << n;
    // Each of the three load lines shows the token in the address as /<token>/.
    EXPECT_EQ (countContaining (lines, "/<token>/"), 3) << "the token stays out of the log";
    // Only the first refusal is logged, so exactly one loop-guard line appears.
    EXPECT_EQ (countContaining (lines, prefix + "[LOOP GUARD] page load #4 refused (cap 3); the panel stays as it is"), 1);
    EXPECT_EQ (countContaining (lines, "[LOOP GUARD]"), 1);
    EXPECT_EQ (countContaining (lines, "[EDITOR] constructed; WebView2 runtime n/a (not Windows); primary display scale "), 1);
}

TEST_F (EditorShellWithProcessor, ServesOnlyTheTableAndLogsEveryRequest)
{
    ScopedTempFolder temp;
    static constexpr const char* page = "<html><head></head></html>";
    // Knows only the page's resource name; for any other name it returns null with size 0.
    auto lookup = [] (const char* name, int& size) -> const char*
    {
        const bool known = juce::String (name) == "Orvandelium_dc_html";
        size = known ? (int) std::strlen (page) : 0;
        return known ? page : nullptr;
    };
    {
        OrvandeliumAudioProcessorEditor editor (*proc, { OrvanWebView::Display::serverOnly, lookup });
        // Both the empty path and / serve the page as text/html.
        const auto served = editor.getResource ("");
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->data, page);
        EXPECT_EQ (served->mimeType, "text/html");
        EXPECT_TRUE (editor.getResource ("/").has_value());
        // A path the editor recognises still fails when the lookup has no data for it.
        EXPECT_FALSE (editor.getResource ("/support.js").has_value()) << "in the table, missing from the resources";
        EXPECT_FALSE (editor.getResource ("/assets/other.png").has_value());
    }
    const auto lines = temp.traceLines();
    // All four requests are logged, whether served or not.
    EXPECT_EQ (countContaining (lines, "[ResourceRequest] /"), 4);
    EXPECT_TRUE (lines.contains ("[ResourceRequest] UNRECOGNISED path (not served locally): /assets/other.png"));
    EXPECT_TRUE (lines.contains ("[ResourceRequest] UNRECOGNISED path (not served locally): /support.js"));
}

TEST_F (EditorShellWithProcessor, ClosedEditorsLeaveNoServerThreadsOrSockets)
{
    ScopedTempFolder temp;
    // Counts the entries in a /proc directory: /proc/self/task has one per thread and
    // /proc/self/fd one per open descriptor.
    const auto countIn = [] (const char* dir) { return juce::File (dir).getNumberOfChildFiles (juce::File::findFilesAndDirectories); };
    const auto openOne = [this]
    {
        OrvandeliumAudioProcessorEditor editor (*proc, { OrvanWebView::Display::serverOnly, nullptr });
        // a page that keeps its connection open, as a browser does
        juce::StreamingSocket client;
        const auto port = juce::URL (editor.getPageAddress()).getPort();
        // Connects and sends a real request, so the server must accept and answer a connection
        // before the editor closes.
        EXPECT_TRUE (client.connect ("127.0.0.1", port));
        const juce::String request = "GET " + juce::URL (editor.getPageAddress()).getSubPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
        client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        char buffer[256];
        // Blocks until the server answers with at least one byte.
        EXPECT_GT (client.read (buffer, sizeof (buffer), true), 0);
    };
    // Opens one editor first, so one-time threads and descriptors are already in the baseline
    // before counting.
    openOne();
    const int threads = countIn ("/proc/self/task"), descriptors = countIn ("/proc/self/fd");
    for (int i = 0; i < 5; ++i)
        openOne();
    EXPECT_EQ (countIn ("/proc/self/task"), threads);
    EXPECT_EQ (countIn ("/proc/self/fd"), descriptors);
}
