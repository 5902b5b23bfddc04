/*
 * Runs one animated copy of an actor: per-node local transforms, matrices, morph weights,
 * controllers, materials and attachments belong to the instance, while nodes, meshes and scratch
 * poses come from the actor. Update drives each frame in a fixed order: motion system, morph
 * targets, the instance's own matrix, local matrices (four or eight nodes at a time when
 * possible), node mapping, world matrices, world-space controllers, then matrices passed to
 * attached instances and node-based bounds. UpdateTransformations runs mesh deformer stacks
 * afterwards and handles mesh-based bounds. Attachments form a tree whose root is what the update
 * scheduler holds, so every change to the tree removes the root from the scheduler and adds it
 * back.
 */
#include "animation/actor_instance.h"

#include <algorithm>
#include <cmath>

#include "animation/actor.h"
#include "animation/actor_manager.h"
#include "animation/anim_manager.h"
#include "animation/controller.h"
#include "animation/core/log.h"
#include "animation/core/memory_manager.h"
#include "animation/local_space_controller.h"
#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/morph_setup.h"
#include "animation/motion_event_handler.h"
#include "animation/motion_layer_system.h"
#include "animation/node.h"
#include "animation/pose_lanes.h"
#include "animation/update_scheduler.h"

namespace Anim {

namespace {

// The Windows runtime's generator, so bounds timers start as they always did.
uint32_t gRandomState = 1;
// A linear congruential step whose result keeps 15 bits after shifting, so it lies in 0..32767.
uint32_t NextRandom() {
  gRandomState = gRandomState * 214013u + 2531011u;
  return (gRandomState >> 16) & 0x7FFFu;
}

UpdateScheduler* GetScheduler() {
  ActorManager* manager = GetActorManager();
  return manager != nullptr ? manager->GetScheduler() : nullptr;
}

void UpdateRegistration(ActorInstance* instance) {
  if (ActorManager* manager = GetActorManager(); manager != nullptr) {
    manager->UpdateActorInstanceRegistration(instance);
  }
}

}  // namespace

ActorInstance::ActorInstance(Actor* actor, uint32_t transformDataFlags)
    : mAttachments(MEMCATEGORY_ACTORINSTANCE),
      mDependencies(MEMCATEGORY_ACTORINSTANCE),
      mLocalSpaceControllers(MEMCATEGORY_ACTORINSTANCE),
      mWorldSpaceControllers(MEMCATEGORY_ACTORINSTANCE),
      mMaterials(MEMCATEGORY_ACTORINSTANCE),
      mActor(actor) {
  // The timer starts between 0 and 2 so instances do not refresh bounds on the same frame; a draw
  // of 32767 gives 2.0, one of 0 gives 0.
  mBoundsUpdateTimer = static_cast<float>(NextRandom()) * 2.0f / 32767.0f;
  // Allocation failures here and below are logged and construction continues with what was set up.
  if (!mTransformData.InitForActor(actor, transformDataFlags)) {
    AnimCore::Log("ActorInstance: out of memory for the transform data of '%s'", actor->GetName());
  }
  if (!mMorphSetupInstance.Init(actor->GetMorphSetup(0))) {
    AnimCore::Log("ActorInstance: out of memory for the morph weights of '%s'", actor->GetName());
  }
  mMotionSystem = AnimCore::New<MotionLayerSystem>(MEMCATEGORY_MOTIONSYSTEM, this);
  // One update runs now so local and world matrices exist before the inverse bind matrices are
  // taken from them.
  Update(0.0f, true);
  // The pose at creation is the bind pose the skin was made in. Written whether the
  // array is ours or the actor's: an instance that borrows it (the game's flags 0)
  // skins with the actor's, which nothing else fills.
  if (AnimCore::Matrix* inverseBind = mTransformData.GetInverseBindMatrices(); inverseBind != nullptr) {
    const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
    // Each inverse bind is the inverse of the node's world matrix at creation, so world times
    // inverse bind is the identity in this pose.
    for (uint32_t i = 0; i < mTransformData.GetNumNodes(); ++i) inverseBind[i] = world[i].Inversed();
  }
  // The instance's own actor is listed first with kind 2, followed by the actor's dependencies in
  // order; the loop stops at the first failed add.
  bool complete = mDependencies.Add({actor, 2});
  for (uint32_t i = 0; complete && i < actor->GetNumDependencies(); ++i) {
    complete = mDependencies.Add(actor->GetDependency(i));
  }
  // Shared references: a material changed through one instance changes for all.
  const uint32_t numLODs = actor->GetNumLODLevels();
  // One list per level of the actor; each is assigned from the actor's list for that level.
  if (complete && mMaterials.Resize(numLODs)) {
    for (uint32_t lod = 0; lod < numLODs; ++lod) {
      mMaterials[lod].SetMemoryCategory(MEMCATEGORY_ACTORINSTANCE);
      if (const auto* source = actor->GetMaterialPointers(lod); source != nullptr) mMaterials[lod] = *source;
    }
  } else {
    complete = false;
  }
  if (!complete) {
    AnimCore::Log("ActorInstance: out of memory for the dependencies or materials of '%s'", actor->GetName());
  }
  // Registration happens last, once every part of the instance is set up.
  if (ActorManager* manager = GetActorManager(); manager != nullptr) manager->RegisterActorInstance(this);
}

ActorInstance::~ActorInstance() {
  // Controllers are taken off the end before deletion, so the array never holds a deleted pointer.
  while (!mLocalSpaceControllers.IsEmpty()) {
    LocalSpaceController* controller = mLocalSpaceControllers.GetLast();
    mLocalSpaceControllers.Remove(mLocalSpaceControllers.GetLength() - 1);
    AnimCore::Delete(controller);
  }
  RemoveAllWorldSpaceControllers(true);
  AnimCore::Delete(mMotionSystem);
  mMotionSystem = nullptr;
  // Each attached instance is detached and becomes a root again; only the record is freed, never
  // the attached instance.
  for (Attachment* record : mAttachments) {
    Detach(record->attachment);
    AnimCore::Delete(record);
  }
  mAttachments.Clear();
  // If this instance hangs on another, that parent removes and deletes the record pointing here.
  if (mAttachedTo != nullptr) mAttachedTo->RemoveAttachmentByInstance(this, true);
  if (ActorManager* manager = GetActorManager(); manager != nullptr) manager->UnregisterActorInstance(this);
  if (MotionEventHandler* handler = GetMotionEventHandler(); handler != nullptr) {
    handler->OnDeleteActorInstance(this);
  }
}

void ActorInstance::Detach(ActorInstance* attached) {
  // Depth drops by one but not below zero, and an identity parent transform puts the instance back
  // in its own space.
  attached->mSelfAttachment = nullptr;
  attached->mAttachedTo = nullptr;
  if (attached->mAttachmentDepth > 0) --attached->mAttachmentDepth;
  attached->mParentTransform.SetIdentity();
  UpdateRegistration(attached);  // a root again
}

void ActorInstance::SetLocalPosition(uint32_t nodeIndex, const AnimCore::Vector3& position) {
  if (nodeIndex >= mTransformData.GetNumNodes()) return;
  Transform& local = mTransformData.GetLocalTransforms()[nodeIndex];
  // With change detection on, an unchanged value returns early and the changed flag is left as it
  // was; otherwise the flag is set until Update zeroes all flags.
  if (IsChangeDetectionOn() && !detail::PositionDiffers(local.position, position)) return;
  local.position = position;
  mTransformData.GetNodeFlags()[nodeIndex] |= TransformData::NODEFLAG_CHANGED;
}

void ActorInstance::SetLocalRotation(uint32_t nodeIndex, const AnimCore::Quaternion& rotation) {
  if (nodeIndex >= mTransformData.GetNumNodes()) return;
  Transform& local = mTransformData.GetLocalTransforms()[nodeIndex];
  if (IsChangeDetectionOn() && !detail::RotationDiffers(local.rotation, rotation)) return;
  local.rotation = rotation;
  mTransformData.GetNodeFlags()[nodeIndex] |= TransformData::NODEFLAG_CHANGED;
}

void ActorInstance::UpdateLocalTransform() {
  // Row r of the rotation is scaled by scale component r and row 3 carries the position. Example:
  // scale (2, 1, 1) doubles only the first row.
  mLocalTransform = mRotation.ToMatrix();
  const float s[3] = {mScale.x, mScale.y, mScale.z};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) mLocalTransform(r, c) *= s[r];
  }
  mLocalTransform(3, 0) = mPosition.x;
  mLocalTransform(3, 1) = mPosition.y;
  mLocalTransform(3, 2) = mPosition.z;
}

