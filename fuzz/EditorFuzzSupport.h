#pragma once
// What the editor's fuzz targets share: the plug-in's editor as a host opens it, serving
// its page to no view of its own, so whatever reaches it comes through its loopback
// server; and a plain socket client that talks to that server as a page would.

#include "FuzzSupport.h"
#include "PluginEditor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace juce
{
// The framework's own step of its Linux message loop (its plug-in message thread uses it too).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvanfuzz
{
// A file dialog that is dismissed at once: no window can open in a fuzz run.
class DismissedChooser : public OrvanPresetFileChooser
{
public:
    void choose (const Request&, Callback chosen) override
    {
        if (chosen)
            chosen ({});
    }
};

class Editor
{
public:
    static Editor& get()
    {
        static Editor editor;
        return editor;
    }

    OrvandeliumAudioProcessorEditor& editor() { return *view; }
    int port() const { return address.getPort(); }
    // "/<token>/"
    std::string basePath() const { return "/" + address.getSubPath().toStdString(); }
    // What a page on this server sends as its Host.
    std::string host() const { return "127.0.0.1:" + std::to_string (port()); }

    // Runs what the message thread has queued: delivered page events, the editor's polling.
    void dispatchPending()
    {
        for (int i = 0; i < maxMessagesPerInput && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    // As when the editor opened: default values, the start identity, no user presets.
    void reset()
    {
        auto& plugin = Plugin::get();
        plugin.restoreDefaults();
        auto& proc = plugin.processor();
        const auto shown = proc.getPresetView();
        if (shown.name != startView.name || shown.author != startView.author || shown.tags != startView.tags)
            proc.replacePresetView (startView);
        if (! userPresets().empty())
        {
            std::error_code ec;
            std::filesystem::remove_all (userFolder, ec);
            view->refreshPresetList();
        }
        dispatchPending();
    }

    // The names in the user's preset folder, sorted.
    std::vector<std::string> userPresets() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator i (userFolder, ec), end; ! ec && i != end; i.increment (ec))
            names.push_back (i->path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

    // Everything a page can change: the plug-in's values and identity, the user's presets.
    struct State
    {
        Snapshot plugin;
        std::vector<std::string> presets;

        bool operator== (const State& o) const { return plugin == o.plugin && presets == o.presets; }
    };

    State state() const { return { Snapshot::of (Plugin::get()), userPresets() }; }

private:
    static constexpr int maxMessagesPerInput = 4096;

    Editor()
    {
        auto& proc = Plugin::get().processor();
        startView = proc.getPresetView();
        OrvandeliumAudioProcessorEditor::PageSetup setup;
        setup.display = OrvanWebView::Display::serverOnly;
        setup.fileChooser = &chooser;
        view = std::make_unique<OrvandeliumAudioProcessorEditor> (proc, setup);
        address = juce::URL (view->getPageAddress());
        ORVAN_FUZZ_CHECK (port() > 0, "the editor's server did not start");
    }

    DismissedChooser chooser;
    std::unique_ptr<OrvandeliumAudioProcessorEditor> view;
    OrvandeliumAudioProcessor::PresetView startView;
    juce::URL address;
    const std::filesystem::path userFolder = OrvanPresetLibrary::defaultUserFolder();
};

// One connection to the loopback server, as a browser's.
class LoopbackClient
{
public:
    explicit LoopbackClient (int serverPort) : port (serverPort) {}
    ~LoopbackClient() { close(); }

    bool isOpen() const { return socketFd >= 0; }

    bool open()
    {
        close();
        socketFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons ((uint16_t) port);
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (socketFd < 0 || ! connectTo (to))
        {
            openError = errno;
            close();
        }
        return isOpen();
    }

    // Why the last open() failed.
    std::string openFailure() const { return std::strerror (openError); }

    // Abortive: a connection still open leaves no TIME_WAIT behind, or thousands of them a
    // minute would use up the loopback's ports and later connections would fail. (One that
    // finishSending() half-closed and the server then closed is past this and waits as usual.)
    void close()
    {
        if (socketFd >= 0)
        {
            const linger abort { 1, 0 };
            ::setsockopt (socketFd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
            ::close (socketFd);
        }
        socketFd = -1;
    }

    // All of it, or false.
    bool send (const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            const ssize_t n = ::send (socketFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    // Tells the server that no more request bytes come.
    void finishSending() { ::shutdown (socketFd, SHUT_WR); }

    // What arrives until the server closes, `enough` holds, or nothing came for `quietMs`.
    std::string receive (const std::function<bool (const std::string&)>& enough, int quietMs)
    {
        std::string received;
        char buffer[16384];
        pollfd wait { socketFd, POLLIN, 0 };
        while (! enough (received))
        {
            const int ready = ::poll (&wait, 1, quietMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n = ::recv (socketFd, buffer, sizeof (buffer), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }
        return received;
    }

private:
    // The fuzzer's timeout alarm interrupts system calls; an interrupted connect goes on
    // in the background, so wait for it instead of taking it as refused.
    bool connectTo (const sockaddr_in& to)
    {
        if (::connect (socketFd, (const sockaddr*) &to, sizeof (to)) == 0)
            return true;
        if (errno != EINTR)
            return false;
        pollfd wait { socketFd, POLLOUT, 0 };
        int ready;
        do
            ready = ::poll (&wait, 1, connectWaitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
        {
            errno = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        int error = 0;
        socklen_t length = sizeof (error);
        if (::getsockopt (socketFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
        errno = error;
        return error == 0;
    }

    static constexpr int connectWaitMs = 5000;
    const int port;
    int socketFd = -1;
    int openError = 0;
};

// True once `received` holds the head of an answer (status line and headers).
inline bool hasAnswerHead (const std::string& received) { return received.find ("\r\n\r\n") != std::string::npos; }
} // namespace orvanfuzz
