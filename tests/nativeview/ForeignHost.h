#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>

// A host program's window, made through an X connection of its own as another toolkit would, for
// a plug-in window to live inside. Like common toolkits it takes the keyboard on a click only when
// the focus is not already somewhere inside its own window, and it records the keys it gets.
class ForeignHost
{
public:
    explicit ForeignHost (juce::Rectangle<int> screenArea);
    ~ForeignHost();

    void* windowHandle() const;
    const std::string& typed() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