namespace {

// One node's local matrix from its local transform (order 0 takes a scaled
// parent's scale out).
inline void CalcNodeLocalMatrix(const Actor& actor, uint32_t i, uint32_t numNodes, const Transform* locals,
                                const uint32_t* flags, uint32_t order, AnimCore::Matrix& out) {
  const Node* node = actor.GetNode(i);
  const uint32_t parent = node != nullptr ? node->GetParentIndex() : Node::kNoNode;
  const AnimCore::Vector3* parentScale = nullptr;
  // Only under multiply order 0 and only when the parent carries the scaled flag is its scale
  // passed on.
  if (order == 0 && parent < numNodes && (flags[parent] & TransformData::NODEFLAG_SCALED) != 0) {
    parentScale = &locals[parent].scale;
  }
  CalcLocalMatrix(locals[i], order, parentScale, out);
}

}  // namespace

void ActorInstance::UpdateLocalMatrices() {
  const uint32_t numNodes = mTransformData.GetNumNodes();
  const Transform* locals = mTransformData.GetLocalTransforms();
  const uint32_t* flags = mTransformData.GetNodeFlags();
  AnimCore::Matrix* matrices = mTransformData.GetLocalMatrices();
  const uint32_t order = mActor->GetMultiplyOrder();
  uint32_t i = 0;
  // Same parent-scale rule as CalcNodeLocalMatrix, used to fill the batched calls.
  const auto parentScale = [&](uint32_t n) -> const AnimCore::Vector3* {
    const Node* node = mActor->GetNode(n);
    const uint32_t parent = node != nullptr ? node->GetParentIndex() : Node::kNoNode;
    return order == 0 && parent < numNodes && (flags[parent] & TransformData::NODEFLAG_SCALED) != 0
               ? &locals[parent].scale
               : nullptr;
  };
  // Eight or four nodes at a time while none of them has a scale rotation.
  const bool eightLanes = Lanes::UseEightLanes();
  // Each pass steps by four; the eight-lane branch adds four more before continuing, so it covers
  // eight. Example: 11 nodes with eight lanes, all plain, do 0–7 in one call, then 8–10 in the
  // tail loop since 8 + 4 > 11.
  for (; i + 4 <= numNodes; i += 4) {
    if (eightLanes && i + 8 <= numNodes) {
      bool plain = true;
      for (uint32_t j = i; plain && j < i + 8; ++j) plain = WithoutScaleRotation(locals[j]);
      if (plain) {
        const Transform* transforms[8];
        const AnimCore::Vector3* parentScales[8];
        AnimCore::Matrix* out[8];
        for (uint32_t j = 0; j < 8; ++j) {
          transforms[j] = &locals[i + j];
          parentScales[j] = parentScale(i + j);
          out[j] = &matrices[i + j];
        }
        CalcLocalMatrices8(transforms, parentScales, out);
        i += 4;
        continue;
      }
    }
    // A single node with scale rotation sends all four through the per-node path.
    if (!WithoutScaleRotation(locals[i]) || !WithoutScaleRotation(locals[i + 1]) ||
        !WithoutScaleRotation(locals[i + 2]) || !WithoutScaleRotation(locals[i + 3])) {
      for (uint32_t j = i; j < i + 4; ++j) CalcNodeLocalMatrix(*mActor, j, numNodes, locals, flags, order, matrices[j]);
      continue;
    }
    const Transform* transforms[4] = {&locals[i], &locals[i + 1], &locals[i + 2], &locals[i + 3]};
    const AnimCore::Vector3* parentScales[4];
    AnimCore::Matrix* out[4];
    for (uint32_t j = 0; j < 4; ++j) {
      parentScales[j] = parentScale(i + j);
      out[j] = &matrices[i + j];
    }
    CalcLocalMatrices4(transforms, parentScales, out);
  }
  // The fewer than four nodes left over are done one at a time.
  for (; i < numNodes; ++i) CalcNodeLocalMatrix(*mActor, i, numNodes, locals, flags, order, matrices[i]);
}

