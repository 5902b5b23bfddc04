/*
 * Turns an animated actor file into drawable geometry and keeps it moving, lit and saved. Read
 * loads the actor, creates its instance, then CreateMeshs records one sMobileMesh per sub-mesh and
 * counts vertices and indices in four buffer kinds: static, deformed, static shadow and deformed
 * shadow. CreateD3DBuffers sizes and fills the buffers from those counts, walking the nodes in the
 * same order so offsets match. Update advances animation and applies root motion or a world link,
 * then marks deformed vertices stale. Draw recopies them once before Render picks a shader binding
 * per mesh from the ranked lights.
 */
#include "engine/world/mobile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/actor_manager.h"
#include "animation/anim_manager.h"
#include "animation/importer.h"
#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/motion_layer_system.h"
#include "animation/node.h"
#include "animation/standard_material.h"
#include "animation/sub_mesh.h"
#include "animation/vertex_attribute_layer.h"
#include "engine/core/maths.h"
#include "engine/core/tarvel.h"
#include "engine/render/image.h"
#include "engine/script/script_handles.h"
#include "engine/world/actor.h"
#include "engine/world/actor_control.h"
#include "engine/world/light.h"
#include "engine/world/mobile_animation.h"
#include "engine/world/mobile_controllers.h"
#include "engine/world/mobile_motion_event_handler.h"

namespace {

constexpr const char* kSourceFile = ".\\source\\class_mobile";
// Bytes per vertex of each buffer layout: position, normal and one UV pair make 8 floats (32), the
// per-pixel stream holds tangent and binormal as 6 floats (24), and shadow geometry holds only a
// position (12).
constexpr uint32_t kVertexStride = 32;
constexpr uint32_t kPPLStride = 24;
constexpr uint32_t kShadowStride = 12;
// Fixed-function format of the 32-byte layout, used whenever the per-pixel stream is not bound.
constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Past this many vertices in one buffer kind 16-bit indices would wrap.
constexpr int64_t kMax16BitVertices = 65536;
// Keeps every buffer's byte size inside 32 bits.
constexpr int64_t kMaxVertices = 0x7FFFFFFF / 32;
// The same bound for index buffers, at four bytes per 32-bit index.
constexpr int64_t kMaxIndices = 0x7FFFFFFF / 4;

// Named bindings of the mobile effects: six vertex-lit and six per-pixel lit
// techniques, then four of each for hair.
constexpr int kBasicBinding = 11;
// A first binding plus the light count minus one picks the technique: 11 to 16 basic, 17 to 22
// per-pixel, 23 to 26 hair, 27 to 30 hair per-pixel.
constexpr int kNormalBinding = 17;
constexpr int kHairBinding = 23;
constexpr int kHairNormalBinding = 27;

// A flat per-vertex layer of a mesh: at least `minSize` bytes per attribute,
// one attribute per vertex.
struct sLayer {
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    // Attribute v starts v strides into the layer, and the stride is the layer's attribute size,
    // so wider attributes are read by their first floats.
    const float* At(uint32_t v) const { return reinterpret_cast<const float*>(data + size_t(v) * stride); }
};

// Succeeds only for flat layers whose attributes are at least minSize bytes and that cover every
// vertex of the mesh; original selects the bind-pose data instead of the current, possibly
// deformed data.
bool FindLayer(Anim::Mesh* mesh, uint32_t type, uint32_t minSize, bool original, sLayer* out)
{
    Anim::VertexAttributeLayer* layer = mesh->FindVertexAttributeLayer(type);
    if (!layer || !layer->IsAbstractDataClass())
        return false;
    auto* flat = static_cast<Anim::VertexAttributeLayerAbstractData*>(layer);
    if (flat->GetAttributeSize() < minSize || flat->GetNumAttributes() < mesh->GetNumVertices())
        return false;
    void* data = original ? flat->GetOriginalData() : flat->GetData();
    if (!data)
        return false;
    out->data = static_cast<const uint8_t*>(data);
    out->stride = flat->GetAttributeSize();
    return true;
}

// The render mesh of level 0, else the collision mesh (shadow geometry).
Anim::Mesh* NodeMesh(Anim::Node* node, bool* shadow)
{
    // Level 0 only; a node with neither mesh yields null and is skipped by every node walk in this
    // file.
    if (Anim::Mesh* mesh = node->GetMesh(0)) {
        *shadow = false;
        return mesh;
    }
    *shadow = true;
    return node->GetCollisionMesh(0);
}

bool NodeDeformed(Anim::Node* node, bool shadow)
{
    // Deformers decide whether a node's vertices go to a dynamic buffer that is rewritten after
    // each update.
    return shadow ? node->HasCollisionMeshDeformers(0) : node->HasMeshDeformers(0);
}

Anim::StandardMaterialLayer* FindMapLayer(Anim::StandardMaterial* material, uint32_t mapType)
{
    // Returns the first layer of the given map type; a null material yields null.
    for (uint32_t i = 0; material && i < material->GetNumLayers(); ++i)
        if (Anim::StandardMaterialLayer* layer = material->GetLayer(i); layer && layer->GetMapType() == mapType)
            return layer;
    return nullptr;
}

void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector is left as it is instead of dividing by zero.
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

template <class T>
void InsertFront(tArray<T>& array, const T& value)
{
    // Grows the array by one, shifts every element up a slot and writes value at index 0, so
    // repeated calls leave the inserted items in reverse order.
    array.Add(value);
    for (int32_t i = array.Count() - 1; i > 0; --i)
        array[i] = array[i - 1];
    array[0] = value;
}

template <class T>
void ReleaseBuffer(T*& buffer)
{
    if (buffer)
        buffer->Release();
    // Nulling the pointer makes a second release a no-op, which ReleaseBuffers relies on when
    // called again from ReleaseLoaded.
    buffer = nullptr;
}

D3DXMATRIX ToD3D(const AnimCore::Matrix& m)
{
    D3DXMATRIX out;
    // Copies the sixteen floats in order, with no transpose.
    std::memcpy(&out.m[0][0], m.m16, sizeof m.m16);
    return out;
}

} // namespace

cTarvelMobile::cTarvelMobile()
    : mBoxMin(FLT_MAX, FLT_MAX, FLT_MAX), mBoxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX)
{
    D3DXMatrixIdentity(&mWorld);
}

cTarvelMobile::~cTarvelMobile()
{
    // Scripts holding this mobile see it unbound.
    gScriptHandles.Release(this);
    // Releases the geometry first; animations are then popped from the back so each is detached
    // after it has left the array.
    ReleaseLoaded();
    while (mAnimations.Count() > 0) {
        cTarvelMobileAnimation* animation = mAnimations[mAnimations.Count() - 1];
        mAnimations.RemoveAt(mAnimations.Count() - 1);
        animation->Detach();
    }
}

