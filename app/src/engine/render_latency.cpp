#include "engine/render_latency.hpp"

#include <chrono>

namespace ondarine {

namespace {

float ms_between(MonotonicTime from, MonotonicTime to) {
  // A clock that went back (a test's, or an edit dated ahead) reads as no wait.
  if (to <= from) return 0.0f;
  return std::chrono::duration<float, std::milli>(to - from).count();
}

}  // namespace

void track_render_latency(GpuContext& context, std::span<Doc> docs, Doc& current, bool current_fully_rendered,
                          MonotonicTime now) {
  for (Doc& doc : docs) {
    if (!doc.render_on_its_way || !context.finished(doc.render_on_its_way->done)) continue;
    doc.last_render_ms = ms_between(doc.render_on_its_way->change_at, now);
    doc.render_on_its_way.reset();
  }
  if (!current.unshown_change_at || !current_fully_rendered) return;
  const MonotonicTime change_at = *current.unshown_change_at;
  current.unshown_change_at.reset();
  // An empty submission finishes only after everything submitted before it.
  auto marker = PassBatch(context).submit();
  if (!marker) {
    current.last_render_ms = ms_between(change_at, now);
    return;
  }
  current.render_on_its_way = Doc::RenderOnItsWay{*marker, change_at};
}

bool render_latency_pending(const Doc& doc) { return doc.render_on_its_way.has_value(); }

}  // namespace ondarine
