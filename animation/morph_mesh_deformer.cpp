/*
 * Adds the weighted deltas of progressive morph targets to a mesh's positions, normals and
 * tangents. Each frame, PassJob decides for every pass whether it applies and fills its job.
 * PlanPass keeps a decoded plan per pass, reused while its deform data is unchanged. Deform then
 * folds all plans into mBlend, rebuilt whenever a plan or a count changes, and runs MorphBlended
 * once. When any allocation fails, Deform falls back to applying passes one by one on the reset
 * mesh, which gives the same result.
 */
#include "animation/morph_mesh_deformer.h"

#include <bit>
#include <cmath>

#include "animation/actor.h"
#include "animation/actor_instance.h"
#include "animation/core/memory_manager.h"
#include "animation/deform_kernels.h"
#include "animation/memory_categories.h"
#include "animation/mesh.h"
#include "animation/mesh_deformer_stack.h"
#include "animation/node.h"
#include "animation/morph_setup.h"
#include "animation/morph_target.h"
#include "animation/vertex_attribute_layer.h"

namespace Anim {

// mBlendValid starts false, so the first Deform builds the blend.
MorphMeshDeformer::MorphMeshDeformer(Mesh* mesh, uint32_t lod)
    : MeshDeformer(mesh),
      mLOD(lod),
      mPasses(MEMCATEGORY_MESHDEFORMER),
      mPassPlans(MEMCATEGORY_MESHDEFORMER),
      mBlendPlans(MEMCATEGORY_MESHDEFORMER),
      mJobs(MEMCATEGORY_MESHDEFORMER),
      mWeights(MEMCATEGORY_MESHDEFORMER),
      mApply(MEMCATEGORY_MESHDEFORMER) {}

// A stack for this level is created on demand for mesh. If the node rejects it, the result is
// null.
MorphMeshDeformer* MorphMeshDeformer::FindOrCreate(Node* node, uint32_t lod, Mesh* mesh) {
  MeshDeformerStack* stack = node->GetMeshDeformerStack(lod);
  if (stack == nullptr) {
    stack = AnimCore::New<MeshDeformerStack>(MEMCATEGORY_MESHDEFORMER, mesh);
    if (stack == nullptr || !node->SetMeshDeformerStack(lod, stack)) return nullptr;
  }
  // An existing morph deformer, matched by type, is returned, so repeated calls add none.
  for (uint32_t i = 0; i < stack->GetNumDeformers(); ++i) {
    if (stack->GetDeformer(i)->GetType() == MorphSetup::MORPH_DEFORMER_TYPE) {
      return static_cast<MorphMeshDeformer*>(stack->GetDeformer(i));
    }
  }
  auto* deformer = AnimCore::New<MorphMeshDeformer>(MEMCATEGORY_MESHDEFORMER, mesh, lod);
  // Index 0 makes it run before every other deformer. On failure the stack deletes it.
  return stack->InsertDeformer(0, deformer) ? deformer : nullptr;
}

// Works in place, on data the stack has already reset.
void MorphMeshDeformer::Update(ActorInstance* actorInstance, Node*, float) { Deform(actorInstance, false); }

// Layers other than the three that Deform rebuilds are reset here. Positions, normals and tangents
// are then read from the originals by the blend.
void MorphMeshDeformer::UpdateFromOriginals(ActorInstance* actorInstance, Node*, float) {
  if (mMesh == nullptr) return;
  VertexAttributeLayer* rebuilt[3];
  ResetAllButRebuiltLayers(rebuilt);
  Deform(actorInstance, true);
}

// Target and weight are looked up by name id in the setup and instance of the current level. Only
// progressive targets whose data covers no more vertices than the mesh apply.
bool MorphMeshDeformer::PassJob(uint32_t p, const MorphSetup& setup, MorphSetupInstance& weights,
                                DeformKernels::MorphJob& job, const ProgressiveMorphTarget::DeformData*& data) {
  DeformPass& pass = mPasses[p];
  const MorphTarget* found = setup.FindMorphTargetByID(pass.morphTarget->nameId);
  if (found == nullptr || found->GetType() != ProgressiveMorphTarget::TYPE_ID) return false;
  const auto* target = static_cast<const ProgressiveMorphTarget*>(found);
  data = target->GetDeformData(pass.deformDataNr);
  const uint32_t numVertices = mMesh->GetNumVertices();
  if (data == nullptr || data->numVertices > numVertices) return false;
  const MorphSetupInstance::MorphTarget* entry = weights.FindMorphTargetByID(target->nameId);
  if (entry == nullptr) return false;
  // Near-zero hysteresis: the first frame below 0.0001 still applies, and later frames are skipped
  // while the weight stays below. For weights 0.5, 0.00005, 0.00005, the second frame applies and
  // the third does not. Because this updates lastNearZero, it must run once per pass per frame.
  const float w = target->ClampWeight(entry->weight);
  if (std::fabs(w) >= 0.0001f) {
    pass.lastNearZero = false;
  } else if (pass.lastNearZero) {
    return false;
  } else {
    pass.lastNearZero = true;
  }
  job = DeformKernels::MorphJob();
  job.deltas = data->deltas.GetPtr();
  // The smaller of the two counts, so a short delta array limits what is read.
  job.numDeltas = data->numVertices < data->deltas.GetLength() ? data->numVertices : data->deltas.GetLength();
  job.minValue = data->minValue;
  job.maxValue = data->maxValue;
  job.weight = w;
  job.numVertices = numVertices;
  // Current data, or null when the mesh has no such layer.
  job.positions = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_POSITIONS));
  job.normals = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_NORMALS));
  job.tangents = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_TANGENTS));
  return true;
}