void cTarvelMobile::ReleaseLoaded()
{
    // The base controller and animation go first, while the instance they
    // play on lives; the other animations only forget their instances.
    SetBaseAnimation(nullptr);
    // Instances are forgotten rather than detached, so the animations stay on the mobile for a
    // later reload.
    for (int32_t i = 0; i < mAnimations.Count(); ++i)
        mAnimations[i]->ForgetInstance();
    for (int32_t i = 0; i < mMeshes.Count(); ++i) {
        sMobileMesh* mesh = mMeshes[i];
        // Light passes refer to the mesh record, so they leave the graphics list, last first,
        // before the record is deleted.
        for (int32_t j = mesh->passes.Count() - 1; j >= 0; --j)
            gTarvel.mGraphics.RemoveLightPass(&mesh->passes[j], mesh);
        delete mesh;
    }
    mMeshes.Clear();
    mTextures.DeleteAll();
    ReleaseBuffers();
    // The instance is deleted before the actor it was created from.
    if (mInstance)
        AnimCore::Delete(mInstance);
    mInstance = nullptr;
    if (mActor)
        AnimCore::Delete(mActor);
    mActor = nullptr;
    mWorldLinkNode = -1;
    // Zeroed counts make CreateD3DBuffers create nothing if it is called again before a reload.
    mStaticIndexCount = mStaticVertexCount = mDynamicIndexCount = mDynamicVertexCount = 0;
    mStaticShadowIndexCount = mStaticShadowVertexCount = mDynamicShadowIndexCount = mDynamicShadowVertexCount = 0;
    mUsePPL = false;
    mShadowMesh = false;
    mBoundsValid = false;
    mDeformedCurrent = false;
}

void cTarvelMobile::ReleaseBuffers()
{
    ReleaseBuffer(mStaticIndexBuffer);
    ReleaseBuffer(mStaticVertexBuffer);
    ReleaseBuffer(mStaticPPLStream);
    ReleaseBuffer(mDynamicIndexBuffer);
    ReleaseBuffer(mDynamicVertexBuffer);
    ReleaseBuffer(mDynamicPPLStream);
    ReleaseBuffer(mStaticShadowIndexBuffer);
    ReleaseBuffer(mStaticShadowVertexBuffer);
    ReleaseBuffer(mDynamicShadowIndexBuffer);
    ReleaseBuffer(mDynamicShadowVertexBuffer);
}

void cTarvelMobile::Damaged(const char* what) const
{
    // Every damage report goes out under the same function name and location, with the specific
    // fault in the message.
    gTarvel.FatalError(0, kSourceFile, 196, "cTarvelMobile::CreateMeshs",
                       cTarvelString("Mobile file ") + mFile + " is damaged: " + what + ".", 0);
}

// ---- Loading ---------------------------------------------------------------

int cTarvelMobile::Load(const cTarvelString& name)
{
    cTarvelResource& resources = gTarvel.mResources;
    // A negative slot means the resource could not be opened; mFile then keeps its previous name.
    const int slot = resources.OpenResource(name.c_str(), 7);
    if (slot < 0)
        return -1;
    mFile = name;
    const int result = Read(slot);
    resources.CloseResource(slot);
    return result;
}

int cTarvelMobile::Read(int slot)
{
    cTarvelResource& resources = gTarvel.mResources;
    const uint32_t size = resources.GetSize(slot);
    // Owned, so that a refusal unwinding as a fatal error under a guard
    // frees it too.
    std::unique_ptr<uint8_t, decltype(&std::free)> block(size ? resources.ReadBlock(slot, size) : nullptr, &std::free);
    return ReadFromMemory(block.get(), block ? size : 0);
}

int cTarvelMobile::ReadFromMemory(const void* data, uint32_t size)
{
    // An actor restore reads a mobile a second time.
    ReleaseLoaded();
    Anim::Importer* importer = Anim::GetImporter();
    // With no data, size or importer, mActor stays null and the failure is reported.
    if (data && size && importer)
        mActor = importer->LoadActor(data, size, nullptr);
    Anim::ActorManager* manager = Anim::GetActorManager();
    if (!mActor || !manager)
        gTarvel.FatalError(0, kSourceFile, 137, "cTarvelMobile::Read",
                           cTarvelString("Mobile file processing failed: ") + mFile + ".", 0);

    // Only a free-standing mobile takes root motion: an out-of-range repositioning node is
    // replaced by an automatic choice, while attached mobiles have repositioning off.
    if (!mAttachedTo) {
        const int32_t node = mActor->GetRepositioningNode();
        if (node < 0 || uint32_t(node) >= mActor->GetNumNodes())
            mActor->AutoSetRepositioningNode();
        mActor->SetRepositioningEnabled(true);
    } else {
        mActor->SetRepositioningEnabled(false);
    }
    // An instance is only created for an actor the manager accepted.
    if (manager->RegisterActor(mActor, 0))
        mInstance = manager->CreateActorInstance(mActor, 0);
    if (!mInstance)
        gTarvel.FatalError(0, kSourceFile, 137, "cTarvelMobile::Read",
                           cTarvelString("Mobile file processing failed: ") + mFile + ".", 0);
    // Lets motion-event code find this mobile from the instance.
    mInstance->SetCustomData(this);
    if (Anim::MotionSystem* motions = mInstance->GetMotionSystem();
        motions && motions->GetType() == Anim::MotionLayerSystem::TYPE_ID)
        AnimCore::New<MobileRepositioningLayerPass>(Anim::MEMCATEGORY_MOTIONSYSTEM,
                                                    static_cast<Anim::MotionLayerSystem*>(motions));

    // CreateMeshs must run first: it sets the counts and the per-pixel flag from which
    // CreateD3DBuffers sizes its buffers.
    CreateMeshs();
    CreateD3DBuffers();
    mLoaded = 1;
    return 0;
}

