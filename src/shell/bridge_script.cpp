#include "shell/bridge_script.hpp"

#include "common/json.hpp"

namespace cw::shell {
namespace {

// @OBJECT@, @METHODS@, @PLATFORM@ and the handler names are JSON texts put in by BridgeScript.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.clipwright) return;
  const handlers = window.webkit.messageHandlers;
  const objectName = @OBJECT@;
  const methods = @METHODS@;
  const callHandler = @CALL@, readyHandler = @READY@, dragHandler = @DRAG@;
  const listeners = new Map();

  function call(method, args) {
    let text;
    try {
      text = JSON.stringify({ method: method, args: args });
    } catch (e) {
      return Promise.reject(new Error(method + ': arguments cannot be sent: ' + e.message));
    }
    return handlers[callHandler].postMessage(text).then(function (reply) {
      const r = JSON.parse(reply);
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
    handlers[dragHandler].postMessage('move');
  }, true);
  window.addEventListener('mouseup', function () { press = null; }, true);

  // 'painted' follows once the built page has been on screen for a frame.
  function ready() {
    handlers[readyHandler].postMessage('ready');
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { handlers[readyHandler].postMessage('painted'); });
    });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }
})();
)JS";

void replace(std::string& s, std::string_view key, const std::string& value) {
  auto pos = s.find(key);
  if (pos != std::string::npos) s.replace(pos, key.size(), value);
}

}  // namespace

std::string BridgeScript(std::string_view objectName, const std::vector<std::string>& methods,
                         std::string_view platform) {
  std::string s(kTemplate);
  Json list = Json::array();
  for (const auto& m : methods) list.push_back(m);
  replace(s, "@OBJECT@", DumpJson(Json(std::string(objectName))));
  replace(s, "@METHODS@", DumpJson(list));
  replace(s, "@CALL@", DumpJson(Json(std::string(kCallHandler))));
  replace(s, "@READY@", DumpJson(Json(std::string(kReadyHandler))));
  replace(s, "@DRAG@", DumpJson(Json(std::string(kDragHandler))));
  replace(s, "@PLATFORM@", DumpJson(Json(std::string(platform))));
  return s;
}

}  // namespace cw::shell
