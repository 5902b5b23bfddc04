/*
 * Loads D3DX effects and binds named techniques of them for the renderer, then drives drawing and
 * parameter values through whichever binding is current. Init reads a packed library resource into
 * memory entries, then fills the fixed table of named bindings through LoadShader. LoadShader
 * looks for an already compiled effect, then a loose .fx file, then a packed entry, and compiles
 * each effect into the one effect pool so shared parameters hold one value across its effects. Use
 * selects a binding, and drawing runs Begin, then NextPass until it returns false, then End. The
 * transform setters write matrices through the matrix binding's effect and mirror them to the
 * device's fixed-function transforms, and Shutdown frees entries, effects, bindings and the pool.
 */
#include "engine/render/shader_lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/tarvel.h"
#include "engine/render/image.h"

namespace {

// Passed as the source location to every FatalError call here.
constexpr const char* kSourceFile = ".\\source\\class_shaderlib";

// One row of the named binding table: the effect to load, the technique to find in it, and whether
// a miss ends the engine through FatalError or only returns false to Init.
struct sNamedBinding {
    const char* effect;
    const char* technique;
    bool fatal;
};

// Row order is the slot order of mNamed, so UseNamed(i) draws with row i. Every row marked false
// lies inside one of the per-pixel groups below, so a failure outside those groups is always
// fatal.
constexpr sNamedBinding kNamed[cTarvelShaderLib::kNamedBindings] = {
    {"image_basic", "image_basic", true},
    {"image_basic", "image_blended", true},
    {"image_basic", "image_blended_nozwrite", true},
    {"image_basic", "image_blended_noalpha", true},
    {"text", "text_basic", true},
    {"text", "text_blended", true},
    {"scenery_unlit", "scenery_unlit", true},
    {"scenery_depthset", "scenery_depthset", true},
    {"scenery_lit", "scenery_lit", true},
    {"scenery_cmv", "scenery_cmv", true},
    {"scenery_cmv", "scenery_cmva", true},
    {"mobile_basic", "one_light", true},
    {"mobile_basic", "two_lights", true},
    {"mobile_basic", "three_lights", true},
    {"mobile_basic", "four_lights", true},
    {"mobile_basic", "five_lights", true},
    {"mobile_basic", "six_lights", true},
    {"mobile_normal", "one_light", false},
    {"mobile_normal", "two_lights", false},
    {"mobile_normal", "three_lights", false},
    {"mobile_normal", "four_lights", false},
    {"mobile_normal", "five_lights", false},
    {"mobile_normal", "six_lights", false},
    {"mobile_hair", "one_light", true},
    {"mobile_hair", "two_lights", true},
    {"mobile_hair", "three_lights", true},
    {"mobile_hair", "four_lights", true},
    {"mobile_hair_normal", "one_light", false},
    {"mobile_hair_normal", "two_lights", false},
    {"mobile_hair_normal", "three_lights", false},
    {"mobile_hair_normal", "four_lights", false},
    {"shadow_cast", "cast_mobile", true},
    {"shadow_scenery", "base", true},
    {"shadow_scenery", "notex", true},
    {"shadow_mobile", "base", true},
    {"shadow_mobile", "notex", true},
};

// The per-pixel groups: the first binding that fails leaves the rest of its
// group unbound and turns per-pixel lighting off.
constexpr int kPerPixelGroups[2][2] = {{17, 22}, {27, 30}};

// strnlen stops at the field's size, so a name that fills the whole field with no NUL gives the
// field's size rather than running past it.
size_t EntryNameLength(const sShaderLibEntry& entry)
{
    return strnlen(entry.name, sizeof entry.name);
}

// The message with what the effect compiler gave as its reason, if anything,
// on the next line; the buffer is released.
cTarvelString WithCompilerErrors(const cTarvelString& message, ID3DXBuffer* errors)
{
    cTarvelString text = message;
    if (errors) {
        const char* data = static_cast<const char*>(errors->GetBufferPointer());
        // The text is bounded by the buffer size, so an unterminated buffer adds at most that many
        // characters; a null pointer or empty text adds nothing.
        const uint32_t length = data ? uint32_t(strnlen(data, errors->GetBufferSize())) : 0;
        if (length > 0)
            text += cTarvelString("\n") + cTarvelString(data, length);
        // Released here whatever it held, so callers must not use errors afterwards.
        errors->Release();
    }
    return text;
}

} // namespace

