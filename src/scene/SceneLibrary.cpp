// The scene list (scenes.bin), the scenes it names and the geometry table with
// its shared managed vertex and index buffers.
#include "scene/SceneLibrary.h"

#include "archive/FileData.h"
#include "diag/ErrorLog.h"
#include "scene/SceneReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads the scene list entry by entry and takes each scene over from an earlier library when
// nothing about it changed, or else loads it. Both ways enter the scene's geometry names as blank
// records in one table. When the list is done, the records are filled: unchanged geometries are
// copied from the earlier library, the others are read, sorted and packed into shared buffers.
// Newly loaded scenes are then prepared against the table, while shared ones wait for
// prepareObjects. Scenes are held by shared pointers and buffers by counted references, so two
// libraries can overlap.
std::unique_ptr<SceneLibrary>& theInstance()
{
    static std::unique_ptr<SceneLibrary> library;
    return library;
}

MaterialOverride readMaterialOverride(SceneReader& reader)
{
    MaterialOverride o;
    // The reads follow the file's byte order, so the statements here and in the two readers below
    // must not be rearranged.
    o.name = reader.longString();
    for (auto& texture : o.textureNames)
        texture = reader.longString();
    for (auto& extra : o.extraNames)
        extra = reader.longString();
    o.shading = reader.u8();
    const std::uint8_t blend = reader.u8();
    // One byte carries two values, the blend mode in the low four bits and the alpha source in the
    // high four: 0x21 gives blend mode 1 and alpha source 2.
    o.blendMode = blend & 0x0F;
    o.alphaSource = blend >> 4;
    o.ambient = reader.u32();
    o.diffuse = reader.u32();
    o.specular = reader.u32();
    o.emissive = reader.u32();
    o.power = reader.f32();
    return o;
}

ProjectorOverride readProjectorOverride(SceneReader& reader)
{
    ProjectorOverride o;
    o.textureName = reader.longString();
    o.coneAngle = reader.f32();
    o.shadowMode = reader.u8();
    o.blendMode = reader.u8();
    return o;
}

ParticleOverride readParticleOverride(SceneReader& reader)
{
    ParticleOverride o;
    o.particleSize = reader.f32();
    o.maxParticles = reader.i32();
    o.emissionRate = reader.i32();
    o.spreadAngle = reader.f32();
    o.minLifeMs = reader.i32();
    o.maxLifeMs = reader.i32();
    o.jitter = reader.f32();
    o.minForceScale = reader.f32();
    o.maxForceScale = reader.f32();
    return o;
}

// A list is a 16-bit count followed by that many elements; a count of zero leaves the list empty.
template <typename T, typename Read> void readList(SceneReader& reader, std::vector<T>& list, Read readOne)
{
    const std::uint16_t count = reader.u16();
    list.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i)
        list.push_back(readOne(reader));
}

// An entry points at its record in the geometry table, so sorting the batch moves the file data
// but not the record. The table must not lose records while a batch exists.
struct BatchEntry {
    Geometry* geometry;
    GeometryData data;
    std::string name;
};

} // namespace

// Leaves the reader exactly behind the entry. loadAll relies on this to cut out the entry's raw
// bytes and to find the next one.
SceneListEntry readSceneListEntry(SceneReader& reader)
{
    SceneListEntry entry;
    entry.name = reader.longString();
    entry.fogStartPercent = reader.u8();
    entry.backgroundColour = reader.u32();
    entry.fogColour = reader.u32();
    entry.ambientColour = reader.u32();
    readList(reader, entry.materialOverrides, readMaterialOverride);
    readList(reader, entry.projectorOverrides, readProjectorOverride);
    readList(reader, entry.particleOverrides, readParticleOverride);
    return entry;
}

SceneLibrary& SceneLibrary::instance()
{
    auto& library = theInstance();
    // Also true after destroyInstance, so a later call builds a new, empty library; references
    // from before the destruction are then dangling.
    if (!library)
        library = std::make_unique<SceneLibrary>();
    return *library;
}

void SceneLibrary::destroyInstance()
{
    theInstance().reset();
}

