// The call record of the recording Direct3D implementation.
#include "gfx/recording/CallLog.h"

namespace recording {

std::string RecordedCall::text() const
{
    std::string out = name + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) out += ", ";
        out += arguments[i];
    }
    return out + ")";
}

std::vector<std::string> CallLog::names() const
{
    std::vector<std::string> out;
    for (const RecordedCall& call : calls_) out.push_back(call.name);
    return out;
}

// Unlike names(), includes the arguments, in the order the calls were made.
std::vector<std::string> CallLog::texts() const
{
    std::vector<std::string> out;
    for (const RecordedCall& call : calls_) out.push_back(call.text());
    return out;
}

// Returns copies, which stay valid after clear() or further recording.
std::vector<RecordedCall> CallLog::callsNamed(std::string_view name) const
{
    std::vector<RecordedCall> out;
    for (const RecordedCall& call : calls_)
        if (call.name == name) out.push_back(call);
    return out;
}

std::size_t CallLog::count(std::string_view name) const
{
    std::size_t n = 0;
    for (const RecordedCall& call : calls_)
        if (call.name == name) ++n;
    return n;
}

void CallLog::failCall(std::string name, HRESULT hr, int times, int skip)
{
    failures_.push_back({std::move(name), hr, times, skip});
}

// The first matching entry that is due decides the result. Entries still skipping count this call
// down and let later ones be tried. With times 2 and skip 1, the first call succeeds, the next two
// fail and the fourth succeeds.
std::size_t CallLog::record(std::string name, std::vector<std::string> arguments, HRESULT* injected)
{
    HRESULT result = 0;
    for (Failure& failure : failures_) {
        // A spent entry stays in the list with times 0 and is passed over.
        if (failure.name != name || failure.times == 0) continue;
        if (failure.skip > 0) {
            --failure.skip;
            continue;
        }
        // Negative counts are never reduced, so they fail without end.
        if (failure.times > 0) --failure.times;
        result = failure.result;
        break;
    }
    calls_.push_back({std::move(name), std::move(arguments), result, false, {}, {}});
    if (injected) *injected = result;
    return calls_.size() - 1;
}

// Replaces the result stored by record(). The index must come from record(), with no clear() in
// between, as it is not checked.
HRESULT CallLog::finish(std::size_t index, HRESULT result)
{
    calls_[index].result = result;
    return result;
}

} // namespace recording
