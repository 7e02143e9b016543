/*
 * Installs a hook that writes events down as text, "+" and the name for a begin and "-" for an
 * end, and compares the list with what scopes and direct calls should produce.
 */
#include "keel/platform/trace_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

class RecordingHook final : public TraceHook {
 public:
  // The hook that was installed before is kept and put back by the destructor, so one test leaves
  // nothing to the next.
  RecordingHook() : previous_(SetTraceHook(this)) {}
  ~RecordingHook() override { SetTraceHook(previous_); }
  void BeginEvent(const char16* name) override { events.push_back(u"+" + std::u16string(name)); }
  void EndEvent() override { events.push_back(u"-"); }

  std::vector<std::u16string> events;

 private:
  TraceHook* previous_;
};

TEST(TraceHookTest, ScopedEventsBeginAndEndOnTheHookWithNarrowNamesWidened) {
  // Longer than the 128 units of the stack buffer, to take the other conversion path.
  const std::string longName(200, 'n');
  RecordingHook hook;
  {
    ScopedTraceEvent outer(u"outer");
    // The accented letter is two bytes in UTF-8, so it becomes two question marks.
    ScopedTraceEvent inner("caf\xc3\xa9");
  }
  { ScopedTraceEvent narrowLong(longName.c_str()); }
  TraceHookBeginEventNarrow(nullptr);
  EXPECT_EQ(hook.events, (std::vector<std::u16string>{u"+outer", u"+caf??", u"-", u"-",
                                                      u"+" + std::u16string(200, u'n'), u"-",
                                                      u"+"}));
}

TEST(TraceHookTest, WithoutAHookNothingHappens) {
  TraceHook* previous = SetTraceHook(nullptr);
  { ScopedTraceEvent event("nobody listens"); }
  EXPECT_EQ(TraceHookGet(), nullptr);
  SetTraceHook(previous);
}

}  // namespace
}  // namespace keel