SceneLibrary::~SceneLibrary()
{
    // Drops this library's share of each scene before the buffers go. A scene that another library
    // also holds lives on.
    for (auto& [name, scene] : scenes)
        scene.reset();
    scenes.clear();
    releaseBuffers();
    geometries.clear();
}

// Gives back the one reference held for each listed buffer, which is why a buffer must be listed
// once only. A buffer shared with another library survives through that library's own reference.
void SceneLibrary::releaseBuffers()
{
    for (IDirect3DVertexBuffer8* buffer : vertexBuffers)
        buffer->Release();
    vertexBuffers.clear();
    for (IDirect3DIndexBuffer8* buffer : indexBuffers)
        buffer->Release();
    indexBuffers.clear();
}

// Gives null for an unknown name. The library keeps ownership, so the pointer is good only while a
// library still holds the scene.
Scene* SceneLibrary::find(const char* name) const
{
    const auto it = scenes.find(name);
    return it == scenes.end() ? nullptr : it->second.get();
}

Geometry& SceneLibrary::registerGeometry(const std::string& name)
{
    // A name registered again gets its record reset to a blank one, not a second record.
    return geometries[name] = Geometry {};
}

Geometry* SceneLibrary::findGeometry(const std::string& name)
{
    const auto it = geometries.find(name);
    return it == geometries.end() ? nullptr : &it->second;
}

void SceneLibrary::loadAll(const SceneLoadContext& context)
{
    // Lists just the scenes loaded from their files in this run; shared ones are not added.
    scenesRead.clear();
    FileData bytes;
    geometryScenes_.clear();
    // The place is moved on before each step, so that after a throw it still tells which file was
    // being worked on.
    if (context.place)
        *context.place = SceneLoadPlace { {}, "scenes.bin", -1 };
    // A missing list is no error here: no scene is read, and loading goes on with the geometries
    // already registered.
    if (context.takeFile("scenes.bin", bytes)) {
        SceneReader reader(bytes.data(), bytes.size());
        while (!reader.atEnd()) {
            if (context.place)
                *context.place = SceneLoadPlace { {}, "scenes.bin", -1 };
            const std::size_t begin = reader.position();
            SceneListEntry entry = readSceneListEntry(reader);
            // The raw bytes are kept because comparing them later reveals any change in the entry,
            // be it a colour or an override, without comparing field by field.
            std::vector<std::uint8_t> entryBytes(bytes.data() + begin, bytes.data() + reader.position());
            if (context.place)
                *context.place = SceneLoadPlace { entry.name, entry.name, -1 };
            if (!shareEarlierScene(context, entry.name, entryBytes))
                loadScene(context, entry);
            // emplace keeps the first scene that names a geometry; later users of the same
            // geometry do not replace it. The name serves to report the place of an error.
            for (const std::string& geometryName : sceneGeometries_[entry.name])
                geometryScenes_.emplace(geometryName, entry.name);
            // The bytes may be moved away only now, after shareEarlierScene has compared them.
            entries_[entry.name] = std::move(entryBytes);
            // The product is formed in 64 bits so that it cannot overflow where std::size_t has
            // 32. The scene list covers the first 40 percent of the progress: halfway through its
            // bytes, 50 * 4 / 10 reports 20.
            const std::uint64_t percent = std::uint64_t(reader.position()) * 100 / bytes.size();
            if (context.progress)
                context.progress(int(percent * 4 / 10));
        }
    }
    loadGeometries(context);
}

void SceneLibrary::loadScene(const SceneLoadContext& context, const SceneListEntry& entry)
{
    // The scene and its names are built in locals and entered in the library only after load
    // returns, so a throw leaves the library's maps as they were.
    auto scene = std::make_shared<Scene>();
    scene->name = entry.name;
    scene->fogStartPercent = entry.fogStartPercent;
    scene->backgroundColour = entry.backgroundColour;
    scene->fogColour = entry.fogColour;
    scene->ambientColour = entry.ambientColour;
    scene->stateBlocksDirty = true;
    // The scene's own geometry names are kept, for a later library that shares it.
    GeometryTable named;
    scene->load(
        context, named, &entry.materialOverrides, &entry.projectorOverrides, &entry.particleOverrides);
    std::vector<std::string>& names = sceneGeometries_[entry.name];
    names.clear();
    for (const auto& [name, geometry] : named) {
        names.push_back(name);
        // The record starts blank even if another scene has registered the name; loadGeometries
        // fills it once for all its users.
        geometries[name] = Geometry {};
    }
    // If the list names a scene twice, the later entry wins. Its shared mark must go too, or
    // loadGeometries would leave the newly loaded scene unprepared.
    scenes[entry.name] = std::move(scene);
    shared_.erase(entry.name);
    scenesRead.push_back(entry.name);
}