void ActorInstance::UpdateLocalMatrix(uint32_t i) {
  CalcNodeLocalMatrix(*mActor, i, mTransformData.GetNumNodes(), mTransformData.GetLocalTransforms(),
                      mTransformData.GetNodeFlags(), mActor->GetMultiplyOrder(), mTransformData.GetLocalMatrices()[i]);
}

void ActorInstance::ApplyNodeMapping(uint32_t i) {
  // Acts only when this instance is attached with a node mapping; indices past the mapping, or
  // entries with no node, keep their own local matrix.
  if (mSelfAttachment == nullptr || i >= mSelfAttachment->nodeMapping.GetLength()) return;
  const Attachment::NodeMap& entry = mSelfAttachment->nodeMapping[i];
  if (entry.nodeIndex != nullptr) mTransformData.GetLocalMatrices()[i] = entry.matrix;
}

void ActorInstance::UpdateWorldMatrices() {
  // The instance's matrix is placed in its parent's space; a root's parent transform is the
  // identity after Detach.
  mGlobalTransform = mLocalTransform * mParentTransform;
  UpdateWorldMatricesFrom(0);
}

void ActorInstance::UpdateWorldMatricesFrom(uint32_t first) {
  const uint32_t numNodes = mTransformData.GetNumNodes();
  const AnimCore::Matrix* locals = mTransformData.GetLocalMatrices();
  AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  const bool eightLanes = Lanes::UseEightLanes();
  for (uint32_t i = first; i < numNodes; ++i) {
    const Node* node = mActor->GetNode(i);
    const uint32_t parent = node != nullptr ? node->GetParentIndex() : Node::kNoNode;
    // A parent must come first; one that does not is treated as a root.
    const AnimCore::Matrix& base = parent < i ? world[parent] : mGlobalTransform;
    if (eightLanes) {
      MultiplyMatricesWide(locals[i], base, world[i]);
    } else {
      AnimCore::Matrix::Multiply(locals[i], base, world[i]);
    }
  }
}

