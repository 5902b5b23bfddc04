/*
 * Holds an actor's node list, root node indices, dependencies, and per-level-of-detail material
 * lists and morph setups, all sized together by level count. Nodes, materials and morph setups
 * handed in become the actor's: every add or set path deletes its argument when it cannot store
 * it. AddNode keeps each node's index equal to its position in mNodes and to its slot in the
 * transform data. AddLODLevel grows every per-level list by one entry, taken from another actor's
 * level 0. The destructor frees owned content before it notifies the actor manager and the motion
 * event handler.
 */
#include "animation/actor.h"

#include <cstring>

#include "animation/actor_manager.h"
#include "animation/anim_manager.h"
#include "animation/memory_categories.h"
#include "animation/motion_event_handler.h"

namespace Anim {
namespace {

// Grows a list of per-LOD material lists, giving the new lists the actor's category.
bool ResizeMaterialLists(AnimCore::Array<AnimCore::Array<AnimCore::Pointer<Material>>>& lists,
                         uint32_t numLevels) {
  // Only the lists added past the old length get the category; existing lists keep their contents.
  // Example: growing from 1 to 3 levels touches indices 1 and 2.
  const uint32_t old = lists.GetLength();
  if (!lists.Resize(numLevels)) return false;
  for (uint32_t i = old; i < numLevels; ++i) lists[i].SetMemoryCategory(MEMCATEGORY_ACTOR);
  return true;
}

}  // namespace

Actor::Actor(const char* name)
    : mCurrentPose(MEMCATEGORY_LOCALPOSE),
      mMotionPose(MEMCATEGORY_LOCALPOSE),
      mPoseLanes(MEMCATEGORY_LOCALPOSE),
      mNodes(MEMCATEGORY_ACTOR),
      mDependencies(MEMCATEGORY_ACTOR),
      mName(name),
      mRootNodes(MEMCATEGORY_ACTOR),
      mMaterials(MEMCATEGORY_ACTOR),
      mMorphSetups(MEMCATEGORY_ACTOR) {
  (void)mReserved;
  // Level 0 always has a material list and a morph setup slot, matching mNumLODLevels starting at
  // 1.
  ResizeMaterialLists(mMaterials, 1);
  mMorphSetups.Resize(1);
}

Actor::~Actor() {
  // Owned materials, nodes and morph setups are released first; the manager and handler are told
  // about this actor only afterwards, while the object still exists.
  RemoveAllMaterials();
  for (uint32_t i = 0; i < mNodes.GetLength(); ++i) AnimCore::Delete(mNodes[i]);
  mNodes.Clear();
  RemoveAllMorphSetups(true);
  if (ActorManager* manager = GetActorManager(); manager != nullptr) {
    manager->UnregisterActor(this);
  }
  if (MotionEventHandler* handler = GetMotionEventHandler(); handler != nullptr) {
    handler->OnDeleteActor(this);
  }
  mDependencies.Clear();
  mRootNodes.Clear();
  mMaterials.Clear();
  mMorphSetups.Clear();
  mCurrentPose.Clear();
  mMotionPose.Clear();
  mPoseLanes.Clear();
  mTransformData.Release();
}

bool Actor::AddNode(Node* node) {
  if (node == nullptr) return false;
  // Both the array slot and the transform-data slot are secured before the index is assigned, so a
  // failure leaves both arrays unchanged in length and the node is deleted as promised.
  if (!mNodes.Reserve(mNodes.GetLength() + 1) || !mTransformData.AddNode()) {
    AnimCore::Delete(node);
    return false;
  }
  // The index is the length before adding, e.g. the third node added gets index 2.
  node->SetIndex(mNodes.GetLength());
  mNodes.Add(node);
  return true;
}

Node* Actor::FindNodeByID(uint32_t id) const {
  // Linear search in node order, so with duplicate IDs the lowest-indexed node wins.
  for (Node* node : mNodes) {
    if (node->GetID() == id) return node;
  }
  return nullptr;
}

Node* Actor::FindNodeByName(const char* name) const {
  // A null name returns null before strcmp is reached.
  if (name == nullptr) return nullptr;
  for (Node* node : mNodes) {
    if (std::strcmp(node->GetName(), name) == 0) return node;
  }
  return nullptr;
}

uint32_t Actor::GetNumMaterials(uint32_t lod) const {
  return lod < mMaterials.GetLength() ? mMaterials[lod].GetLength() : 0;
}

Material* Actor::GetMaterial(uint32_t lod, uint32_t index) const {
  if (lod >= mMaterials.GetLength() || index >= mMaterials[lod].GetLength()) return nullptr;
  return mMaterials[lod][index].Get();
}

AnimCore::Array<AnimCore::Pointer<Material>>* Actor::GetMaterialPointers(uint32_t lod) {
  return lod < mMaterials.GetLength() ? &mMaterials[lod] : nullptr;
}

bool Actor::AddMaterial(uint32_t lod, Material* material) {
  if (material == nullptr) return false;
  // An empty slot is appended first so a failed grow is caught before the material is stored; the
  // material then goes into that last slot.
  if (lod >= mMaterials.GetLength() || !mMaterials[lod].Add(AnimCore::Pointer<Material>())) {
    AnimCore::Delete(material);
    return false;
  }
  return mMaterials[lod].GetLast().Set(material);
}

void Actor::RemoveAllMaterials() {
  for (uint32_t lod = 0; lod < mMaterials.GetLength(); ++lod) {
    AnimCore::Array<AnimCore::Pointer<Material>>& list = mMaterials[lod];
    // Slots are reset back to front, then each list is emptied; mMaterials itself keeps one list
    // per level.
    for (uint32_t i = list.GetLength(); i-- > 0;) list[i].Reset();
    list.Clear();
  }
}

MorphSetup* Actor::GetMorphSetup(uint32_t lod) const {
  return lod < mMorphSetups.GetLength() ? mMorphSetups[lod].Get() : nullptr;
}

bool Actor::SetMorphSetup(uint32_t lod, MorphSetup* setup) {
  // Deleting the setup on a bad level keeps the rule that a passed object is always consumed.
  if (lod >= mMorphSetups.GetLength()) {
    AnimCore::Delete(setup);
    return false;
  }
  return mMorphSetups[lod].Set(setup);
}

void Actor::RemoveAllMorphSetups(bool removeMorphDeformers) {
  // Slots are reset but not removed, so the level count of mMorphSetups is unchanged.
  for (uint32_t lod = 0; lod < mMorphSetups.GetLength(); ++lod) mMorphSetups[lod].Reset();
  if (!removeMorphDeformers) return;
  for (Node* node : mNodes) {
    for (uint32_t lod = 0; lod < mNumLODLevels; ++lod) {
      MeshDeformerStack* stack = node->GetMeshDeformerStack(lod);
      if (stack == nullptr) continue;
      stack->RemoveAllDeformersByType(MorphSetup::MORPH_DEFORMER_TYPE);
      // Only a stack left with no deformers is released; stacks that still hold other deformer
      // types stay.
      if (stack->GetNumDeformers() == 0) node->GetMeshDeformerStackPointers()[lod].Reset();
    }
  }
}

bool Actor::AddLODLevel(Actor* lodActor, bool deleteLodActor) {
  if (lodActor == nullptr || lodActor == this) return false;
  // The new level's index is the current count: with one level the new one is index 1 and every
  // per-node list is grown to length 2.
  const uint32_t newLevel = mNumLODLevels;
  for (Node* node : mNodes) {
    // Every per-LOD list gets exactly one entry for the new level.
    AnimCore::Array<AnimCore::Pointer<Mesh>>& meshes = node->GetMeshPointers();
    AnimCore::Array<AnimCore::Pointer<Mesh>>& collisionMeshes = node->GetCollisionMeshPointers();
    AnimCore::Array<AnimCore::Pointer<MeshDeformerStack>>& stacks =
        node->GetMeshDeformerStackPointers();
    AnimCore::Array<AnimCore::Pointer<MeshDeformerStack>>& collisionStacks =
        node->GetCollisionMeshDeformerStackPointers();
    if (!meshes.Resize(newLevel + 1) || !collisionMeshes.Resize(newLevel + 1) ||
        !stacks.Resize(newLevel + 1) || !collisionStacks.Resize(newLevel + 1)) {
      // A node whose lists cannot grow, or that has no same-ID node in lodActor, gets nothing for
      // the new level.
      continue;
    }
    Node* source = lodActor->FindNodeByID(node->GetID());
    if (source == nullptr) continue;
    if (source->GetNumLODLevels() > 0) {
      // The source's level 0 becomes this actor's new level; the pointer object is assigned, not
      // the mesh cloned.
      meshes[newLevel] = source->GetMeshPointers()[0];
      collisionMeshes[newLevel] = source->GetCollisionMeshPointers()[0];
    }
    if (const MeshDeformerStack* stack = source->GetMeshDeformerStack(0); stack != nullptr) {
      // The clone is bound to the mesh just placed at the new level and to this actor rather than
      // lodActor.
      stacks[newLevel].Set(stack->Clone(meshes[newLevel].Get(), this));
    }
    if (const MeshDeformerStack* stack = source->GetCollisionMeshDeformerStack(0);
        stack != nullptr) {
      collisionStacks[newLevel].Set(stack->Clone(collisionMeshes[newLevel].Get(), this));
    }
  }

  // The new material list is assigned from lodActor's level 0 list, when that exists.
  if (ResizeMaterialLists(mMaterials, newLevel + 1)) {
    AnimCore::Array<AnimCore::Pointer<Material>>* sourceMaterials = lodActor->GetMaterialPointers(0);
    if (sourceMaterials != nullptr) mMaterials[newLevel] = *sourceMaterials;
  }
  // The morph setup slot for the new level comes from lodActor's first slot, when it has one.
  if (mMorphSetups.Resize(newLevel + 1) && !lodActor->mMorphSetups.IsEmpty()) {
    mMorphSetups[newLevel] = lodActor->mMorphSetups[0];
  }
  // The level count rises only after every per-node and per-actor list was handled.
  ++mNumLODLevels;
  // Deletion comes last, after every pointer has been taken from lodActor.
  if (deleteLodActor) AnimCore::Delete(lodActor);
  return true;
}

Node* Actor::FindBestRepositioningNode() const {
  Node* best = nullptr;
  uint32_t bestCount = 0;
  // Roots are stored as node indices; an index that names no node is skipped.
  for (uint32_t i = 0; i < mRootNodes.GetLength(); ++i) {
    Node* root = GetNode(mRootNodes[i]);
    if (root == nullptr) continue;
    const uint32_t count = root->CalcNumDescendants();
    // Strict comparison: roots with 0, 5 and 5 descendants pick the second, and a root with none
    // is never picked.
    if (count > bestCount) {
      bestCount = count;
      best = root;
    }
  }
  return best;
}

void Actor::AutoSetRepositioningNode() {
  const Node* best = FindBestRepositioningNode();
  // -1 marks that no repositioning node was found.
  mRepositioningNode = best != nullptr ? static_cast<int32_t>(best->GetIndex()) : -1;
}

void Actor::ReinitializeMeshDeformers() {
  for (Node* node : mNodes) {
    // Only level 0 stacks are reinitialised; other levels keep their state.
    if (MeshDeformerStack* stack = node->GetMeshDeformerStack(0); stack != nullptr) {
      stack->ReinitializeDeformers(this);
    }
    if (MeshDeformerStack* stack = node->GetCollisionMeshDeformerStack(0); stack != nullptr) {
      stack->ReinitializeDeformers(this);
    }
  }
}

}  // namespace Anim
