// Finding, copying and converting a model's textures.
#include "ImportTextures.h"

#include <assimp/scene.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Works byte by byte. The cast is needed because std::tolower is undefined for a negative char,
// which a non-ASCII byte can be.
std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool readFile(const fs::path& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Stream buffer iterators skip no whitespace, so binary data arrives unchanged; whatever
    // `bytes` held before is replaced.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// `relative` under `base`, each part matched regardless of letter case when the exact
// name is absent (models made on Windows name files in any case).
fs::path findIgnoringCase(const fs::path& base, const fs::path& relative)
{
    fs::path current = base;
    std::error_code ec;
    // Walks one part at a time, so each folder on the way may differ in case. "Textures/Wall.PNG"
    // reaches "textures/wall.png" by first matching the folder, then listing it for the file.
    for (const fs::path& part : relative) {
        fs::path exact = current / part;
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        const std::string wanted = lower(part.string());
        fs::path match;
        // A folder that cannot be listed sets `ec` and gives no entries, so it ends as "no match"
        // instead of an exception.
        for (const auto& entry : fs::directory_iterator(current, ec))
            if (lower(entry.path().filename().string()) == wanted)
                match = entry.path();
        if (match.empty())
            return {};
        current = match;
    }
    // An empty `relative` leaves `current` at `base`, and a reference may name a folder; both
    // count as not found.
    return fs::is_regular_file(current, ec) ? current : fs::path();
}

bool playerReads(const std::string& extension)
{
    static const char* const formats[] = { ".png", ".jpg", ".jpeg", ".bmp", ".tga", ".dds" };
    return std::find(std::begin(formats), std::end(formats), extension) != std::end(formats);
}

bool isPicture(const std::vector<std::uint8_t>& bytes)
{
    // stb_image does not decode DDS, so those files are recognised by their first four bytes
    // alone.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0)
        return true;
    int w, h, n;
    // stb_image takes the length as an int, so the size is checked before the cast. Only the
    // header is parsed here, not the pixels.
    return bytes.size() < 0x7fffffff
        && stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n) != 0;
}

// Callback for stb_image_write, which may deliver the PNG in several pieces; `context` is the
// vector that pngOf passes.
void appendBytes(void* context, void* data, int size)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

std::vector<std::uint8_t> pngOf(const std::uint8_t* rgba, int width, int height)
{
    std::vector<std::uint8_t> png;
    // Rows are tightly packed, hence a stride of width * 4. The return value is not needed: on
    // failure nothing is appended, and callers see an empty vector.
    stbi_write_png_to_func(appendBytes, &png, width, height, 4, rgba, width * 4);
    return png;
}

// A picture in a format the player does not read, decoded and written as PNG.
std::vector<std::uint8_t> convertToPng(const std::vector<std::uint8_t>& bytes)
{
    int w = 0, h = 0, n = 0;
    if (bytes.size() >= 0x7fffffff)
        return {};
    // The last argument forces four channels whatever the file holds, as pngOf expects; `n`
    // receives the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!pixels)
        return {};
    std::vector<std::uint8_t> png = pngOf(pixels, w, h);
    stbi_image_free(pixels);
    return png;
}

// Assimp's raw embedded texels are B, G, R, A bytes.
std::vector<std::uint8_t> pngOfTexels(const aiTexture& texture)
{
    // Widened to size_t before multiplying, so that large dimensions do not wrap in 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t(texture.mWidth) * texture.mHeight * 4);
    for (std::size_t i = 0; i < std::size_t(texture.mWidth) * texture.mHeight; ++i) {
        const aiTexel& t = texture.pcData[i];
        rgba[i * 4] = t.r;
        rgba[i * 4 + 1] = t.g;
        rgba[i * 4 + 2] = t.b;
        rgba[i * 4 + 3] = t.a;
    }
    return pngOf(rgba.data(), int(texture.mWidth), int(texture.mHeight));
}

} // namespace

