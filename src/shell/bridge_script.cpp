/*
 * Builds the JavaScript text the shell injects into each page, returning early when
 * window.clipwright already exists so a second run in the same page does nothing. The template
 * installs a frozen window.clipwright holding the bound methods as async functions, the on/off
 * event registry that the hidden __deliver function feeds, and a detector that starts window
 * moves. The template calls send, notify and painted but does not define them, so a transport that
 * defines them has to be spliced in before the text can run. Every other placeholder is then
 * filled with JSON text built from the arguments.
 */
#include "shell/bridge_script.hpp"

#include "common/json.hpp"

namespace cw::shell {
namespace {

// @OBJECT@, @METHODS@, @PLATFORM@ and the handler names are JSON texts put in by BridgeScript.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.clipwright) return;
  const objectName = @OBJECT@;
  const methods = @METHODS@;
  const callHandler = @CALL@, readyHandler = @READY@, dragHandler = @DRAG@;
  const listeners = new Map();
@TRANSPORT@
  function call(method, args) {
    let text;
    try {
      text = JSON.stringify(args);
    } catch (e) {
      return Promise.reject(new Error(method + ': arguments cannot be sent: ' + e.message));
    }
    return send(method, text).then(function (r) {
      if (!r.ok) throw new Error(r.error);
      return r.value;
    });
  }

  const bound = {};
  for (const m of methods) {
    bound[m] = function () { return call(m, Array.prototype.slice.call(arguments)); };
  }

  function on(name, fn) {
    if (typeof fn !== 'function') throw new TypeError('on: handler must be a function');
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    set.add(fn);
    return function () { off(name, fn); };
  }
  function off(name, fn) {
    const set = listeners.get(name);
    if (set) set.delete(fn);
  }
  function deliver(batch) {
    for (const ev of batch) {
      const set = listeners.get(ev[0]);
      if (!set) continue;
      for (const fn of Array.from(set)) {
        try { fn(ev[1]); } catch (e) { console.error(e); }
      }
    }
  }

  const api = { platform: @PLATFORM@, on: on, off: off };
  api[objectName] = Object.freeze(bound);
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, 'clipwright', { value: Object.freeze(api) });

  // Window moves: only once the pointer really moves, so clicks and double-clicks on a drag
  // region still reach the page.
  let press = null;
  window.addEventListener('mousedown', function (e) {
    press = null;
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = getComputedStyle(e.target).getPropertyValue('--app-region').trim();
    if (region === 'drag') press = { x: e.screenX, y: e.screenY };
  }, true);
  window.addEventListener('mousemove', function (e) {
    if (!press) return;
    if ((e.buttons & 1) === 0) { press = null; return; }
    if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 4) return;
    press = null;
    notify(dragHandler);
  }, true);
  window.addEventListener('mouseup', function () { press = null; }, true);

  function ready() {
    notify(readyHandler);
    painted();
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }
})();
)JS";

// send(method, argsText) answers with the reply object {ok, value | error}; notify(handler)
// tells the shell that the page is ready or that a window move starts.
constexpr std::string_view kWebKitTransport = R"JS(
  const handlers = window.webkit.messageHandlers;
  function send(method, argsText) {
    const text = '{"method":' + JSON.stringify(method) + ',"args":' + argsText + '}';
    return handlers[callHandler].postMessage(text).then(function (reply) {
      return JSON.parse(reply);
    });
  }
  function notify(handler) {
    handlers[handler].postMessage(handler === readyHandler ? 'ready' : 'move');
  }
  // 'painted' follows once the built page has been on screen for a frame.
  function painted() {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { handlers[readyHandler].postMessage('painted'); });
    });
  }
)JS";

// The Windows web view has one channel both ways: calls carry an id, and the shell posts each
// reply back as {id, reply}.
constexpr std::string_view kWebView2Transport = R"JS(
  const channel = window.chrome.webview;
  const waiting = new Map();
  let nextId = 1;
  channel.addEventListener('message', function (e) {
    const m = e.data;
    if (!m || typeof m.id !== 'number') {
      if (m && m.id === null && m.reply) console.error('bridge: ' + m.reply.error);
      return;
    }
    const resolve = waiting.get(m.id);
    if (!resolve) return;
    waiting.delete(m.id);
    resolve(m.reply);
  });
  function send(method, argsText) {
    const id = nextId++;
    return new Promise(function (resolve) {
      waiting.set(id, resolve);
      channel.postMessage('{"id":' + id + ',"method":' + JSON.stringify(method) +
                          ',"params":' + argsText + '}');
    });
  }
  function notify(handler) {
    channel.postMessage(handler === readyHandler ? '{"kind":"ready"}' : '{"kind":"drag"}');
  }
  // The window shows the page from the start: nothing waits for its first frame.
  function painted() {}
)JS";

// Replaces only the first occurrence of key, and leaves s unchanged when key is absent. Each
// placeholder appears exactly once in kTemplate, so one call per key fills it.
void replace(std::string& s, std::string_view key, const std::string& value) {
  auto pos = s.find(key);
  if (pos != std::string::npos) s.replace(pos, key.size(), value);
}

}  // namespace

// In the resulting script, a bound method packs its arguments into an array and passes it to
// JSON.stringify; if that throws, the promise rejects without posting anything. A reply of
// {ok:false} rejects with an Error carrying the error text unchanged. A drag starts only when the
// pointer has moved at least 4 pixels, counted as the sum of the x and y distances: after a press
// at (100,100), a move to (102,101) sums to 3 and is ignored, while (103,101) sums to 4 and sends
// the drag notice.
std::string BridgeScript(std::string_view objectName, const std::vector<std::string>& methods,
                         std::string_view platform) {
  std::string s(kTemplate);
  // Only the platform text "windows" selects the WebView2 transport, which pairs each reply with
  // its call through a numeric id counting up from 1 and ignores replies whose id it does not
  // know. Any other platform gets the WebKit transport, where postMessage resolves with the reply
  // text, which it then parses. The transport goes in first so that the values substituted below
  // are inserted into a template that already holds its transport.
  replace(s, "@TRANSPORT@",
          std::string(platform == "windows" ? kWebView2Transport : kWebKitTransport));
  // The method names become a JSON array: {"Echo","Fails"} gives ["Echo","Fails"], and the script
  // defines bound[m] for each entry.
  Json list = Json::array();
  for (const auto& m : methods) list.push_back(m);
  // Each value goes in as DumpJson output, a quoted JSON literal, so the script reads the object
  // name, handler names and platform as string values rather than as code.
  replace(s, "@OBJECT@", DumpJson(Json(std::string(objectName))));
  replace(s, "@METHODS@", DumpJson(list));
  replace(s, "@CALL@", DumpJson(Json(std::string(kCallHandler))));
  replace(s, "@READY@", DumpJson(Json(std::string(kReadyHandler))));
  replace(s, "@DRAG@", DumpJson(Json(std::string(kDragHandler))));
  replace(s, "@PLATFORM@", DumpJson(Json(std::string(platform))));
  return s;
}

}  // namespace cw::shell