void ActorInstance::RebuildControlledMatrices(const uint8_t* mask, uint32_t maskLength) {
  // Nodes beyond either the node count or the mask length are never rebuilt.
  const uint32_t numNodes = std::min(mTransformData.GetNumNodes(), maskLength);
  uint32_t first = numNodes;
  for (uint32_t i = 0; i < numNodes; ++i) {
    const Node* node = mActor->GetNode(i);
    const uint32_t parent = node != nullptr ? node->GetParentIndex() : Node::kNoNode;
    // A child's local matrix takes its parent's scale, so it is rebuilt with it.
    if (mask[i] == 0 && !(parent < numNodes && mask[parent] != 0)) continue;
    UpdateLocalMatrix(i);
    ApplyNodeMapping(i);
    // With nothing rebuilt, first stays at numNodes and the world pass below does no work.
    if (i < first) first = i;
  }
  // Nodes before the first rebuilt one have neither changed nor changed parents.
  UpdateWorldMatricesFrom(first);
}

void ActorInstance::SetNodeTransformMatrix(uint32_t nodeIndex, const AnimCore::Matrix* m,
                                           AnimCore::Matrix* target) {
  const uint32_t numNodes = mTransformData.GetNumNodes();
  if (nodeIndex >= numNodes) return;
  if (target == nullptr) target = mTransformData.GetWorldMatrices();
  AnimCore::Matrix* locals = mTransformData.GetLocalMatrices();
  const Node* node = mActor->GetNode(nodeIndex);
  const uint32_t parent = node->GetParentIndex();
  const bool hasParent = parent < numNodes;
  if (m != nullptr) {
    target[nodeIndex] = *m;
    // The local matrix is recovered from the given world matrix and the parent's inverse, so a
    // later world pass reproduces the same result.
    locals[nodeIndex] = hasParent ? *m * target[parent].Inversed() : *m;
  } else if (hasParent) {
    // With no matrix given, the node's target is recomputed from its local matrix and its parent's
    // target; a root without m is left alone.
    target[nodeIndex] = locals[nodeIndex] * target[parent];
  }
  for (uint32_t c = 0; c < node->GetNumChildNodes(); ++c) {
    const uint32_t child = node->GetChildIndex(c);
    // Only children with higher indices are followed, and each is recomputed from its parent's new
    // target.
    if (child > nodeIndex) SetNodeTransformMatrix(child, nullptr, target);
  }
}