cTarvelShader::cTarvelShader(const cTarvelString& name) : mName(name), mEffect(nullptr) {}

// The shader owns its effect and releases it once, here.
cTarvelShader::~cTarvelShader()
{
    if (mEffect)
        mEffect->Release();
}

// Returns false only when the resource cannot be opened, which LoadShader treats as the file being
// absent; a compile failure is reported through FatalError with the compiler's text.
bool cTarvelShader::LoadFromSourceFile(const cTarvelString& fileName)
{
    cTarvelResource& resources = gTarvel.mResources;
    int slot = resources.OpenResource(fileName.c_str(), kResourceOther);
    if (slot == -1)
        return false;
    uint32_t size = resources.GetSize(slot);
    // The slot is closed as soon as the whole resource is read into one block, and the block is
    // freed right after D3DXCreateEffect.
    uint8_t* block = resources.ReadBlock(slot, size);
    resources.CloseResource(slot);
    ID3DXBuffer* errors = nullptr;
    // Compiling into the library's pool is what lets parameters declared shared keep one value
    // across the pool's effects.
    HRESULT result = D3DXCreateEffect(gTarvel.mGraphics.mDevice, block, size, nullptr, nullptr, 0,
                                      gTarvel.mShaders.mPool, &mEffect, &errors);
    std::free(block);
    // The message is built on success too, so the error buffer is released on both paths.
    const cTarvelString text =
        WithCompilerErrors(cTarvelString("Shaderfile ") + fileName + " could not be loaded or compiled.", errors);
    if (FAILED(result)) {
        // Nulled so the destructor and the device hooks skip this shader.
        mEffect = nullptr;
        gTarvel.FatalError(1, kSourceFile, 41, "cTarvelShader::LoadFromSourceFile", text, uint32_t(result));
    }
    return true;
}

// Compiles a packed entry's bytes into the shared pool; the caller keeps ownership of data and
// frees it afterwards.
HRESULT cTarvelShader::LoadFromMemory(const void* data, uint32_t size)
{
    ID3DXBuffer* errors = nullptr;
    HRESULT result = D3DXCreateEffect(gTarvel.mGraphics.mDevice, data, size, nullptr, nullptr, 0,
                                      gTarvel.mShaders.mPool, &mEffect, &errors);
    const cTarvelString text = WithCompilerErrors("Shaderfile could not be initialized.", errors);
    if (FAILED(result)) {
        mEffect = nullptr;
        gTarvel.FatalError(1, kSourceFile, 54, "cTarvelShader::LoadFromMemory", text, uint32_t(result));
    }
    return result;
}

// Walks every technique valid on the device, in the effect's order, and takes one whose name
// starts with the requested name and is at most one character longer; later matches overwrite
// earlier ones, so the last wins. With "one_light" (n = 9), "one_light" and "one_lights" (10)
// match, "one_lightsXY" (12) is too long, and "one_ligh" differs within the first 9 characters.
bool cTarvelShader::GetTechnique(const cTarvelString& technique, cTarvelShaderBinding* binding, bool fatal)
{
    const size_t n = technique.Length();
    bool found = false;
    if (mEffect) {
        D3DXHANDLE handle = nullptr;
        for (;;) {
            D3DXHANDLE next = nullptr;
            // FindNextValidTechnique skips techniques the device cannot run, so a shader model 3
            // technique on a model 2 device is never seen.
            if (FAILED(mEffect->FindNextValidTechnique(handle, &next)) || !next)
                break;
            handle = next;
            D3DXTECHNIQUE_DESC desc{};
            if (FAILED(mEffect->GetTechniqueDesc(handle, &desc)) || !desc.Name)
                continue;
            if (std::strlen(desc.Name) <= n + 1 && std::strncmp(desc.Name, technique.c_str(), n) == 0) {
                binding->technique = handle;
                binding->techniqueName = desc.Name;
                binding->passes = desc.Passes;
                binding->annotations = desc.Annotations;
                found = true;
            }
        }
    }
    // LoadShader clears the binding before calling here, so a miss leaves the technique fields
    // empty.
    if (!found) {
        if (fatal)
            gTarvel.FatalError(0, kSourceFile, 82, "cTarvelShader::GetTechnique",
                               cTarvelString("No valid technique ") + technique + " of shader " + mName +
                                   " found.",
                               0);
        return false;
    }
    // Each success is logged to stdout and flushed at once.
    std::printf("Valid technique %s of shader %s found.\n", binding->techniqueName, mName.c_str());
    std::fflush(stdout);
    return true;
}

