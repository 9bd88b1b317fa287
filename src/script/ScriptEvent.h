// The timed commands of the timeline and the list that owns them in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ScriptEvent {
public:
    explicit ScriptEvent(std::int32_t time) : time(time) { }
    virtual ~ScriptEvent() = default;
    // Runs the command; the main loop calls it once, when the demo time reaches `time`.
    virtual void execute() = 0;

    std::int32_t time;
};

// The script's events in file order. Nothing sorts it: the main loop runs the events
// in this order, each once, as their times come.
class ScriptEventList {
public:
    ScriptEventList() = default;
    ScriptEventList(const ScriptEventList&) = delete;
    ScriptEventList& operator=(const ScriptEventList&) = delete;
    ~ScriptEventList() { clear(); }

    void append(std::unique_ptr<ScriptEvent> event) { events_.push_back(std::move(event)); }
    std::size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }
    ScriptEvent& operator[](std::size_t index) const { return *events_[index]; }

    // Deletes the events first to last (a start event deletes the effect it owns).
    void clear()
    {
        for (auto& event : events_)
            event.reset();
        events_.clear();
    }

private:
    std::vector<std::unique_ptr<ScriptEvent>> events_;
};

// The program's event list (a static object, empty until the script is loaded).
ScriptEventList& theScriptEventList();