void ActorInstance::UpdateWorldSpaceControllers(float timeDelta) {
  // Accumulated scales are computed once per call, on the first controller with weight.
  bool scalesReady = false;
  WorldPose& pose = mActor->GetWorldPose();
  for (uint32_t c = 0; c < mWorldSpaceControllers.GetLength(); ++c) {
    Controller* controller = mWorldSpaceControllers[c];
    controller->UpdateWeight(timeDelta);
    // A weight of zero, below zero or NaN skips the controller.
    if (!(controller->GetWeight() > 0.0f)) continue;
    // Each controller starts from the instance's matrices, not from the last one's pose.
    if (!pose.InitFromActorInstance(*this)) return;
    const uint32_t numNodes = pose.GetNumNodes();
    if (!scalesReady) {
      const Transform* locals = mTransformData.GetLocalTransforms();
      AnimCore::Vector3* scales = pose.GetScales().GetPtr();
      for (uint32_t i = 0; i < numNodes; ++i) {
        const uint32_t parent = mActor->GetNode(i)->GetParentIndex();
        // Parents come before children, so a child reads its parent's finished scale. Example:
        // instance scale 2, root local 1.5, child local 0.5 gives 3 for the root and 1.5 for the
        // child.
        const AnimCore::Vector3& base = parent < i ? scales[parent] : mScale;
        scales[i] = {base.x * locals[i].scale.x, base.y * locals[i].scale.y, base.z * locals[i].scale.z};
      }
      scalesReady = true;
    }
    controller->Update(pose, timeDelta);
    AnimCore::Array<uint8_t>& mask = controller->GetNodeMask();
    // The blend runs only when the mask covers every node and the pose still has the node count
    // read before the controller ran.
    if (mask.GetLength() >= numNodes && pose.GetNumNodes() == numNodes) {
      BlendWorldSpace(*this, pose.GetMatrices().GetPtr(), mask.GetPtr(), controller->GetWeight());
      // The result reaches the world matrices at once: skinning, attachments and
      // bounds read them, and the next controller starts from this one's pose.
      RebuildControlledMatrices(mask.GetPtr(), mask.GetLength());
    }
  }
}

void ActorInstance::Update(float timeDelta, bool updateMatrices) {
  // The motion system advances even when matrices are not rebuilt this call.
  if (mMotionSystem != nullptr) mMotionSystem->Update(timeDelta, updateMatrices);
  if (!updateMatrices) return;
  // Morph targets are applied before the local matrices are built from the local transforms.
  ApplyMorphTargets();
  UpdateLocalTransform();
  UpdateLocalMatrices();
  if (mSelfAttachment != nullptr) {
    // Mapped nodes take the matrices the parent passed, after local matrices are built and before
    // world matrices are formed from them.
    for (uint32_t i = 0; i < mSelfAttachment->nodeMapping.GetLength() && i < GetNumNodes(); ++i) ApplyNodeMapping(i);
  }
  UpdateWorldMatrices();
  UpdateWorldSpaceControllers(timeDelta);
  uint32_t* flags = mTransformData.GetNodeFlags();
  // Every node flag, scaled and changed alike, is zeroed once the frame's matrices are built.
  for (uint32_t i = 0; i < mTransformData.GetNumNodes(); ++i) flags[i] = 0;
  // Attachments receive matrices after world-space controllers, so they follow the final pose.
  PassMatricesToAttachments();

  // Only node-based bounds are refreshed here; other bounds types wait for UpdateTransformations,
  // after deformers ran.
  if (mBoundsAutoUpdate && mBoundsType == BOUNDS_NODE_BASED) {
    mBoundsUpdateTimer += timeDelta;
    if (mBoundsUpdateTimer >= mBoundsUpdateInterval) {
      CalcNodeBasedBounds(mBounds, mBoundsStep);
      mBoundsUpdateTimer = 0.0f;
    }
  }
}

