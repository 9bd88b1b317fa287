// One Assimp material as a scene file's material record, and the record of what the
// scene files cannot hold.
#pragma once

#include "ImportTextures.h"
#include "scene/SceneWriter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct aiMaterial;

// What the scene files cannot hold, reported once per model, each with the names of
// the materials, meshes or animations that had it.
class DroppedFeatures {
public:
    void add(const std::string& feature, const std::string& owner) { owners_[feature].insert(owner); }
    void report(std::vector<std::string>& warnings) const;

private:
    std::map<std::string, std::set<std::string>> owners_;
};

// The material's colours, opacity and colour texture (written through `textures`);
// its other maps and colours are noted in `dropped`, other remarks go to `warnings`.
scenefile::MaterialRecord importMaterial(const aiMaterial& material, TextureCollector& textures,
    DroppedFeatures& dropped, std::vector<std::string>& warnings);
