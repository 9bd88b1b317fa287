// demoscript's three text forms (timeline, targets.bin, textures.bin) in both
// directions. What compiles must decompile to text that compiles to the same bytes,
// and any binary file must decompile to text that compiles back to it exactly, as
// demoscript promises; a difference stops the run.
#include "gpu/ResourceText.h"
#include "script/ScriptText.h"
#include "script/TextSource.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Form {
    Bytes (*compile)(std::string_view);
    std::string (*decompile)(std::span<const std::uint8_t>);
};

const Form forms[] = {
    { [](std::string_view text) { return compileScriptText(text); }, decompileScriptText },
    { compileTargetsText, decompileTargetsText },
    { compileTexturesText, decompileTexturesText },
};

void expectRoundTrip(const Form& form, const Bytes& bytes)
{
    const std::string text = form.decompile(bytes);
    Bytes again;
    try {
        again = form.compile(text);
    } catch (const TextSourceError&) {
        std::abort(); // decompiled text that does not compile
    }
    if (again != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Form& form = forms[(data[0] >> 1) % 3];
    const bool fromText = (data[0] & 1) == 0;
    ++data;
    --size;
    if (fromText) {
        Bytes bytes;
        try {
            bytes = form.compile(std::string_view(reinterpret_cast<const char*>(data), size));
        } catch (const TextSourceError&) {
            return 0;
        }
        expectRoundTrip(form, bytes);
    } else {
        expectRoundTrip(form, Bytes(data, data + size));
    }
    return 0;
}