// The plan is reused only when the data pointer, the deltas, all counts and the range all match
// and the plan still covers the job.
bool MorphMeshDeformer::PlanPass(uint32_t p, const DeformKernels::MorphJob& job,
                                 const ProgressiveMorphTarget::DeformData* data) {
  PassPlan& cached = mPassPlans[p];
  // Bit patterns compare exactly: -0.0 and 0.0, or two NaNs, are told apart as stored.
  const uint32_t minBits = std::bit_cast<uint32_t>(data->minValue);
  const uint32_t maxBits = std::bit_cast<uint32_t>(data->maxValue);
  if (cached.deformData == data && cached.deltas == job.deltas && cached.numDeltas == job.numDeltas &&
      cached.minBits == minBits && cached.maxBits == maxBits && cached.numVertices == job.numVertices &&
      DeformKernels::MorphPlanCovers(cached.plan, job)) {
    return true;
  }
  mBlendValid = false;
  // Cleared before preparing, so a failed PrepareMorph leaves the pass planless. Deform then uses
  // MorphReference for it and puts null into the blend.
  cached.deformData = nullptr;
  // Tags the plan's allocations before PrepareMorph makes them.
  cached.plan.runs.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  cached.plan.positions.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  cached.plan.normals.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  cached.plan.tangents.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
  if (!DeformKernels::PrepareMorph(job, cached.plan)) return false;
  cached.deformData = data;
  cached.deltas = job.deltas;
  cached.numDeltas = job.numDeltas;
  cached.minBits = minBits;
  cached.maxBits = maxBits;
  cached.numVertices = job.numVertices;
  return true;
}

