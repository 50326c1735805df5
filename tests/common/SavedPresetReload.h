#pragma once

#include "OrvanPresetLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

// Where the library lists the user's own preset of that name (factory entries aside), or -1.
inline int userPresetIndex (const OrvanPresetLibrary& library, const std::string& name)
{
    const auto& list = library.entries();
    for (size_t i = 0; i < list.size(); ++i)
        if (! list[i].isFactory && list[i].name == name)
            return (int) i;
    return -1;
}

// A sound saved as a user preset in one instance comes back unchanged in a fresh instance that
// loads it from its list. An Instance holds a plug-in and its `library`; `change` makes the sound,
// `values` reads an instance's parameters, and `then` gets the fresh instance for further checks.
template <typename Instance, typename Values>
void checkSavedPresetReloads (const std::string& name, const std::function<void (Instance&)>& change, Values values,
                              const std::function<void (Instance&)>& then = {})
{
    decltype (values (std::declval<Instance&>())) saved;
    {
        Instance a;
        change (a);
        const auto outcome = a.library.saveAs (name, "me", "test");
        ASSERT_TRUE (outcome.identity && outcome.list);
        saved = values (a);
    }

    Instance b;
    ASSERT_NE (values (b), saved);
    const int index = userPresetIndex (b.library, name);
    ASSERT_GE (index, 0);
    b.library.loadPreset (index);
    EXPECT_EQ (values (b), saved);
    if (then)
        then (b);
}