// All named bindings start empty, so rows Init skips keep a null shader and technique.
cTarvelShaderLib::cTarvelShaderLib()
    : mNamed{}, mCurrent(nullptr), mPool(nullptr), mPassCount(0), mPass(0)
{
}

// Shutdown nulls and clears everything it frees, so a second call releases nothing twice.
cTarvelShaderLib::~cTarvelShaderLib()
{
    Shutdown();
}

// Reads the packed library, then binds every row of kNamed; it always returns 0, so failures
// surface only through FatalError or the per-pixel lighting switch.
int cTarvelShaderLib::Init()
{
    std::printf("Initializing shader library...\n");
    // The pool is made once and kept until Shutdown, so every effect compiled later joins the same
    // pool.
    if (!mPool)
        D3DXCreateEffectPool(&mPool);

    cTarvelResource& resources = gTarvel.mResources;
    const char* name = nullptr;
    // shaderlibd is preferred and shaderlib read only when it is absent; with neither, every
    // effect must come from loose .fx files.
    if (resources.Exists("shaderlibd", kResourceOther))
        name = "shaderlibd";
    else if (resources.Exists("shaderlib", kResourceOther))
        name = "shaderlib";
    int slot = name ? resources.OpenResource(name, kResourceOther) : -1;
    if (slot != -1) {
        // Header: a 32-byte library name, then a 4-byte build number; the copy adds the terminator
        // the name field may lack.
        uint8_t header[36];
        resources.Read(slot, header, sizeof header);
        char libraryName[33];
        std::memcpy(libraryName, header, 32);
        libraryName[32] = '\0';
        uint32_t build;
        std::memcpy(&build, header + 32, 4);
        std::printf("Shader library loaded: %s, Build %d\n", libraryName, int32_t(build));
        for (;;) {
            // A library that ends without its closing entry ends here too.
            uint32_t position = uint32_t(resources.GetResourcePos(slot, false));
            if (position >= resources.GetSize(slot))
                break;
            // Each entry is a name field, a 4-byte little-endian size and that many bytes of
            // effect source; a size of 0 closes the list.
            sShaderLibEntry entry{};
            resources.Read(slot, entry.name, sizeof entry.name);
            uint8_t size[4];
            resources.Read(slot, size, sizeof size);
            // Assembled byte by byte so the value is little-endian on any host: bytes 0x10 0x02
            // 0x00 0x00 give 0x210, which is 528.
            entry.size = uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16 |
                         uint32_t(size[3]) << 24;
            if (entry.size == 0)
                break;
            // The archive refuses a size past the resource's end.
            entry.data = resources.ReadBlock(slot, entry.size);
            // Entries keep their data until LoadShader compiles and frees them or Shutdown frees
            // the rest; a duplicate name is kept too, but once the first is compiled later
            // requests find that effect by name first.
            mEntries.Add(entry);
        }
        resources.CloseResource(slot);
    }

    // The four image rows load first, in this order; all are fatal, so any miss here ends the
    // engine.
    static constexpr int kOrder[] = {0, 1, 3, 2};
    for (int index : kOrder)
        LoadShader(kNamed[index].effect, kNamed[index].technique, &mNamed[index], kNamed[index].fatal);
    // From row 4 on, a non-fatal row that fails ends its inclusive group: in group 17 to 22, a
    // failure at 19 sets index to 22, the increment moves on to 23, and rows 20 to 22 are never
    // loaded.
    for (int index = 4; index < kNamedBindings; ++index) {
        const int* group = nullptr;
        for (const auto& g : kPerPixelGroups)
            if (index >= g[0] && index <= g[1])
                group = g;
        // The binding that failed keeps its effect record with no
        // technique; the rest of its group stays empty.
        if (!LoadShader(kNamed[index].effect, kNamed[index].technique, &mNamed[index], kNamed[index].fatal) &&
            group) {
            // One failed group turns lighting off for the whole engine, even if the other group
            // bound fully.
            gTarvel.mConfig.PerPixelLighting = 0;
            index = group[1];
        }
    }
    return 0;
}

