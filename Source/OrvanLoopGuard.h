#pragma once

// Counts repeats of something that must not loop (page loads, ready handshakes):
// the first `cap` are allowed, the rest refused, and only the first refusal is reported.
class OrvanLoopGuard
{
public:
    struct Step
    {
        int number;          // 1 for the first call
        bool allowed;
        bool firstRefusal;   // report this one; later refusals stay silent
    };

    explicit OrvanLoopGuard (int capToUse) : cap (capToUse) {}

    Step next()
    {
        const int n = ++count;
        if (n <= cap)
            return { n, true, false };
        const bool first = ! refusalReported;
        refusalReported = true;
        return { n, false, first };
    }

    int getCount() const { return count; }
    int getCap() const { return cap; }

private:
    const int cap;
    int count = 0;
    bool refusalReported = false;
};