void cTarvelMobile::CreateMeshs()
{
    if (!mActor)
        return;
    // Running totals per buffer kind, indexed 0 static, 1 deformed, 2 static shadow, 3 deformed
    // shadow; 64-bit so the overflow check below cannot wrap.
    int64_t vertices[4] = {};
    int64_t indices[4] = {};
    const bool pplOn = gTarvel.mConfig.PerPixelLighting != 0;
    const Anim::TransformData& transforms = mActor->GetTransformData();
    for (uint32_t n = 0; n < mActor->GetNumNodes(); ++n) {
        Anim::Node* node = mActor->GetNode(n);
        bool shadow = false;
        Anim::Mesh* mesh = node ? NodeMesh(node, &shadow) : nullptr;
        if (!mesh)
            continue;
        if (shadow)
            mShadowMesh = true;
        const bool dynamic = NodeDeformed(node, shadow);
        // A deformed shadow mesh, for example, gets kind 2 + 1 = 3.
        const int kind = (shadow ? 2 : 0) + (dynamic ? 1 : 0);

        // What the buffers copy must be there for every vertex.
        sLayer layer;
        if (mesh->GetNumVertices() > 0) {
            if (!FindLayer(mesh, Anim::LAYERTYPE_POSITIONS, 12, false, &layer))
                Damaged("a mesh has no positions");
            if (!shadow && !FindLayer(mesh, Anim::LAYERTYPE_NORMALS, 12, false, &layer))
                Damaged("a mesh has no normals");
            if (!shadow && !FindLayer(mesh, Anim::LAYERTYPE_UVCOORDS, 8, false, &layer))
                Damaged("a mesh has no texture coordinates");
        }

        AnimCore::AABB box;
        mesh->CalcBounds(box, AnimCore::Matrix::Identity());
        // The centre of the mesh's own bounds, moved by the parent node's matrix when the actor
        // has one; otherwise it stays in mesh space.
        D3DXVECTOR3 centre((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                           (box.min.z + box.max.z) * 0.5f);
        const uint32_t parent = node->GetParentIndex();
        if (parent < mActor->GetNumNodes() && transforms.GetWorldMatrices()) {
            const D3DXMATRIX m = ToD3D(transforms.GetWorldMatrices()[parent]);
            D3DXVec3TransformCoord(&centre, &centre, &m);
        }

        for (uint32_t s = 0; s < mesh->GetNumSubMeshes(); ++s) {
            Anim::SubMesh* sub = mesh->GetSubMesh(s);
            // Sums are taken in 64 bits so a huge start plus count cannot wrap past the check.
            if (uint64_t(sub->GetStartVertex()) + sub->GetNumVertices() > mesh->GetNumVertices() ||
                uint64_t(sub->GetStartIndex()) + sub->GetNumIndices() > mesh->GetNumIndices())
                Damaged("a sub-mesh lies outside its mesh");
            if (sub->GetMaterialIndex() >= mActor->GetNumMaterials(0))
                Damaged("a sub-mesh names no material");
            Anim::Material* base = mActor->GetMaterial(0, sub->GetMaterialIndex());
            if (!base || base->GetType() != Anim::StandardMaterial::TYPE_ID)
                gTarvel.FatalError(0, kSourceFile, 196, "cTarvelMobile::CreateMeshs",
                                   cTarvelString("Material type invalid: ") + mFile + ".", 0);
            auto* material = static_cast<Anim::StandardMaterial*>(base);

            // Held here until placed: a missing picture is fatal midway.
            auto record = std::make_unique<sMobileMesh>();
            record->mobile = this;
            record->subMesh = sub;
            record->mesh = mesh;
            record->animNode = node;
            record->node = int32_t(n);
            record->centre = centre;
            for (float& strength : record->shineStrength)
                strength = material->GetShineStrength();
            record->shine = material->GetShine();
            // Offsets are made global to the shared buffer of this kind: a sub-mesh starting at
            // vertex 10 of a mesh placed after 100 earlier vertices gets firstVertex 110.
            record->firstVertex = int32_t(int64_t(sub->GetStartVertex()) + vertices[kind]);
            record->vertexCount = int32_t(sub->GetNumVertices());
            record->firstIndex = int32_t(int64_t(sub->GetStartIndex()) + indices[kind]);
            record->indexCount = int32_t(sub->GetNumIndices());
            record->dynamic = dynamic;
            record->shadow = shadow;
            // A material is drawn with the hair bindings when its name contains the substring,
            // case-sensitively.
            record->hair = std::strstr(material->GetName(), "hair") != nullptr;
            // Loading happens here, so every picture is read once at load time and cached in
            // mTextures.
            record->texture = GetTexture(material, 2);
            record->opacity = FindMapLayer(material, 4) != nullptr;
            if (pplOn) {
                if (cTarvelImage* normalMap = GetTexture(material, 5)) {
                    record->normalMap = normalMap;
                    // The layer exists, since GetTexture only returns an image when it found one.
                    record->bumpAmount = FindMapLayer(material, 5)->GetAmount();
                    // One normal-mapped sub-mesh switches the whole mobile to per-pixel buffers.
                    mUsePPL = true;
                }
            }
            // Opacity maps are drawn last, in the order they came.
            if (GetTexture(material, 4))
                mMeshes.Add(record.release());
            else
                InsertFront(mMeshes, record.release());
        }
        // Counted per mesh, after all its sub-meshes, so the next mesh of this kind starts past
        // this one; a mesh with no sub-meshes still takes its space.
        vertices[kind] += mesh->GetNumVertices();
        indices[kind] += mesh->GetNumIndices();
        // Checked after every mesh, so no total reaches the int32 casts below above the limits.
        if (vertices[kind] > kMaxVertices || indices[kind] > kMaxIndices)
            Damaged("too many vertices");
    }
    mStaticIndexCount = int32_t(indices[0]);
    mStaticVertexCount = int32_t(vertices[0]);
    mDynamicIndexCount = int32_t(indices[1]);
    mDynamicVertexCount = int32_t(vertices[1]);
    mStaticShadowIndexCount = int32_t(indices[2]);
    mStaticShadowVertexCount = int32_t(vertices[2]);
    mDynamicShadowIndexCount = int32_t(indices[3]);
    mDynamicShadowVertexCount = int32_t(vertices[3]);
}

cTarvelImage* cTarvelMobile::GetTexture(Anim::StandardMaterial* material, uint32_t layerType)
{
    // A missing layer gives no texture; any present layer gives an image, even if its file cannot
    // be read.
    Anim::StandardMaterialLayer* layer = FindMapLayer(material, layerType);
    if (!layer)
        return nullptr;
    cTarvelString name(layer->GetTextureName());
    const size_t suffix = mTextureSuffix.Length();
    // Swaps a configured ending for its replacement, e.g. suffix ".tga" and replacement ".dds"
    // turn "skin.tga" into "skin.dds"; a name no longer than the suffix is left alone.
    if (suffix > 0 && suffix < name.Length() &&
        std::strcmp(name.c_str() + name.Length() - suffix, mTextureSuffix.c_str()) == 0) {
        std::string cut(name.c_str(), name.Length() - suffix);
        name = cTarvelString(cut.c_str()) + mTextureReplacement;
    }
    // Cached by the final name, so sub-meshes sharing a picture share one image.
    for (int32_t i = 0; i < mTextures.Count(); ++i)
        if (mTextures[i]->mName == name)
            return mTextures[i];
    auto* image = new cTarvelImage(false);
    // The owner names its pictures; the mobile finds them by file name.
    image->mName = name;
    // Owned by mTextures before the read, so a failing read still leaves it to be deleted by
    // ReleaseLoaded.
    mTextures.Add(image);
    image->ReadFile(name);
    return image;
}

namespace {

// One buffer kind being filled: its locked vertex, stream and index data and
// how much of it is placed.
struct sFill {
    uint8_t* vertices = nullptr;
    uint8_t* ppl = nullptr;
    uint8_t* indices = nullptr;
    // 32-bit indices, chosen once per kind from its vertex count.
    bool wide = false;
    int64_t vertexCount = 0;   // capacity
    int64_t indexCount = 0;
    int64_t placedVertices = 0;
    int64_t placedIndices = 0;
};

// Writes the 32-byte layout: position, normal scaled to unit length, and UV; the UV layer is
// always the current one since deformation leaves it unchanged.
void WriteRegularVertices(uint8_t* out, Anim::Mesh* mesh, bool original)
{
    sLayer positions, normals, uvs;
    if (!FindLayer(mesh, Anim::LAYERTYPE_POSITIONS, 12, original, &positions) ||
        !FindLayer(mesh, Anim::LAYERTYPE_NORMALS, 12, original, &normals) ||
        !FindLayer(mesh, Anim::LAYERTYPE_UVCOORDS, 8, false, &uvs))
        return;
    // Runs for every deformed vertex each frame: one reciprocal per normal.
    const uint32_t count = mesh->GetNumVertices();
    for (uint32_t v = 0; v < count; ++v) {
        const float* p = positions.At(v);
        const float* n = normals.At(v);
        const float* t = uvs.At(v);
        const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // A zero normal is written as zero instead of being divided.
        const float scale = lengthSquared > 0.0f ? 1.0f / std::sqrt(lengthSquared) : 1.0f;
        const float vertex[8] = {p[0], p[1], p[2], n[0] * scale, n[1] * scale, n[2] * scale, t[0], t[1]};
        std::memcpy(out + size_t(v) * kVertexStride, vertex, sizeof vertex);
    }
}

void WriteShadowVertices(uint8_t* out, Anim::Mesh* mesh, bool original)
{
    sLayer positions;
    if (!FindLayer(mesh, Anim::LAYERTYPE_POSITIONS, 12, original, &positions))
        return;
    // Only the first 12 bytes of each position attribute are copied.
    for (uint32_t v = 0; v < mesh->GetNumVertices(); ++v)
        std::memcpy(out + size_t(v) * kShadowStride, positions.At(v), 12);
}

// Tangent and binormal (normal x tangent, turned by the handedness) from the
// bind pose.
void WritePPLStream(uint8_t* out, Anim::Mesh* mesh)
{
    sLayer normals, tangents;
    if (!FindLayer(mesh, Anim::LAYERTYPE_NORMALS, 12, true, &normals) ||
        !FindLayer(mesh, Anim::LAYERTYPE_TANGENTS, 16, true, &tangents))
        return;
    for (uint32_t v = 0; v < mesh->GetNumVertices(); ++v) {
        float n[3];
        std::memcpy(n, normals.At(v), 12);
        Normalise(n);
        const float* t = tangents.At(v);
        const float w = t[3];
        // The last three floats are normal x tangent, multiplied by the tangent's w so mirrored
        // UVs flip the binormal.
        const float record[6] = {t[0], t[1], t[2], (n[1] * t[2] - n[2] * t[1]) * w, (n[2] * t[0] - n[0] * t[2]) * w,
                                 (n[0] * t[1] - n[1] * t[0]) * w};
        std::memcpy(out + size_t(v) * kPPLStride, record, sizeof record);
    }
}

void WriteIndices(sFill& fill, Anim::Mesh* mesh)
{
    const uint32_t* source = mesh->GetIndices();
    const uint32_t count = source ? mesh->GetNumIndices() : 0;
    // Indices are rebased by the vertices already placed for this kind, matching the firstVertex
    // offsets CreateMeshs gave the sub-meshes.
    const uint32_t base = uint32_t(fill.placedVertices);
    // Writing stops at the kind's counted capacity even if the mesh has more indices.
    for (uint32_t i = 0; i < count && fill.placedIndices + i < fill.indexCount; ++i) {
        // An index past the mesh's vertices stays inside it.
        const uint32_t index = base + (source[i] < mesh->GetNumVertices() ? source[i] : 0);
        if (fill.wide)
            reinterpret_cast<uint32_t*>(fill.indices)[fill.placedIndices + i] = index;
        else
            reinterpret_cast<uint16_t*>(fill.indices)[fill.placedIndices + i] = uint16_t(index);
    }
}

} // namespace

void cTarvelMobile::CreateD3DBuffers()
{
    // Any earlier buffers go first, so the function can rebuild after a reload.
    ReleaseBuffers();
    if (!mActor)
        return;
    IDirect3DDevice9* device = gTarvel.mGraphics.mDevice;
    // Buffer failures are reported with the HRESULT attached.
    auto fatal = [](int line, const char* message, HRESULT result) {
        gTarvel.FatalError(1, kSourceFile, line, "cTarvelMobile::CreateD3DBuffers", message, uint32_t(result));
    };
    auto vertexBuffer = [&](int32_t count, uint32_t stride, DWORD fvf, IDirect3DVertexBuffer9** out, int line,
                            const char* message) {
        const HRESULT result = device->CreateVertexBuffer(uint32_t(count) * stride, D3DUSAGE_WRITEONLY, fvf,
                                                          D3DPOOL_MANAGED, out, nullptr);
        if (FAILED(result)) {
            *out = nullptr;
            fatal(line, message, result);
        }
    };
    auto indexBuffer = [&](int32_t count, bool wide, IDirect3DIndexBuffer9** out, int line, const char* message) {
        const HRESULT result = device->CreateIndexBuffer(uint32_t(count) * (wide ? 4u : 2u), D3DUSAGE_WRITEONLY,
                                                         wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, out,
                                                         nullptr);
        if (FAILED(result)) {
            *out = nullptr;
            fatal(line, message, result);
        }
    };
    // Returns null for a missing buffer or a failed lock; every copy below checks for null and
    // skips.
    auto lock = [](auto* buffer) -> uint8_t* {
        void* data = nullptr;
        if (!buffer || FAILED(buffer->Lock(0, 0, &data, 0)))
            return nullptr;
        return static_cast<uint8_t*>(data);
    };

    // Static part: regular and shadow geometry, each from its own counts.
    sFill fills[4];
    const int32_t vertexCounts[4] = {mStaticVertexCount, mDynamicVertexCount, mStaticShadowVertexCount,
                                     mDynamicShadowVertexCount};
    const int32_t indexCounts[4] = {mStaticIndexCount, mDynamicIndexCount, mStaticShadowIndexCount,
                                    mDynamicShadowIndexCount};
    for (int kind = 0; kind < 4; ++kind) {
        fills[kind].vertexCount = vertexCounts[kind];
        fills[kind].indexCount = indexCounts[kind];
        // For example, 70000 static vertices make kind 0 use 32-bit indices.
        fills[kind].wide = vertexCounts[kind] > kMax16BitVertices;
    }
    // A kind gets buffers only when it has both vertices and indices.
    if (mStaticVertexCount && mStaticIndexCount) {
        vertexBuffer(mStaticVertexCount, kVertexStride, kVertexFormat, &mStaticVertexBuffer, 333,
                     "Static vertex buffer creation failed.");
        if (mUsePPL)
            vertexBuffer(mStaticVertexCount, kPPLStride, 0, &mStaticPPLStream, 337,
                         "Static vertex buffer (PPL-Stream) creation failed.");
        indexBuffer(mStaticIndexCount, fills[0].wide, &mStaticIndexBuffer, 341, "Static index buffer creation failed.");
        fills[0].vertices = lock(mStaticVertexBuffer);
        fills[0].ppl = lock(mStaticPPLStream);
        fills[0].indices = lock(mStaticIndexBuffer);
    }
    if (mStaticShadowVertexCount && mStaticShadowIndexCount) {
        vertexBuffer(mStaticShadowVertexCount, kShadowStride, D3DFVF_XYZ, &mStaticShadowVertexBuffer, 350,
                     "Static shadow vertex buffer creation failed.");
        indexBuffer(mStaticShadowIndexCount, fills[2].wide, &mStaticShadowIndexBuffer, 353,
                    "Static shadow index buffer creation failed.");
        fills[2].vertices = lock(mStaticShadowVertexBuffer);
        fills[2].indices = lock(mStaticShadowIndexBuffer);
    }
    if (mDynamicVertexCount && mDynamicIndexCount) {
        vertexBuffer(mDynamicVertexCount, kVertexStride, kVertexFormat, &mDynamicVertexBuffer, 429,
                     "Dynamic vertex buffer creation failed.");
        if (mUsePPL)
            vertexBuffer(mDynamicVertexCount, kPPLStride, 0, &mDynamicPPLStream, 433,
                         "Dynamic vertex buffer (PPL-Stream) creation failed.");
        indexBuffer(mDynamicIndexCount, fills[1].wide, &mDynamicIndexBuffer, 437,
                    "Dynamic index buffer creation failed.");
        // The deformed vertex buffer is not locked here: CopyDeformedVertices fills it at the end,
        // while the per-pixel stream and indices are written once now.
        fills[1].ppl = lock(mDynamicPPLStream);
        fills[1].indices = lock(mDynamicIndexBuffer);
    }
    if (mDynamicShadowVertexCount && mDynamicShadowIndexCount) {
        vertexBuffer(mDynamicShadowVertexCount, kShadowStride, D3DFVF_XYZ, &mDynamicShadowVertexBuffer, 445,
                     "Dynamic shadow vertex buffer creation failed.");
        indexBuffer(mDynamicShadowIndexCount, fills[3].wide, &mDynamicShadowIndexBuffer, 448,
                    "Dynamic shadow index buffer creation failed.");
        // Likewise, deformed shadow positions come from CopyDeformedVertices; only the indices are
        // written here.
        fills[3].indices = lock(mDynamicShadowIndexBuffer);
    }

    for (uint32_t n = 0; n < mActor->GetNumNodes(); ++n) {
        Anim::Node* node = mActor->GetNode(n);
        bool shadow = false;
        Anim::Mesh* mesh = node ? NodeMesh(node, &shadow) : nullptr;
        if (!mesh)
            continue;
        const bool dynamic = NodeDeformed(node, shadow);
        // The same kind formula as CreateMeshs, and the same node order, so placements line up
        // with the counted offsets.
        sFill& fill = fills[(shadow ? 2 : 0) + (dynamic ? 1 : 0)];
        const uint32_t count = mesh->GetNumVertices();
        // Counted by CreateMeshs; a buffer that is missing only skips the copy.
        if (fill.placedVertices + count <= fill.vertexCount) {
            if (!dynamic && fill.vertices) {
                if (shadow) {
                    WriteShadowVertices(fill.vertices + fill.placedVertices * kShadowStride, mesh, false);
                } else {
                    // Tangents are computed before the copy when per-pixel lighting is on.
                    if (mUsePPL)
                        mesh->CalcTangents(0);
                    WriteRegularVertices(fill.vertices + fill.placedVertices * kVertexStride, mesh, false);
                }
            }
            if (!shadow && fill.ppl) {
                // The per-pixel stream is built from bind-pose normals and tangents for static and
                // deformed meshes alike, and tangents are computed first if the mesh has none.
                if (!mesh->FindVertexAttributeLayer(Anim::LAYERTYPE_TANGENTS))
                    mesh->CalcTangents(0);
                WritePPLStream(fill.ppl + fill.placedVertices * kPPLStride, mesh);
            }
            if (fill.indices)
                WriteIndices(fill, mesh);
        }
        // Advanced even when nothing was copied, so later meshes still land at their counted
        // offsets.
        fill.placedVertices += count;
        fill.placedIndices += mesh->GetNumIndices();
    }
    // Only buffers locked above are unlocked; deformed vertex buffers were never locked here.
    for (auto* buffer : {mStaticVertexBuffer, mStaticPPLStream, mStaticShadowVertexBuffer, mDynamicPPLStream})
        if (buffer)
            buffer->Unlock();
    for (auto* buffer : {mStaticIndexBuffer, mStaticShadowIndexBuffer, mDynamicIndexBuffer, mDynamicShadowIndexBuffer})
        if (buffer)
            buffer->Unlock();
    // Fills the deformed buffers with the current pose straight away.
    CopyDeformedVertices();
}

void cTarvelMobile::CopyDeformedVertices()
{
    if (!mActor || (!mDynamicVertexBuffer && !mDynamicShadowVertexBuffer))
        return;
    void* regular = nullptr;
    void* shadows = nullptr;
    // A failed lock leaves its pointer null, which sets that kind's capacity to 0 and skips its
    // copies.
    if (mDynamicVertexBuffer && FAILED(mDynamicVertexBuffer->Lock(0, 0, &regular, 0)))
        regular = nullptr;
    if (mDynamicShadowVertexBuffer && FAILED(mDynamicShadowVertexBuffer->Lock(0, 0, &shadows, 0)))
        shadows = nullptr;
    int64_t placed[2] = {};
    const int64_t capacity[2] = {regular ? mDynamicVertexCount : 0, shadows ? mDynamicShadowVertexCount : 0};
    for (uint32_t n = 0; n < mActor->GetNumNodes(); ++n) {
        Anim::Node* node = mActor->GetNode(n);
        bool shadow = false;
        Anim::Mesh* mesh = node ? NodeMesh(node, &shadow) : nullptr;
        // Walks the nodes in the same order as CreateD3DBuffers, counting only deformed meshes, so
        // each lands at the offset CreateMeshs gave it.
        if (!mesh || !NodeDeformed(node, shadow))
            continue;
        const int k = shadow ? 1 : 0;
        if (placed[k] + mesh->GetNumVertices() <= capacity[k]) {
            if (shadow)
                WriteShadowVertices(static_cast<uint8_t*>(shadows) + placed[k] * kShadowStride, mesh, false);
            else
                WriteRegularVertices(static_cast<uint8_t*>(regular) + placed[k] * kVertexStride, mesh, false);
        }
        placed[k] += mesh->GetNumVertices();
    }
    if (regular)
        mDynamicVertexBuffer->Unlock();
    if (shadows)
        mDynamicShadowVertexBuffer->Unlock();
    // Draw skips the copy until Update clears this again.
    mDeformedCurrent = true;
}

IDirect3DVertexBuffer9* cTarvelMobile::GetVertexBuffer(const sMobileMesh& mesh) const
{
    switch (mesh.Kind()) {
    case sMobileMesh::kStatic: return mStaticVertexBuffer;
    case sMobileMesh::kDynamic: return mDynamicVertexBuffer;
    case sMobileMesh::kStaticShadow: return mStaticShadowVertexBuffer;
    default: return mDynamicShadowVertexBuffer;
    }
}

IDirect3DIndexBuffer9* cTarvelMobile::GetIndexBuffer(const sMobileMesh& mesh) const
{
    switch (mesh.Kind()) {
    case sMobileMesh::kStatic: return mStaticIndexBuffer;
    case sMobileMesh::kDynamic: return mDynamicIndexBuffer;
    case sMobileMesh::kStaticShadow: return mStaticShadowIndexBuffer;
    default: return mDynamicShadowIndexBuffer;
    }
}

// ---- Update ------------------------------------------------------------------

void cTarvelMobile::UpdateWorldTransform()
{
    // An attached mobile only mirrors the instance's position; its world matrix is not rebuilt
    // here.
    if (mAttachedTo) {
        if (mInstance) {
            const AnimCore::Vector3& p = mInstance->GetPosition();
            mPosition = D3DXVECTOR3(p.x, p.y, p.z);
        }
        return;
    }
    // Normalising keeps the rotation matrix free of scale from accumulated drift.
    D3DXQuaternionNormalize(&mRotation, &mRotation);
    MatrixFromPositionRotation(&mWorld, &mPosition, &mRotation);
    if (mInstance) {
        // Pushes the mobile's transform into the animation instance, so the two stay equal.
        mInstance->SetPosition(AnimCore::Vector3(mPosition.x, mPosition.y, mPosition.z));
        mInstance->SetRotation(AnimCore::Quaternion(mRotation.x, mRotation.y, mRotation.z, mRotation.w));
    }
}

void cTarvelMobile::SetPosition(float x, float y, float z)
{
    mPosition = D3DXVECTOR3(x, y, z);
    UpdateWorldTransform();
}

void cTarvelMobile::SetRotation(const D3DXQUATERNION& rotation)
{
    mRotation = rotation;
    UpdateWorldTransform();
}

void cTarvelMobile::SetRotationXYZ(float ax, float ay, float az)
{
    D3DXQuaternionIdentity(&mRotation);
    // Starts from identity, so the three angles replace the previous rotation rather than adding
    // to it.
    QuaternionRotateXYZ(&mRotation, ax, ay, az);
    UpdateWorldTransform();
}

void cTarvelMobile::SetWorldLink(const char* nodeName, cTarvelMobile* target)
{
    mWorldLinkNode = -1;
    // Held as a script handle, so a freed target later reads back as null in WorldLinkTarget.
    mWorldLinkTarget = target ? gScriptHandles.Bind(target, eScriptObjectType::Mobile) : 0;
    if (!mActor || !nodeName)
        return;
    // An unknown node name leaves the link off, and Update falls back to root motion.
    if (Anim::Node* node = mActor->FindNodeByName(nodeName))
        mWorldLinkNode = int32_t(node->GetIndex());
}

cTarvelMobile* cTarvelMobile::WorldLinkTarget() const
{
    return gScriptHandles.Get<cTarvelMobile>(mWorldLinkTarget, eScriptObjectType::Mobile);
}

void cTarvelMobile::Update(float dt)
{
    if (!mActor || !mInstance)
        return;
    // Bounds are recomputed on the next query, after the new pose.
    mBoundsValid = false;
    // The instance is brought in step first: a position set straight into
    // the field since the last frame is not taken for root motion.
    UpdateWorldTransform();
    // Ground-plane position before animation, used to measure root motion in x and z only.
    const float oldX = mInstance->GetPosition().x;
    const float oldZ = mInstance->GetPosition().z;
    if (mBaseController)
        mBaseController->AdvanceTime(dt);
    // The base animation is driven by its controller above, so it is skipped here.
    for (int32_t i = 0; i < mAnimations.Count(); ++i)
        if (mAnimations[i] != mBaseAnimation)
            mAnimations[i]->Update();
    {
        MotionEventHold hold;
        mInstance->Update(dt, true);
        // An event's script may have freed this mobile (a linked object let go).
        if (!hold.Release(this))
            return;
    }
    // Attached mobiles still animate but take no root motion or link; their deformed vertices only
    // need recopying.
    mInstance->UpdateTransformations(dt);
    if (mAttachedTo) {
        mDeformedCurrent = false;
        return;
    }
    const int32_t linkNode = mWorldLinkNode;
    if (linkNode >= 0 && uint32_t(linkNode) < mInstance->GetNumNodes()) {
        // The link node's local transform gives the position and rotation, which are moved into
        // the target's frame when the target still exists.
        const Anim::Transform& local = mInstance->GetTransformData().GetLocalTransforms()[linkNode];
        mPosition = D3DXVECTOR3(local.position.x, local.position.y, local.position.z);
        mRotation = D3DXQUATERNION(local.rotation.x, local.rotation.y, local.rotation.z, local.rotation.w);
        if (const cTarvelMobile* target = WorldLinkTarget()) {
            RotateByQuaternion(&mPosition, &target->mRotation);
            mPosition += target->mPosition;
            D3DXQuaternionMultiply(&mRotation, &mRotation, &target->mRotation);
        }
    } else {
        const float dx = mInstance->GetPosition().x - oldX;
        const float dz = mInstance->GetPosition().z - oldZ;
        bool accept = true;
        const cTarvelActor* player = gTarvel.mPlayer;
        if (player && player->mMobile == this)
            accept = player->mControl && player->mControl->IsOnWalkArea(mPosition.x + dx, mPosition.z + dz);
        if (accept) {
            // Either both axes move or neither; y is never taken from root motion.
            mPosition.x += dx;
            mPosition.z += dz;
        }
        const AnimCore::Quaternion& r = mInstance->GetRotation();
        mRotation = D3DXQUATERNION(r.x, r.y, r.z, r.w);
    }
    // Writes the result back into the instance, so the next frame's delta starts from the accepted
    // position.
    UpdateWorldTransform();
    mDeformedCurrent = false;
}

// ---- Rendering -----------------------------------------------------------------

int cTarvelMobile::CollectRenderItems(tArray<sRenderItem>& list, int camera)
{
    if (!mVisible)
        return 0;
    // Any camera value other than 1 selects the main camera.
    const cTarvelCamera& view = camera == 1 ? gTarvel.mCamera2 : gTarvel.mCamera;
    D3DXVECTOR3 projected = mPosition;
    view.Project(&projected);
    // One item per mobile, keyed by distance from the projected depth and tagged 2.
    list.Add(sRenderItem{view.DistanceFromDepth(projected.z), this, 2});
    return 0;
}

int cTarvelMobile::Draw(const D3DXMATRIX* matrix, bool depth, const cTarvelShaderBinding* shader, int cull,
                        int maxLights, bool plainLighting)
{
    if (!mActor)
        return 0;
    // Deformed vertices are copied at most once between updates, on the first draw that needs
    // them.
    if (!mDeformedCurrent)
        CopyDeformedVertices();
    Render(matrix, depth, shader, false, cull, maxLights, plainLighting);
    return 0;
}

void cTarvelMobile::GetNodeWorldMatrix(int32_t node, D3DXMATRIX* out)
{
    const AnimCore::Matrix* world = mInstance ? mInstance->GetTransformData().GetWorldMatrices() : nullptr;
    // Falls back to identity when there is no instance or the node is out of range.
    if (world && node >= 0 && uint32_t(node) < mInstance->GetNumNodes())
        *out = ToD3D(world[node]);
    else
        D3DXMatrixIdentity(out);
}

namespace {

// The light constants for n lights of the ranked list, in the node's space.
void SetLightConstants(const cTarvelShaderBinding* binding, int n, const D3DXMATRIX& nodeWorld, float bump)
{
    cTarvelShaderLib& shaders = gTarvel.mShaders;
    cTarvelLightSet& lights = gTarvel.mLights;
    D3DXMATRIX inverse;
    // Lights are moved into the node's local space, since the shaders see local positions.
    D3DXMatrixInverse(&inverse, nullptr, &nodeWorld);
    static const char* const kPositions[6] = {"lp1", "lp2", "lp3", "lp4", "lp5", "lp6"};
    static const char* const kIntensities[6] = {"li1", "li2", "li3", "li4", "li5", "li6"};
    static const char* const kColours[6] = {"lc1", "lc2", "lc3", "lc4", "lc5", "lc6"};
    // Up to six lights, taken from the front of the light list after Render has ranked it for the
    // bounds centre.
    for (int i = 0; i < n && i < 6 && lights.mLights.Count() > 0; ++i) {
        const cTarvelLight* light = lights.mLights[i];
        D3DXVECTOR3 position;
        D3DXVec3TransformCoord(&position, &light->mPosition, &inverse);
        shaders.SetFloat3(binding, kPositions[i], position.x, position.y, position.z);
        // For example, an intensity of 3.5 is sent as 2.0.
        shaders.SetFloat(binding, kIntensities[i], std::min(light->mIntensity, 2.0f));
        shaders.SetFloat3(binding, kColours[i], light->mColor.r, light->mColor.g, light->mColor.b);
    }
    if (n == 0)
        shaders.SetFloat(binding, "li1", 0.0f);
    const D3DCOLORVALUE& ambient = lights.mObjectAmbient;
    shaders.SetFloat3(binding, "la", ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f);
    shaders.SetFloat(binding, "bi", 2.0f * bump);
}

} // namespace

void cTarvelMobile::Render(const D3DXMATRIX* matrix, bool depth, const cTarvelShaderBinding* shader,
                           bool keepTransforms, int cull, int maxLights, bool plainLighting)
{
    if (!mInstance)
        return;
    cTarvelShaderLib& shaders = gTarvel.mShaders;
    cTarvelGraphics& graphics = gTarvel.mGraphics;
    IDirect3DDevice9* device = graphics.mDevice;
    D3DXVECTOR3 centre;
    GetBoundsCenter(&centre);
    // Ranked once per draw at the mobile's centre; maxLights caps the count, and a negative result
    // becomes 0.
    const int ranked = gTarvel.mLights.RankLights(centre.x, centre.y, centre.z);
    const int lightCount = std::max(0, std::min(ranked, maxLights));
    const cTarvelShaderBinding* chosen = shader ? shader : mOverrideShader;
    const bool pplConfig = gTarvel.mConfig.PerPixelLighting != 0;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    for (int32_t i = 0; i < mMeshes.Count(); ++i) {
        sMobileMesh* mesh = mMeshes[i];
        // Shadow meshes only draw through RenderShadow.
        if (mesh->shadow)
            continue;
        D3DXMATRIX nodeWorld;
        GetNodeWorldMatrix(mesh->node, &nodeWorld);
        if (!keepTransforms) {
            D3DXMATRIX world;
            // Node matrix first, then the caller's matrix, or identity when none is given.
            D3DXMatrixMultiply(&world, &nodeWorld, matrix ? matrix : &identity);
            shaders.SetWorldTransform(&world);
        }
        const cTarvelShaderBinding* binding = chosen;
        if (!chosen) {
            int n = lightCount;
            const bool perPixel = pplConfig && mUsePPL && !plainLighting;
            if (!mesh->hair || plainLighting) {
                n = std::min(n, 6);
                // Per-pixel needs at least one light; with 0 lights max(n,1) picks the one-light
                // basic binding. For example, 3 lights per-pixel pick binding 17 + 3 - 1 = 19.
                const int first = perPixel && n >= 1 ? kNormalBinding : kBasicBinding;
                binding = &shaders.mNamed[first + std::max(n, 1) - 1];
            } else {
                n = std::min(n, 4);
                // Hair caps at four lights: 6 ranked lights per-pixel pick 27 + 4 - 1 = 30.
                const int first = perPixel && n >= 1 ? kHairNormalBinding : kHairBinding;
                binding = &shaders.mNamed[first + std::max(n, 1) - 1];
            }
            SetLightConstants(binding, n, nodeWorld, mesh->bumpAmount);
        } else if (mOverrideLightCount > 0) {
            SetLightConstants(binding, std::min(mOverrideLightCount, lightCount), nodeWorld, mesh->bumpAmount);
        }
        shaders.Use(binding);
        shaders.SetInt(nullptr, "cull", cull);
        const int kind = mesh->Kind();
        device->SetIndices(GetIndexBuffer(*mesh));
        // A passed-in shader always gets the fixed-function format, so no per-pixel stream is
        // bound.
        if (pplConfig && mUsePPL && !shader) {
            device->SetStreamSource(0, GetVertexBuffer(*mesh), 0, kVertexStride);
            // Shadow meshes were skipped above, so any kind other than static here is the deformed
            // one.
            device->SetStreamSource(1, kind == sMobileMesh::kStatic ? mStaticPPLStream : mDynamicPPLStream, 0,
                                    kPPLStride);
            graphics.SetVertexDeclaration(0);
            if (mesh->normalMap)
                shaders.SetTexture(nullptr, "normal", mesh->normalMap);
        } else {
            device->SetStreamSource(0, GetVertexBuffer(*mesh), 0, kVertexStride);
            device->SetFVF(kVertexFormat);
        }
        shaders.SetBool(nullptr, "blend", mesh->opacity);
        shaders.SetBool(nullptr, "depth", depth);
        if (mesh->texture)
            shaders.SetTexture(nullptr, "tex", mesh->texture);
        shaders.Begin();
        while (shaders.NextPass())
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->firstVertex), UINT(mesh->vertexCount),
                                         UINT(mesh->firstIndex), UINT(mesh->indexCount / 3));
        shaders.End();
        // Any light passes registered on the mesh are drawn after its own passes.
        for (int32_t j = 0; j < mesh->passes.Count(); ++j)
            graphics.DrawLightPass(&mesh->passes[j], mesh);
    }
    // Reset only when this call set the world transform.
    if (!keepTransforms)
        shaders.SetWorldTransform(&identity);
}