// Splits at each '/' and joins the parts worth keeping: ".\tex\\wall.png" has the parts ".",
// "tex", "" and "wall.png" and gives "tex/wall.png". A ".." part is kept as it stands.
std::string normaliseTexturePath(const std::string& reference)
{
    std::string path = reference;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() && start == 0 && end < path.size())
            out = "/"; // an absolute path keeps its root
        else if (!part.empty() && part != ".")
            out += (out.empty() || out == "/" ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// Only a reference to the scene is kept, so the scene must outlive the collector.
TextureCollector::TextureCollector(const aiScene& scene, std::string modelDirectory, std::string sceneName)
    : scene_(scene)
    , modelDirectory_(std::move(modelDirectory))
    , sceneName_(std::move(sceneName))
{
}

std::string TextureCollector::outputName(const std::string& fileName)
{
    const fs::path name = lower(fileName);
    std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    // Keeps the name within 255 characters, with 4 set aside for a suffix such as "_999". For
    // scene "city" and ".png" the stem may have 255 - (4 + 1 + 4 + 4) = 242. The inner min stops
    // the unsigned subtraction from wrapping when the scene name is very long.
    const std::size_t room = 255 - std::min<std::size_t>(255, sceneName_.size() + 1 + extension.size() + 4);
    if (stem.size() > room)
        stem.resize(room);
    std::string candidate = sceneName_ + "_" + stem + extension;
    // Different folders can hold files of the same name: the second "wall.png" of scene "city"
    // becomes "city_wall_2.png".
    for (int n = 2; files_.count(candidate); ++n)
        candidate = sceneName_ + "_" + stem + "_" + std::to_string(n) + extension;
    return candidate;
}

std::string TextureCollector::add(const std::string& wanted, std::vector<std::uint8_t> bytes,
    const std::string& reference, std::vector<std::string>& warnings)
{
    std::string fileName = wanted;
    const std::string extension = lower(fs::path(wanted).extension().string());
    // Both the extension and the content must pass for the bytes to be copied unchanged. A
    // "photo.gif" is decoded and stored under the name "photo.png".
    if (!playerReads(extension) || !isPicture(bytes)) {
        bytes = convertToPng(bytes);
        if (bytes.empty()) {
            warnings.push_back("texture \"" + reference
                + "\" is not a picture the player or the importer can read: "
                + "its materials are drawn untextured");
            return "";
        }
        fileName = fs::path(wanted).stem().string() + ".png";
    }
    // The name must be chosen before the insertion, since outputName looks for free names in
    // `files_`.
    const std::string name = outputName(fileName);
    files_[name] = std::move(bytes);
    return name;
}

std::string TextureCollector::resolve(const std::string& reference, std::vector<std::string>& warnings)
{
    const std::string normalised = normaliseTexturePath(reference);
    // Files are matched whatever their letter case, so references are too.
    if (const auto it = resolved_.find(lower(normalised)); it != resolved_.end())
        return it->second;
    // The entry is made before the search and starts empty, so a failure is remembered too and
    // warns only once. The reference stays valid because add() does not touch `resolved_` and map
    // insertions do not move elements.
    std::string& result = resolved_[lower(normalised)];
    // Looked up by the reference as written, because Assimp names embedded textures by forms such
    // as "*0" as well as by file name. An unnamed "*0" gets the base name "texture0".
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(reference.c_str())) {
        std::string base = fs::path(normaliseTexturePath(embedded->mFilename.C_Str())).stem().string();
        if (base.empty())
            base = "texture"
                + (reference.size() > 1 && reference[0] == '*' ? reference.substr(1) : std::string());
        // In Assimp a non-zero height means raw texels; a zero height means a compressed file
        // whose length in bytes is `mWidth`.
        if (embedded->mHeight != 0)
            return result = add(base + ".png", pngOfTexels(*embedded), reference, warnings);
        const auto* data = reinterpret_cast<const std::uint8_t*>(embedded->pcData);
        // Without a format hint the extension is "bin", which playerReads refuses, so add()
        // decodes the data and stores a PNG.
        const std::string hint = embedded->achFormatHint[0] ? embedded->achFormatHint : "bin";
        return result = add(base + "." + hint, std::vector<std::uint8_t>(data, data + embedded->mWidth),
                   reference, warnings);
    }
    // Absolute paths name the author's machine: the file is looked for beside the model.
    const fs::path path(normalised);
    fs::path found;
    if (path.is_relative())
        found = findIgnoringCase(modelDirectory_, path);
    // Second try, by file name alone. Where drive letters are no root, "C:/art/wall.png" counts as
    // relative, fails at the part "C:" and is found here as "wall.png".
    if (found.empty() && !path.filename().empty())
        found = findIgnoringCase(modelDirectory_, path.filename());
    std::vector<std::uint8_t> bytes;
    if (found.empty() || !readFile(found, bytes)) {
        warnings.push_back("texture \"" + reference
            + "\" is not found beside the model: its materials are drawn " + "untextured");
        return result = "";
    }
    return result = add(found.filename().string(), std::move(bytes), reference, warnings);
}
