// Writes the #defines of a key in front of the GLSL sources and compiles them once.
// MOONQUARRY_SHADER_DUMP=<folder> writes every generated source there, named by key hash.
#include "gfx/gl/ProgramCache.h"

#include "gfx/gl/FixedFunctionGlsl.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace gl {
namespace {

// program() looks up a pair of keys and, on a miss, gets each shader through shaderFor(), links
// them, connects uniform blocks and samplers, and stores the result. A source function writes the
// version line, then the key's values as #defines, then a body that is the same for every key, so
// variants differ only in their #defines. Shaders have their own maps, which lets one vertex
// shader serve many fragment keys. Rejected shaders and failed links leave as a thrown
// std::string. clear() frees the GL objects and needs the context current.
void define(std::string& out, const char* name, int value)
{
    out += "#define ";
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

// Stage 2 with name SET and value 1 gives "#define S2_SET 1". The stage becomes a single
// character, so it must be 0 to 9.
void defineStage(std::string& out, int stage, const char* name, int value)
{
    out += "#define S";
    out += char('0' + stage);
    out += '_';
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

std::string expandStages(const char* stageTemplate)
{
    std::string stages;
    for (int s = 0; s < kMaxStages; ++s) {
        // Each @ becomes the stage digit: S@_SET reads S0_SET in the first copy and S1_SET in the
        // second. The copies follow in ascending stage order.
        for (const char* p = stageTemplate; *p; ++p)
            stages += *p == '@' ? char('0' + s) : *p;
    }
    return stages;
}

// The name must stand alone on a line of the GLSL source; the expanded template takes its place.
struct StagePiece {
    const char* name;
    const char* stageTemplate;
};

// The source with each line that holds only a piece's name replaced by the piece's
// template expanded for every stage.
std::string withStages(const char* source, std::initializer_list<StagePiece> pieces)
{
    std::string s = source;
    for (const StagePiece& piece : pieces) {
        // The newlines on both sides make the match a whole line, so STAGE_COORDINATES does not
        // match inside STAGE_COORDINATES_PRETRANSFORMED. A name on the very first line of the
        // source would not be found.
        const std::string line = std::string("\n") + piece.name + "\n";
        const std::size_t at = s.find(line);
        // The newline before the name stays and the one after it goes, so the template has to end
        // its own last line. Only the first occurrence is replaced.
        if (at != std::string::npos)
            s.replace(at + 1, line.size() - 1, expandStages(piece.stageTemplate));
    }
    return s;
}

} // namespace

namespace {

// The defines the vertex and geometry stages share.
void defineVertexStages(std::string& s, const VertexKey& key)
{
    define(s, "FLAT", key.flat);
    define(s, "NUM_STAGES", key.stageCount);
    define(s, "WRAP_PRIMITIVE", key.wrapPrimitive);
    // Stages beyond stageCount get their defines too, because the templates are expanded for every
    // stage and may name any of these macros.
    for (int i = 0; i < kMaxStages; ++i) {
        const VertexStageKey& st = key.stages[i];
        defineStage(s, i, "SET", st.texCoordSet);
        defineStage(s, i, "GEN", st.generation);
        defineStage(s, i, "COMPONENTS", st.setComponents);
        defineStage(s, i, "COUNT", st.transformCount);
        defineStage(s, i, "PROJECTED", st.projected);
        defineStage(s, i, "WRAP", st.wrap);
    }
}

} // namespace

std::string geometryShaderSource(const VertexKey& key)
{
    // GLSL wants #version ahead of everything but blanks and comments, so the defines can only
    // follow it.
    std::string s = "#version 330 core\n";
    defineVertexStages(s, key);
    // The expansion does not depend on the key, so it is done on the first call and kept.
    static const std::string body = withStages(kGeometrySource, {{"STAGE_UNWRAP", kUnwrapTemplate}});
    s += body;
    return s;
}

std::string vertexShaderSource(const VertexKey& key)
{
    std::string s = "#version 330 core\n";
    define(s, "PRETRANSFORMED", key.pretransformed);
    define(s, "HAS_NORMAL", key.hasNormal);
    define(s, "HAS_DIFFUSE", key.hasDiffuse);
    define(s, "HAS_SPECULAR", key.hasSpecular);
    define(s, "BLEND_WEIGHTS", key.blendWeights);
    define(s, "LIGHTING", key.lighting);
    define(s, "LOCAL_VIEWER", key.localViewer);
    define(s, "NORMALIZE_NORMALS", key.normalizeNormals);
    define(s, "SPECULAR_ENABLE", key.specularEnable);
    define(s, "DIFFUSE_SOURCE", key.diffuseSource);
    define(s, "SPECULAR_SOURCE", key.specularSource);
    define(s, "AMBIENT_SOURCE", key.ambientSource);
    define(s, "EMISSIVE_SOURCE", key.emissiveSource);
    define(s, "NUM_LIGHTS", key.lightCount);
    // All kMaxLights entries go into one comma-separated macro, whatever lightCount is; types 3,
    // 1, 0 would be written as "3,1,0".
    s += "#define LIGHT_TYPES ";
    for (int i = 0; i < kMaxLights; ++i) {
        s += std::to_string(key.lightTypes[i]);
        s += i + 1 < kMaxLights ? "," : "\n";
    }
    define(s, "VERTEX_FOG", key.fog);
    define(s, "RANGE_FOG", key.rangeFog);
    defineVertexStages(s, key);
    static const std::string body =
        withStages(kVertexSource, {{"STAGE_COORDINATES_PRETRANSFORMED", kPretransformedCoordinateTemplate},
                                   {"STAGE_COORDINATES", kCoordinateTemplate}});
    s += body;
    return s;
}

std::string fragmentShaderSource(const FragmentKey& key)
{
    std::string s = "#version 330 core\n";
    define(s, "NUM_STAGES", key.stageCount);
    for (int i = 0; i < kMaxStages; ++i) {
        const FragmentStageKey& st = key.stages[i];
        defineStage(s, i, "COLOROP", st.colorOp);
        defineStage(s, i, "COLORARG0", st.colorArg0);
        defineStage(s, i, "COLORARG1", st.colorArg1);
        defineStage(s, i, "COLORARG2", st.colorArg2);
        defineStage(s, i, "ALPHAOP", st.alphaOp);
        defineStage(s, i, "ALPHAARG0", st.alphaArg0);
        defineStage(s, i, "ALPHAARG1", st.alphaArg1);
        defineStage(s, i, "ALPHAARG2", st.alphaArg2);
        defineStage(s, i, "RESULT_TEMP", st.resultTemp);
        defineStage(s, i, "SAMPLER", st.sampler);
        defineStage(s, i, "PROJECTED", st.projected);
    }
    define(s, "SPECULAR_ADD", key.specularAdd);
    define(s, "FOG_SOURCE", key.fogSource);
    define(s, "TABLE_FOG", key.tableFogMode);
    define(s, "ALPHA_FUNC", key.alphaFunc);
    define(s, "FLAT", key.flat);
    define(s, "ALPHA_READ", key.alphaRead);
    static const std::string body =
        withStages(kFragmentSource, {{"STAGE_SAMPLERS", kSamplerTemplate}, {"STAGE_CASCADE", kStageTemplate}});
    s += body;
    return s;
}

// No GL call is made here, since the context may already be gone. The owner calls clear() first.
ProgramCache::~ProgramCache() = default;

void ProgramCache::clear()
{
    // Programs go first: GL keeps a deleted shader alive while it is attached to a program. The
    // counters are not reset, so they go on counting after a clear.
    for (auto& [key, id] : programs_)
        glDeleteProgram(id);
    for (auto& [key, id] : vertexShaders_)
        glDeleteShader(id);
    for (auto& [key, id] : fragmentShaders_)
        glDeleteShader(id);
    for (auto& [key, id] : geometryShaders_)
        glDeleteShader(id);
    geometryShaders_.clear();
    programs_.clear();
    vertexShaders_.clear();
    fragmentShaders_.clear();
}

GLuint ProgramCache::compile(GLenum type, const std::string& source, std::size_t hash)
{
    if (const char* dump = std::getenv("MOONQUARRY_SHADER_DUMP")) {
        char name[64];
        // A vertex and a geometry shader of the same key share the hash, and the extension keeps
        // their files apart.
        std::snprintf(name, sizeof name, "/%016zx.%s", hash,
                      type == GL_VERTEX_SHADER ? "vert" : type == GL_GEOMETRY_SHADER ? "geom" : "frag");
        // A file that cannot be opened is skipped without an error, so a wrong folder does not
        // stop rendering.
        if (FILE* f = std::fopen((std::string(dump) + name).c_str(), "w")) {
            std::fwrite(source.data(), 1, source.size(), f);
            std::fclose(f);
        }
    }
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    // Counted before the status is known, so rejected shaders are included.
    ++compiles_;
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        glDeleteShader(shader);
        throw std::string("Fixed-function shader rejected: ") + log;
    }
    return shader;
}

template <class Key>
GLuint ProgramCache::shaderFor(ShaderMap<Key>& shaders, const Key& key, GLenum type,
                               std::string (*source)(const Key&))
{
    auto found = shaders.find(key);
    if (found != shaders.end())
        return found->second;
    // The source text is built only on a miss. If compile() throws, nothing is stored and the next
    // request for this key tries again.
    const GLuint shader = compile(type, source(key), KeyHash<Key>()(key));
    shaders.emplace(key, shader);
    return shader;
}

GLuint ProgramCache::program(const VertexKey& vertexKey, const FragmentKey& fragmentKey)
{
    PairKey pair;
    // Clears any padding between the members as well, so that pairs do not start out with random
    // bytes in a key that is hashed and compared.
    std::memset(&pair, 0, sizeof pair);
    pair.vertex = vertexKey;
    pair.fragment = fragmentKey;
    auto found = programs_.find(pair);
    if (found != programs_.end())
        return found->second;

    const GLuint vs = shaderFor(vertexShaders_, vertexKey, GL_VERTEX_SHADER, vertexShaderSource);
    const GLuint fs = shaderFor(fragmentShaders_, fragmentKey, GL_FRAGMENT_SHADER, fragmentShaderSource);
    // The geometry key is the whole vertex key, so both stages are generated from the same stage
    // settings. Without wrapping, 0 stands for no geometry stage and nothing is attached for it.
    const GLuint gs = vertexKey.wrapPrimitive != kWrapNone
                          ? shaderFor(geometryShaders_, vertexKey, GL_GEOMETRY_SHADER, geometryShaderSource)
                          : 0;

    GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    if (gs)
        glAttachShader(id, gs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    ++links_;
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    // On failure only the program is deleted. Its shaders stay in their maps, so another attempt
    // links again without compiling.
    if (!ok) {
        char log[4096] = {};
        glGetProgramInfoLog(id, sizeof log - 1, nullptr, log);
        glDeleteProgram(id);
        throw std::string("Fixed-function program not linked: ") + log;
    }
    GLuint block = glGetUniformBlockIndex(id, "VertexUniforms");
    // A block that the linked program does not use may have no index, which is no error.
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(id, block, kVertexUniformBinding);
    block = glGetUniformBlockIndex(id, "FragmentUniforms");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(id, block, kFragmentUniformBinding);
    // Sampler uniforms can be set here only on the program in use. The former one is put back
    // below because these calls bypass GlStateCache, which would otherwise skip a bind that is
    // needed.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(id);
    for (int s = 0; s < kMaxStages; ++s) {
        char name[8] = {'t', 'e', 'x', char('0' + s), 0};
        GLint location = glGetUniformLocation(id, name);
        // Sampler tex3 reads texture unit 3, and so on. A sampler the program does not use has
        // location -1 and is passed over. The values stay with the program, so this is done once
        // per link.
        if (location >= 0)
            glUniform1i(location, s);
    }
    glUseProgram(GLuint(previous));
    programs_.emplace(pair, id);
    return id;
}

} // namespace gl
