// The window shell with a page of its own, for measuring it:
//   bench_shell first-call   exits as soon as the page's first bound call is answered
//   bench_shell stay         prints "ready" at the first call and keeps running
//   bench_shell bridge       times calls and events inside the page and prints them as JSON
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "shell/shell.hpp"

namespace {

// The page's script is a file of its own: the shell's content policy refuses inline scripts.
const char* kHtml = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bench</title>
<script src="bench.js"></script></head><body><h1>Bench</h1></body></html>)";

std::string script(const std::string& mode) {
  return R"(const A = window.clipwright.App;
const mode = ")" + mode + R"(";
const CONC = 200;
async function bridge() {
  // The page clock is coarse (about 1 ms): time many calls in a row and divide.
  let t = performance.now();
  for (let i = 0; i < 500; i++) await A.Ping('x');
  const roundTrip = (performance.now() - t) / 500;
  t = performance.now();
  const answers = await Promise.all(Array.from({ length: CONC }, (_, i) => A.Ping(String(i))));
  const concurrent = performance.now() - t;
  const allAnswered = answers.every((a, i) => a === String(i));
  const seen = [];
  const done = new Promise((resolve) => window.clipwright.on('bench:event', (p) => {
    seen.push(p.i);
    if (seen.length === 5000) resolve();
  }));
  t = performance.now();
  await A.Flood();
  await done;
  const events = performance.now() - t;
  const inOrder = seen.every((v, i) => v === i);
  await A.Report({ roundTripMs: roundTrip,
                   concurrent200Ms: concurrent, allAnswered, events5000Ms: events, inOrder });
}
A.Ready().then(() => { if (mode === 'bridge') bridge(); });
)";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cw;
  static std::string mode = argc > 1 ? argv[1] : "first-call";
  static std::string js = script(mode);
  static shell::Context* ctx = nullptr;

  shell::Options o;
  o.Title = "Bench";
  o.Width = 1100;
  o.Height = 750;
  o.MinWidth = 800;
  o.MinHeight = 600;
  o.Frameless = true;
  o.ContextMenu = false;
  o.Asset = [](std::string_view path) -> std::optional<std::string_view> {
    if (path == "index.html") return std::string_view(kHtml);
    if (path == "bench.js") return std::string_view(js);
    return std::nullopt;
  };
  o.Startup = [](shell::Context& c) { ctx = &c; };
  o.Bound.Name = "App";
  o.Bound.Methods["Ready"] = shell::Bind<>("Ready", []() -> Status {
    if (mode == "first-call") {
      std::fflush(stdout);
      std::quick_exit(0);
    }
    if (mode == "stay") {
      std::puts("ready");
      std::fflush(stdout);
    }
    return {};
  });
  o.Bound.Methods["Ping"] = shell::Bind<std::string>("Ping", [](std::string s) -> Json { return s; });
  o.Bound.Methods["Flood"] = shell::Bind<>("Flood", []() -> Status {
    std::thread([] {
      for (int i = 0; i < 5000; ++i) ctx->Emit("bench:event", Json{{"i", i}});
    }).detach();
    return {};
  });
  o.Bound.Methods["Report"] = shell::Bind<Json>("Report", [](Json r) -> Status {
    std::puts(DumpJson(r).c_str());
    std::fflush(stdout);
    std::quick_exit(0);
  });
  if (auto s = shell::Run(std::move(o)); !s) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    return 1;
  }
  return 0;
}