// Returns false, with nothing changed, when the scene has to be loaded anew.
bool SceneLibrary::shareEarlierScene(
    const SceneLoadContext& context, const std::string& name, const std::vector<std::uint8_t>& entry)
{
    const SceneLibrary* earlier = context.earlier;
    // Projectors reserve shadow maps while their scene loads, so a finished scene can be reused
    // only if the shadow maps are the same as well as its file.
    if (!earlier || !context.sameShadowMaps || !context.fileUnchanged || !context.fileUnchanged(name))
        return false;
    const auto scene = earlier->scenes.find(name);
    const auto earlierEntry = earlier->entries_.find(name);
    const auto names = earlier->sceneGeometries_.find(name);
    // The scene file alone is not enough: colours, fog start and overrides come from the list
    // entry, so its bytes must match too.
    if (scene == earlier->scenes.end() || earlierEntry == earlier->entries_.end()
        || earlierEntry->second != entry || names == earlier->sceneGeometries_.end())
        return false;
    // Both libraries now hold the same Scene object, not a copy; a change made through one is seen
    // through the other.
    scenes[name] = scene->second;
    sceneGeometries_[name] = names->second;
    for (const std::string& geometry : names->second)
        geometries[geometry] = Geometry {};
    // The mark keeps loadGeometries from preparing the scene while the earlier library may still
    // draw it.
    shared_.insert(name);
    return true;
}