// Fills binding from, in order: an effect already compiled under that exact name, a loose
// <effect>.fx file, then the first packed entry of that exact name. The binding is cleared first,
// so on a miss it holds nothing, or only the shader when the effect was found but the technique
// was not.
bool cTarvelShaderLib::LoadShader(cTarvelString effect, cTarvelString technique, cTarvelShaderBinding* binding,
                                  bool fatal)
{
    ClearBinding(binding);
    for (int i = 0; i < mEffects.Count(); ++i) {
        cTarvelShader* shader = mEffects[i];
        // Matching by name means each effect name is compiled once; later requests for other
        // techniques of it reuse it here.
        if (std::strcmp(shader->mName.c_str(), effect.c_str()) == 0) {
            binding->shader = shader;
            return shader->GetTechnique(technique, binding, fatal);
        }
    }

    cTarvelResource& resources = gTarvel.mResources;
    cTarvelString fileName = effect + ".fx";
    // A loose file wins over a packed entry of the same name, which then stays in mEntries unused
    // unless the file cannot be opened.
    if (resources.Exists(fileName.c_str(), kResourceOther)) {
        auto* shader = new cTarvelShader(effect);
        mEffects.Add(shader);
        // A file that cannot be opened counts as not found.
        if (shader->LoadFromSourceFile(fileName)) {
            binding->shader = shader;
            return shader->GetTechnique(technique, binding, fatal);
        }
        // Undone so a failed open leaves no shader under this name and the packed search below can
        // still supply it.
        mEffects.RemoveAt(mEffects.Count() - 1);
        delete shader;
    }

    const size_t length = effect.Length();
    for (int i = 0; i < mEntries.Count(); ++i) {
        sShaderLibEntry& entry = mEntries[i];
        // Names compare by length and bytes, so "mobile" does not match "mobile_basic", and a name
        // filling its field matches only a request of that full length.
        if (EntryNameLength(entry) != length || std::memcmp(entry.name, effect.c_str(), length) != 0)
            continue;
        auto* shader = new cTarvelShader(effect);
        mEffects.Add(shader);
        // Set before compiling and searching, so a binding whose technique is missing still points
        // at the effect.
        binding->shader = shader;
        shader->LoadFromMemory(entry.data, entry.size);
        const bool found = shader->GetTechnique(technique, binding, fatal);
        // The source is freed and the entry dropped once compiled; the effect is found by name in
        // mEffects from now on.
        std::free(mEntries[i].data);
        mEntries.RemoveAt(i);
        return found;
    }

    // Reached only when no compiled effect, loose file or packed entry has this name.
    if (fatal)
        gTarvel.FatalError(0, kSourceFile, 246, "cTarvelShader::LoadShader",
                           cTarvelString("Shader ") + effect + " not found in library.", 0);
    return false;
}

// Ends a running effect before anything is freed, and clears mCurrent so later Begin, NextPass and
// End calls do nothing.
void cTarvelShaderLib::Shutdown()
{
    if (mCurrent && mCurrent->mEffect)
        mCurrent->mEffect->End();
    mCurrent = nullptr;
    for (int i = 0; i < mEntries.Count(); ++i)
        std::free(mEntries[i].data);
    mEntries.Clear();
    // Deleting the shaders releases their effects; the bindings are cleared next because they
    // point at these shaders.
    for (int i = 0; i < mEffects.Count(); ++i)
        delete mEffects[i];
    mEffects.Clear();
    for (cTarvelShaderBinding& binding : mNamed)
        ClearBinding(&binding);
    // Nothing is left to share values through.
    if (mPool) {
        mPool->Release();
        mPool = nullptr;
    }
}

// Forwarded to each loaded effect around a device reset; shaders whose effect failed to compile
// are skipped.
void cTarvelShaderLib::OnLostDevice()
{
    for (int i = 0; i < mEffects.Count(); ++i)
        if (mEffects[i]->mEffect)
            mEffects[i]->mEffect->OnLostDevice();
}

// The counterpart of OnLostDevice, for the same effects.
void cTarvelShaderLib::OnResetDevice()
{
    for (int i = 0; i < mEffects.Count(); ++i)
        if (mEffects[i]->mEffect)
            mEffects[i]->mEffect->OnResetDevice();
}

// A value-initialized binding has a null shader, technique and name and zero counts.
void cTarvelShaderLib::ClearBinding(cTarvelShaderBinding* binding)
{
    *binding = cTarvelShaderBinding{};
}

