#pragma once
// The setup every DSP block shares. A block keeps its control zones in a small
// struct whose `rows` table lists its boxes and controls (label, default, range,
// step, declared keys); that one table drives both buildUserInterface and the
// reset, so each default is written once. DspBlock gives every block the
// lifecycle of the block contract on top of its own instanceConstants,
// instanceClear and compute.

#include "OrvanDspCommon.h"

#include <array>

namespace orvan
{
// One row of a block's control table: a box to open or close, or a control.
template <typename Zones>
struct ControlRow
{
    enum class Kind : uint8_t { topBox, group, close, slider, entry, checkButton, button };

    // A key/value pair declared for the control after its sort key.
    struct Note
    {
        const char* key = nullptr;
        const char* value = nullptr;
    };

    Kind kind;
    const char* label;
    FAUSTFLOAT Zones::*zone = nullptr;
    const char* order = nullptr; // sort key, declared before the box or control
    float init = 0.0f, min = 0.0f, max = 0.0f, step = 0.0f;
    std::array<Note, 2> notes {};

    // The outer box that holds a block's groups.
    static constexpr ControlRow top (const char* label) { return { Kind::topBox, label }; }
    static constexpr ControlRow group (const char* order, const char* label) { return { Kind::group, label, nullptr, order }; }
    static constexpr ControlRow close() { return { Kind::close, nullptr }; }

    static constexpr ControlRow slider (FAUSTFLOAT Zones::*zone, const char* order, const char* label,
                                        float init, float min, float max, float step, Note a = {}, Note b = {})
    {
        return { Kind::slider, label, zone, order, init, min, max, step, { a, b } };
    }

    // A numeric entry whose whole values name the items of `style`'s menu.
    static constexpr ControlRow menu (FAUSTFLOAT Zones::*zone, const char* order, const char* label,
                                      float init, float max, const char* style)
    {
        return { Kind::entry, label, zone, order, init, 0.0f, max, 1.0f, { Note { "style", style } } };
    }

    static constexpr ControlRow check (FAUSTFLOAT Zones::*zone, const char* order, const char* label)
    {
        return { Kind::checkButton, label, zone, order };
    }

    static constexpr ControlRow button (FAUSTFLOAT Zones::*zone, const char* label) { return { Kind::button, label, zone }; }
};

// The head selection menu that the tape and the spring block both declare.
inline constexpr const char* nebulaModeMenu =
    "menu{'H1':0;'H2':1;'H3':2;'H2+3':3;'H1+R':4;'H2+R':5;'H3+R':6;'H1+2+R':7;'H2+3+R':8;'H1+3+R':9;'ALL+R':10;'R':11}";

// The envelope law menu that both voice blocks declare.
inline constexpr const char* envelopeTypeMenu = "menu{'RC analog':0;'Stepped firmware':1}";

// Base of every block: `Block` names itself (className, processName, libraries)
// and supplies getNumInputs/getNumOutputs, instanceConstants, instanceClear and
// compute; `Zones` holds the control zones and their `rows`.
template <typename Block, typename Zones>
class DspBlock : public dsp, public Zones
{
public:
    using Row = ControlRow<Zones>;

    DspBlock() { resetZones(); }

    int getSampleRate() override { return sampleRate; }

    // Class-wide tables a block builds before its first use; none by default.
    static void classInit (int) {}

    void init (int sr) override
    {
        Block::classInit (sr);
        instanceInit (sr);
    }

    void instanceInit (int sr) override
    {
        sampleRate = sr;
        instanceConstants (sr);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceResetUserInterface() override { resetZones(); }

    dsp* clone() override { return new Block(); }

    void metadata (Meta* m) override { declareBlockMetadata (m, Block::className, Block::processName, Block::libraries); }

    void buildUserInterface (UI* ui) override
    {
        using Kind = typename Row::Kind;
        for (const Row& row : Zones::rows)
        {
            FAUSTFLOAT* zone = row.zone != nullptr ? &(this->*row.zone) : nullptr;
            if (row.order != nullptr)
                ui->declare (zone, row.order, "");
            for (const auto& note : row.notes)
                if (note.key != nullptr)
                    ui->declare (zone, note.key, note.value);

            switch (row.kind)
            {
                case Kind::topBox: ui->openVerticalBox (row.label); break;
                case Kind::group: ui->openHorizontalBox (row.label); break;
                case Kind::close: ui->closeBox(); break;
                case Kind::slider: ui->addHorizontalSlider (row.label, zone, row.init, row.min, row.max, row.step); break;
                case Kind::entry: ui->addNumEntry (row.label, zone, row.init, row.min, row.max, row.step); break;
                case Kind::checkButton: ui->addCheckButton (row.label, zone); break;
                case Kind::button: ui->addButton (row.label, zone); break;
            }
        }
    }

protected:
    int sampleRate = 0;

private:
    void resetZones()
    {
        for (const Row& row : Zones::rows)
            if (row.zone != nullptr)
                this->*row.zone = row.init;
    }
};
} // namespace orvan
