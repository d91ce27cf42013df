#include "shell/dispatcher.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {

std::string ReplyText(const Result<Reply>& result) {
  Json out = Json::object();
  if (!result) {
    out["ok"] = false;
    out["error"] = result.error().message();
  } else {
    out["ok"] = true;
    if (result->has_value()) out["value"] = **result;
  }
  return DumpJson(out);
}

Dispatcher::Dispatcher(Binding binding, ThreadStarter spawn)
    : binding_(std::move(binding)), spawn_(std::move(spawn)), flight_(std::make_shared<Flight>()) {}

Dispatcher::~Dispatcher() {
  std::unique_lock lock(flight_->mu);
  flight_->idle.wait(lock, [&] { return flight_->running == 0; });
}

std::vector<std::string> Dispatcher::MethodNames() const {
  std::vector<std::string> names;
  for (const auto& [name, _] : binding_.Methods) names.push_back(name);
  return names;
}

void Dispatcher::Handle(std::string message, std::function<void(std::string reply)> done) {
  auto parsed = ParseJson(message);
  const Json* method = nullptr;
  const Json* args = nullptr;
  if (parsed && parsed->is_object()) {
    auto m = parsed->find("method");
    auto a = parsed->find("args");
    if (m != parsed->end() && m->is_string()) method = &*m;
    if (a != parsed->end() && a->is_array()) args = &*a;
  }
  if (method == nullptr || args == nullptr) {
    log::Errorf("[shell] malformed bridge message ignored ({} bytes)", message.size());
    done(ReplyText(Fail("malformed bridge message")));
    return;
  }
  auto it = binding_.Methods.find(method->get<std::string>());
  if (it == binding_.Methods.end()) {
    done(ReplyText(Fail(fmt::format("{}: no such method", method->get<std::string>()))));
    return;
  }

  {
    std::lock_guard lock(flight_->mu);
    ++flight_->running;
  }
  // A thread per call: calls that wait on a dialog or a slow child can never starve the rest.
  // The reply function is shared so that it is still at hand when no thread can be made.
  auto reply = std::make_shared<std::function<void(std::string)>>(std::move(done));
  auto call = [flight = flight_, fn = &it->second, name = it->first, callArgs = std::move(*args),
               reply]() mutable {
    Result<Reply> result = Fail("internal error");
    try {
      result = (*fn)(callArgs);
    } catch (const std::exception& e) {
      log::Errorf("[shell] {} threw: {}", name, e.what());
      result = Fail(fmt::format("{}: internal error: {}", name, e.what()));
    }
    (*reply)(ReplyText(result));
    *reply = nullptr;  // whatever it holds goes before the owner may be gone
    std::lock_guard lock(flight->mu);
    if (--flight->running == 0) flight->idle.notify_all();
  };
  if (Status started = spawn_(std::move(call)); !started) {
    log::Errorf("[shell] {}: {}", it->first, started.error().message());
    {
      std::lock_guard lock(flight_->mu);
      if (--flight_->running == 0) flight_->idle.notify_all();
    }
    (*reply)(ReplyText(Fail(Error::Wrap(it->first, started.error()))));
    *reply = nullptr;
  }
}

Status StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return Fail(fmt::format("start thread: {}", e.code().message()));
  }
  return {};
}

}  // namespace cw::shell