// Ends the effect that was current, whether or not Begin ran, then makes this binding current with
// its technique set and the pass counter reset. A binding with no shader, no effect, no technique,
// or a technique D3DX refuses leaves nothing current, so the following Begin, NextPass and End do
// nothing.
void cTarvelShaderLib::Use(const cTarvelShaderBinding* binding)
{
    if (mCurrent && mCurrent->mEffect)
        mCurrent->mEffect->End();
    mCurrent = binding->shader;
    if (mCurrent && mCurrent->mEffect && binding->technique &&
        SUCCEEDED(mCurrent->mEffect->SetTechnique(binding->technique))) {
        mPass = 0;
        return;
    }
    mCurrent = nullptr;
}

void cTarvelShaderLib::UseNamed(int index)
{
    Use(&mNamed[index]);
}

// Starts the current technique and records its pass count for NextPass; mPass is reset by Use and
// Restart, not here.
void cTarvelShaderLib::Begin()
{
    if (!mCurrent)
        return;
    UINT passes = 0;
    mCurrent->mEffect->Begin(&passes, 0);
    mPassCount = passes;
}

// Ends the previous pass and begins the next, so draws go between calls: with two passes, call 1
// begins pass 0, call 2 ends 0 and begins 1, call 3 ends 1 and returns false.
bool cTarvelShaderLib::NextPass()
{
    if (!mCurrent)
        return false;
    ID3DXEffect* effect = mCurrent->mEffect;
    if (mPass > 0)
        effect->EndPass();
    if (mPass >= mPassCount)
        return false;
    effect->BeginPass(mPass);
    ++mPass;
    return true;
}

// After End nothing is current until the next Use, so Begin does nothing.
void cTarvelShaderLib::End()
{
    if (!mCurrent)
        return;
    mCurrent->mEffect->End();
    mCurrent = nullptr;
}

// Runs the current technique again from its first pass; the effect is ended first only when a pass
// was started.
void cTarvelShaderLib::Restart()
{
    if (!mCurrent)
        return;
    ID3DXEffect* effect = mCurrent->mEffect;
    if (mPass > 0) {
        effect->End();
        mPass = 0;
    }
    UINT passes = 0;
    effect->Begin(&passes, 0);
    mPassCount = passes;
}

// A null binding means the current effect, so setters can target whatever Use selected; a missing
// shader gives null and the setter does nothing.
ID3DXEffect* cTarvelShaderLib::EffectOf(const cTarvelShaderBinding* binding) const
{
    const cTarvelShader* shader = binding ? binding->shader : mCurrent;
    return shader ? shader->mEffect : nullptr;
}

// Every matrix setter writes through this one binding's effect; through the pool, shared
// parameters set there are seen by the other effects too.
ID3DXEffect* cTarvelShaderLib::MatrixEffect() const
{
    return EffectOf(&mNamed[kMatrixBinding]);
}

void cTarvelShaderLib::SetTexture(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, cTarvelImage* image)
{
    // A null image clears the texture parameter; otherwise the image's current frame is bound.
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetTexture(parameter, image ? image->GetCurrentFrame() : nullptr);
}

void cTarvelShaderLib::SetTextureRaw(const cTarvelShaderBinding* binding, D3DXHANDLE parameter,
                                     IDirect3DBaseTexture9* texture)
{
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetTexture(parameter, texture);
}

void cTarvelShaderLib::SetInt(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, int32_t value)
{
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetInt(parameter, value);
}

void cTarvelShaderLib::SetBool(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, bool value)
{
    // D3DX takes a BOOL, so true goes as 1 and false as 0.
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetBool(parameter, value ? 1 : 0);
}

void cTarvelShaderLib::SetFloat(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, float value)
{
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetFloat(parameter, value);
}

// Sent as a float array of 2; SetFloat3 and SetFloat4 do the same with 3 and 4 values.
void cTarvelShaderLib::SetFloat2(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, float x, float y)
{
    const float values[2] = {x, y};
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetFloatArray(parameter, values, 2);
}

void cTarvelShaderLib::SetFloat3(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, float x, float y,
                                 float z)
{
    const float values[3] = {x, y, z};
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetFloatArray(parameter, values, 3);
}

void cTarvelShaderLib::SetFloat4(const cTarvelShaderBinding* binding, D3DXHANDLE parameter, float x, float y,
                                 float z, float w)
{
    const float values[4] = {x, y, z, w};
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetFloatArray(parameter, values, 4);
}

