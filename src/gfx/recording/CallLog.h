// The record of every call made on the recording Direct3D implementation, and the
// failures a test has asked it to inject.
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

struct RecordedCall {
    // The plain call name: "SetRenderState", "CreateTexture"; resource calls carry their
    // kind, as the error log names them: "VertexBuffer::Lock", "Texture::GetSurfaceLevel".
    std::string name;
    // The arguments as text: enumeration values by name ("D3DRS_ZENABLE"), numbers in
    // decimal, float states as floats, objects by label ("texture#3"), null as "NULL".
    std::vector<std::string> arguments;
    HRESULT result = 0;
    // Recorded into a state block instead of being applied.
    bool captured = false;
    // The vertex and index bytes of the user-pointer draws.
    std::vector<std::uint8_t> vertexData;
    std::vector<std::uint8_t> indexData;

    // "SetRenderState(D3DRS_ZENABLE, 1)"
    std::string text() const;
};

class CallLog {
public:
    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::vector<std::string> names() const;
    std::vector<std::string> texts() const;
    std::vector<RecordedCall> callsNamed(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void clear() { calls_.clear(); }

    // The named call fails with hr: after `skip` successful calls, `times` times in a row
    // (-1: from then on until cleared).
    void failCall(std::string name, HRESULT hr, int times = -1, int skip = 0);
    void clearFailures() { failures_.clear(); }

    // Appends a call; returns its index and the injected failure (0 when none).
    std::size_t record(std::string name, std::vector<std::string> arguments, HRESULT* injected);
    HRESULT finish(std::size_t index, HRESULT result);
    RecordedCall& at(std::size_t index) { return calls_[index]; }

private:
    struct Failure {
        std::string name;
        HRESULT result;
        int times;
        int skip;
    };
    std::vector<RecordedCall> calls_;
    std::vector<Failure> failures_;
};

} // namespace recording
