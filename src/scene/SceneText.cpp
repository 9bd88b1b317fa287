// Parser of the scene text form: scenes, materials, objects with keys, bones,
// procedural geometries and scenes.bin overrides.
#include "scene/SceneText.h"

#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

// Turns scene text into the scenes, geometries and texture names of a SceneProject. parseSceneText
// splits each line into tokens and hands them to one SceneTextParser, which adds records to its
// latest scene, so a line depends on those above it. Geometries and textures go into the project
// at once, while scenes wait in the parser, since their objects may name others that come later.
// After the last line, finish turns names into record indices, fills in missing key controls and
// hands the scenes over. A ParseError thrown anywhere ends the parse at the first mistake.
const char* const sceneTextHelp
    = R"(Scene text: one statement per line, '#' starts a comment, names may be "quoted".
  scene FILE [imported=MODEL] [fog=PERCENT] [background=0xAARRGGBB] [fogcolour=C] [ambient=C]
      starts a scene (and its scenes.bin entry); what follows belongs to it. With
      imported=, FILE is a data file that `scenetool import` made from MODEL: only
      override lines may follow
  material NAME [texture=FILE] [diffuse=R,G,B] [ambient=R,G,B]      (bytes 0..255)
    opacity TIME VALUE [hold] [c=A,B]                                key of the material above
  object NAME kind=KIND [parent=NAME] [position=X,Y,Z] [axis=X,Y,Z] [angle=RAD] [scale=X,Y,Z]
      [geometry=FILE] [material=NAME|default] [draw=FLAGS] [width=W] [height=H]
      [target=NAME] [fov=RAD] [far=DIST] [colour=R,G,B] [cone=RAD] [theta=RAD] [phi=RAD]
      [point=0|1] [references=NAME,NAME...]
      KIND: dummy mesh skinned billboard camera point projector spot directional force particles
    position|rotation|scale|colour TIME X,Y,Z [hold] [c1=X,Y,Z c2=X,Y,Z]   keys of the object above
    roll|fov TIME VALUE [hold] [c=A,B]
    repeat TRACK EVERY UNTIL [from=TIME]   the keys above of that track (position, rotation,
        scale, colour, roll, fov, opacity), or those from TIME on, again every EVERY ms up to UNTIL
    bone NAME [position=X,Y,Z] [axis=X,Y,Z] [angle=RAD] [scale=X,Y,Z]     (skinned meshes, at most 4)
  geometry FILE SHAPE [weighted[=BAND]]      (one content per FILE across all scenes)
      SHAPE: box X Y Z | sphere RADIUS RINGS SEGMENTS | plane X Z [DIVISIONS [REPEAT]]
             | capsule RADIUS LENGTH RINGS SEGMENTS
      (plane: DIVISIONS squares a side, the texture REPEAT times across; capsule: along y,
      LENGTH end to end, RINGS rings along its straight part; weighted: for two bones,
      the first weight falls from 1 at the bottom to 0 at the top, over the whole height
      or over a BAND (a fraction of the height) about the middle)
  override material NAME [texture1=F] [texture2=F] [texture3=F] [extra1=F] [extra2=F] [shading=N]
      [blend=N] [alpha=N] [ambient=C] [diffuse=C] [specular=C] [emissive=C] [power=P]
      (replaces every parameter of the materials of that name: unset textures are none,
      unset ambient and diffuse white, specular and emissive black, power 0)
  override projector [texture=F] [cone=RAD] [shadow=0|1|2] [blend=N]   (n-th line: n-th projector)
  override particles [size=S] [max=N] [rate=N] [spread=RAD] [life=MIN,MAX] [jitter=J] [force=MIN,MAX]
      (n-th line: n-th particle system; max, the most particles it holds, is at most 1048576)
Keys without control values make straight segments; times are milliseconds.
)";

namespace {

// One word of a line, split at its first '=': `fog=20` gives key "fog" and value "20", while
// `hold` gives an empty key and value "hold". The statements test for an empty key to tell a name
// from an option.
struct Token {
    std::string key; // empty for plain words
    std::string value;
};

// Carries a message from any depth of the parser up to parseSceneText, which catches it there. The
// text may begin with "line N: " when the mistake lies on an earlier line; otherwise
// parseSceneText puts the number of the current line in front.
class ParseError {
public:
    explicit ParseError(std::string text)
        : text(std::move(text))
    {
    }
    std::string text;
};

// Splits a line in one pass with the shared index i, which readValue moves as it reads. Blank
// lines and lines that hold a comment alone give an empty list. For example, `object "big box"
// kind=mesh # x` gives three tokens: object, big box, and kind with the value mesh.
std::vector<Token> tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    // Reads a value from i and leaves i just behind it. Between quotes, spaces, '=' and '#' are
    // ordinary characters, and a backslash takes the next character as it is, so \" puts a quote
    // into a name. Without quotes the value ends at a space or a '#'.
    auto readValue = [&](std::string& out) {
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                out += line[i++];
            }
            // Reaching the end of the line here means that the closing quote is missing, as a
            // quoted name cannot run on to the next line.
            if (i >= line.size())
                throw ParseError("unterminated quoted name");
            ++i;
            return;
        }
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
            out += line[i++];
    };
    while (true) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        Token token;
        // A token that opens with a quote is never searched for a key, so a quoted name may
        // contain '='.
        if (line[i] != '"') {
            std::size_t j = i;
            // The search also stops at '#', so an '=' inside a trailing comment does not turn the
            // word before it into a key.
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) && line[j] != '='
                && line[j] != '#')
                ++j;
            if (j < line.size() && line[j] == '=') {
                token.key = line.substr(i, j - i);
                // Steps over the '=' so that readValue starts at the value itself, which may be
                // quoted, as in `parent="left arm"`. Without an '=' i stays put and the whole word
                // becomes the value.
                i = j + 1;
            }
        }
        readValue(token.value);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Accepts the text only when strtod uses all of it: "1.5" passes, while "1.5m" leaves "m" over and
// is refused. Infinities, NaN and values too large for a double fail the isfinite test.
double number(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw ParseError("\"" + text + "\" is not a number");
    return v;
}

