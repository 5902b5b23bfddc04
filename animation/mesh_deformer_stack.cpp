/*
 * Runs a mesh's deformers in list order each frame after putting the mesh back to its original
 * vertex values. The stack owns the deformers, deleting them on destruction, in
 * RemoveAllDeformersByType and when an insert fails. When the first enabled deformer deforms the
 * stack's own mesh, its UpdateFromOriginals replaces the separate reset, so it can rebuild
 * positions, normals and tangents from their originals without copying them back. The base
 * versions of UpdateFromOriginals and ResetAllButRebuiltLayers are also defined here.
 */
#include "animation/mesh_deformer_stack.h"

#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/vertex_attribute_layer.h"

namespace Anim {

// By default this does a full reset followed by Update, the same as the stack does when the first
// deformer works on another mesh.
void MeshDeformer::UpdateFromOriginals(ActorInstance* actorInstance, Node* node, float timeDelta) {
  if (mMesh != nullptr) mMesh->ResetToOriginalData();
  Update(actorInstance, node, timeDelta);
}

// Expects mMesh to be non-null. Only the first layer of each of the three types is spared, so a
// second positions layer is still reset.
void MeshDeformer::ResetAllButRebuiltLayers(VertexAttributeLayer* (&rebuilt)[3]) {
  rebuilt[0] = mMesh->FindVertexAttributeLayer(LAYERTYPE_POSITIONS, 0);
  rebuilt[1] = mMesh->FindVertexAttributeLayer(LAYERTYPE_NORMALS, 0);
  rebuilt[2] = mMesh->FindVertexAttributeLayer(LAYERTYPE_TANGENTS, 0);
  // The deformers never write the other layers (original vertex numbers, texture
  // coordinates, colours): their copy is put off until something asks for their
  // values, so a layer nobody reads this frame is not copied at all.
  for (uint32_t i = 0; i < mMesh->GetNumVertexAttributeLayers(); ++i) {
    VertexAttributeLayer* layer = mMesh->GetVertexAttributeLayer(i);
    if (layer == rebuilt[0] || layer == rebuilt[1] || layer == rebuilt[2]) continue;
    if (layer->IsAbstractDataClass()) {
      static_cast<VertexAttributeLayerAbstractData*>(layer)->DeferResetToOriginalData();
    } else {
      layer->ResetToOriginalData();
    }
  }
}

MeshDeformerStack::MeshDeformerStack(Mesh* mesh)
    : mDeformers(MEMCATEGORY_MESHDEFORMER), mMesh(mesh) {}

MeshDeformerStack::~MeshDeformerStack() {
  for (uint32_t i = mDeformers.GetLength(); i-- > 0;) AnimCore::Delete(mDeformers[i]);
  mDeformers.Clear();
}

void MeshDeformerStack::Update(ActorInstance* actorInstance, Node* node, float timeDelta) {
  if (mDeformers.IsEmpty()) return;
  uint32_t next = 0;
  while (next < mDeformers.GetLength() && !mDeformers[next]->IsEnabled()) ++next;
  // The first deformer, when it deforms this mesh, takes the reset over itself (the
  // skin and morph deformers read the original values in place of their copies).
  if (next < mDeformers.GetLength() && mMesh != nullptr && mDeformers[next]->GetMesh() == mMesh) {
    mDeformers[next]->UpdateFromOriginals(actorInstance, node, timeDelta);
    ++next;
  } else {
    if (mMesh != nullptr) mMesh->ResetToOriginalData();
  }
  for (; next < mDeformers.GetLength(); ++next) {
    MeshDeformer* deformer = mDeformers[next];
    if (deformer->IsEnabled()) deformer->Update(actorInstance, node, timeDelta);
  }
}

bool MeshDeformerStack::AddDeformer(MeshDeformer* deformer) {
  return InsertDeformer(mDeformers.GetLength(), deformer);
}

bool MeshDeformerStack::InsertDeformer(uint32_t index, MeshDeformer* deformer) {
  if (deformer == nullptr) return false;
  // An index past the end appends. The stack owns the deformer from here on and deletes it if the
  // insert fails.
  if (index > mDeformers.GetLength()) index = mDeformers.GetLength();
  if (mDeformers.Insert(index, deformer)) return true;
  AnimCore::Delete(deformer);
  return false;
}

bool MeshDeformerStack::RemoveDeformer(MeshDeformer* deformer) {
  // Only unlinks the deformer; it is not deleted here.
  return mDeformers.RemoveByValue(deformer);
}

uint32_t MeshDeformerStack::RemoveAllDeformersByType(uint32_t type) {
  uint32_t removed = 0;
  for (uint32_t i = 0; i < mDeformers.GetLength();) {
    if (mDeformers[i]->GetType() == type) {
      AnimCore::Delete(mDeformers[i]);
      // i is not advanced after a removal, because the next deformer has moved into position i.
      mDeformers.Remove(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

MeshDeformer* MeshDeformerStack::FindDeformerByMesh(const Mesh* mesh) const {
  for (MeshDeformer* deformer : mDeformers) {
    if (deformer->GetMesh() == mesh) return deformer;
  }
  return nullptr;
}

void MeshDeformerStack::ReinitializeDeformers(Actor* actor) {
  for (MeshDeformer* deformer : mDeformers) deformer->Reinitialize(actor);
}

MeshDeformerStack* MeshDeformerStack::Clone(Mesh* mesh, Actor* actor) const {
  MeshDeformerStack* clone = AnimCore::New<MeshDeformerStack>(MEMCATEGORY_MESHDEFORMER, mesh);
  if (clone == nullptr) return nullptr;
  for (const MeshDeformer* deformer : mDeformers) {
    // A null clone from a deformer makes AddDeformer fail. Deleting the partial stack then deletes
    // the deformers already added.
    if (!clone->AddDeformer(deformer->Clone(mesh, actor))) {
      AnimCore::Delete(clone);
      return nullptr;
    }
  }
  return clone;
}

}  // namespace Anim