void cTarvelMobile::RenderShadow()
{
    cTarvelShaderLib& shaders = gTarvel.mShaders;
    IDirect3DDevice9* device = gTarvel.mGraphics.mDevice;
    bool drawn = false;
    for (int32_t i = 0; i < mMeshes.Count(); ++i) {
        sMobileMesh* mesh = mMeshes[i];
        if (!mesh->shadow)
            continue;
        D3DXMATRIX world;
        GetNodeWorldMatrix(mesh->node, &world);
        // Shadow geometry uses the node matrix alone; no caller matrix applies.
        shaders.SetWorldTransform(&world);
        device->SetIndices(GetIndexBuffer(*mesh));
        device->SetStreamSource(0, GetVertexBuffer(*mesh), 0, kShadowStride);
        device->SetFVF(D3DFVF_XYZ);
        // Restarts the active effect for each mesh instead of beginning a new one; End runs once,
        // and only if a mesh was drawn.
        shaders.Restart();
        while (shaders.NextPass())
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, UINT(mesh->firstVertex), UINT(mesh->vertexCount),
                                         UINT(mesh->firstIndex), UINT(mesh->indexCount / 3));
        drawn = true;
    }
    if (drawn) {
        shaders.End();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        shaders.SetWorldTransform(&identity);
    }
}