// Both limits are inclusive. The result is a long long so that colours up to 0xFFFFFFFF and the
// whole signed 32-bit range of times pass through unchanged. A number too long for that type is
// clamped by strtoll to its extreme, which lies outside the limits used in this parser and so is
// refused.
long long integer(const std::string& text, long long low, long long high)
{
    char* end = nullptr;
    // Base 0 lets the prefix choose the base, which is what allows colours to be written as
    // 0xAARRGGBB. It also means that a leading zero reads as octal: "010" is 8.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v < low || v > high)
        throw ParseError(
            "\"" + text + "\" is not an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// Splits at commas and needs exactly `count` parts. An empty part between two commas reaches
// number() as an empty text and is refused there; an empty text gives no parts and fails the
// count.
std::vector<double> numbers(const std::string& text, std::size_t count)
{
    std::vector<double> values;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        values.push_back(number(part));
    if (values.size() != count)
        throw ParseError("\"" + text + "\" needs " + std::to_string(count) + " comma-separated numbers");
    return values;
}

// The whole-number counterpart of numbers(), with the same limits for each part.
std::vector<long long> integers(const std::string& text, std::size_t count, long long low, long long high)
{
    std::vector<long long> values;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ','))
        values.push_back(integer(part, low, high));
    if (values.size() != count)
        throw ParseError("\"" + text + "\" needs " + std::to_string(count) + " comma-separated integers");
    return values;
}

D3DXVECTOR3 vector3(const std::string& text)
{
    const auto v = numbers(text, 3);
    return D3DXVECTOR3(float(v[0]), float(v[1]), float(v[2]));
}

// The table is built on the first call and shared afterwards. Its words are those listed under
// KIND in the help text, so a new kind needs an entry in both places.
const std::map<std::string, ObjectKind>& kindNames()
{
    static const std::map<std::string, ObjectKind> names = {
        { "dummy", ObjectKind::Dummy },
        { "mesh", ObjectKind::Mesh },
        { "skinned", ObjectKind::SkinnedMesh },
        { "billboard", ObjectKind::Billboard },
        { "camera", ObjectKind::Camera },
        { "point", ObjectKind::PointLight },
        { "projector", ObjectKind::Projector },
        { "spot", ObjectKind::SpotLight },
        { "directional", ObjectKind::DirectionalLight },
        { "force", ObjectKind::ForceField },
        { "particles", ObjectKind::ParticleSystem },
    };
    return names;
}

// Names are resolved once the whole scene is read, so they may refer forward.
struct PendingObject {
    // Must be unique within the scene, because parents, targets, references and bones are found by
    // it.
    std::string name;
    std::string parent, target, material;
    std::vector<std::string> references;
    std::vector<std::string> boneNames;
    int line = 0;
};

// A scene while its text is being read. The two lists run parallel to the records: objects[i]
// belongs to scene.file.objects[i], and materialNames[i] to scene.file.materials[i]. resolve uses
// a position in these lists as the index it stores, so whatever adds a record must add to its list
// too.
struct PendingScene {
    SceneProjectScene scene;
    std::vector<PendingObject> objects;
    std::vector<std::string> materialNames;
};

// Marks, while parsing, a key whose control values the text gave.
constexpr std::uint8_t explicitControls = 0x80;

// Straight segments where the text gave no control values.
void straighten(scenefile::Track1& track)
{
    for (std::size_t i = 0; i < track.keys.size(); ++i) {
        // The mark is read first and then cleared, also for the last key, so that this bit is gone
        // from the flags before the track leaves the parser.
        const bool given = track.keys[i].flags & explicitControls;
        track.keys[i].flags &= ~explicitControls;
        // The last key has no following key to aim at, so its controls stay as they are.
        if (given || i + 1 == track.keys.size())
            continue;
        const float a = track.keys[i].value, b = track.keys[i + 1].value;
        // The controls lie one and two thirds of the way to the next value: from 0 to 3 they
        // become 1 and 2.
        track.keys[i].control1 = a + (b - a) / 3.0f;
        track.keys[i].control2 = a + (b - a) * 2.0f / 3.0f;
    }
}
void straighten(scenefile::Track3& track)
{
    // The parser's key lines fill track.keys alone; a track split into x, y and z has each part
    // treated in the same way, in addition to the joint keys below.
    if (track.separate) {
        straighten(track.x);
        straighten(track.y);
        straighten(track.z);
    }
    for (std::size_t i = 0; i < track.keys.size(); ++i) {
        const bool given = track.keys[i].flags & explicitControls;
        track.keys[i].flags &= ~explicitControls;
        if (given || i + 1 == track.keys.size())
            continue;
        const D3DXVECTOR3 a = track.keys[i].value, b = track.keys[i + 1].value;
        track.keys[i].control1 = a + (b - a) * (1.0f / 3.0f);
        track.keys[i].control2 = a + (b - a) * (2.0f / 3.0f);
    }
}

// Two-bone skinning: the first weight falls from 1 at the lowest vertex to 0 at the
// highest, so the lower end follows the first bone and the upper end the second. With
// a band narrower than the whole height (a fraction of it, about the middle), the
// weight falls across the band alone: a joint rather than a bend along the length.
void weightByHeight(scenefile::GeometryFile& g, float band)
{
    float low = 0.0f, high = 0.0f;
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        // The first vertex sets both limits, so the initial zeros do not count as a height;
        // otherwise a shape lying wholly above 0 would get a low of 0.
        low = i ? std::min(low, g.positions[i].y) : g.positions[i].y;
        high = i ? std::max(high, g.positions[i].y) : g.positions[i].y;
    }
    const float height = high - low;
    // The band is centred on the middle of the height. From 0 to 2 with a band of 0.5, bandLow is
    // 0.5 and bandHeight is 1: a vertex at 1 gets (1.5 - 1) / 1 = 0.5, one at 0.25 is clamped to
    // 1, and one at 1.75 to 0.
    const float bandLow = low + height * (1.0f - band) / 2.0f, bandHeight = height * band;
    g.weights.clear();
    for (const D3DXVECTOR3& p : g.positions) {
        // A band of 0 or a flat shape leaves no height to divide by, so the weight becomes a step:
        // 1 up to the middle and 0 above it. In a flat shape each vertex lies at bandLow and gets
        // 1.
        const float first = bandHeight > 0.0f
            ? std::clamp((bandLow + bandHeight - p.y) / bandHeight, 0.0f, 1.0f)
            : p.y <= bandLow ? 1.0f
                             : 0.0f;
        g.weights.push_back(D3DXVECTOR3(first, 0, 0));
    }
}

