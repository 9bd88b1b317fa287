// The pictures a model's materials use: found (embedded in the model, beside it, or
// named by an OBJ .mtl), copied or converted to a format the player reads, and named
// for the output starting with the scene's name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct aiScene;

// A texture reference as exporters write it, made comparable: `\` becomes `/`,
// leading and inner `./` and doubled separators go.
std::string normaliseTexturePath(const std::string& reference);

class TextureCollector {
public:
    TextureCollector(const aiScene& scene, std::string modelDirectory, std::string sceneName);

    // The output name of the texture a material refers to, or empty when it cannot be
    // found or read (the reason is added to `warnings`, once per texture).
    std::string resolve(const std::string& reference, std::vector<std::string>& warnings);

    // Output name -> bytes of every texture resolved.
    const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }

private:
    std::string add(const std::string& wanted, std::vector<std::uint8_t> bytes, const std::string& reference,
        std::vector<std::string>& warnings);
    std::string outputName(const std::string& fileName);

    const aiScene& scene_;
    std::string modelDirectory_;
    std::string sceneName_;
    std::map<std::string, std::string> resolved_; // normalised reference, lower case -> output name
    std::map<std::string, std::vector<std::uint8_t>> files_;
};
