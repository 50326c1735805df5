#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's bounds constrainer: user drags of the corner keep the stage's aspect,
// sizes the host sets are only held to the limits.
class OrvanSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    ~OrvanSizeConstrainer() override = default;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
    void resizeStart() override;
    void resizeEnd() override;

    double lockedAspect = 0;
    bool inUserDrag = false;
    std::function<void()> onResizeEnd;
};

// What the editor does when its size changes: one aspect correction after an
// off-aspect host size, and a guard against host and editor fighting over the size.
class OrvanSizePolicy
{
public:
    static constexpr int stageWidth = 1651, stageHeight = 922;
    static constexpr double stageAspect = 1651.0 / 922.0;
    static constexpr int minWidth = 412, minHeight = 230, maxWidth = 3302, maxHeight = 1844;
    static constexpr double minScale = 0.25, maxScale = 2.0;
    static constexpr int stormLimit = 50;
    static constexpr juce::uint32 stormWindowMs = 2000;

    struct Outcome
    {
        bool stormTripped = false;   // report it once
        bool correct = false;        // post one resize to correctedWidth x correctedHeight
        int correctedWidth = 0, correctedHeight = 0;
    };

    Outcome resized (int width, int height, juce::uint32 nowMs, bool inUserDrag);
    void userDragEnded() { aspectCorrected = false; }
    bool isStormStopped() const { return stormStopped; }
    int getResizedCount() const { return resizedCount; }

    // Web view bounds changes under 2 pixels in both directions are not worth a relayout.
    static bool isWorthRelayout (int lastWidth, int lastHeight, int width, int height);

private:
    int resizedCount = 0;
    bool aspectCorrected = false;
    bool stormStopped = false;
    juce::uint32 stormWindowStart = 0;
    int stormCount = 0;
};
