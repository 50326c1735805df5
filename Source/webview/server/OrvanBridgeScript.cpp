/*
 * Builds the script the web view puts ahead of each HTML page: the transport, then the bridge,
 * with their placeholders filled in. The transport's emitEvent serializes each event and queues
 * it. pump keeps at most one POST to base + "events" in flight, and when that post settles it
 * sends everything queued behind it as one JSON array. A batch counts 2 characters for the
 * brackets plus each item's length and one more for its comma, and it always takes the first item.
 * With 6000-character items a batch holds two: 6003, then 12004, while a third would reach 18005,
 * over 16000. Statements from the event stream run through indirect eval in global scope, and
 * their errors are swallowed.
 */
#include "OrvanBridgeScript.h"

namespace OrvanBridgeScript
{
namespace
{
// Events leave in order: one post in flight, the queue behind it sent as one batch
// no longer than the server takes. Statements arrive on an event stream and run in
// arrival order; their results and failures are ignored.
constexpr const char* transport = R"js(
(function () {
  var base = "@BASE@";
  var queue = [], sending = false, maxBatchChars = 16000;
  function pump() {
    if (sending || queue.length === 0) return;
    var batch = [], chars = 2;
    while (queue.length > 0 && (batch.length === 0 || chars + queue[0].length + 1 <= maxBatchChars)) {
      var item = queue.shift();
      batch.push(item);
      chars += item.length + 1;
    }
    sending = true;
    fetch(base + "events", { method: "POST", body: "[" + batch.join(",") + "]", cache: "no-store",
                             headers: { "Content-Type": "text/plain;charset=UTF-8" } })
      .catch(function (e) { console.error("Orvandelium event post failed:", e); })
      .then(function () { sending = false; pump(); });
  }
  window.__JUCE__ = window.__JUCE__ || {};
  window.__JUCE__.backend = window.__JUCE__.backend || {};
  window.__JUCE__.backend.emitEvent = function (name, payload) {
    queue.push(JSON.stringify({ name: String(name), payload: payload === undefined ? {} : payload }));
    pump();
  };
  var stream = new EventSource(base + "events/stream");
  stream.onmessage = function (e) {
    try { (0, eval)(e.data); } catch (err) { /* the editor ignores results */ }
  };
  stream.addEventListener("replaced", function () { stream.close(); });
})();
)js";

// Points the three public library addresses at the server's local copies and wraps emit for the
// page's parameter, preset and error reports. It sends uiReady once only, as soon as
// window.setParam is a function, checking at once, every 50 ms, and whenever the page calls
// window.uiReady.
constexpr const char* bridge = R"js(
(function () {
  window.__resources = (typeof window.__resources === "object" && window.__resources) ? window.__resources : {};
  window.__resources["@REACT@"] = "@BASE@vendor/react.production.min.js";
  window.__resources["@REACTDOM@"] = "@BASE@vendor/react-dom.production.min.js";
  window.__resources["@BABEL@"] = "@BASE@vendor/babel.min.js";

  function emit(name, payload) { window.__JUCE__.backend.emitEvent(name, payload); }

  function reportJsError(message, source, line) {
    try {
      emit("uiJsError", { message: String(message), source: source ? String(source) : "", line: line || 0 });
    } catch (e) {}
  }

  window.onParamChange = function (path, value) {
    try { emit("uiParamChange", { path: path, value: value }); }
    catch (e) { console.error("Orvandelium native bridge failed:", e); }
  };

  window.onPresetAction = function (action, payload) {
    try { emit("uiPresetAction", { action: action, payload: payload || {} }); }
    catch (e) { console.error("Orvandelium preset bridge failed:", e); }
  };

  var uiReadySent = false;
  function trySignalUiReady() {
    if (uiReadySent || typeof window.setParam !== "function") return;
    uiReadySent = true;
    try { emit("uiReady", {}); } catch (e) {}
  }
  window.uiReady = trySignalUiReady;
  var readyTimer = setInterval(function () {
    trySignalUiReady();
    if (uiReadySent) clearInterval(readyTimer);
  }, 50);
  trySignalUiReady();

  window.addEventListener("error", function (event) {
    var target = event.target;
    var address = target && target !== window ? (target.src || target.href) : null;
    var message = address ? "Failed to load resource: " + address : (event.message || "unknown error");
    var source = event.filename || (target && target.tagName) || "";
    reportJsError(message, source, event.lineno);
  }, true);

  window.addEventListener("unhandledrejection", function (event) {
    reportJsError("Unhandled promise rejection: " + String(event.reason), "", 0);
  });
})();
)js";

void replaceAll (std::string& text, const std::string& key, const std::string& value)
{
    // The search resumes after the inserted value, so a value that itself contains the key is not
    // replaced again.
    for (std::size_t at = text.find (key); at != std::string::npos; at = text.find (key, at + value.size()))
        text.replace (at, key.size(), value);
}
}

std::string build (const std::string& basePath)
{
    // The transport comes first because the bridge's emit calls the emitEvent it defines.
    std::string script = std::string (transport) + bridge;
    replaceAll (script, "@BASE@", basePath);
    // No key occurs inside another ("@REACT@" is not part of "@REACTDOM@"), so the order of these
    // replacements does not change the result.
    replaceAll (script, "@REACT@", reactAddress);
    replaceAll (script, "@REACTDOM@", reactDomAddress);
    replaceAll (script, "@BABEL@", babelAddress);
    return script;
}
}