// ---- Bounds and picking -----------------------------------------------------

void cTarvelMobile::UpdateBounds()
{
    // Cached until Update clears the flag; with no instance the stored box stays as it was.
    if (mBoundsValid || !mInstance)
        return;
    AnimCore::AABB box;
    // A mobile with collision-mesh geometry is bounded by those meshes instead of render meshes.
    if (mShadowMesh)
        mInstance->CalcCollisionMeshBasedBounds(0, box, 1);
    else
        mInstance->CalcMeshBasedBounds(0, box, 1);
    mBoxMin = D3DXVECTOR3(box.min.x, box.min.y, box.min.z);
    mBoxMax = D3DXVECTOR3(box.max.x, box.max.y, box.max.z);
    mBoundsValid = true;
}

void cTarvelMobile::GetBoundingBox(D3DXVECTOR3 corners[8])
{
    UpdateBounds();
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3((i & 2) ? mBoxMax.x : mBoxMin.x, (i & 4) ? mBoxMax.y : mBoxMin.y,
                                 (i & 1) ? mBoxMax.z : mBoxMin.z);
}

void cTarvelMobile::GetBoundsCenter(D3DXVECTOR3* out)
{
    UpdateBounds();
    *out = (mBoxMin + mBoxMax) * 0.5f;
}

