#pragma once

#include <cstddef>
#include <string_view>

// Screens a session-state text before any XML parser sees it. Host bytes reach the
// reader unchecked, and the framework's parser trusts UTF-8 lead bytes, follows DTD
// entities, recurses once per nesting level and loops on some processing instructions.
// So the reader takes only what a saved state can hold: strict UTF-8, an optional
// leading XML declaration, elements with quoted attributes, comments, character data,
// the five predefined entities and numeric character references, shallow nesting.
namespace OrvanStateTextCheck
{
// A state is a root holding one element per parameter; this leaves room to spare.
inline constexpr int maxDepth = 8;
// The root carries the tree's own properties and six of the reader's; far fewer than this.
inline constexpr int maxAttributesPerElement = 1024;

bool isAcceptable (std::string_view text);
} // namespace OrvanStateTextCheck