// Holds the state between lines: the scenes read so far, of which the last is the one being added
// to. The caller passes the lines in order through statement and then calls finish once; without
// finish no scene reaches the project.
class SceneTextParser {
public:
    SceneTextParser(SceneProject& project, const std::string& sourceName)
        : project_(project)
        , sourceName_(sourceName)
    {
    }

    // Chooses the handler by the first word. The list must not be empty, as tokens[0] is read
    // without a test. Key lines carry no name of their own and go to the last material or object
    // of the current scene.
    void statement(const std::vector<Token>& tokens, int line)
    {
        const std::string& word = tokens[0].value;
        if (!tokens[0].key.empty())
            throw ParseError("a statement starts with a word, not \"" + tokens[0].key + "=\"");
        if (word == "scene")
            sceneStatement(tokens, line);
        else if (word == "geometry")
            geometryStatement(tokens, line);
        else if (word == "material")
            materialStatement(tokens);
        else if (word == "object")
            objectStatement(tokens, line);
        else if (word == "opacity")
            key1(currentMaterial().opacity, tokens);
        else if (word == "position" || word == "rotation" || word == "scale" || word == "colour")
            key3Statement(word, tokens);
        else if (word == "roll")
            key1(currentObject().tm.roll, tokens);
        else if (word == "fov")
            key1(currentObject().fovTrack, tokens);
        else if (word == "bone")
            boneStatement(tokens);
        else if (word == "override")
            overrideStatement(tokens);
        else if (word == "repeat")
            repeatStatement(tokens);
        else
            throw ParseError("unknown statement \"" + word + "\"");
    }

    // Runs in two passes. resolve can throw, so it goes over all scenes before the first one is
    // moved into the project: a wrong name in the last scene leaves project_.scenes as it was.
    // Straightening waits until here because a segment's controls depend on the key after it,
    // which may come from a later line or a repeat.
    void finish()
    {
        for (PendingScene& pending : scenes_)
            resolve(pending);
        for (PendingScene& pending : scenes_) {
            for (auto& material : pending.scene.file.materials)
                straighten(material.opacity);
            for (auto& object : pending.scene.file.objects) {
                straighten(object.tm.position);
                straighten(object.tm.rotation);
                straighten(object.tm.scale);
                straighten(object.tm.roll);
                straighten(object.fovTrack);
                straighten(object.colourTrack);
            }
            for (const PendingObject& object : pending.objects)
                pending.scene.objectNames.push_back(object.name);
            // The move empties the pending scene, so it comes last, after the object names have
            // been added to it.
            project_.scenes.push_back(std::move(pending.scene));
        }
    }

private:
    // Gives a reference into scenes_, which the next scene statement may invalidate, so handlers
    // fetch it anew for each line.
    PendingScene& currentScene()
    {
        if (scenes_.empty())
            throw ParseError("no scene statement before this line");
        return scenes_.back();
    }
    // The scene that materials and objects are added to: not one whose file is imported.
    PendingScene& sceneWithRecords()
    {
        PendingScene& pending = currentScene();
        if (!pending.scene.importedFrom.empty())
            throw ParseError("scene \"" + pending.scene.entry.name + "\" is imported from \""
                + pending.scene.importedFrom + "\": its materials and objects are in its data file");
        return pending;
    }
    // Looks in the current scene alone, so a key line right after a scene statement fails instead
    // of changing the scene before it. An imported scene has no material records here, and a key
    // line in it fails on the same test.
    scenefile::MaterialRecord& currentMaterial()
    {
        auto& materials = currentScene().scene.file.materials;
        if (materials.empty())
            throw ParseError("a key line needs a material above it");
        return materials.back();
    }
    // The same rule for objects: the last one of the current scene, or an error when it has none
    // yet.
    scenefile::ObjectRecord& currentObject()
    {
        auto& objects = currentScene().scene.file.objects;
        if (objects.empty())
            throw ParseError("a key line needs an object above it");
        return objects.back();
    }

