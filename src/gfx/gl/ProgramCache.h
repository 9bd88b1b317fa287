// GLSL programs of the fixed-function pipeline, generated from the packed keys and
// cached: vertex shaders by vertex key, fragment shaders by fragment key, programs by
// the pair. Needs a current GL context.
#pragma once

#include "gfx/gl/FixedFunctionKey.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace gl {

// Uniform block binding points of the two blocks every program has.
constexpr GLuint kVertexUniformBinding = 0;
constexpr GLuint kFragmentUniformBinding = 1;

std::string vertexShaderSource(const VertexKey& key);
std::string fragmentShaderSource(const FragmentKey& key);
std::string geometryShaderSource(const VertexKey& key);

class ProgramCache {
public:
    ProgramCache() = default;
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // The linked program for the pair; compiles what is missing. Throws a text with the
    // GL log when the driver rejects a generated shader (a fault of ours).
    GLuint program(const VertexKey& vertexKey, const FragmentKey& fragmentKey);

    // Shader objects compiled and programs linked since creation.
    std::uint64_t compileCount() const { return compiles_; }
    std::uint64_t linkCount() const { return links_; }
    // Deletes every GL object (the context must still be current).
    void clear();

private:
    struct PairKey {
        VertexKey vertex;
        FragmentKey fragment;
    };
    template <class Key>
    using ShaderMap = std::unordered_map<Key, GLuint, KeyHash<Key>, KeyEqual<Key>>;
    GLuint compile(GLenum type, const std::string& source, std::size_t hash);
    // The shader of a key, compiled from its source on first use.
    template <class Key>
    GLuint shaderFor(ShaderMap<Key>& shaders, const Key& key, GLenum type, std::string (*source)(const Key&));

    ShaderMap<VertexKey> vertexShaders_;
    ShaderMap<FragmentKey> fragmentShaders_;
    // Only for vertex keys whose coordinates wrap.
    ShaderMap<VertexKey> geometryShaders_;
    std::unordered_map<PairKey, GLuint, KeyHash<PairKey>, KeyEqual<PairKey>> programs_;
    std::uint64_t compiles_ = 0;
    std::uint64_t links_ = 0;
};

} // namespace gl