void ActorInstance::ApplyMorphTargets() {
  // The setup is the one of the instance's current level; weights are looked up by morph target ID
  // in this instance's weights.
  const MorphSetup* setup = mActor->GetMorphSetup(mLODLevel);
  if (setup == nullptr) return;
  for (uint32_t i = 0; i < setup->GetNumMorphTargets(); ++i) {
    MorphTarget* target = setup->GetMorphTarget(i);
    const MorphSetupInstance::MorphTarget* entry = mMorphSetupInstance.FindMorphTargetByID(target->GetID());
    // Weights within 0.0001 of zero, or missing, leave the target unapplied.
    if (entry == nullptr || !(std::fabs(entry->weight) > 0.0001f)) continue;
    target->Apply(this, entry->weight);
  }
}

void ActorInstance::PassMatricesToAttachments() {
  const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  const AnimCore::Matrix* locals = mTransformData.GetLocalMatrices();
  for (Attachment* record : mAttachments) {
    if (record->nodeMapping.IsEmpty()) {
      // Without a mapping, the attached instance's parent transform is the world matrix of the
      // node it hangs on.
      record->attachment->mParentTransform = world[record->nodeIndex];
      continue;
    }
    // With a mapping, the attached instance lives in this instance's space and each mapped entry
    // is given that node's local matrix for ApplyNodeMapping.
    record->attachment->mParentTransform = mGlobalTransform;
    for (Attachment::NodeMap& entry : record->nodeMapping) {
      if (entry.nodeIndex != nullptr && *entry.nodeIndex < GetNumNodes()) entry.matrix = locals[*entry.nodeIndex];
    }
  }
}

void ActorInstance::UpdateTransformations(float timeDelta) {
  for (uint32_t i = 0; i < mActor->GetNumNodes(); ++i) {
    Node* node = mActor->GetNode(i);
    // Deformer stacks run at the instance's current level, mesh first and then collision mesh per
    // node.
    if (MeshDeformerStack* stack = node->GetMeshDeformerStack(mLODLevel); stack != nullptr) {
      stack->Update(this, node, timeDelta);
    }
    if (MeshDeformerStack* stack = node->GetCollisionMeshDeformerStack(mLODLevel); stack != nullptr) {
      stack->Update(this, node, timeDelta);
    }
  }
  // Mesh-based and collision-based bounds are refreshed here, after the deformers, on the same
  // timer as node-based bounds.
  if (mBoundsAutoUpdate && mBoundsType != BOUNDS_NODE_BASED) {
    mBoundsUpdateTimer += timeDelta;
    if (mBoundsUpdateTimer >= mBoundsUpdateInterval) {
      UpdateBounds(mLODLevel, mBoundsType, mBoundsStep);
      mBoundsUpdateTimer = 0.0f;
    }
  }
}

void ActorInstance::UpdateBounds(uint32_t lod, uint32_t boundsType, uint32_t step) {
  switch (boundsType) {
    case BOUNDS_NODE_BASED: CalcNodeBasedBounds(mBounds, step); break;
    case BOUNDS_MESH_BASED: CalcMeshBasedBounds(lod, mBounds, step); break;
    case BOUNDS_COLLISIONMESH_BASED: CalcCollisionMeshBasedBounds(lod, mBounds, step); break;
    default:
      AnimCore::Log("*** ActorInstance::UpdateBounds() - Unknown boundsType specified! (%d) ***",
                         static_cast<int>(boundsType));
      break;
  }
}