void cTarvelShaderLib::SetMatrix(const cTarvelShaderBinding* binding, D3DXHANDLE parameter,
                                 const D3DXMATRIX* matrix)
{
    if (ID3DXEffect* effect = EffectOf(binding))
        effect->SetMatrix(parameter, matrix);
}

// Writes the world's inverse and its transpose. Example: scale 2 then translate (1, 2, 3) inverts
// to scale 0.5 then translate (-0.5, -1, -1.5).
void cTarvelShaderLib::SetWorldDependent(ID3DXEffect* effect, const D3DXMATRIX* world)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, world);
    effect->SetMatrix("WorldInv", &inverse);
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &inverse);
    effect->SetMatrix("WorldInvTrans", &transposed);
}

// Products follow the row-vector order world, then view, then projection: WorldView is world times
// view, and WorldViewProj is world times the camera's view-projection. ViewInv and ViewProj come
// from the camera as they are; the same matrices then go to the device when one exists.
void cTarvelShaderLib::SetCameraTransforms(const cTarvelCamera* camera, const D3DXMATRIX* world)
{
    if (ID3DXEffect* effect = MatrixEffect()) {
        effect->SetMatrix("World", world);
        effect->SetMatrix("View", &camera->mView);
        D3DXMATRIX product;
        D3DXMatrixMultiply(&product, world, &camera->mView);
        effect->SetMatrix("WorldView", &product);
        effect->SetMatrix("ViewInv", &camera->mViewInv);
        effect->SetMatrix("Proj", &camera->mProj);
        effect->SetMatrix("ViewProj", &camera->mViewProj);
        D3DXMatrixMultiply(&product, world, &camera->mViewProj);
        effect->SetMatrix("WorldViewProj", &product);
        SetWorldDependent(effect, world);
    }
    IDirect3DDevice9* device = gTarvel.mGraphics.mDevice;
    if (device) {
        device->SetTransform(D3DTS_VIEW, &camera->mView);
        device->SetTransform(D3DTS_PROJECTION, &camera->mProj);
        device->SetTransform(D3DTS_WORLD, world);
    }
}

// Like SetCameraTransforms, but ViewInv and ViewProj are computed here; the one buffer is reused
// for ViewInv, then WorldView, then WorldViewProj.
void cTarvelShaderLib::SetTransforms(const D3DXMATRIX* view, const D3DXMATRIX* projection, const D3DXMATRIX* world)
{
    if (ID3DXEffect* effect = MatrixEffect()) {
        effect->SetMatrix("World", world);
        effect->SetMatrix("View", view);
        D3DXMATRIX matrix;
        D3DXMatrixInverse(&matrix, nullptr, view);
        effect->SetMatrix("ViewInv", &matrix);
        D3DXMatrixMultiply(&matrix, world, view);
        effect->SetMatrix("WorldView", &matrix);
        effect->SetMatrix("Proj", projection);
        D3DXMATRIX viewProj;
        D3DXMatrixMultiply(&viewProj, view, projection);
        effect->SetMatrix("ViewProj", &viewProj);
        D3DXMatrixMultiply(&matrix, world, &viewProj);
        effect->SetMatrix("WorldViewProj", &matrix);
        SetWorldDependent(effect, world);
    }
    IDirect3DDevice9* device = gTarvel.mGraphics.mDevice;
    if (device) {
        device->SetTransform(D3DTS_VIEW, view);
        device->SetTransform(D3DTS_PROJECTION, projection);
        device->SetTransform(D3DTS_WORLD, world);
    }
}

// Changes only the values that depend on the world matrix: View and ViewProj are read back from
// the effect, so SetCameraTransforms or SetTransforms must have run first.
void cTarvelShaderLib::SetWorldTransform(const D3DXMATRIX* world)
{
    if (ID3DXEffect* effect = MatrixEffect()) {
        effect->SetMatrix("World", world);
        D3DXMATRIX read;
        D3DXMATRIX product;
        effect->GetMatrix("View", &read);
        D3DXMatrixMultiply(&product, world, &read);
        effect->SetMatrix("WorldView", &product);
        effect->GetMatrix("ViewProj", &read);
        D3DXMatrixMultiply(&product, world, &read);
        effect->SetMatrix("WorldViewProj", &product);
        SetWorldDependent(effect, world);
    }
    if (IDirect3DDevice9* device = gTarvel.mGraphics.mDevice)
        device->SetTransform(D3DTS_WORLD, world);
}
