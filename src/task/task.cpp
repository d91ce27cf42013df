/*
 * Converts tasks to and from their JSON form and builds the event payloads sent to the page.
 * ToJson writes a fixed key order and leaves empty run fields out. TaskFromJson reads the same
 * keys through JsonReader and stops at the first field with a wrong type, returning that error.
 * The run-time fields (Cancel, Suspend, QueueSeq and the pause times) are never read back from
 * JSON.
 */
#include "task/task.hpp"

namespace cw::task {

// Keys are inserted in a fixed order, and the JSON form keeps insertion order. Sub-objects come
// from the ffmpeg serialisers.
Json ToJson(const Task& t) {
  Json j = Json::object();
  j["id"] = t.ID;
  j["type"] = t.Type;
  j["inputFile"] = t.InputFile;
  j["outputFile"] = t.OutputFile;
  j["status"] = t.Status;
  j["progress"] = ffmpeg::ToJson(t.Progress);
  j["encode"] = ffmpeg::ToJson(t.Encode);
  j["remux"] = ffmpeg::ToJson(t.Remux);
  j["subtitle"] = ffmpeg::ToJson(t.Subtitle);
  if (t.Cut) j["cut"] = ffmpeg::ToJson(*t.Cut);
  if (!t.Args.empty()) j["args"] = t.Args;
  if (!t.Logs.empty()) j["logs"] = t.Logs;
  if (!t.Error.empty()) j["error"] = t.Error;
  j["warnings"] = t.Warnings;
  j["createdAt"] = FormatRfc3339(t.CreatedAt);
  if (t.CompletedAt) j["completedAt"] = FormatRfc3339(*t.CompletedAt);
  // The place in line only means something while queued, so it is written only then.
  if (t.Status == StatusQueued) j["queueSeq"] = t.QueueSeq;
  return j;
}

// Builds the full form and then drops "logs".
Json UpdatedPayload(const Task& t) {
  Json j = ToJson(t);
  j.erase("logs");
  return j;
}

namespace {

// An absent or null value leaves out unchanged. A non-string is a type error. An unparsable time
// is wrapped with the field name, so the message says "createdAt" or "completedAt".
Status readTime(const JsonReader& r, std::string_view name, std::optional<TimePoint>& out) {
  const Json* v = r.Find(name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return r.typeError(name, *v, "time");
  auto t = ParseRfc3339(v->get_ref<const std::string&>());
  if (!t) return Fail(Error::Wrap(name, t.error()));
  out = *t;
  return {};
}

// Reads into a temporary optional, so an absent or null list leaves out as it was.
Status readTexts(const JsonReader& r, std::string_view name, std::vector<std::string>& out) {
  std::optional<std::vector<std::string>> list;
  if (auto st = r.List<std::string>(name, list, JsonToString); !st) return st;
  if (list) out = std::move(*list);
  return {};
}

}  // namespace

// Fields are read in a fixed order, and the first failure ends the read with that field's error.
Result<Task> TaskFromJson(const Json& j) {
  if (!j.is_object()) return Fail("json: a task must be an object");
  JsonReader r(j);
  Task t;
  Status st;
  if (!(st = r.String("id", t.ID))) return Fail(st.error());
  if (!(st = r.String("type", t.Type))) return Fail(st.error());
  if (!(st = r.String("inputFile", t.InputFile))) return Fail(st.error());
  if (!(st = r.String("outputFile", t.OutputFile))) return Fail(st.error());
  if (!(st = r.String("status", t.Status))) return Fail(st.error());
  // A null or absent progress keeps the default one.
  if (const Json* p = r.Find("progress"); p != nullptr && !p->is_null()) {
    auto prog = ffmpeg::ProgressFromJson(*p);
    if (!prog) return Fail(Error::Wrap("progress", prog.error()));
    t.Progress = *prog;
  }
  st = r.Object("encode", [&](const JsonReader& in) { return ffmpeg::ReadEncodeSettings(in, t.Encode); });
  if (!st) return Fail(st.error());
  st = r.Object("remux", [&](const JsonReader& in) { return ffmpeg::ReadRemuxSettings(in, t.Remux); });
  if (!st) return Fail(st.error());
  st = r.Object("subtitle",
                [&](const JsonReader& in) { return ffmpeg::ReadSubtitleSettings(in, t.Subtitle); });
  if (!st) return Fail(st.error());
  // Cut is filled only for a present, non-null value, so a task without one stays uncut.
  if (const Json* c = r.Find("cut"); c != nullptr && !c->is_null()) {
    ffmpeg::Cut cut;
    st = r.Object("cut", [&](const JsonReader& in) { return ffmpeg::ReadCut(in, cut); });
    if (!st) return Fail(st.error());
    t.Cut = cut;
  }
  if (!(st = readTexts(r, "args", t.Args))) return Fail(st.error());
  if (!(st = readTexts(r, "logs", t.Logs))) return Fail(st.error());
  if (!(st = r.String("error", t.Error))) return Fail(st.error());
  if (!(st = readTexts(r, "warnings", t.Warnings))) return Fail(st.error());
  // Without createdAt, CreatedAt keeps its default value.
  std::optional<TimePoint> created;
  if (!(st = readTime(r, "createdAt", created))) return Fail(st.error());
  if (created) t.CreatedAt = *created;
  if (!(st = readTime(r, "completedAt", t.CompletedAt))) return Fail(st.error());
  return t;
}

Json ProgressPayload(std::string_view taskId, const ffmpeg::Progress& p) {
  Json j = Json::object();
  j["taskId"] = taskId;
  j["progress"] = ffmpeg::ToJson(p);
  return j;
}

Json LogPayload(std::string_view taskId, std::string_view line) {
  Json j = Json::object();
  j["taskId"] = taskId;
  j["line"] = line;
  return j;
}

// Done and failed are ends the run reached itself. EndedByHand adds canceled and interrupted.
bool IsFinal(std::string_view status) {
  return status == StatusDone || status == StatusFailed || EndedByHand(status);
}

bool EndedByHand(std::string_view status) {
  return status == StatusCanceled || status == StatusInterrupted;
}

}  // namespace cw::task