namespace {

// Every registered geometry read from its file, sorted by vertex format and then by
// size, the order in which they are packed into the shared buffers.
std::vector<BatchEntry> readGeometryBatch(GeometryTable& geometries, const SceneLoadContext& context,
    const std::set<std::string>& kept, const std::map<std::string, std::string>& geometryScenes)
{
    std::vector<BatchEntry> batch;
    batch.reserve(geometries.size());
    // Counts the geometries read, without the kept ones.
    std::size_t m = 0;
    for (auto& [name, geometry] : geometries) {
        // A kept geometry already has its complete record and buffers, so it takes no part in the
        // packing.
        if (kept.count(name))
            continue;
        if (context.place) {
            // A geometry registered without a listed scene has no user here and is reported with
            // an empty scene name.
            const auto user = geometryScenes.find(name);
            *context.place
                = SceneLoadPlace { user == geometryScenes.end() ? std::string() : user->second, name, -1 };
        }
        FileData bytes;
        if (!context.takeFile(name, bytes))
            throw "Cannot load geometry file \"" + name + "\"";
        GeometryData data = readGeometryFile(name, bytes.data(), bytes.size());
        geometry.vertexCount = data.vertexCount;
        geometry.indexCount = std::uint32_t(data.indices.size());
        geometry.fvf = data.fvf;
        geometry.radius = data.radius;
        // Reports every fourth geometry read, on the scale from 40 upward: with 120 registered and
        // m at 60, 40 + 3600 / 120 gives 70. Kept ones count in the divisor, so the last report
        // may stay well below 100.
        if (m % 4 == 0 && context.progress)
            context.progress(int(40 + 60 * m / geometries.size()));
        batch.push_back(BatchEntry { &geometry, std::move(data), name });
        ++m;
    }
    // The sort is stable, so geometries equal in format and size keep the table's order.
    std::stable_sort(batch.begin(), batch.end(), [](const BatchEntry& a, const BatchEntry& b) {
        if (a.data.fvf != b.data.fvf)
            return a.data.fvf < b.data.fvf;
        return a.data.vertexCount < b.data.vertexCount;
    });
    return batch;
}

// Write-only suits buffers that are filled once and then only drawn from; code that needs to read
// vertices back must use the file data instead.
DWORD bufferUsage(const SceneDeviceLimits& limits, DWORD fvf)
{
    return D3DUSAGE_WRITEONLY | (fvf == geometryFvfBlended ? limits.usageBlended : limits.usageRigid);
}

// A buffer of no bytes cannot be created; geometries without vertices or triangles
// have nothing to draw and keep a null buffer.
void fillVertexBuffers(IDirect3DDevice8& device, const SceneDeviceLimits& limits,
    const GeometryPacking& packing, std::vector<BatchEntry>& batch,
    std::vector<IDirect3DVertexBuffer8*>& owned)
{
    for (const GeometryBufferPlan& plan : packing.vertexBuffers) {
        if (plan.total == 0)
            continue;
        const std::uint32_t stride = geometryVertexSize(plan.fvf);
        IDirect3DVertexBuffer8* buffer = nullptr;
        // Managed buffers are restored by Direct3D after a device reset, so they need not be
        // filled again.
        const HRESULT result = device.CreateVertexBuffer(
            stride * plan.total, bufferUsage(limits, plan.fvf), plan.fvf, D3DPOOL_MANAGED, &buffer);
        if (FAILED(result)) {
            ErrorLog::instance().reportDeviceError("CreateVertexBuffer", result);
            throw "Error creating vertex buffer";
        }
        // Listed at once, so that if a later buffer fails and throws, releaseBuffers still finds
        // this one.
        owned.push_back(buffer);
        for (std::size_t i : plan.items)
            batch[i].geometry->vertexBuffer = buffer;
        BYTE* target = nullptr;
        const HRESULT locked = buffer->Lock(0, 0, &target, 0);
        if (FAILED(locked)) {
            ErrorLog::instance().reportDeviceError("VertexBuffer::Lock", locked);
            continue;
        }
        // The vertices are laid end to end in the plan's order, which must agree with the base
        // vertices given by the packing. After an item of 100 vertices the next starts at byte 100
        // * stride.
        for (std::size_t i : plan.items) {
            const auto& vertices = batch[i].data.vertices;
            // An empty vector may give a null pointer, which memcpy must not receive even for zero
            // bytes.
            if (!vertices.empty())
                std::memcpy(target, vertices.data(), vertices.size());
            target += vertices.size();
        }
        buffer->Unlock();
    }
}

// Works like fillVertexBuffers, but over the packing's separate index plans, so a geometry's two
// buffers need not group it with the same neighbours.
void fillIndexBuffers(IDirect3DDevice8& device, const SceneDeviceLimits& limits,
    const GeometryPacking& packing, std::vector<BatchEntry>& batch,
    std::vector<IDirect3DIndexBuffer8*>& owned)
{
    for (const GeometryBufferPlan& plan : packing.indexBuffers) {
        if (plan.total == 0)
            continue;
        IDirect3DIndexBuffer8* buffer = nullptr;
        // Each index takes 2 bytes, so a plan of 300 indices needs 600.
        const HRESULT result = device.CreateIndexBuffer(
            2 * plan.total, bufferUsage(limits, plan.fvf), D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer);
        if (FAILED(result)) {
            ErrorLog::instance().reportDeviceError("CreateIndexBuffer", result);
            throw "Error creating index buffer";
        }
        owned.push_back(buffer);
        for (std::size_t i : plan.items)
            batch[i].geometry->indexBuffer = buffer;
        BYTE* target = nullptr;
        const HRESULT locked = buffer->Lock(0, 0, &target, 0);
        if (FAILED(locked)) {
            ErrorLog::instance().reportDeviceError("IndexBuffer::Lock", locked);
            continue;
        }
        for (std::size_t i : plan.items) {
            const auto& indices = batch[i].data.indices;
            if (!indices.empty())
                std::memcpy(target, indices.data(), indices.size() * 2);
            // The target counts bytes, hence the doubling.
            target += indices.size() * 2;
        }
        buffer->Unlock();
    }
}

} // namespace