void MorphMeshDeformer::Deform(ActorInstance* actorInstance, bool fromOriginals) {
  if (mMesh == nullptr) return;
  // From the originals, the three rebuilt layers start as a reset would leave them
  // wherever the blend does not write them itself.
  auto resetRebuilt = [this, fromOriginals] {
    // In place, the caller has already reset the mesh. Only from the originals do these three
    // layers still hold old values.
    if (!fromOriginals) return;
    for (const uint32_t type : {LAYERTYPE_POSITIONS, LAYERTYPE_NORMALS, LAYERTYPE_TANGENTS}) {
      if (VertexAttributeLayer* layer = mMesh->FindVertexAttributeLayer(type, 0)) layer->ResetToOriginalData();
    }
  };
  // Without an instance or a setup at its level, the result is just the reset mesh.
  const MorphSetup* setup =
      actorInstance != nullptr ? actorInstance->GetActor()->GetMorphSetup(actorInstance->GetLODLevel()) : nullptr;
  if (setup == nullptr) {
    resetRebuilt();
    return;
  }
  MorphSetupInstance& weights = actorInstance->GetMorphSetupInstance();
  const uint32_t numPasses = mPasses.GetLength();
  // A change in pass count drops the blend. If resizing fails, the plans are cleared so that sized
  // below is false.
  if (mPassPlans.GetLength() != numPasses) {
    mBlendValid = false;
    if (!mPassPlans.Resize(numPasses)) mPassPlans.Clear();
  }
  // Every per-pass array must match numPasses, or the slower path is taken.
  const bool sized = mPassPlans.GetLength() == numPasses && mJobs.Resize(numPasses) && mWeights.Resize(numPasses) &&
                     mApply.Resize(numPasses) && mBlendPlans.Resize(numPasses);
  const ProgressiveMorphTarget::DeformData* data = nullptr;
  if (!sized) {
    // Out of memory: the same result, slower, pass by pass on the reset mesh.
    resetRebuilt();
    DeformKernels::MorphJob job;
    for (uint32_t p = 0; p < numPasses; ++p) {
      // Data is only an output of PassJob here and is not used afterwards.
      if (PassJob(p, *setup, weights, job, data)) DeformKernels::MorphReference(job);
    }
    return;
  }
  // Which passes apply this frame, with what weight, and their plans brought up to
  // date (a rebuilt plan makes the blend stale).
  bool anyApplied = false;
  bool allPlanned = true;
  for (uint32_t p = 0; p < numPasses; ++p) {
    mApply[p] = PassJob(p, *setup, weights, mJobs[p], data);
    // Skipped passes carry weight 0 in the blend.
    mWeights[p] = mApply[p] ? mJobs[p].weight : 0.0f;
    if (!mApply[p]) continue;
    anyApplied = true;
    // Only applied passes are planned. Others keep the plan they had, or none.
    if (!PlanPass(p, mJobs[p], data)) allPlanned = false;
  }
  // With no pass applied, only the reset is needed.
  if (!anyApplied) {
    resetRebuilt();
    return;
  }
  const uint32_t numVertices = mMesh->GetNumVertices();
  // The blend is rebuilt only when every applied pass has a plan and the blend is stale or was
  // built for other counts.
  if (allPlanned && (!mBlendValid || mBlend.numVertices != numVertices || mBlend.numPlans != numPasses)) {
    for (uint32_t p = 0; p < numPasses; ++p) {
      // Passes never planned appear as null.
      mBlendPlans[p] = mPassPlans[p].deformData != nullptr ? &mPassPlans[p].plan : nullptr;
    }
    mBlend.segments.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
    mBlend.terms.SetMemoryCategory(MEMCATEGORY_MESHDEFORMER);
    mBlendValid = DeformKernels::PrepareMorphBlend(mBlendPlans.GetPtr(), numPasses, numVertices, mBlend);
  }
  if (!allPlanned || !mBlendValid) {
    // Out of memory: pass by pass on the reset mesh, each from its plan where it has one.
    resetRebuilt();
    // Passes with a plan use it, and the others are decoded on the fly.
    for (uint32_t p = 0; p < numPasses; ++p) {
      if (!mApply[p]) continue;
      if (mPassPlans[p].deformData != nullptr) {
        DeformKernels::Morph(mPassPlans[p].plan, mJobs[p]);
      } else {
        DeformKernels::MorphReference(mJobs[p]);
      }
    }
    return;
  }
  DeformKernels::MorphBlendJob job;
  job.plans = mBlendPlans.GetPtr();
  job.weights = mWeights.GetPtr();
  job.apply = mApply.GetPtr();
  job.numPlans = numPasses;
  job.numVertices = numVertices;
  job.positions = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_POSITIONS));
  job.normals = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_NORMALS));
  job.tangents = static_cast<float*>(mMesh->FindVertexAttributeLayerData(LAYERTYPE_TANGENTS));
  // From the originals the kernel reads the source values there and writes the current data, so no
  // copy-back is needed first. Otherwise the source fields keep their default-constructed values.
  if (fromOriginals) {
    job.sourcePositions = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_POSITIONS));
    job.sourceNormals = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_NORMALS));
    job.sourceTangents = static_cast<const float*>(mMesh->FindOriginalVertexAttributeLayerData(LAYERTYPE_TANGENTS));
  }
  DeformKernels::MorphBlended(mBlend, job);
}

MeshDeformer* MorphMeshDeformer::Clone(Mesh* newMesh, Actor* actor) const {
  auto* clone = AnimCore::New<MorphMeshDeformer>(MEMCATEGORY_MESHDEFORMER, newMesh, mLOD);
  if (clone == nullptr) return nullptr;
  // The passes follow the new actor's own targets (found by name id in its setup
  // of this level); a pass whose target it lacks is dropped rather than left
  // pointing at the source actor's.
  MorphSetup* setup = actor != nullptr ? actor->GetMorphSetup(mLOD) : nullptr;
  // Plans and blend are not copied. The clone's empty arrays make its first Deform build them.
  for (const DeformPass& pass : mPasses) {
    MorphTarget* target =
        setup != nullptr && pass.morphTarget != nullptr ? setup->FindMorphTargetByID(pass.morphTarget->GetID()) : nullptr;
    if (target == nullptr) continue;
    DeformPass copy = pass;
    copy.morphTarget = target;
    if (!clone->mPasses.Add(copy)) {
      AnimCore::Delete(clone);
      return nullptr;
    }
  }
  // The clone starts with the same enabled state as this deformer.
  clone->SetEnabled(IsEnabled());
  return clone;
}

}  // namespace Anim