void ActorInstance::CalcNodeBasedBounds(AnimCore::AABB& box, uint32_t step) const {
  box.Init();
  // A step of 0 counts as 1; a step of 3 visits nodes 0, 3, 6 and so on.
  if (step == 0) step = 1;
  const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  for (uint32_t i = 0; i < mTransformData.GetNumNodes(); i += step) {
    if (!mActor->GetNode(i)->GetIncludeInBoundsCalc()) continue;
    // Each node contributes its world position, taken from row 3 of its world matrix.
    box.Encapsulate(AnimCore::Vector3(world[i](3, 0), world[i](3, 1), world[i](3, 2)));
  }
}

void ActorInstance::CalcMeshBasedBounds(uint32_t lod, AnimCore::AABB& box, uint32_t step) const {
  box.Init();
  const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  for (uint32_t i = 0; i < mTransformData.GetNumNodes(); ++i) {
    const Node* node = mActor->GetNode(i);
    const Mesh* mesh = node->GetMesh(lod);
    if (mesh == nullptr || !node->GetIncludeInBoundsCalc()) continue;
    AnimCore::AABB meshBox;
    // The step is passed on to the mesh, with 0 again treated as 1.
    mesh->CalcBounds(meshBox, world[i], step == 0 ? 1 : step);
    box.Encapsulate(meshBox);
  }
}

void ActorInstance::CalcCollisionMeshBasedBounds(uint32_t lod, AnimCore::AABB& box, uint32_t step) const {
  box.Init();
  const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  for (uint32_t i = 0; i < mTransformData.GetNumNodes(); ++i) {
    const Node* node = mActor->GetNode(i);
    const Mesh* mesh = node->GetCollisionMesh(lod);
    if (mesh == nullptr || !node->GetIncludeInBoundsCalc()) continue;
    AnimCore::AABB meshBox;
    mesh->CalcBounds(meshBox, world[i], step == 0 ? 1 : step);
    box.Encapsulate(meshBox);
  }
}

bool ActorInstance::AddAttachment(uint32_t nodeIndex, ActorInstance* attachment) {
  // Rejected: null, itself, an instance already attached elsewhere, or a node index out of range.
  if (attachment == nullptr || attachment == this || attachment->mAttachedTo != nullptr ||
      nodeIndex >= GetNumNodes()) {
    return false;
  }
  // Hanging one of our own ancestors below us would close a cycle.
  for (const ActorInstance* up = mAttachedTo; up != nullptr; up = up->mAttachedTo) {
    if (up == attachment) return false;
  }
  Attachment* record = AnimCore::New<Attachment>(MEMCATEGORY_ATTACHMENT);
  if (record == nullptr) return false;
  record->attachment = attachment;
  record->attachedTo = this;
  record->nodeIndex = nodeIndex;
  if (!mAttachments.Add(record)) {
    AnimCore::Delete(record);
    return false;
  }
  // The root is removed from the scheduler before the tree changes and added back after, so it is
  // rescheduled with the new tree.
  ActorInstance* root = FindAttachmentRoot();
  UpdateScheduler* scheduler = GetScheduler();
  if (scheduler != nullptr) scheduler->RemoveActorInstance(root);
  attachment->mSelfAttachment = record;
  ++attachment->mAttachmentDepth;
  attachment->mAttachedTo = this;
  UpdateRegistration(attachment);  // no longer a root
  // The root is added back only when it is enabled.
  if (scheduler != nullptr && root->IsEnabled()) scheduler->AddActorInstance(root);
  return true;
}

void ActorInstance::RemoveAttachment(uint32_t index, bool deleteRecord) {
  if (index >= mAttachments.GetLength()) return;
  // The same remove and re-add of the root brackets the detach.
  ActorInstance* root = FindAttachmentRoot();
  UpdateScheduler* scheduler = GetScheduler();
  if (scheduler != nullptr) scheduler->RemoveActorInstance(root);
  Attachment* record = mAttachments[index];
  ActorInstance* detached = record->attachment;
  Detach(detached);
  if (deleteRecord) AnimCore::Delete(record);
  mAttachments.Remove(index);
  if (scheduler != nullptr) {
    scheduler->AddActorInstance(root);
    // A detached instance is scheduled on its own only when its record is kept.
    if (!deleteRecord) scheduler->AddActorInstance(detached);
  }
}

