#pragma once

#include <array>
#include <cstddef>

// The held notes of the note-stack play modes, oldest first. One entry per
// channel and key at most, so the fixed capacity holds every possible key and
// the audio thread never grows it.
struct OrvanHeldNote
{
    int channel = 0; // 1 to 16
    int note = 0;
    float velocity = 0;
};

class OrvanNoteStack
{
public:
    static constexpr int capacity = 16 * 128;

    int size() const { return count; }
    bool empty() const { return count == 0; }
    const OrvanHeldNote& operator[] (int index) const { return entries[(std::size_t) index]; }
    const OrvanHeldNote& back() const { return entries[(std::size_t) count - 1]; }
    void clear() { count = 0; }

    void remove (int channel, int note)
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (entries[(std::size_t) i].channel != channel || entries[(std::size_t) i].note != note)
                entries[(std::size_t) kept++] = entries[(std::size_t) i];
        count = kept;
    }

    // Appends as the newest entry; a full stack (only possible with keys
    // outside the MIDI ranges) forgets its oldest.
    void push (const OrvanHeldNote& held)
    {
        if (count == capacity)
        {
            for (int i = 1; i < count; ++i)
                entries[(std::size_t) i - 1] = entries[(std::size_t) i];
            --count;
        }
        entries[(std::size_t) count++] = held;
    }

private:
    std::array<OrvanHeldNote, capacity> entries {};
    int count = 0;
};