// Fills the records of geometries whose files are unchanged from the earlier library and returns
// their names, so that readGeometryBatch skips them.
std::set<std::string> SceneLibrary::keepEarlierGeometries(const SceneLoadContext& context)
{
    std::set<std::string> kept;
    if (!context.earlier || !context.fileUnchanged)
        return kept;
    const GeometryTable& earlierGeometries = context.earlier->geometries;
    for (auto& [name, geometry] : geometries) {
        const auto earlier = earlierGeometries.find(name);
        if (earlier == earlierGeometries.end() || !context.fileUnchanged(name))
            continue;
        // The whole record is copied, including base vertex and start index; these stay right
        // because the geometry remains in the same buffers.
        geometry = earlier->second;
        // The buffers are shared with the earlier library: each holds a reference.
        if (geometry.vertexBuffer
            && std::find(vertexBuffers.begin(), vertexBuffers.end(), geometry.vertexBuffer)
                == vertexBuffers.end()) {
            // Many geometries lie in one buffer, so the reference is taken only when the buffer is
            // first met. That matches the single Release in releaseBuffers.
            geometry.vertexBuffer->AddRef();
            vertexBuffers.push_back(geometry.vertexBuffer);
        }
        if (geometry.indexBuffer
            && std::find(indexBuffers.begin(), indexBuffers.end(), geometry.indexBuffer)
                == indexBuffers.end()) {
            geometry.indexBuffer->AddRef();
            indexBuffers.push_back(geometry.indexBuffer);
        }
        kept.insert(name);
    }
    return kept;
}

void SceneLibrary::loadGeometries(const SceneLoadContext& context)
{
    // Must come before the earlier geometries are kept, since it would otherwise release the
    // references just taken.
    releaseBuffers();
    const std::set<std::string> kept = keepEarlierGeometries(context);
    const SceneDeviceLimits& limits = context.limits;
    // Indices have 16 bits, so a buffer is held to 65535 vertices even when the device allows
    // more: the default limits of 0xFFFFF give 65535.
    const std::uint32_t maxVertices
        = std::min<std::uint32_t>({ limits.maxPrimitiveCount, limits.maxVertexIndex, 65535 });
    const std::uint32_t maxIndices = limits.maxPrimitiveCount / 3;

    std::vector<BatchEntry> batch = readGeometryBatch(geometries, context, kept, geometryScenes_);
    if (context.place)
        *context.place = SceneLoadPlace {};
    geometriesRead.clear();
    // The names are recorded in sorted order, not in the table's.
    for (const BatchEntry& entry : batch)
        geometriesRead.push_back(entry.name);
    // Item i describes batch entry i, and the packing's results and plans use the same numbers.
    // The batch must therefore not be reordered from here on.
    std::vector<GeometryPackingItem> items;
    items.reserve(batch.size());
    for (const BatchEntry& entry : batch)
        items.push_back({ entry.data.fvf, entry.data.vertexCount, std::uint32_t(entry.data.indices.size()) });
    const GeometryPacking packing = packGeometries(items, maxVertices, maxIndices);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].geometry->baseVertex = packing.baseVertex[i];
        batch[i].geometry->startIndex = packing.startIndex[i];
    }
    // Without a device the counts and offsets are still set, but no buffers are made.
    if (context.device) {
        fillVertexBuffers(*context.device, limits, packing, batch, vertexBuffers);
        fillIndexBuffers(*context.device, limits, packing, batch, indexBuffers);
    }
    // A shared scene is still drawn through the earlier library until this one is in use.
    for (auto& [name, scene] : scenes)
        if (!shared_.count(name))
            prepare(*scene);
}

// Covers the shared scenes too, pointing them at this library's geometries. It should run only
// once this library is in use, because the earlier one has the same scene objects.
void SceneLibrary::prepareObjects()
{
    for (auto& [name, scene] : scenes)
        prepare(*scene);
}

void SceneLibrary::prepare(Scene& scene)
{
    for (VisualObject* object : scene.opaqueObjects)
        object->prepare(geometries);
    for (VisualObject* object : scene.blendedObjects)
        object->prepare(geometries);
}
