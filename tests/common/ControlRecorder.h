/*
 * Records what a block declares by implementing the UI and Meta visitor callbacks it calls.
 * PathRecorder keeps a stack of open box labels to build each control's path. Declares are
 * gathered in pending until the next control or box consumes them. MetaRecorder stores metadata
 * entries by key.
 */
#pragma once
// Visitors that record what a block declares: its controls under registry-style
// paths with their declares, and its metadata entries.

#include "OrvanDspCommon.h"

#include <map>
#include <string>
#include <vector>

namespace orvantest
{
// Builds registry-style paths and keeps what each control declared.
struct PathRecorder : public UI
{
    struct Control
    {
        std::string path, kind;
        float init = 0, min = 0, max = 0, step = 0;
        std::map<std::string, std::string> declares;
        float* zone = nullptr;
    };

    std::vector<std::string> stack;
    std::vector<Control> controls;
    // A repeated key overwrites the earlier value; add copies these into the control, and open
    // drops them.
    std::map<std::string, std::string> pending;
    // Holds "label:key" for each box opened while exactly one declare was pending; none or several
    // record nothing.
    std::vector<std::string> boxKeys;

    // Built from a root slash, each open box label and the control label, joined by slashes;
    // listed characters become underscores, so stack {"VCF"} with "Cut off" gives "/VCF/Cut_off".
    std::string pathOf (const char* label) const
    {
        std::string p = "/";
        for (auto& s : stack) p += s + "/";
        p += label;
        for (auto& c : p)
            if (std::string (" #*,?[]{}()").find (c) != std::string::npos) c = '_';
        return p;
    }
    void open (const char* l)
    {
        if (pending.size() == 1) boxKeys.push_back (std::string (l) + ":" + pending.begin()->first);
        pending.clear();
        stack.push_back (l);
    }
    void add (const char* l, float* z, const char* kind, float i, float mn, float mx, float st)
    {
        controls.push_back ({ pathOf (l), kind, i, mn, mx, st, pending, z });
        pending.clear();
    }
    void openTabBox (const char* l) override { open (l); }
    void openHorizontalBox (const char* l) override { open (l); }
    void openVerticalBox (const char* l) override { open (l); }
    void closeBox() override { stack.pop_back(); }
    // Buttons and check buttons are recorded with range 0 to 1, and with init and step 0.
    void addButton (const char* l, float* z) override { add (l, z, "button", 0, 0, 1, 0); }
    void addCheckButton (const char* l, float* z) override { add (l, z, "check", 0, 0, 1, 0); }
    void addVerticalSlider (const char* l, float* z, float i, float a, float b, float s) override { add (l, z, "vslider", i, a, b, s); }
    void addHorizontalSlider (const char* l, float* z, float i, float a, float b, float s) override { add (l, z, "slider", i, a, b, s); }
    void addNumEntry (const char* l, float* z, float i, float a, float b, float s) override { add (l, z, "entry", i, a, b, s); }
    // Bargraphs and soundfiles are not recorded, and pending is not cleared, so their declares
    // pass to the next control or box.
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
    // The zone argument is ignored; the declare attaches to whatever is added or opened next.
    void declare (float*, const char* key, const char* value) override { pending[key] = value; }
};

struct MetaRecorder : public Meta
{
    std::map<std::string, std::string> entries;
    // A later declare of the same key replaces the earlier entry.
    void declare (const char* k, const char* v) override { entries[k] = v; }
};
} // namespace orvantest
