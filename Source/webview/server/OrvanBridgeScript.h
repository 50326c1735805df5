#pragma once

#include <string>

// The script put into the page ahead of its own: the transport (events out as ordered
// posts, statements in over an event stream) and the bridge the page talks to.
namespace OrvanBridgeScript
{
// Public addresses the page runtime asks for; the bridge maps each to the local copy.
constexpr const char* reactAddress = "https://unpkg.com/react@18.3.1/umd/react.production.min.js";
constexpr const char* reactDomAddress = "https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js";
constexpr const char* babelAddress = "https://unpkg.com/@babel/standalone@7.29.0/babel.min.js";

// `basePath` is the server's "/<token>/"; every address the script uses lies below it.
std::string build (const std::string& basePath);
}