bool ActorInstance::RemoveAttachmentByInstance(ActorInstance* attachment, bool deleteRecord) {
  // The first record for that instance is removed; false when none matches.
  for (uint32_t i = 0; i < mAttachments.GetLength(); ++i) {
    if (mAttachments[i]->attachment == attachment) {
      RemoveAttachment(i, deleteRecord);
      return true;
    }
  }
  return false;
}

// Follows mAttachedTo upward; an instance not attached is its own root.
ActorInstance* ActorInstance::FindAttachmentRoot() {
  ActorInstance* root = this;
  while (root->mAttachedTo != nullptr) root = root->mAttachedTo;
  return root;
}

Node* ActorInstance::IntersectsMesh(uint32_t lod, const AnimCore::Ray& ray) const {
  const AnimCore::Matrix* world = mTransformData.GetWorldMatrices();
  if (world == nullptr) return nullptr;
  // Only nodes present in both the transform data and the actor are tested; the first hit in node
  // order is returned.
  const uint32_t numNodes = std::min(mTransformData.GetNumNodes(), mActor->GetNumNodes());
  for (uint32_t i = 0; i < numNodes; ++i) {
    Node* node = mActor->GetNode(i);
    const Mesh* mesh = node->GetMesh(lod);
    if (mesh != nullptr && mesh->Intersects(world[i], ray)) return node;
  }
  return nullptr;
}

Material* ActorInstance::GetMaterial(uint32_t lod, uint32_t index) const {
  if (lod >= mMaterials.GetLength() || index >= mMaterials[lod].GetLength()) return nullptr;
  return mMaterials[lod][index].Get();
}

AnimCore::Pointer<Material>* ActorInstance::GetMaterialPointer(uint32_t lod, uint32_t index) {
  if (lod >= mMaterials.GetLength() || index >= mMaterials[lod].GetLength()) return nullptr;
  return &mMaterials[lod][index];
}

bool ActorInstance::SetLODMaterialCount(uint32_t lod, uint32_t count) {
  if (lod >= mMaterials.GetLength()) return false;
  // Resizes one level's list; the number of levels stays fixed.
  return mMaterials[lod].Resize(count);
}

bool ActorInstance::AddLocalSpaceController(LocalSpaceController* controller) {
  // A controller that cannot be stored is deleted, so the call always takes ownership.
  if (controller == nullptr) return false;
  if (!mLocalSpaceControllers.Add(controller)) {
    AnimCore::Delete(controller);
    return false;
  }
  return true;
}

bool ActorInstance::AddWorldSpaceController(Controller* controller) {
  if (controller == nullptr) return false;
  if (!mWorldSpaceControllers.Add(controller)) {
    AnimCore::Delete(controller);
    return false;
  }
  return true;
}

void ActorInstance::RemoveLocalSpaceController(uint32_t index, bool deleteIt) {
  if (index >= mLocalSpaceControllers.GetLength()) return;
  LocalSpaceController* controller = mLocalSpaceControllers[index];
  mLocalSpaceControllers.Remove(index);
  // The controller is removed before deletion; with deleteIt false the caller owns it again.
  if (deleteIt) AnimCore::Delete(controller);
}

void ActorInstance::RemoveWorldSpaceController(uint32_t index, bool deleteIt) {
  if (index >= mWorldSpaceControllers.GetLength()) return;
  Controller* controller = mWorldSpaceControllers[index];
  mWorldSpaceControllers.Remove(index);
  if (deleteIt) AnimCore::Delete(controller);
}

void ActorInstance::RemoveWorldSpaceController(Controller* controller, bool deleteIt) {
  // A controller not in the list gives a negative index and nothing happens.
  const int32_t index = mWorldSpaceControllers.Find(controller);
  if (index >= 0) RemoveWorldSpaceController(static_cast<uint32_t>(index), deleteIt);
}

void ActorInstance::RemoveAllWorldSpaceControllers(bool deleteThem) {
  if (deleteThem) {
    // With deleteThem false the list is emptied but the controllers are not deleted.
    for (Controller* controller : mWorldSpaceControllers) AnimCore::Delete(controller);
  }
  mWorldSpaceControllers.Clear();
}

}  // namespace Anim