void cTarvelMobile::GetBoundsHalfSize(D3DXVECTOR3* out)
{
    UpdateBounds();
    *out = (mBoxMax - mBoxMin) * 0.5f;
}

bool cTarvelMobile::HitTest(int32_t x, int32_t y, int camera)
{
    if (!mInstance)
        return false;
    const cTarvelCamera& view = camera == 1 ? gTarvel.mCamera2 : gTarvel.mCamera;
    const cTarvelGraphics& graphics = gTarvel.mGraphics;
    // The vertical range is taken from the main camera's viewport for either camera.
    const float top = float(gTarvel.mCamera.mViewport.Y);
    const float bottom = top + float(gTarvel.mCamera.mViewport.Height);
    // Window coordinates are scaled to the render resolution before the test.
    const float py = float(y) * graphics.mScaleY;
    const float px = float(x) * graphics.mScaleX;
    if (!(py > top && py < bottom))
        return false;
    // The pick ray runs from distance 1 to distance 5000 along the view through the pixel.
    D3DXVECTOR3 nearPoint(px, py, view.DepthFromDistance(1.0f));
    D3DXVECTOR3 farPoint(px, py, view.DepthFromDistance(5000.0f));
    view.Unproject(&nearPoint);
    view.Unproject(&farPoint);
    const AnimCore::Ray ray(AnimCore::Vector3(nearPoint.x, nearPoint.y, nearPoint.z),
                            AnimCore::Vector3(farPoint.x, farPoint.y, farPoint.z));
    // Tests the instance's level-0 meshes at their current pose.
    return mInstance->IntersectsMesh(0, ray) != nullptr;
}