    void sceneStatement(const std::vector<Token>& tokens, int line)
    {
        if (tokens.size() < 2 || !tokens[1].key.empty())
            throw ParseError("scene needs a file name");
        // The scene joins the list before its options are read. That is harmless to the project,
        // as an error in an option ends the parse before finish.
        PendingScene& pending = scenes_.emplace_back();
        pending.scene.line = line;
        SceneListEntry& entry = pending.scene.entry;
        entry.name = tokens[1].value;
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key == "imported") {
                if (t.value.empty())
                    throw ParseError("imported= needs the model the scene file was imported from");
                pending.scene.importedFrom = t.value;
            } else if (t.key == "fog")
                entry.fogStartPercent = std::uint8_t(integer(t.value, 0, 255));
            else if (t.key == "background")
                entry.backgroundColour = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
            else if (t.key == "fogcolour")
                entry.fogColour = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
            else if (t.key == "ambient")
                entry.ambientColour = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
            else
                unknown(t);
        }
    }

    // Needs no scene above it, since geometries belong to the whole project. The arguments are
    // gathered first and the shape is chosen afterwards, so `weighted` may stand anywhere behind
    // the shape name.
    void geometryStatement(const std::vector<Token>& tokens, int line)
    {
        if (tokens.size() < 3)
            throw ParseError("geometry needs a file name and a shape");
        const std::string& name = tokens[1].value;
        const std::string& shape = tokens[2].value;
        std::vector<double> args;
        // The same arguments as in args, at the same positions, but as written. Counts such as
        // rings are read again from here with integer(), which refuses "12.5" where number()
        // accepts it and also applies the limits.
        std::vector<std::string> argTexts;
        bool weighted = false;
        // A band of 1 spreads the falling weight over the whole height, which is what plain
        // `weighted` means.
        float band = 1.0f;
        for (std::size_t i = 3; i < tokens.size(); ++i) {
            if (tokens[i].value == "weighted" && tokens[i].key.empty())
                weighted = true;
            else if (tokens[i].key == "weighted") {
                weighted = true;
                band = float(number(tokens[i].value));
                if (!(band >= 0.0f && band <= 1.0f))
                    throw ParseError("weighted=BAND takes a fraction of the height from 0 to 1");
            } else {
                args.push_back(number(tokens[i].value));
                argTexts.push_back(tokens[i].value);
            }
        }
        scenefile::GeometryFile g;
        // Shape name and number of arguments are tested together, so a known shape with a wrong
        // count falls through to the message that lists the forms. The limits on rings and
        // segments keep at least a closed solid: a sphere needs 2 rings and 3 segments.
        if (shape == "box" && args.size() == 3)
            box(g, float(args[0]), float(args[1]), float(args[2]));
        else if (shape == "sphere" && args.size() == 3)
            sphere(g, float(args[0]), int(integer(argTexts[1], 2, 180)), int(integer(argTexts[2], 3, 360)));
        else if (shape == "plane" && args.size() >= 2 && args.size() <= 4)
            plane(g, float(args[0]), float(args[1]), args.size() > 2 ? int(integer(argTexts[2], 1, 255)) : 1,
                args.size() > 3 ? float(args[3]) : 1.0f);
        else if (shape == "capsule" && args.size() == 4)
            capsule(g, float(args[0]), float(args[1]), int(integer(argTexts[2], 1, 180)),
                int(integer(argTexts[3], 3, 360)));
        else
            throw ParseError("geometry shapes: box X Y Z, sphere RADIUS RINGS SEGMENTS, plane X Z [DIVISIONS "
                             "[REPEAT]], capsule RADIUS LENGTH RINGS SEGMENTS");
        // The weights are worked out from the finished vertex positions, so this has to follow the
        // shape.
        if (weighted)
            weightByHeight(g, band);
        define(name, std::move(g), line);
    }

    // One name, one geometry: meshes of every scene share the file of a name, so a
    // second definition with other content would silently resize the first one's meshes.
    void define(const std::string& name, scenefile::GeometryFile g, int line)
    {
        // emplace leaves an existing entry alone and returns it as `earlier`; g is passed as a
        // copy because it is still needed for the comparison. Comparing the written bytes makes
        // "same content" mean the same file, so scenes may repeat an identical geometry line.
        const auto [earlier, added] = project_.geometries.emplace(name, g);
        if (!added && scenefile::writeGeometryFile(earlier->second) != scenefile::writeGeometryFile(g))
            throw ParseError("geometry \"" + name
                + "\" is defined again with other content; its first definition is at "
                + place(project_.geometryLines[name]) + " (give one of them another name)");
        // The line of the first definition is kept when the same geometry is repeated, as the
        // message above points to it.
        if (added)
            project_.geometryLines[name] = line;
    }

    std::string place(int line) const
    {
        return sourceName_.empty() ? "line " + std::to_string(line)
                                   : sourceName_ + ":" + std::to_string(line);
    }

    // The name is stored both in the record and in materialNames, which resolve searches for the
    // objects' materials. Names may repeat here; an object then gets the first material of that
    // name.
    void materialStatement(const std::vector<Token>& tokens)
    {
        if (tokens.size() < 2 || !tokens[1].key.empty())
            throw ParseError("material needs a name");
        PendingScene& pending = sceneWithRecords();
        scenefile::MaterialRecord& m = pending.scene.file.materials.emplace_back();
        m.name = tokens[1].value;
        pending.materialNames.push_back(m.name);
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key == "texture") {
                m.texture = t.value;
                project_.addTexture(t.value);
            } else if (t.key == "diffuse")
                bytes3(t.value, m.diffuse);
            else if (t.key == "ambient")
                bytes3(t.value, m.ambient);
            else
                unknown(t);
        }
    }

    // Values go straight into the record, while names of other objects and of the material wait in
    // the PendingObject until resolve. Options may come in any order, and a repeated one replaces
    // the earlier value, except that references add up.
    void objectStatement(const std::vector<Token>& tokens, int line)
    {
        if (tokens.size() < 2 || !tokens[1].key.empty())
            throw ParseError("object needs a name");
        PendingScene& pending = sceneWithRecords();
        for (const PendingObject& other : pending.objects)
            if (other.name == tokens[1].value)
                throw ParseError("object \"" + other.name + "\" is named twice");
        // The record and its PendingObject are added together, which keeps their indices equal.
        // The two references stay valid through the loop because nothing else grows these lists
        // meanwhile.
        scenefile::ObjectRecord& o = pending.scene.file.objects.emplace_back();
        PendingObject& p = pending.objects.emplace_back();
        p.name = tokens[1].value;
        p.line = line;
        // Tracks whether a kind was given, since the record's kind field holds a value either way
        // and cannot show it.
        bool haveKind = false;
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key == "kind") {
                const auto it = kindNames().find(t.value);
                if (it == kindNames().end())
                    throw ParseError("unknown kind \"" + t.value + "\"");
                o.kind = std::uint8_t(it->second);
                haveKind = true;
            } else if (t.key == "parent")
                p.parent = t.value;
            else if (t.key == "position")
                o.base.position = vector3(t.value);
            else if (t.key == "axis")
                o.base.axis = vector3(t.value);
            else if (t.key == "angle")
                o.base.angle = float(number(t.value));
            else if (t.key == "scale")
                o.base.scale = vector3(t.value);
            else if (t.key == "geometry")
                o.geometry = t.value;
            else if (t.key == "material")
                p.material = t.value;
            else if (t.key == "draw")
                o.drawFlags = std::uint8_t(integer(t.value, 0, 255));
            else if (t.key == "width")
                o.width = float(number(t.value));
            else if (t.key == "height")
                o.height = float(number(t.value));
            else if (t.key == "target")
                p.target = t.value;
            else if (t.key == "fov")
                o.fov = float(number(t.value));
            else if (t.key == "far")
                o.far = float(number(t.value));
            else if (t.key == "colour")
                o.colour = vector3(t.value);
            else if (t.key == "cone")
                o.coneAngle = float(number(t.value));
            else if (t.key == "theta")
                o.theta = float(number(t.value));
            else if (t.key == "phi")
                o.phi = float(number(t.value));
            else if (t.key == "point")
                o.pointFlag = std::uint8_t(integer(t.value, 0, 1));
            else if (t.key == "references") {
                // The quotes are already gone when the list is split, so a comma separates names
                // even inside a quoted value.
                std::stringstream stream(t.value);
                std::string name;
                while (std::getline(stream, name, ','))
                    p.references.push_back(name);
            } else
                unknown(t);
        }
        if (!haveKind)
            throw ParseError("object \"" + p.name + "\" needs kind=");
    }

    // Bones go to the last object, whose kind is known by now because objectStatement insists on
    // one. The offset is stored at once; the bone's object may be defined further down, so its
    // name waits for resolve.
    void boneStatement(const std::vector<Token>& tokens)
    {
        scenefile::ObjectRecord& o = currentObject();
        if (ObjectKind(o.kind) != ObjectKind::SkinnedMesh)
            throw ParseError("bones belong to skinned meshes");
        if (tokens.size() < 2 || !tokens[1].key.empty())
            throw ParseError("bone needs the name of its object");
        scenefile::BoneRecord& bone = o.bones.emplace_back();
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key == "position")
                bone.offset.position = vector3(t.value);
            else if (t.key == "axis")
                bone.offset.axis = vector3(t.value);
            else if (t.key == "angle")
                bone.offset.angle = float(number(t.value));
            else if (t.key == "scale")
                bone.offset.scale = vector3(t.value);
            else
                unknown(t);
        }
        // Grows by one with each bone record, so that resolve can match boneNames[b] with
        // bones[b].
        currentScene().objects.back().boneNames.push_back(tokens[1].value);
    }

    // Acts on the keys read so far and writes the copies out in full, so the track holds plain
    // keys afterwards. Keys of that track on later lines must come after the last copy, because
    // their times are compared with it.
    void repeatStatement(const std::vector<Token>& tokens)
    {
        if (tokens.size() < 4 || tokens.size() > 5 || !tokens[1].key.empty() || !tokens[2].key.empty()
            || !tokens[3].key.empty() || (tokens.size() == 5 && tokens[4].key != "from"))
            throw ParseError("repeat needs a track, EVERY and UNTIL, and may take from=TIME");
        const std::string& track = tokens[1].value;
        Repeat repeat;
        // At least 1, as a step of 0 would never reach the end time in repeatKeys.
        repeat.every = integer(tokens[2].value, 1, INT32_MAX);
        repeat.until = integer(tokens[3].value, INT32_MIN, INT32_MAX);
        if (tokens.size() == 5)
            repeat.from = integer(tokens[4].value, INT32_MIN, INT32_MAX);
        if (track == "opacity")
            repeatKeys(currentMaterial().opacity.keys, repeat);
        else if (track == "roll")
            repeatKeys(currentObject().tm.roll.keys, repeat);
        else if (track == "fov")
            repeatKeys(currentObject().fovTrack.keys, repeat);
        else if (track == "position")
            repeatKeys(currentObject().tm.position.keys, repeat);
        else if (track == "rotation")
            repeatKeys(currentObject().tm.rotation.keys, repeat);
        else if (track == "scale")
            repeatKeys(currentObject().tm.scale.keys, repeat);
        else if (track == "colour")
            repeatKeys(currentObject().colourTrack.keys, repeat);
        else
            throw ParseError("repeat: no track \"" + track + "\"");
    }

    // Times in milliseconds, held in 64 bits so that adding a shift to a 32-bit key time cannot
    // overflow.
    struct Repeat {
        long long every = 1, until = 0;
        std::optional<long long> from; // the first key's time when not given
    };

    // The keys from `from` on are one cycle; copies of them follow every `every` ms up
    // to `until`, controls and flags included.
    template <typename Key> static void repeatKeys(std::vector<Key>& keys, const Repeat& repeat)
    {
        // Index of the first key of the cycle: the first one not earlier than `from`, or the first
        // of the track. It equals the size when the track is empty or all its keys are earlier,
        // and then there is nothing to repeat.
        std::size_t begin = 0;
        if (repeat.from)
            while (begin < keys.size() && keys[begin].time < *repeat.from)
                ++begin;
        if (begin == keys.size())
            throw ParseError("repeat needs keys above it");
        const long long first = keys[begin].time, span = keys.back().time - first;
        // Times must keep rising. With keys at 0 and 1000 and a step of 1000, the first copy would
        // fall on the time of the last key, so the span has to be smaller than the step.
        if (span >= repeat.every)
            throw ParseError("the keys to repeat span " + std::to_string(span) + " ms, not less than the "
                + std::to_string(repeat.every) + " ms they repeat every");
        // The original size is fixed here because the loop appends to the same vector; otherwise
        // the copies themselves would be copied again.
        const std::size_t end = keys.size();
        for (long long shift = repeat.every; first + shift <= repeat.until; shift += repeat.every)
            for (std::size_t i = begin; i < end && keys[i].time + shift <= repeat.until; ++i) {
                if (keys.size() >= 65535)
                    throw ParseError("a track with more than 65535 keys");
                Key copy = keys[i];
                // The cast cannot lose anything: the loop condition keeps the time at or below
                // `until`, which is itself a 32-bit value, and shifts are positive.
                copy.time = std::int32_t(keys[i].time + shift);
                keys.push_back(copy);
            }
    }

    // The key is completed and checked before it is added. Bare `hold` and the option c may come
    // in either order after the value.
    void key1(scenefile::Track1& track, const std::vector<Token>& tokens)
    {
        if (tokens.size() < 3)
            throw ParseError("a key needs a time and a value");
        scenefile::Key1 key;
        key.time = std::int32_t(integer(tokens[1].value, INT32_MIN, INT32_MAX));
        key.value = float(number(tokens[2].value));
        bool controls = false;
        for (std::size_t i = 3; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key.empty() && t.value == "hold")
                key.flags |= keyHold;
            else if (t.key == "c") {
                const auto c = numbers(t.value, 2);
                key.control1 = float(c[0]);
                key.control2 = float(c[1]);
                controls = true;
            } else
                unknown(t);
        }
        // Equal times are refused as well as falling ones, so each segment has a length above
        // zero.
        if (!track.keys.empty() && key.time <= track.keys.back().time)
            throw ParseError("key times must rise");
        // Marks the controls as given, so that finish does not replace them with straight ones.
        // Copies made by repeat carry the mark along.
        if (controls)
            key.flags |= explicitControls;
        track.keys.push_back(key);
    }

    // The three-value form of key1. The caller passes one of four words, so whatever is not
    // position, rotation or scale means colour.
    void key3Statement(const std::string& word, const std::vector<Token>& tokens)
    {
        scenefile::ObjectRecord& o = currentObject();
        scenefile::Track3& track = word == "position" ? o.tm.position
            : word == "rotation"                      ? o.tm.rotation
            : word == "scale"                         ? o.tm.scale
                                                      : o.colourTrack;
        if (tokens.size() < 3)
            throw ParseError("a key needs a time and a value");
        scenefile::Key3 key;
        key.time = std::int32_t(integer(tokens[1].value, INT32_MIN, INT32_MAX));
        key.value = vector3(tokens[2].value);
        bool controls = false;
        for (std::size_t i = 3; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.key.empty() && t.value == "hold")
                key.flags |= keyHold;
            else if (t.key == "c1") {
                key.control1 = vector3(t.value);
                controls = true;
            } else if (t.key == "c2") {
                key.control2 = vector3(t.value);
                controls = true;
            } else
                unknown(t);
        }
        // The same rule as in key1; the last key may be a copy made by a repeat line above.
        if (!track.keys.empty() && key.time <= track.keys.back().time)
            throw ParseError("key times must rise");
        if (controls)
            key.flags |= explicitControls;
        track.keys.push_back(key);
    }

    void overrideStatement(const std::vector<Token>& tokens)
    {
        if (tokens.size() < 2)
            throw ParseError("override needs material, projector or particles");
        // Taken from currentScene and not from sceneWithRecords, because overrides belong to the
        // list entry and are allowed for an imported scene as well.
        SceneListEntry& entry = currentScene().scene.entry;
        const std::string& what = tokens[1].value;
        if (what == "material") {
            if (tokens.size() < 3 || !tokens[2].key.empty())
                throw ParseError("override material needs the material name");
            // An override replaces all parameters of the material, so the colours get their
            // defaults before the options are read: opaque white for ambient and diffuse, opaque
            // black for specular and emissive.
            MaterialOverride& o = entry.materialOverrides.emplace_back();
            o.name = tokens[2].value;
            o.ambient = 0xFFFFFFFF;
            o.diffuse = 0xFFFFFFFF;
            o.specular = 0xFF000000;
            o.emissive = 0xFF000000;
            for (std::size_t i = 3; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                // Matches texture1 to texture3. The length is tested first, which makes reading
                // character 7 valid, and the digit then gives the slot: texture2 goes to index 1.
                if (t.key.size() == 8 && t.key.compare(0, 7, "texture") == 0 && t.key[7] >= '1'
                    && t.key[7] <= '3') {
                    o.textureNames[t.key[7] - '1'] = t.value;
                    project_.addTexture(t.value);
                } else if (t.key == "extra1" || t.key == "extra2")
                    o.extraNames[t.key[5] - '1'] = t.value;
                else if (t.key == "shading")
                    o.shading = std::int32_t(integer(t.value, 0, 255));
                else if (t.key == "blend")
                    o.blendMode = std::int32_t(integer(t.value, 0, 15));
                else if (t.key == "alpha")
                    o.alphaSource = std::int32_t(integer(t.value, 0, 15));
                else if (t.key == "ambient")
                    o.ambient = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
                else if (t.key == "diffuse")
                    o.diffuse = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
                else if (t.key == "specular")
                    o.specular = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
                else if (t.key == "emissive")
                    o.emissive = D3DCOLOR(integer(t.value, 0, 0xFFFFFFFFll));
                else if (t.key == "power")
                    o.power = float(number(t.value));
                else
                    unknown(t);
            }
        } else if (what == "projector") {
            // Projector overrides have no name and count by position, so the order of the lines
            // matters, and a line without options still takes up its place.
            ProjectorOverride& o = entry.projectorOverrides.emplace_back();
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                if (t.key == "texture") {
                    o.textureName = t.value;
                    project_.addTexture(t.value);
                } else if (t.key == "cone")
                    o.coneAngle = float(number(t.value));
                else if (t.key == "shadow")
                    o.shadowMode = std::uint32_t(integer(t.value, 0, 2));
                else if (t.key == "blend")
                    o.blendMode = std::uint32_t(integer(t.value, 0, 255));
                else
                    unknown(t);
            }
        } else if (what == "particles") {
            // Counts by position among the particle lines, separately from the projector lines.
            ParticleOverride& o = entry.particleOverrides.emplace_back();
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                if (t.key == "size")
                    o.particleSize = float(number(t.value));
                else if (t.key == "max")
                    o.maxParticles = std::int32_t(integer(t.value, 0, maxParticlesPerSystem));
                else if (t.key == "rate")
                    o.emissionRate = std::int32_t(integer(t.value, 0, INT32_MAX));
                else if (t.key == "spread")
                    o.spreadAngle = float(number(t.value));
                else if (t.key == "life") {
                    const auto v = integers(t.value, 2, INT32_MIN, INT32_MAX);
                    o.minLifeMs = std::int32_t(v[0]);
                    o.maxLifeMs = std::int32_t(v[1]);
                } else if (t.key == "jitter")
                    o.jitter = float(number(t.value));
                else if (t.key == "force") {
                    const auto v = numbers(t.value, 2);
                    o.minForceScale = float(v[0]);
                    o.maxForceScale = float(v[1]);
                } else
                    unknown(t);
            }
        } else
            throw ParseError("override needs material, projector or particles");
    }

    // Replaces the names kept in the PendingObjects with indices into the scene's own records. An
    // empty name means that the option was not given, and the field then keeps the record's
    // default.
    void resolve(PendingScene& pending)
    {
        auto& objects = pending.scene.file.objects;
        // Searches the whole scene, so an object may name one defined below it. The position found
        // serves as the record index because both lists grew together. The message carries the
        // line of the object that names the missing one, as the parse has passed that line long
        // ago.
        auto indexOf = [&](const std::string& name, const PendingObject& who) -> std::uint16_t {
            for (std::size_t i = 0; i < pending.objects.size(); ++i)
                if (pending.objects[i].name == name)
                    return std::uint16_t(i);
            throw ParseError("line " + std::to_string(who.line) + ": no object \"" + name + "\" in scene \""
                + pending.scene.entry.name + "\"");
        };
        // With at most 65535 objects the highest index is 65534, so the narrowing to 16 bits in
        // indexOf is exact.
        if (objects.size() > 65535)
            throw ParseError("scene \"" + pending.scene.entry.name + "\" has more than 65535 objects");
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const PendingObject& p = pending.objects[i];
            scenefile::ObjectRecord& o = objects[i];
            if (!p.parent.empty())
                o.parent = indexOf(p.parent, p);
            if (!p.target.empty())
                o.target = indexOf(p.target, p);
            for (const std::string& reference : p.references)
                o.references.push_back(indexOf(reference, p));
            for (std::size_t b = 0; b < p.boneNames.size(); ++b)
                o.bones[b].index = indexOf(p.boneNames[b], p);
            // The word default is reserved: it gives 0xFFFF even when the scene has a material of
            // that name.
            if (p.material == "default") {
                o.material = 0xFFFF;
            } else if (!p.material.empty()) {
                // Stops at the first match; reaching the size of the list means that no material
                // has this name.
                std::size_t m = 0;
                while (m < pending.materialNames.size() && pending.materialNames[m] != p.material)
                    ++m;
                if (m == pending.materialNames.size())
                    throw ParseError(
                        "line " + std::to_string(p.line) + ": no material \"" + p.material + "\"");
                o.material = std::uint16_t(m);
            } else {
                // An object that names no material gets the scene's first one, or 0xFFFF when the
                // scene has none. Adding a material to a scene can therefore change objects that
                // do not mention it.
                o.material = pending.materialNames.empty() ? 0xFFFF : 0;
            }
        }
    }

    // Writes three bytes to `out`. The range is tested on the parsed numbers, before the
    // conversion, and fractions are then dropped: 127.9 becomes 127.
    static void bytes3(const std::string& text, std::uint8_t out[3])
    {
        const auto v = numbers(text, 3);
        for (int i = 0; i < 3; ++i) {
            if (v[i] < 0 || v[i] > 255)
                throw ParseError("colour bytes run from 0 to 255");
            out[i] = std::uint8_t(v[i]);
        }
    }

    // Does not return, so the option chains can call it as their last branch. An option is shown
    // with its '=' to tell it from a plain word.
    static void unknown(const Token& t)
    {
        throw ParseError("unexpected \"" + (t.key.empty() ? t.value : t.key + "=") + "\"");
    }

    // Gives each face its own four vertices, 24 in all with 36 indices, since neighbouring faces
    // need different normals and texture coordinates at a shared corner.
    static void box(scenefile::GeometryFile& g, float x, float y, float z)
    {
        const float hx = x / 2, hy = y / 2, hz = z / 2;
        // Six faces: normal, and the two axes spanning the face.
        const float faces[6][9] = {
            { 1, 0, 0, 0, 0, 1, 0, 1, 0 },
            { -1, 0, 0, 0, 0, -1, 0, 1, 0 },
            { 0, 1, 0, 1, 0, 0, 0, 0, 1 },
            { 0, -1, 0, 1, 0, 0, 0, 0, -1 },
            { 0, 0, 1, -1, 0, 0, 0, 1, 0 },
            { 0, 0, -1, 1, 0, 0, 0, 1, 0 },
        };
        for (const auto& f : faces) {
            const D3DXVECTOR3 n(f[0], f[1], f[2]), u(f[3], f[4], f[5]), v(f[6], f[7], f[8]);
            // The number of vertices before this face; its indices 0 to 3 are counted from here.
            const auto base = std::uint16_t(g.positions.size());
            for (int corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner chooses the side along u and bit 1 the side along v. In the
                // first face corner 2 has su = -1 and sv = 1, which gives the point (1, 1, -1)
                // before scaling by the half sizes.
                const float su = (corner & 1) ? 1.0f : -1.0f, sv = (corner & 2) ? 1.0f : -1.0f;
                const D3DXVECTOR3 p = n + u * su + v * sv;
                g.positions.push_back(D3DXVECTOR3(p.x * hx, p.y * hy, p.z * hz));
                g.normals.push_back(n);
                g.uvs.push_back((su + 1) / 2);
                g.uvs.push_back((1 - sv) / 2);
            }
            // Clockwise seen from outside: the device culls counter-clockwise faces.
            const std::uint16_t quad[6] = { 0, 2, 1, 1, 2, 3 };
            for (std::uint16_t q : quad)
                g.indices.push_back(std::uint16_t(base + q));
        }
    }

    // Lays out rings + 1 rows from the top pole to the bottom one, each with segments + 1
    // vertices. The last vertex of a row repeats the position of the first, so that the texture
    // can run from 0 to 1 without jumping back at the seam.
    static void sphere(scenefile::GeometryFile& g, float radius, int rings, int segments)
    {
        for (int r = 0; r <= rings; ++r) {
            const float theta = float(M_PI) * r / rings;
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2.0f * float(M_PI) * s / segments;
                const D3DXVECTOR3 n(
                    std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
                g.positions.push_back(n * radius);
                g.normals.push_back(n);
                g.uvs.push_back(float(s) / segments);
                g.uvs.push_back(float(r) / rings);
            }
        }
        // Indices have 16 bits. The largest sphere geometryStatement lets through, 180 rings by
        // 360 segments, has 181 * 361 = 65341 vertices and fits.
        if (g.positions.size() > 65535)
            throw ParseError("sphere with more than 65535 vertices");
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < segments; ++s) {
                // a is a vertex in the upper row and b the one right below it, one row length
                // further on. With 8 segments a row has 9 vertices, so below vertex 2 lies vertex
                // 11.
                const auto a = std::uint16_t(r * (segments + 1) + s), b = std::uint16_t(a + segments + 1);
                const std::uint16_t quad[6]
                    = { a, std::uint16_t(a + 1), b, std::uint16_t(a + 1), std::uint16_t(b + 1), b };
                g.indices.insert(g.indices.end(), quad, quad + 6);
            }
        }
    }

    // A grid of divisions x divisions squares facing up; the lights are evaluated at
    // its vertices, so a finer grid shows a point light's pool on it.
    static void plane(scenefile::GeometryFile& g, float x, float z, int divisions, float repeat)
    {
        const int n = divisions;
        // 254 divisions make 255 * 255 = 65025 vertices and pass; 255 make 65536, one more than
        // the limit, and are refused here.
        if ((n + 1) * (n + 1) > 65535)
            throw ParseError("plane with more than 65535 vertices");
        for (int row = 0; row <= n; ++row)
            for (int column = 0; column <= n; ++column) {
                const float s = float(column) / float(n), t = float(row) / float(n);
                // The grid is centred on the origin at height 0: with x = 10, s runs from 0 to 1
                // and the position from -5 to 5.
                g.positions.push_back(D3DXVECTOR3((s - 0.5f) * x, 0, (t - 0.5f) * z));
                g.normals.push_back(D3DXVECTOR3(0, 1, 0));
                g.uvs.push_back(s * repeat);
                // The v coordinate falls as z grows, so the far edge at the largest z shows the
                // top of the texture.
                g.uvs.push_back((1.0f - t) * repeat);
            }
        for (int row = 0; row < n; ++row)
            for (int column = 0; column < n; ++column) {
                const auto a = std::uint16_t(row * (n + 1) + column), b = std::uint16_t(a + n + 1);
                // Rows advance along +z here and not downwards as in the sphere, so the corners
                // are taken in another order to keep the upper side the visible one.
                const std::uint16_t quad[6]
                    = { a, b, std::uint16_t(a + 1), std::uint16_t(a + 1), b, std::uint16_t(b + 1) };
                g.indices.insert(g.indices.end(), quad, quad + 6);
            }
    }

    // A tube along y with round ends: its straight part between the two centres of the
    // end caps is cut into `rings` rings (so that a two-bone weighting bends it smoothly),
    // each end a half sphere.
    static void capsule(scenefile::GeometryFile& g, float radius, float length, int rings, int segments)
    {
        // What the two round ends leave of the length. A length below two radii leaves 0, and the
        // shape becomes a sphere two radii high.
        const float straight = std::max(length - 2.0f * radius, 0.0f);
        // A quarter of the segments for each end makes the steps over the cap about as wide as
        // those around it, with at least 2 so that a cap stays round for few segments.
        const int capRings = std::max(2, segments / 4);
        // Latitude rows from the top pole to the bottom pole: each cap's rows, and the
        // straight part's rows between them.
        struct Row {
            // One ring of vertices: its height, its distance from the axis, and the upward part of
            // its normals.
            float y, ringRadius, normalY;
        };
        std::vector<Row> rows;
        // The top cap runs from the pole, where the ring radius is 0, down to the upper end of the
        // straight part.
        for (int r = 0; r <= capRings; ++r) {
            const float theta = float(M_PI) / 2.0f * float(r) / float(capRings);
            rows.push_back(
                { straight / 2 + radius * std::cos(theta), radius * std::sin(theta), std::cos(theta) });
        }
        // Starts at 1 and stops before `rings`, because the rows at both ends come from the caps.
        // With radius 1, length 6 and 4 rings the straight part is 4 long: the caps give 2 and -2,
        // and this loop adds 1, 0 and -1.
        for (int r = 1; r < rings; ++r)
            rows.push_back({ straight / 2 - straight * float(r) / float(rings), radius, 0.0f });
        // The bottom cap starts at full radius and closes at the pole, so the angle is measured
        // from the equator and sine and cosine change places.
        for (int r = 0; r <= capRings; ++r) {
            const float theta = float(M_PI) / 2.0f * float(r) / float(capRings);
            rows.push_back(
                { -straight / 2 - radius * std::sin(theta), radius * std::cos(theta), -std::sin(theta) });
        }
        // Can be reached within the limits of geometryStatement: 360 segments give 90 rings to
        // each cap, and with a single ring in between that makes 182 rows of 361, or 65702
        // vertices.
        if (rows.size() * std::size_t(segments + 1) > 65535)
            throw ParseError("capsule with more than 65535 vertices");
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The horizontal length that makes the normal a unit vector: 1 along the straight part
            // and 0 at the poles. The max keeps rounding from putting a negative number under the
            // root.
            const float side = std::sqrt(std::max(0.0f, 1.0f - rows[r].normalY * rows[r].normalY));
            for (int s = 0; s <= segments; ++s) {
                const float phi = 2.0f * float(M_PI) * float(s) / float(segments);
                const float cx = std::cos(phi), cz = std::sin(phi);
                g.positions.push_back(
                    D3DXVECTOR3(rows[r].ringRadius * cx, rows[r].y, rows[r].ringRadius * cz));
                g.normals.push_back(D3DXVECTOR3(side * cx, rows[r].normalY, side * cz));
                g.uvs.push_back(float(s) / float(segments));
                // Runs from 0 at the top row to 1 at the bottom one by row number, not by height,
                // so closely spaced rows take as much of the texture as wide ones.
                g.uvs.push_back(float(r) / float(rows.size() - 1));
            }
        }
        // Joins each row to the next, hence one pass fewer than there are rows. The rows run
        // downwards as in the sphere, so the corner order is the same.
        for (std::size_t r = 0; r + 1 < rows.size(); ++r)
            for (int s = 0; s < segments; ++s) {
                const auto a = std::uint16_t(r * std::size_t(segments + 1) + std::size_t(s));
                const auto b = std::uint16_t(a + segments + 1);
                const std::uint16_t quad[6]
                    = { a, std::uint16_t(a + 1), b, std::uint16_t(a + 1), std::uint16_t(b + 1), b };
                g.indices.insert(g.indices.end(), quad, quad + 6);
            }
    }

    SceneProject& project_;
    std::string sourceName_;
    // The last entry is the current scene; all of them stay here until finish.
    std::vector<PendingScene> scenes_;
};

} // namespace

// Returns false with `error` set at the first mistake and leaves `error` alone on success. After a
// failure the project has no new scenes, but it may already hold geometries and textures from the
// lines before it.
bool parseSceneText(
    const std::string& text, SceneProject& project, std::string& error, const std::string& sourceName)
{
    SceneTextParser parser(project, sourceName);
    std::stringstream stream(text);
    std::string line;
    // Counts every line, blank ones included, so that messages match the text. It stays at the
    // last line while finish runs.
    int number = 0;
    try {
        while (std::getline(stream, line)) {
            ++number;
            // getline cuts at the newline alone, so text with Windows line ends leaves a carriage
            // return, which is removed here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto tokens = tokenize(line);
            // Blank and comment lines have no tokens, and statement needs at least one.
            if (!tokens.empty())
                parser.statement(tokens, number);
        }
        parser.finish();
    } catch (const ParseError& e) {
        // Messages from resolve already begin with the line of the object concerned and are kept
        // as they are; the others get the number of the line just read.
        error = e.text.rfind("line ", 0) == 0 ? e.text : "line " + std::to_string(number) + ": " + e.text;
        return false;
    }
    return true;
}
