/*
 * Declares the UI visitor. Box callbacks push and pop path components, and every widget callback
 * funnels into one addWidget. The results stay in public members for the caller to read after the
 * walk, and bargraphs and soundfiles are ignored.
 */
#pragma once

#include "OrvanDspCommon.h"

#include <faust/gui/PathBuilder.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// UI visitor that collects a block's controls under their parameter paths
// ("/Orvandelium/<group>/<label>"), the voice's freq/gain/gate zones and the
// hidden controls.
class FaustPathWalker : public UI, public PathBuilder
{
public:
    // One ordinary widget as the walk met it: its full path, the zone the block reads, and its
    // range. Buttons and check buttons come out with range 0 to 1, init 0, step 0 and toggle set.
    struct Control
    {
        std::string path;
        float* zone = nullptr;
        float init = 0, min = 0, max = 0, step = 0;
        bool toggle = false;
    };

    // Kept in the order the walk met the widgets.
    std::vector<Control> controls;
    // Holds only the labels freq, gain and gate, whatever box they sat in.
    std::map<std::string, float*> voiceControls;
    // Hidden widgets by full path, in walk order; hiddenZone returns the first match.
    std::vector<std::pair<std::string, float*>> hiddenControls;
    // Zones marked by a "hidden" declare, looked up when their widget arrives.
    std::set<float*> hiddenZones;

    std::string fullPath (const std::string& label);
    // Linear search that returns nullptr when no hidden control has that exact path.
    float* hiddenZone (const std::string& path) const;

    void openTabBox (const char* label) override { pushBox (label); }
    void openHorizontalBox (const char* label) override { pushBox (label); }
    void openVerticalBox (const char* label) override { pushBox (label); }
    void closeBox() override;

    void addButton (const char* label, float* zone) override { addWidget (label, zone, 0, 0, 1, 0, true); }
    void addCheckButton (const char* label, float* zone) override { addWidget (label, zone, 0, 0, 1, 0, true); }
    void addVerticalSlider (const char* l, float* z, float i, float mn, float mx, float s) override { addWidget (l, z, i, mn, mx, s, false); }
    void addHorizontalSlider (const char* l, float* z, float i, float mn, float mx, float s) override { addWidget (l, z, i, mn, mx, s, false); }
    void addNumEntry (const char* l, float* z, float i, float mn, float mx, float s) override { addWidget (l, z, i, mn, mx, s, false); }
    // Output-only and sound-file widgets add nothing to any collection.
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
    void declare (float* zone, const char* key, const char* value) override;

private:
    void pushBox (const char* label);
    void addWidget (const char* label, float* zone, float init, float min, float max, float step, bool toggle);
};