// ---- Savegame ------------------------------------------------------------------

void cTarvelMobile::Save(cTarvelSavegame& savegame)
{
    savegame.WriteString("File", mFile);
    savegame.WriteInt("ColorOverride", int32_t(mColorOverride));
    savegame.WriteInt("Cached", mCached ? 1 : 0);
    savegame.WriteInt("GlobalCached", mGlobalCached ? 1 : 0);
    savegame.WriteInt("ShadowMesh", mShadowMesh ? 1 : 0);
    savegame.WriteInt("UsePPL", mUsePPL ? 1 : 0);
    savegame.WriteVec3("Position", &mPosition.x);
    savegame.WriteVec4("Rotation", &mRotation.x);
    savegame.WriteInt("LinkBone", mLinkBone);
    savegame.WriteInt("Free", mFree ? 1 : 0);
    savegame.WriteInt("Visible", mVisible ? 1 : 0);
    savegame.WriteString("FreeID", mFreeID);
    savegame.WriteString("Symbol", mSymbol);
    // The base animation is stored by name only, in its own element.
    if (mBaseAnimation) {
        savegame.AddElement("BaseAnim");
        savegame.WriteString("File", mBaseAnimation->mName);
        savegame.LeaveElement();
    }
}

void cTarvelMobile::LoadState(cTarvelSavegame& savegame)
{
    const cTarvelString file = savegame.ReadString("File", "");
    // A mobile saved without an actor has nothing to load.
    if (file.Length() > 0)
        Load(file);
    mColorOverride = uint32_t(savegame.ReadInt("ColorOverride", 0));
    savegame.ReadVec3("Position", &mPosition.x);
    savegame.ReadVec4("Rotation", &mRotation.x);
    // Only a node of the actor can be the link bone.
    mLinkBone = savegame.ReadInt("LinkBone", -1);
    // Any value below -1, or a bone beyond the loaded actor's nodes, becomes -1, as does any bone
    // when no actor loaded.
    if (mLinkBone < -1 || !mActor || mLinkBone >= int32_t(mActor->GetNumNodes()))
        mLinkBone = -1;
    mFree = savegame.ReadInt("Free", 0) != 0;
    mVisible = savegame.ReadInt("Visible", 1) != 0;
    mFreeID = savegame.ReadString("FreeID", "");
    mSymbol = savegame.ReadString("Symbol", "");
    // Pushes the restored transform into the freshly created instance.
    UpdateWorldTransform();
    if (savegame.EnterElement("BaseAnim")) {
        const cTarvelString name = savegame.ReadString("File", "");
        savegame.LeaveElement();
        // Set last, after the instance exists and carries its restored transform.
        SetBaseAnimation(name.c_str());
    }
}
