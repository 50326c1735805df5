/*
 * Constrains the editor's bounds and decides how it answers size changes. Between resizeStart and
 * resizeEnd, checkBounds holds a positive lockedAspect; at other times bounds are held only to the
 * limits. OrvanSizePolicy::resized counts each size change and trips a storm flag once, when 50
 * non-drag changes fall within one 2000 ms window. It asks for at most one aspect correction until
 * userDragEnded clears aspectCorrected.
 */
#include "OrvanSizeConstrainer.h"

#include <cmath>

void OrvanSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                        bool isStretchingBottom, bool isStretchingRight)
{
    // The aspect is set only around the base call and cleared after it, so bounds set outside a
    // drag never inherit it.
    if (inUserDrag)
        setFixedAspectRatio (lockedAspect > 0 ? lockedAspect : 0.0);
    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                             isStretchingBottom, isStretchingRight);
    setFixedAspectRatio (0.0);
}

void OrvanSizeConstrainer::resizeStart()
{
    inUserDrag = true;
}

void OrvanSizeConstrainer::resizeEnd()
{
    inUserDrag = false;
    if (onResizeEnd)
        onResizeEnd();
}

OrvanSizePolicy::Outcome OrvanSizePolicy::resized (int width, int height, juce::uint32 nowMs, bool inUserDrag)
{
    Outcome outcome;
    ++resizedCount;

    // The window restarts once more than stormWindowMs has passed since it opened, and the count
    // restarts with it.
    if (nowMs - stormWindowStart > stormWindowMs)   // unsigned: survives the counter wrapping
    {
        stormWindowStart = nowMs;
        stormCount = 0;
    }
    // Drag events are not counted, because the short-circuit skips the increment. Testing for
    // equality together with stormStopped reports the trip exactly once.
    if (! inUserDrag && ++stormCount == stormLimit && ! stormStopped)
    {
        stormStopped = true;
        outcome.stormTripped = true;
    }

    // The constructor's own size is never corrected.
    if (resizedCount < 2 || aspectCorrected || stormStopped || inUserDrag)
        return outcome;

    // For example, width 1651 expects 922 with a tolerance of max(9.22, 2) = 9.22, so height 930
    // passes and height 935 is corrected.
    const double expected = width / stageAspect;
    const double tolerance = std::max (0.01 * expected, 2.0);
    if (std::abs (height - expected) <= tolerance)
        return outcome;

    aspectCorrected = true;
    // A host size of 1651 x 1200 gives min(1.30, 1.0) = 1.0, which is corrected to 1651 x 922.
    const double scale = juce::jlimit (minScale, maxScale, std::min (height / (double) stageHeight, width / (double) stageWidth));
    // nearbyint rounds halves to even under the default rounding mode
    outcome.correct = true;
    outcome.correctedWidth = juce::jlimit (minWidth, maxWidth, (int) std::nearbyint (stageWidth * scale));
    outcome.correctedHeight = juce::jlimit (minHeight, maxHeight, (int) std::nearbyint (stageHeight * scale));
    return outcome;
}

bool OrvanSizePolicy::isWorthRelayout (int lastWidth, int lastHeight, int width, int height)
{
    // The previous size must be positive, so the first layout always counts. A change from
    // 1000x600 to 1001x601 is skipped, while 1002x600 is not.
    const bool tiny = lastWidth > 0 && lastHeight > 0 && std::abs (width - lastWidth) < 2 && std::abs (height - lastHeight) < 2;
    return ! tiny;
}
