#include "animation/deform_kernels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// GCC 12's AVX-512 intrinsics pass an uninitialised "undefined" vector through and
// then warn about it; nothing of ours is uninitialised there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace Anim::DeformKernels {
namespace {

// The influences of an original vertex, clipped to the pool.
inline void RowOf(const SkinJob& job, uint32_t org, uint32_t& start, uint32_t& count) {
  start = 0;
  count = 0;
  if (org >= job.numRows) return;
  const SkinningInfoVertexAttribute::Row& row = job.rows[org];
  if (row.start >= job.numInfluences) return;
  start = row.start;
  count = row.count & 0xFF;
  if (count > job.numInfluences - start) count = job.numInfluences - start;
}

inline void Store3(float* p, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

}  // namespace

void SkinReference(const SkinJob& job) {
  for (uint32_t v = 0; v < job.numVertices; ++v) {
    uint32_t start = 0, count = 0;
    RowOf(job, job.orgNumbers[v], start, count);
    // The weighted sum of the bone matrices, then one transform per attribute
    // (the same sum as transforming by each bone and adding, in a third of the work).
    float b[12] = {};
    for (uint32_t i = 0; i < count; ++i) {
      const SkinInfluence& influence = job.influences[start + i];
      if (influence.boneNumber >= job.numBones) continue;
      const float* m = job.bones[influence.boneNumber].m;
      for (int k = 0; k < 12; ++k) b[k] += m[k] * influence.weight;
    }
    float* p = job.positions + 3 * size_t{v};
    const float px = p[0], py = p[1], pz = p[2];
    p[0] = px * b[0] + py * b[3] + pz * b[6] + b[9];
    p[1] = px * b[1] + py * b[4] + pz * b[7] + b[10];
    p[2] = px * b[2] + py * b[5] + pz * b[8] + b[11];
    if (job.normals != nullptr) {
      float* n = job.normals + 3 * size_t{v};
      const float nx = n[0], ny = n[1], nz = n[2];
      n[0] = nx * b[0] + ny * b[3] + nz * b[6];
      n[1] = nx * b[1] + ny * b[4] + nz * b[7];
      n[2] = nx * b[2] + ny * b[5] + nz * b[8];
    }
    if (job.tangents != nullptr) {
      float* t = job.tangents + 4 * size_t{v};
      const float tx = t[0], ty = t[1], tz = t[2];
      t[0] = tx * b[0] + ty * b[3] + tz * b[6];
      t[1] = tx * b[1] + ty * b[4] + tz * b[7];
      t[2] = tx * b[2] + ty * b[5] + tz * b[8];
    }
  }
}

namespace {

// Lanes 0..2 of a, lane 3 of b (no shuffle: the vector units take it).
inline __m128 Lanes012Of(__m128 a, __m128 b) {
  const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

// Three floats at p in lanes 0..2, or four when the fourth is in the attribute.
inline __m128 Load3Or4(const float* p, bool four) {
  if (four) return _mm_loadu_ps(p);
  const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
  return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
}

template <int lane>
inline __m128 Splat(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// (x·r0 + y·r1) + z·r2, the order of the scalar form.
inline __m128 Rotate(__m128 v, __m128 r0, __m128 r1, __m128 r2) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat<0>(v), r0), _mm_mul_ps(Splat<1>(v), r1)),
                    _mm_mul_ps(Splat<2>(v), r2));
}

// Writes lanes 0..2 of v to p; with four, 16 bytes whose fourth float is the one
// read there (in `was`), so one store does it.
inline void Store3Or4(float* p, __m128 v, __m128 was, bool four) {
  if (four) {
    _mm_storeu_ps(p, Lanes012Of(v, was));
  } else {
    Store3(p, v);
  }
}

// One run of vertices, kCount entries a vertex (or count, for kAnyCount), from entry
// on. Positions and normals are read and written 16 bytes at a time except at the
// mesh's last vertex; the fourth float, the next vertex's first, is written back as it
// was read, and the next vertex is read before that store, so that no vertex waits for
// the previous one's.
struct SkinStreams {
  float* positions;
  float* normals;
  float* tangents;
  const float* sourcePositions;  // each the same as its target, or the undeformed values
  const float* sourceNormals;
  const float* sourceTangents;
};

// The bone table as the fast forms read it: 16 floats a bone, its four rows of three
// each padded with a 0, so that a row is one 16-byte load.
constexpr uint32_t kBoneFloats = 16;
// The most bones a plan takes (their places, and the all-zero bone's after them, in
// 8-byte steps within 16 bits).
constexpr uint32_t kMaxPlannedBones = UINT16_MAX / (kBoneFloats * sizeof(float) / 8);
// The block layout: sixteen vertices a block, one a lane; the twelve floats of the
// bones' upper 4x3 parts, each in a row of 32 lanes, one a bone.
constexpr uint32_t kBlockVertices = 16;
constexpr uint32_t kBlockElements = 12;
constexpr uint32_t kBlockLanes = 32;
static_assert(kMaxBlockBones < kBlockLanes, "the all-zero bone takes a lane too");

// Where a vertex's entries start: their weights and, beside them, their bones' places
// in the table in steps of 8 bytes (the largest scale an address takes, so that no
// shift is needed).
struct Entries {
  const float* weight;
  const uint16_t* bone;
  const float* Bone(const float* table, size_t i) const {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(table) + 8 * size_t{bone[i]});
  }
  Entries operator+(size_t k) const { return {weight + k, bone + k}; }
  Entries& operator+=(size_t k) {
    weight += k;
    bone += k;
    return *this;
  }
};

// The loads are what limits the AVX-512 loop: for the counts it is made for, a
// vertex's bone places come in one read (PlacesOf) and are taken apart in integer
// registers (BoneAt); other counts read them one by one.
template <uint32_t kCount>
[[gnu::always_inline]] inline uint64_t PlacesOf(const Entries& e) {
  uint64_t places = 0;
  if constexpr (kCount == 3) {
    // Four bytes and two, each a load of its own: six bytes copied at once go through
    // the stack, and the read of them waits for the stores (ten times slower).
    uint32_t low = 0;
    std::memcpy(&low, e.bone, sizeof(low));
    places = low | uint64_t{e.bone[2]} << 32;
  } else if constexpr (kCount >= 1 && kCount <= 4) {
    std::memcpy(&places, e.bone, kCount * sizeof(uint16_t));
  }
  return places;
}
template <uint32_t kCount>
[[gnu::always_inline]] inline const float* BoneAt(const float* table, uint64_t places, const Entries& e, uint32_t i) {
  if constexpr (kCount >= 1 && kCount <= 4) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(table) + 8 * ((places >> (16 * i)) & 0xFFFF));
  } else {
    return e.Bone(table, i);
  }
}

template <uint32_t kCount, bool kNormals, bool kTangents>
inline void SkinRun(const float* bones, Entries entry, uint32_t count, uint32_t first,
                    uint32_t end, uint32_t lastVertex, const SkinStreams& streams) {
  if (first >= end) return;
  const __m128 zero = _mm_setzero_ps();
  const uint32_t n = kCount == kAnyCount ? count : kCount;
  float* const positions = streams.positions;
  float* const normals = streams.normals;
  float* const tangents = streams.tangents;
  const float* const sourcePositions = streams.sourcePositions;
  const float* const sourceNormals = streams.sourceNormals;
  const float* const sourceTangents = streams.sourceTangents;
  __m128 position = Load3Or4(sourcePositions + 3 * size_t{first}, first < lastVertex);
  __m128 normal = zero;
  if constexpr (kNormals) normal = Load3Or4(sourceNormals + 3 * size_t{first}, first < lastVertex);
  for (uint32_t v = first; v < end; ++v) {
    // The rows of the scalar form's b, summed from zero as it does.
    __m128 r0 = zero, r1 = zero, r2 = zero, r3 = zero;
    for (uint32_t i = 0; i < n; ++i, entry += 1) {
      const float* m = entry.Bone(bones, 0);
      const __m128 w = _mm_set1_ps(entry.weight[0]);
      r0 = _mm_add_ps(r0, _mm_mul_ps(_mm_loadu_ps(m), w));
      r1 = _mm_add_ps(r1, _mm_mul_ps(_mm_loadu_ps(m + 4), w));
      r2 = _mm_add_ps(r2, _mm_mul_ps(_mm_loadu_ps(m + 8), w));
      r3 = _mm_add_ps(r3, _mm_mul_ps(_mm_loadu_ps(m + 12), w));
    }
    const bool four = v < lastVertex;
    const bool more = v + 1 < end;
    const bool nextFour = v + 1 < lastVertex;
    const size_t at = 3 * size_t{v};
    const __m128 nextPosition = more ? Load3Or4(sourcePositions + at + 3, nextFour) : zero;
    Store3Or4(positions + at, _mm_add_ps(Rotate(position, r0, r1, r2), r3), position, four);
    position = nextPosition;
    if constexpr (kNormals) {
      const __m128 nextNormal = more ? Load3Or4(sourceNormals + at + 3, nextFour) : zero;
      Store3Or4(normals + at, Rotate(normal, r0, r1, r2), normal, four);
      normal = nextNormal;
    }
    if constexpr (kTangents) {
      const __m128 tangent = _mm_loadu_ps(sourceTangents + 4 * size_t{v});
      _mm_storeu_ps(tangents + 4 * size_t{v}, Lanes012Of(Rotate(tangent, r0, r1, r2), tangent));
    }
  }
}

#define TARVEL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Vertices v and v + 1 of a 3-float attribute, four floats each.
TARVEL_AVX2 __m256 PairAt(const float* p) { return _mm256_loadu2_m128(p + 3, p); }

// (x·r0 + y·r1) + z·r2 in each half.
TARVEL_AVX2 __m256 RotatePair(__m256 x, __m256 r0, __m256 r1, __m256 r2) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_permute_ps(x, 0x00), r0),
                                     _mm256_mul_ps(_mm256_permute_ps(x, 0x55), r1)),
                       _mm256_mul_ps(_mm256_permute_ps(x, 0xAA), r2));
}

// Lanes 0..2 of each half from result, lane 3 from was.
TARVEL_AVX2 __m256 Lanes012OfPair(__m256 result, __m256 was) {
  const __m256 lanes012 = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
  return _mm256_or_ps(_mm256_and_ps(lanes012, result), _mm256_andnot_ps(lanes012, was));
}

// The low half first, as the high half's store covers the float the low half's wrote
// back.
TARVEL_AVX2 void StorePair(float* p, __m256 result, __m256 was) {
  const __m256 out = Lanes012OfPair(result, was);
  _mm_storeu_ps(p, _mm256_castps256_ps128(out));
  _mm_storeu_ps(p + 3, _mm256_extractf128_ps(out, 1));
}

// Two vertices of a run at once, vertex v in the low half of each 256-bit register and
// v + 1 in the high half, every lane doing the operations of SkinRun (AVX2 without
// FMA, so each product and sum rounds alike). Stops where fewer than two vertices
// are left or the second would be the mesh's last (whose 16-byte reads would pass
// the end); returns the first vertex not done, with entry moved past the done ones.
template <uint32_t kCount, bool kNormals, bool kTangents>
__attribute__((target("avx2"))) uint32_t SkinPairs(
    const float* bones, Entries& entry, uint32_t count, uint32_t first, uint32_t end,
    uint32_t lastVertex, SkinStreams streams) {  // a copy: kept in registers
  const uint32_t n = kCount == kAnyCount ? count : kCount;
  uint32_t v = first;
  if (!(v + 1 < end && v + 1 < lastVertex)) return v;
  const __m256 zero = _mm256_setzero_ps();
  __m256 position = PairAt(streams.sourcePositions + 3 * size_t{v});
  __m256 normal = zero;
  if constexpr (kNormals) normal = PairAt(streams.sourceNormals + 3 * size_t{v});
  for (; v + 1 < end && v + 1 < lastVertex; v += 2) {
    // Each vertex's bones summed whole, rows 0 and 1 in one register and 2 and 3 in
    // another, then the halves regrouped so that row r of both vertices is in r_r.
    __m256 low01 = zero, low23 = zero, high01 = zero, high23 = zero;
    for (uint32_t i = 0; i < n; ++i) {
      const float* ml = entry.Bone(bones, i);
      const __m256 wl = _mm256_set1_ps(entry.weight[i]);
      low01 = _mm256_add_ps(low01, _mm256_mul_ps(_mm256_loadu_ps(ml), wl));
      low23 = _mm256_add_ps(low23, _mm256_mul_ps(_mm256_loadu_ps(ml + 8), wl));
    }
    for (uint32_t i = 0; i < n; ++i) {
      const float* mh = entry.Bone(bones, n + i);
      const __m256 wh = _mm256_set1_ps(entry.weight[n + i]);
      high01 = _mm256_add_ps(high01, _mm256_mul_ps(_mm256_loadu_ps(mh), wh));
      high23 = _mm256_add_ps(high23, _mm256_mul_ps(_mm256_loadu_ps(mh + 8), wh));
    }
    const __m256 r0 = _mm256_permute2f128_ps(low01, high01, 0x20);
    const __m256 r1 = _mm256_permute2f128_ps(low01, high01, 0x31);
    const __m256 r2 = _mm256_permute2f128_ps(low23, high23, 0x20);
    const __m256 r3 = _mm256_permute2f128_ps(low23, high23, 0x31);
    entry += 2 * size_t{n};
    const bool more = v + 3 < end && v + 3 < lastVertex;
    const size_t at = 3 * size_t{v};
    const __m256 nextPosition = more ? PairAt(streams.sourcePositions + at + 6) : zero;
    StorePair(streams.positions + at, _mm256_add_ps(RotatePair(position, r0, r1, r2), r3), position);
    position = nextPosition;
    if constexpr (kNormals) {
      const __m256 nextNormal = more ? PairAt(streams.sourceNormals + at + 6) : zero;
      StorePair(streams.normals + at, RotatePair(normal, r0, r1, r2), normal);
      normal = nextNormal;
    }
    if constexpr (kTangents) {
      const __m256 tangent = _mm256_loadu_ps(streams.sourceTangents + 4 * size_t{v});
      _mm256_storeu_ps(streams.tangents + 4 * size_t{v}, Lanes012OfPair(RotatePair(tangent, r0, r1, r2), tangent));
    }
  }
  return v;
}

#define TARVEL_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// (x·r0 + y·r1) + z·r2 in each quarter.
TARVEL_AVX512 __m512 RotateQuad(__m512 x, __m512 r0, __m512 r1, __m512 r2) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_permute_ps(x, 0x00), r0),
                                     _mm512_mul_ps(_mm512_permute_ps(x, 0x55), r1)),
                       _mm512_mul_ps(_mm512_permute_ps(x, 0xAA), r2));
}

// RotateQuad of four vertices given packed, three floats each in lanes 0..11: each
// coordinate goes to its vertex's quarter straight from there.
TARVEL_AVX512 __m512 RotatePacked(__m512 packed, __m512 r0, __m512 r1, __m512 r2) {
  const __m512i xs = _mm512_setr_epi32(0, 0, 0, 0, 3, 3, 3, 3, 6, 6, 6, 6, 9, 9, 9, 9);
  const __m512i ys = _mm512_add_epi32(xs, _mm512_set1_epi32(1));
  const __m512i zs = _mm512_add_epi32(xs, _mm512_set1_epi32(2));
  return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_permutexvar_ps(xs, packed), r0),
                                     _mm512_mul_ps(_mm512_permutexvar_ps(ys, packed), r1)),
                       _mm512_mul_ps(_mm512_permutexvar_ps(zs, packed), r2));
}

// Lanes 0..11: the three floats of each of the group's `left` vertices at p, by one
// 64-byte read where the attribute goes on that far (wide), else by a masked one.
TARVEL_AVX512 __m512 LoadGroup3(const float* p, uint32_t left, bool wide) {
  if (wide) return _mm512_loadu_ps(p);
  return _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << (3 * left)) - 1), p);
}

// Lanes 0..11 of v to the group's `left` vertices at p; plain stores for a whole group
// (masked ones are slower where the line is not in the cache).
TARVEL_AVX512 void StoreGroup3(float* p, __m512 v, uint32_t left) {
  if (left == 4) {
    _mm256_storeu_ps(p, _mm512_castps512_ps256(v));
    _mm_storeu_ps(p + 8, _mm512_extractf32x4_ps(v, 2));
  } else {
    _mm512_mask_storeu_ps(p, static_cast<__mmask16>((1u << (3 * left)) - 1), v);
  }
}

// Four vertices at a time, vertex v + j in quarter j of each 512-bit register: each
// vertex's bones are summed whole (16 floats, one register), the four sums are
// transposed into rows, and the attributes, three floats a vertex, are spread to a
// quarter each and packed back, with masks at a short last group. The plan pads every
// group of four to whole vertices and equal counts, so the group needs no tail.
// Products and sums are those of SkinRun, lane by lane (the file is built without
// floating-point contraction, so no FMA merges them).
template <uint32_t kCount, bool kNormals, bool kTangents>
__attribute__((target("avx512f"))) void SkinQuads(const float* bones, Entries entry, uint32_t count,
                                                   uint32_t first, uint32_t end, uint32_t numVertices,
                                                   SkinStreams streams) {  // a copy: kept in registers
  const uint32_t n = kCount == kAnyCount ? count : kCount;
  const __m512 zero = _mm512_setzero_ps();
  const __m512i pack = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
  for (uint32_t v = first; v < end; v += 4, entry += 4 * size_t{n}) {
    __m512 sum[4];
    for (uint32_t j = 0; j < 4; ++j) {
      const Entries e = entry + j * size_t{n};
      __m512 b = zero;
      const uint64_t places = PlacesOf<kCount>(e);
      for (uint32_t i = 0; i < n; ++i) {
        const float* m = BoneAt<kCount>(bones, places, e, i);
        b = _mm512_add_ps(b, _mm512_mul_ps(_mm512_loadu_ps(m), _mm512_set1_ps(e.weight[i])));
      }
      sum[j] = b;
    }
    // Row r of vertex j into quarter j of r_r.
    const __m512 t0 = _mm512_shuffle_f32x4(sum[0], sum[1], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 t1 = _mm512_shuffle_f32x4(sum[0], sum[1], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 t2 = _mm512_shuffle_f32x4(sum[2], sum[3], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 t3 = _mm512_shuffle_f32x4(sum[2], sum[3], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 r0 = _mm512_shuffle_f32x4(t0, t2, _MM_SHUFFLE(2, 0, 2, 0));
    const __m512 r1 = _mm512_shuffle_f32x4(t0, t2, _MM_SHUFFLE(3, 1, 3, 1));
    const __m512 r2 = _mm512_shuffle_f32x4(t1, t3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m512 r3 = _mm512_shuffle_f32x4(t1, t3, _MM_SHUFFLE(3, 1, 3, 1));

    const uint32_t left = end - v < 4 ? end - v : 4;
    const bool wide = size_t{v} + 6 <= numVertices;  // 16 floats from 3v lie inside
    const size_t at = 3 * size_t{v};
    const __m512 position = LoadGroup3(streams.sourcePositions + at, left, wide);
    StoreGroup3(streams.positions + at,
                _mm512_permutexvar_ps(pack, _mm512_add_ps(RotatePacked(position, r0, r1, r2), r3)), left);
    if constexpr (kNormals) {
      const __m512 normal = LoadGroup3(streams.sourceNormals + at, left, wide);
      StoreGroup3(streams.normals + at, _mm512_permutexvar_ps(pack, RotatePacked(normal, r0, r1, r2)), left);
    }
    if constexpr (kTangents) {
      // The handedness in each quarter's fourth lane stays.
      float* const target = streams.tangents + 4 * size_t{v};
      const float* const source = streams.sourceTangents + 4 * size_t{v};
      if (left == 4) {
        const __m512 tangent = _mm512_loadu_ps(source);
        _mm512_storeu_ps(target, _mm512_mask_blend_ps(0x7777, tangent, RotateQuad(tangent, r0, r1, r2)));
      } else {
        const auto mask4 = static_cast<__mmask16>((1u << (4 * left)) - 1);
        const __m512 tangent = _mm512_maskz_loadu_ps(mask4, source);
        _mm512_mask_storeu_ps(target, mask4, _mm512_mask_blend_ps(0x7777, tangent, RotateQuad(tangent, r0, r1, r2)));
      }
    }
  }
}


// The blocks of sixteen vertices, one a lane. Each of the twelve floats of the blended
// matrix is summed for the block's vertices at once: a vertex's bone value comes out of
// the bones' row of that float by a permute on its bone number, which the compiler keeps
// in registers, so that an influence costs a load of sixteen weights and one of sixteen
// bone numbers for the whole block. Positions, normals and tangents are taken apart
// into x, y and z of the sixteen vertices, transformed, and put back. Lane by lane the
// products and sums are those of SkinRun, in the same order (no FP contraction here).
// kWide: more than fifteen bones, so a row takes two registers.
struct BlockStreams {
  float* positions;
  float* normals;
  float* tangents;
  const float* sourcePositions;
  const float* sourceNormals;
  const float* sourceTangents;
};

// Lanes 0..15 of three registers holding 48 floats (16 vertices of 3), with the masks
// of a block of `left` vertices.
struct Masks3 {
  __mmask16 m[3];
};
inline Masks3 MasksOf3(uint32_t left) {
  Masks3 masks;
  const uint32_t floats = 3 * left;
  for (uint32_t r = 0; r < 3; ++r) {
    const uint32_t here = floats > 16 * r ? (floats - 16 * r < 16 ? floats - 16 * r : 16) : 0;
    masks.m[r] = static_cast<__mmask16>((1u << here) - 1);
  }
  return masks;
}

// x, y and z of sixteen vertices of three floats each at p.
TARVEL_AVX512 void Deinterleave3(const float* p, const Masks3& masks, bool whole, __m512& x, __m512& y, __m512& z) {
  __m512 p0, p1, p2;
  if (whole) {
    p0 = _mm512_loadu_ps(p);
    p1 = _mm512_loadu_ps(p + 16);
    p2 = _mm512_loadu_ps(p + 32);
  } else {
    p0 = _mm512_maskz_loadu_ps(masks.m[0], p);
    p1 = _mm512_maskz_loadu_ps(masks.m[1], p + 16);
    p2 = _mm512_maskz_loadu_ps(masks.m[2], p + 32);
  }
  // Float 3v + c: from p0 and p1 up to 31, the rest from p2.
  x = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(p0, _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0), p1),
      0xF800, _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 7, 10, 13), p2);
  y = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(p0, _mm512_setr_epi32(1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0), p1),
      0xF800, _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 8, 11, 14), p2);
  z = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(p0, _mm512_setr_epi32(2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0), p1),
      0xFC00, _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 6, 9, 12, 15), p2);
}

// The inverse of Deinterleave3.
TARVEL_AVX512 void Interleave3(float* p, const Masks3& masks, bool whole, __m512 x, __m512 y, __m512 z) {
  const __m512 p0 = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(x, _mm512_setr_epi32(0, 16, 0, 1, 17, 0, 2, 18, 0, 3, 19, 0, 4, 20, 0, 5), y), 0x4924,
      _mm512_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0), z);
  const __m512 p1 = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(x, _mm512_setr_epi32(21, 0, 6, 22, 0, 7, 23, 0, 8, 24, 0, 9, 25, 0, 10, 26), y), 0x2492,
      _mm512_setr_epi32(0, 5, 0, 0, 6, 0, 0, 7, 0, 0, 8, 0, 0, 9, 0, 0), z);
  const __m512 p2 = _mm512_mask_permutexvar_ps(
      _mm512_permutex2var_ps(x, _mm512_setr_epi32(0, 11, 27, 0, 12, 28, 0, 13, 29, 0, 14, 30, 0, 15, 31, 0), y), 0x9249,
      _mm512_setr_epi32(10, 0, 0, 11, 0, 0, 12, 0, 0, 13, 0, 0, 14, 0, 0, 15), z);
  if (whole) {
    _mm512_storeu_ps(p, p0);
    _mm512_storeu_ps(p + 16, p1);
    _mm512_storeu_ps(p + 32, p2);
  } else {
    _mm512_mask_storeu_ps(p, masks.m[0], p0);
    _mm512_mask_storeu_ps(p + 16, masks.m[1], p1);
    _mm512_mask_storeu_ps(p + 32, masks.m[2], p2);
  }
}

// Tangents, four floats a vertex: x, y, z of sixteen vertices, and the four registers
// as read (the handedness in each fourth lane stays).
TARVEL_AVX512 __mmask16 QuadMask(uint32_t left, uint32_t q) {
  const uint32_t here = left > 4 * q ? (left - 4 * q < 4 ? left - 4 * q : 4) : 0;
  return static_cast<__mmask16>((1u << (4 * here)) - 1);
}

// Plain loads and stores for a whole block (masked ones are slower where the line is
// not in the cache).
TARVEL_AVX512 void SkinTangentBlock(float* target, const float* source, uint32_t left, const __m512* b) {
  const bool whole = left == kBlockVertices;
  __m512 t[4];
  for (uint32_t q = 0; q < 4; ++q) {
    t[q] = whole ? _mm512_loadu_ps(source + 16 * q) : _mm512_maskz_loadu_ps(QuadMask(left, q), source + 16 * q);
  }
  const __m512i low = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i high = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 8, 12, 16, 20, 24, 28);
  __m512 c[3];
  for (int k = 0; k < 3; ++k) {
    const __m512i offset = _mm512_set1_epi32(k);
    c[k] = _mm512_mask_blend_ps(0xFF00, _mm512_permutex2var_ps(t[0], _mm512_add_epi32(low, offset), t[1]),
                                _mm512_permutex2var_ps(t[2], _mm512_add_epi32(high, offset), t[3]));
  }
  __m512 r[3];
  for (int k = 0; k < 3; ++k) {
    r[k] = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(c[0], b[k]), _mm512_mul_ps(c[1], b[3 + k])),
                         _mm512_mul_ps(c[2], b[6 + k]));
  }
  for (uint32_t q = 0; q < 4; ++q) {
    const __m512i v = _mm512_set1_epi32(static_cast<int>(4 * q));
    // Lanes 4j, 4j + 1, 4j + 2 of register q: x, y, z of vertex 4q + j.
    const __m512i xy = _mm512_add_epi32(v, _mm512_setr_epi32(0, 16, 0, 0, 1, 17, 0, 0, 2, 18, 0, 0, 3, 19, 0, 0));
    const __m512i zs = _mm512_add_epi32(v, _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0));
    __m512 out = _mm512_permutex2var_ps(r[0], xy, r[1]);
    out = _mm512_mask_permutexvar_ps(out, 0x4444, zs, r[2]);
    out = _mm512_mask_blend_ps(0x8888, out, t[q]);
    if (whole) {
      _mm512_storeu_ps(target + 16 * q, out);
    } else {
      _mm512_mask_storeu_ps(target + 16 * q, QuadMask(left, q), out);
    }
  }
}

template <uint32_t kCount, bool kWide, bool kNormals, bool kTangents>
__attribute__((target("avx512f"))) void SkinBlockRun(const float* elements, const float* weights,
                                                     const uint8_t* boneNumbers, uint32_t count, uint32_t first,
                                                     uint32_t end, BlockStreams streams) {  // a copy: in registers
  const uint32_t n = kCount == kAnyCount ? count : kCount;
  // Each float of every bone, in registers for the whole run.
  __m512 low[kBlockElements], high[kBlockElements];
  for (uint32_t k = 0; k < kBlockElements; ++k) {
    low[k] = _mm512_loadu_ps(elements + kBlockLanes * k);
    high[k] = kWide ? _mm512_loadu_ps(elements + kBlockLanes * k + 16) : _mm512_setzero_ps();
  }
  for (uint32_t v = first; v < end; v += kBlockVertices) {
    __m512 b[kBlockElements];
    for (uint32_t k = 0; k < kBlockElements; ++k) b[k] = _mm512_setzero_ps();
    for (uint32_t i = 0; i < n; ++i) {
      const __m512 w = _mm512_loadu_ps(weights);
      const __m512i bone =
          _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(boneNumbers)));
      weights += kBlockVertices;
      boneNumbers += kBlockVertices;
      for (uint32_t k = 0; k < kBlockElements; ++k) {
        const __m512 m = kWide ? _mm512_permutex2var_ps(low[k], bone, high[k]) : _mm512_permutexvar_ps(bone, low[k]);
        b[k] = _mm512_add_ps(b[k], _mm512_mul_ps(m, w));
      }
    }
    const uint32_t left = end - v < kBlockVertices ? end - v : kBlockVertices;
    const bool whole = left == kBlockVertices;
    const Masks3 masks = MasksOf3(left);
    const size_t at = 3 * size_t{v};
    __m512 x, y, z;
    Deinterleave3(streams.sourcePositions + at, masks, whole, x, y, z);
    Interleave3(streams.positions + at, masks, whole,
                _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[0]), _mm512_mul_ps(y, b[3])),
                                            _mm512_mul_ps(z, b[6])), b[9]),
                _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[1]), _mm512_mul_ps(y, b[4])),
                                            _mm512_mul_ps(z, b[7])), b[10]),
                _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[2]), _mm512_mul_ps(y, b[5])),
                                            _mm512_mul_ps(z, b[8])), b[11]));
    if constexpr (kNormals) {
      Deinterleave3(streams.sourceNormals + at, masks, whole, x, y, z);
      Interleave3(streams.normals + at, masks, whole,
                  _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[0]), _mm512_mul_ps(y, b[3])), _mm512_mul_ps(z, b[6])),
                  _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[1]), _mm512_mul_ps(y, b[4])), _mm512_mul_ps(z, b[7])),
                  _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, b[2]), _mm512_mul_ps(y, b[5])), _mm512_mul_ps(z, b[8])));
    }
    if constexpr (kTangents) {
      SkinTangentBlock(streams.tangents + 4 * size_t{v}, streams.sourceTangents + 4 * size_t{v}, left, b);
    }
  }
}

template <bool kWide, bool kNormals, bool kTangents>
__attribute__((target("avx512f"))) void SkinBlockLayout(const SkinPlan& plan, const float* elements,
                                                        const BlockStreams& streams) {
  const float* weights = plan.weights.GetPtr();
  const uint8_t* boneNumbers = plan.blockBones.GetPtr();
  for (const SkinPlan::Run& run : plan.runs) {
    const uint32_t first = run.firstVertex, end = run.firstVertex + run.numVertices;
    switch (run.count) {
      case 1:
        SkinBlockRun<1, kWide, kNormals, kTangents>(elements, weights, boneNumbers, 1, first, end, streams);
        break;
      case 2:
        SkinBlockRun<2, kWide, kNormals, kTangents>(elements, weights, boneNumbers, 2, first, end, streams);
        break;
      case 3:
        SkinBlockRun<3, kWide, kNormals, kTangents>(elements, weights, boneNumbers, 3, first, end, streams);
        break;
      case 4:
        SkinBlockRun<4, kWide, kNormals, kTangents>(elements, weights, boneNumbers, 4, first, end, streams);
        break;
      default:
        SkinBlockRun<kAnyCount, kWide, kNormals, kTangents>(elements, weights, boneNumbers, run.count, first, end,
                                                            streams);
        break;
    }
    // Every block is whole in the entries, the last one padded.
    const size_t entries = size_t{run.count} * kBlockVertices * ((size_t{run.numVertices} + kBlockVertices - 1) / kBlockVertices);
    weights += entries;
    boneNumbers += entries;
  }
}

enum class SkinForm { kSse2, kAvx2, kAvx512 };

// One run in the given form: the AVX2 form takes pairs and leaves the rest to SSE2.
// The vector forms are called (not inlined: their instructions are theirs alone) once
// a run.
template <SkinForm kForm, uint32_t kCount, bool kNormals, bool kTangents>
[[gnu::always_inline]] inline void SkinRunIn(const float* bones, Entries entry, uint32_t count,
                                             uint32_t first, uint32_t end, uint32_t lastVertex,
                                             const SkinStreams& streams) {
  if constexpr (kForm == SkinForm::kAvx512) {
    SkinQuads<kCount, kNormals, kTangents>(bones, entry, count, first, end, lastVertex + 1, streams);
  } else if constexpr (kForm == SkinForm::kAvx2) {
    first = SkinPairs<kCount, kNormals, kTangents>(bones, entry, count, first, end, lastVertex, streams);
    SkinRun<kCount, kNormals, kTangents>(bones, entry, count, first, end, lastVertex, streams);
  } else {
    SkinRun<kCount, kNormals, kTangents>(bones, entry, count, first, end, lastVertex, streams);
  }
}

// Every run of the plan, each with the loop made for its count.
template <SkinForm kForm, bool kNormals, bool kTangents>
[[gnu::always_inline]] inline void SkinGroupRuns(const SkinPlan& plan, const float* bones, const SkinJob& job) {
  const SkinStreams streams{job.positions,
                            job.normals,
                            job.tangents,
                            job.sourcePositions != nullptr ? job.sourcePositions : job.positions,
                            job.sourceNormals != nullptr ? job.sourceNormals : job.normals,
                            job.sourceTangents != nullptr ? job.sourceTangents : job.tangents};
  const uint32_t lastVertex = plan.numVertices - 1;
  Entries entry{plan.weights.GetPtr(), plan.boneNumbers.GetPtr()};
  for (const SkinPlan::Run& run : plan.runs) {
    const uint32_t first = run.firstVertex, end = run.firstVertex + run.numVertices;
    switch (run.count) {
      case 0:
        SkinRunIn<kForm, 0, kNormals, kTangents>(bones, entry, 0, first, end, lastVertex, streams);
        break;
      case 1:
        SkinRunIn<kForm, 1, kNormals, kTangents>(bones, entry, 1, first, end, lastVertex, streams);
        break;
      case 2:
        SkinRunIn<kForm, 2, kNormals, kTangents>(bones, entry, 2, first, end, lastVertex, streams);
        break;
      case 3:
        SkinRunIn<kForm, 3, kNormals, kTangents>(bones, entry, 3, first, end, lastVertex, streams);
        break;
      case 4:
        SkinRunIn<kForm, 4, kNormals, kTangents>(bones, entry, 4, first, end, lastVertex, streams);
        break;
      default:
        SkinRunIn<kForm, kAnyCount, kNormals, kTangents>(bones, entry, run.count, first, end, lastVertex, streams);
        break;
    }
    // Every group of four is whole in the entries, the last one padded.
    entry += size_t{run.count} * ((size_t{run.numVertices} + 3) & ~size_t{3});
  }
}

template <SkinForm kForm>
[[gnu::always_inline]] inline void SkinAnyLayout(const SkinPlan& plan, const float* bones, const SkinJob& job) {
  if (job.normals != nullptr) {
    if (job.tangents != nullptr) {
      SkinGroupRuns<kForm, true, true>(plan, bones, job);
    } else {
      SkinGroupRuns<kForm, true, false>(plan, bones, job);
    }
  } else if (job.tangents != nullptr) {
    SkinGroupRuns<kForm, false, true>(plan, bones, job);
  } else {
    SkinGroupRuns<kForm, false, false>(plan, bones, job);
  }
}

bool PlanFits(const SkinPlan& plan, const SkinJob& job, SkinLayout layout) {
  return plan.layout == layout && plan.numVertices != 0 && job.numVertices == plan.numVertices &&
         job.numBones == plan.numBones;
}

// The job's bones in the plan's table (16 floats a bone, from a 64-byte boundary so
// that a bone is one cache line), with the all-zero bone that padding entries name
// last; null when the plan does not fit the job.
const float* FillBones(SkinPlan& plan, const SkinJob& job) {
  if (!PlanFits(plan, job, SkinLayout::kGroups)) return nullptr;
  const size_t needed = kBoneFloats * (size_t{job.numBones} + 1);
  if (plan.bones.GetLength() < needed + 15) return nullptr;
  float* table = plan.bones.GetPtr();
  table += (16 - (reinterpret_cast<uintptr_t>(table) / sizeof(float)) % 16) % 16;
  for (uint32_t b = 0; b < job.numBones; ++b) {
    const float* m = job.bones[b].m;
    float* out = table + kBoneFloats * size_t{b};
    for (int r = 0; r < 4; ++r) {
      out[4 * r] = m[3 * r];
      out[4 * r + 1] = m[3 * r + 1];
      out[4 * r + 2] = m[3 * r + 2];
      out[4 * r + 3] = 0.0f;
    }
  }
  float* zeroBone = table + kBoneFloats * size_t{job.numBones};
  for (uint32_t i = 0; i < kBoneFloats; ++i) zeroBone[i] = 0.0f;
  return table;
}

// The job's bones for the blocks: float k of bone b in lane b of row k, from a 64-byte
// boundary; the lanes past the bones (the all-zero bone's among them) stay as
// PrepareSkin zeroed them. Null when the plan does not fit the job.
const float* FillBlockBones(SkinPlan& plan, const SkinJob& job) {
  if (!PlanFits(plan, job, SkinLayout::kBlocks) || job.numBones > kMaxBlockBones) return nullptr;
  if (plan.bones.GetLength() < kBlockElements * kBlockLanes + 15) return nullptr;
  float* table = plan.bones.GetPtr();
  table += (16 - (reinterpret_cast<uintptr_t>(table) / sizeof(float)) % 16) % 16;
  for (uint32_t b = 0; b < job.numBones; ++b) {
    const float* m = job.bones[b].m;
    for (uint32_t k = 0; k < kBlockElements; ++k) table[kBlockLanes * k + b] = m[k];
  }
  return table;
}

}  // namespace

bool PrepareSkin(const SkinJob& job, SkinPlan& plan) {
  static const bool blocks = __builtin_cpu_supports("avx512f");
  return PrepareSkin(job, plan,
                     blocks && job.numBones <= kMaxBlockBones ? SkinLayout::kBlocks : SkinLayout::kGroups);
}

bool PrepareSkin(const SkinJob& job, SkinPlan& plan, SkinLayout layout) {
  auto fail = [&plan] {
    plan.runs.Clear();
    plan.weights.Clear();
    plan.boneNumbers.Clear();
    plan.blockBones.Clear();
    plan.bones.Clear();
    plan.numVertices = 0;
    return false;
  };
  plan.numBones = job.numBones;
  plan.numVertices = job.numVertices;
  plan.layout = layout;
  // A bone's place in 8-byte steps is 16 bits wide, the all-zero bone's too.
  if (job.numBones > kMaxPlannedBones) return fail();
  const bool blocks = layout == SkinLayout::kBlocks;
  if (blocks && (job.numBones > kMaxBlockBones || !__builtin_cpu_supports("avx512f"))) return fail();
  plan.runs.Clear();
  plan.weights.Clear();
  plan.boneNumbers.Clear();
  plan.blockBones.Clear();
  plan.bones.Clear();
  // The usable influences of vertex v, in order, as the reference walks them.
  auto forEachInfluence = [&job](uint32_t v, auto&& use) {
    uint32_t start = 0, count = 0;
    RowOf(job, job.orgNumbers[v], start, count);
    for (uint32_t i = 0; i < count; ++i) {
      const SkinInfluence& influence = job.influences[start + i];
      if (influence.boneNumber < job.numBones) use(influence);
    }
  };
  auto countOf = [&forEachInfluence](uint32_t v) {
    uint32_t count = 0;
    forEachInfluence(v, [&count](const SkinInfluence&) { ++count; });
    return count;
  };
  // Vertices go in groups (of four, or blocks of sixteen), each with the largest count
  // of its vertices; a shorter list is padded with zero-weight entries on the all-zero
  // bone, which add exactly nothing (w·0 is +0, and a sum that starts at +0 is never −0).
  const uint32_t groupSize = blocks ? kBlockVertices : 4;
  const uint32_t numGroups = static_cast<uint32_t>((uint64_t{job.numVertices} + groupSize - 1) / groupSize);
  auto groupCount = [&](uint32_t g) {
    uint32_t count = 0;
    for (uint32_t v = groupSize * g; v < groupSize * g + groupSize && v < job.numVertices; ++v) {
      const uint32_t c = countOf(v);
      if (c > count) count = c;
    }
    return count;
  };
  // Sized first, so that neither array grows entry by entry.
  uint64_t numEntries = 0;
  uint32_t numRuns = 0;
  uint32_t runCount = 0;
  for (uint32_t g = 0; g < numGroups; ++g) {
    const uint32_t count = groupCount(g);
    if (g == 0 || count != runCount) ++numRuns;
    runCount = count;
    numEntries += groupSize * uint64_t{count};
  }
  const uint64_t numBoneFloats =
      (blocks ? uint64_t{kBlockElements} * kBlockLanes : kBoneFloats * (uint64_t{job.numBones} + 1)) + 15;
  if (numEntries > UINT32_MAX || numBoneFloats > UINT32_MAX || !plan.runs.Reserve(numRuns) ||
      !plan.weights.Reserve(static_cast<uint32_t>(numEntries)) ||
      !(blocks ? plan.blockBones.Reserve(static_cast<uint32_t>(numEntries))
               : plan.boneNumbers.Reserve(static_cast<uint32_t>(numEntries))) ||
      !plan.bones.Resize(static_cast<uint32_t>(numBoneFloats))) {
    return fail();
  }
  constexpr uint32_t kSteps = kBoneFloats * sizeof(float) / 8;  // 8-byte steps a bone
  const auto zeroBone = static_cast<uint16_t>(kSteps * job.numBones);
  for (uint32_t g = 0; g < numGroups; ++g) {
    const uint32_t count = groupCount(g);
    const uint32_t first = groupSize * g;
    const uint32_t numVertices = job.numVertices - first < groupSize ? job.numVertices - first : groupSize;
    if (blocks && count > 0) {
      // Slot i of the block holds the i-th usable influence of each of its vertices.
      const uint32_t base = plan.weights.GetLength();
      const uint32_t size = kBlockVertices * count;
      plan.weights.Resize(base + size);  // within what was reserved
      plan.blockBones.ResizeForOverwrite(base + size);
      float* const weights = plan.weights.GetPtr() + base;
      uint8_t* const bones = plan.blockBones.GetPtr() + base;
      std::memset(bones, static_cast<int>(job.numBones), size);
      for (uint32_t l = 0; l < numVertices; ++l) {
        uint32_t slot = 0;
        forEachInfluence(first + l, [&](const SkinInfluence& influence) {
          weights[kBlockVertices * slot + l] = influence.weight;
          bones[kBlockVertices * slot + l] = static_cast<uint8_t>(influence.boneNumber);
          ++slot;
        });
      }
    } else if (!blocks) {
      for (uint32_t v = first; v < first + 4; ++v) {
        uint32_t used = 0;
        if (v < job.numVertices) {
          forEachInfluence(v, [&plan, &used](const SkinInfluence& influence) {
            plan.weights.Add(influence.weight);
            plan.boneNumbers.Add(static_cast<uint16_t>(kSteps * influence.boneNumber));
            ++used;
          });
        }
        for (; used < count; ++used) {
          plan.weights.Add(0.0f);
          plan.boneNumbers.Add(zeroBone);
        }
      }
    }
    if (!plan.runs.IsEmpty() && plan.runs.GetLast().count == count) {
      plan.runs.GetLast().numVertices += numVertices;
    } else {
      plan.runs.Add({first, numVertices, count});
    }
  }
  return true;
}

void SkinSse2(SkinPlan& plan, const SkinJob& job) {
  if (const float* bones = FillBones(plan, job)) SkinAnyLayout<SkinForm::kSse2>(plan, bones, job);
}

bool SkinAvx2(SkinPlan& plan, const SkinJob& job) {
  static const bool supported = __builtin_cpu_supports("avx2");
  if (!supported) return false;
  if (const float* bones = FillBones(plan, job)) SkinAnyLayout<SkinForm::kAvx2>(plan, bones, job);
  return true;
}

bool SkinAvx512(SkinPlan& plan, const SkinJob& job) {
  static const bool supported = __builtin_cpu_supports("avx512f");
  if (!supported) return false;
  if (const float* bones = FillBones(plan, job)) SkinAnyLayout<SkinForm::kAvx512>(plan, bones, job);
  return true;
}

bool SkinBlocksAvx512(SkinPlan& plan, const SkinJob& job) {
  static const bool supported = __builtin_cpu_supports("avx512f");
  if (!supported) return false;
  const float* elements = FillBlockBones(plan, job);
  if (elements == nullptr) return true;
  const BlockStreams streams{job.positions,
                             job.normals,
                             job.tangents,
                             job.sourcePositions != nullptr ? job.sourcePositions : job.positions,
                             job.sourceNormals != nullptr ? job.sourceNormals : job.normals,
                             job.sourceTangents != nullptr ? job.sourceTangents : job.tangents};
  // The all-zero bone's lane is numBones: past fifteen, the rows take two registers.
  const bool wide = job.numBones >= 16;
  auto run = [&](auto wideTag, auto normalsTag, auto tangentsTag) {
    SkinBlockLayout<decltype(wideTag)::value, decltype(normalsTag)::value, decltype(tangentsTag)::value>(
        plan, elements, streams);
  };
  auto withTangents = [&](auto wideTag, auto normalsTag) {
    if (job.tangents != nullptr) {
      run(wideTag, normalsTag, std::true_type{});
    } else {
      run(wideTag, normalsTag, std::false_type{});
    }
  };
  auto withNormals = [&](auto wideTag) {
    if (job.normals != nullptr) {
      withTangents(wideTag, std::true_type{});
    } else {
      withTangents(wideTag, std::false_type{});
    }
  };
  if (wide) {
    withNormals(std::true_type{});
  } else {
    withNormals(std::false_type{});
  }
  return true;
}

void Skin(SkinPlan& plan, const SkinJob& job) {
  if (plan.layout == SkinLayout::kBlocks) {
    SkinBlocksAvx512(plan, job);  // a plan in blocks is only made where the processor has it
  } else if (!SkinAvx512(plan, job) && !SkinAvx2(plan, job)) {
    SkinSse2(plan, job);
  }
}

void MorphReference(const MorphJob& job) {
  const float lo = job.minValue, hi = job.maxValue, w = job.weight;
  for (uint32_t i = 0; i < job.numDeltas; ++i) {
    const ProgressiveMorphTarget::VertexDelta& d = job.deltas[i];
    const uint32_t v = d.vertexNumber;
    if (v >= job.numVertices) continue;  // dropped at load; kept safe for hand-made data
    if (job.positions != nullptr) {
      for (uint32_t c = 0; c < 3; ++c) job.positions[3 * size_t{v} + c] += w * MorphQuant::Decode16(d.position[c], lo, hi);
    }
    if (job.normals != nullptr) {
      for (uint32_t c = 0; c < 3; ++c) job.normals[3 * size_t{v} + c] += w * MorphQuant::Decode8(d.normal[c], -1.0f, 1.0f);
    }
    if (job.tangents != nullptr) {
      for (uint32_t c = 0; c < 3; ++c) job.tangents[4 * size_t{v} + c] += w * MorphQuant::Decode8(d.tangent[c], -1.0f, 1.0f);
    }
  }
}

bool PrepareMorph(const MorphJob& job, MorphPlan& plan) {
  plan.runs.Clear();
  plan.positions.Clear();
  plan.normals.Clear();
  plan.tangents.Clear();
  plan.hasPositions = job.positions != nullptr;
  plan.hasNormals = job.normals != nullptr;
  plan.hasTangents = job.tangents != nullptr;
  uint32_t kept = 0, numRuns = 0;
  uint32_t next = 0;  // the vertex that would extend the current run
  for (uint32_t i = 0; i < job.numDeltas; ++i) {
    const uint32_t v = job.deltas[i].vertexNumber;
    if (v >= job.numVertices) continue;
    if (kept == 0 || v != next) ++numRuns;
    next = v + 1;
    ++kept;
  }
  const bool sized = kept <= UINT32_MAX / 3 && plan.runs.Reserve(numRuns) && (!plan.hasPositions || plan.positions.Resize(3 * kept)) &&
                     (!plan.hasNormals || plan.normals.Resize(3 * kept)) &&
                     (!plan.hasTangents || plan.tangents.Resize(3 * kept));
  if (!sized) {
    plan.runs.Clear();
    plan.positions.Clear();
    plan.normals.Clear();
    plan.tangents.Clear();
    plan.hasPositions = plan.hasNormals = plan.hasTangents = false;
    return false;
  }
  const float lo = job.minValue, hi = job.maxValue;
  uint32_t k = 0;
  for (uint32_t i = 0; i < job.numDeltas; ++i) {
    const ProgressiveMorphTarget::VertexDelta& d = job.deltas[i];
    const uint32_t v = d.vertexNumber;
    if (v >= job.numVertices) continue;
    if (!plan.runs.IsEmpty() && v == plan.runs.GetLast().firstVertex + plan.runs.GetLast().numVertices) {
      ++plan.runs.GetLast().numVertices;
    } else {
      plan.runs.Add({v, 1});
    }
    for (uint32_t c = 0; c < 3; ++c) {
      if (plan.hasPositions) plan.positions[3 * k + c] = MorphQuant::Decode16(d.position[c], lo, hi);
      if (plan.hasNormals) plan.normals[3 * k + c] = MorphQuant::Decode8(d.normal[c], -1.0f, 1.0f);
      if (plan.hasTangents) plan.tangents[3 * k + c] = MorphQuant::Decode8(d.tangent[c], -1.0f, 1.0f);
    }
    ++k;
  }
  return true;
}

bool MorphPlanCovers(const MorphPlan& plan, const MorphJob& job) {
  return (job.positions == nullptr || plan.hasPositions) && (job.normals == nullptr || plan.hasNormals) &&
         (job.tangents == nullptr || plan.hasTangents);
}

namespace {

// attribute[i] += w · delta[i] over n floats, four at a time.
inline void AddWeighted(float* attribute, const float* delta, uint32_t n, float weight) {
  const __m128 w = _mm_set1_ps(weight);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(attribute + i, _mm_add_ps(_mm_loadu_ps(attribute + i), _mm_mul_ps(_mm_loadu_ps(delta + i), w)));
  }
  for (; i < n; ++i) attribute[i] += weight * delta[i];
}

}  // namespace

void Morph(const MorphPlan& plan, const MorphJob& job) {
  if (!MorphPlanCovers(plan, job)) return;
  const float w = job.weight;
  // A run's positions (and normals) are one stretch of floats in the mesh and in the plan.
  uint32_t k = 0;
  for (const MorphPlan::Run& run : plan.runs) {
    const size_t v = run.firstVertex;
    const uint32_t n = 3 * run.numVertices;
    if (job.positions != nullptr) AddWeighted(job.positions + 3 * v, plan.positions.GetPtr() + 3 * size_t{k}, n, w);
    if (job.normals != nullptr) AddWeighted(job.normals + 3 * v, plan.normals.GetPtr() + 3 * size_t{k}, n, w);
    if (job.tangents != nullptr) {
      // Four floats a vertex: the handedness in the fourth stays.
      const float* d = plan.tangents.GetPtr() + 3 * size_t{k};
      float* t = job.tangents + 4 * v;
      for (uint32_t j = 0; j < run.numVertices; ++j, d += 3, t += 4) {
        for (uint32_t c = 0; c < 3; ++c) t[c] += w * d[c];
      }
    }
    k += run.numVertices;
  }
}

bool PrepareMorphBlend(const MorphPlan* const* plans, uint32_t numPlans, uint32_t numVertices, MorphBlend& blend) {
  blend.segments.Clear();
  blend.terms.Clear();
  blend.numPlans = numPlans;
  blend.numVertices = numVertices;
  // Every run of every plan as an interval of vertices, numbered in (plan, run) order,
  // which is the order of its terms wherever intervals overlap.
  struct Interval {
    uint32_t start, end, plan, firstDelta;
  };
  const uint32_t category = blend.segments.GetMemoryCategory();
  AnimCore::Array<Interval> intervals(category);
  AnimCore::Array<uint32_t> byStart(category);  // interval numbers by start, then number
  AnimCore::Array<uint32_t> bounds(category);   // every vertex where a segment can begin or end
  AnimCore::Array<uint32_t> active(category);   // interval numbers covering the sweep, in order
  uint64_t numRuns = 0;
  for (uint32_t p = 0; p < numPlans; ++p) {
    if (plans[p] != nullptr) numRuns += plans[p]->runs.GetLength();
  }
  auto fail = [&blend] {
    blend.segments.Clear();
    blend.terms.Clear();
    blend.numVertices = 0;
    return false;
  };
  if (numRuns > (UINT32_MAX - 2) / 2 || !intervals.Reserve(static_cast<uint32_t>(numRuns)) ||
      !byStart.Reserve(static_cast<uint32_t>(numRuns)) || !bounds.Reserve(2 * static_cast<uint32_t>(numRuns) + 2) ||
      !active.Reserve(static_cast<uint32_t>(numRuns))) {
    return fail();
  }
  bounds.Add(0);
  bounds.Add(numVertices);
  for (uint32_t p = 0; p < numPlans; ++p) {
    if (plans[p] == nullptr) continue;
    uint32_t delta = 0;
    for (const MorphPlan::Run& run : plans[p]->runs) {
      // Runs lie inside the mesh the plan was made for; one that does not is left out.
      if (run.numVertices != 0 && run.firstVertex < numVertices && run.numVertices <= numVertices - run.firstVertex) {
        byStart.Add(intervals.GetLength());
        intervals.Add({run.firstVertex, run.firstVertex + run.numVertices, p, delta});
        bounds.Add(run.firstVertex);
        bounds.Add(run.firstVertex + run.numVertices);
      }
      delta += run.numVertices;
    }
  }
  std::stable_sort(byStart.GetPtr(), byStart.GetPtr() + byStart.GetLength(),
                   [&intervals](uint32_t a, uint32_t b) { return intervals[a].start < intervals[b].start; });
  std::sort(bounds.GetPtr(), bounds.GetPtr() + bounds.GetLength());
  const uint32_t numBounds =
      static_cast<uint32_t>(std::unique(bounds.GetPtr(), bounds.GetPtr() + bounds.GetLength()) - bounds.GetPtr());

  // Sweeps the bounds, handing each segment and its covering intervals to emit.
  auto sweep = [&](auto&& emit) {
    active.Clear();
    uint32_t nextStart = 0;
    for (uint32_t b = 0; b + 1 < numBounds; ++b) {
      const uint32_t at = bounds[b];
      for (uint32_t i = 0; i < active.GetLength();) {
        if (intervals[active[i]].end == at) {
          active.Remove(i);
        } else {
          ++i;
        }
      }
      for (; nextStart < byStart.GetLength() && intervals[byStart[nextStart]].start == at; ++nextStart) {
        uint32_t i = active.GetLength();
        while (i > 0 && active[i - 1] > byStart[nextStart]) --i;
        active.Insert(i, byStart[nextStart]);
      }
      if (at < numVertices) emit(at, bounds[b + 1] - at);
    }
  };
  uint64_t numSegments = 0, numTerms = 0;
  sweep([&](uint32_t, uint32_t) {
    ++numSegments;
    numTerms += active.GetLength();
  });
  if (numSegments > UINT32_MAX || numTerms > UINT32_MAX || !blend.segments.Reserve(static_cast<uint32_t>(numSegments)) ||
      !blend.terms.Reserve(static_cast<uint32_t>(numTerms))) {
    return fail();
  }
  sweep([&](uint32_t first, uint32_t count) {
    blend.segments.Add({first, count, blend.terms.GetLength(), active.GetLength()});
    for (const uint32_t i : active) {
      const Interval& interval = intervals[i];
      blend.terms.Add({interval.plan, interval.firstDelta + (first - interval.start)});
    }
  });
  return true;
}

namespace {

// dst[i] = ((src[i] + w0·d0[i]) + w1·d1[i]) + … over n floats, the terms in order; the
// tail float by float with the same operations. dst may be src.
template <uint32_t kTerms>
void AddTermsSse2(float* dst, const float* src, uint32_t n, const float* const* d, const float* w) {
  __m128 weight[kTerms];
  for (uint32_t t = 0; t < kTerms; ++t) weight[t] = _mm_set1_ps(w[t]);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 sum = _mm_loadu_ps(src + i);
    for (uint32_t t = 0; t < kTerms; ++t) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(d[t] + i), weight[t]));
    _mm_storeu_ps(dst + i, sum);
  }
  for (; i < n; ++i) {
    float sum = src[i];
    for (uint32_t t = 0; t < kTerms; ++t) sum += w[t] * d[t][i];
    dst[i] = sum;
  }
}

template <uint32_t kTerms>
__attribute__((target("avx2"))) void AddTermsAvx2(float* dst, const float* src, uint32_t n, const float* const* d,
                                                  const float* w) {
  __m256 weight[kTerms];
  for (uint32_t t = 0; t < kTerms; ++t) weight[t] = _mm256_set1_ps(w[t]);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 sum = _mm256_loadu_ps(src + i);
    for (uint32_t t = 0; t < kTerms; ++t) sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(d[t] + i), weight[t]));
    _mm256_storeu_ps(dst + i, sum);
  }
  for (; i < n; ++i) {
    float sum = src[i];
    for (uint32_t t = 0; t < kTerms; ++t) sum += w[t] * d[t][i];
    dst[i] = sum;
  }
}

// Floats [i, i + count) of AddTermsAvx512, count below 16.
template <uint32_t kTerms>
TARVEL_AVX512 void AddTermsMasked(float* dst, const float* src, const float* const* delta, const __m512* weight,
                                  uint32_t i, uint32_t count) {
  const auto mask = static_cast<__mmask16>((1u << count) - 1);
  __m512 sum = _mm512_maskz_loadu_ps(mask, src + i);
  for (uint32_t t = 0; t < kTerms; ++t) {
    sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, delta[t] + i), weight[t]));
  }
  _mm512_mask_storeu_ps(dst + i, mask, sum);
}

template <uint32_t kTerms>
__attribute__((target("avx512f"))) void AddTermsAvx512(float* dst, const float* src, uint32_t n, const float* const* d,
                                                       const float* w) {
  __m512 weight[kTerms];
  const float* delta[kTerms];  // in registers: the stores below cannot change them
  for (uint32_t t = 0; t < kTerms; ++t) {
    weight[t] = _mm512_set1_ps(w[t]);
    delta[t] = d[t];
  }
  // Masked at both ends: first up to the target's next 64-byte boundary, so that the
  // whole blocks between store whole cache lines.
  uint32_t i = static_cast<uint32_t>((64 - reinterpret_cast<uintptr_t>(dst) % 64) % 64 / sizeof(float));
  if (i >= n || reinterpret_cast<uintptr_t>(dst) % sizeof(float) != 0) i = 0;
  if (i > 0) AddTermsMasked<kTerms>(dst, src, delta, weight, 0, i);
  for (; i + 16 <= n; i += 16) {
    __m512 sum = _mm512_loadu_ps(src + i);
    for (uint32_t t = 0; t < kTerms; ++t) sum = _mm512_add_ps(sum, _mm512_mul_ps(_mm512_loadu_ps(delta[t] + i), weight[t]));
    _mm512_storeu_ps(dst + i, sum);
  }
  if (i < n) AddTermsMasked<kTerms>(dst, src, delta, weight, i, n - i);
}

using AddTermsFn = void (*)(float*, const float*, uint32_t, const float* const*, const float*);
constexpr uint32_t kMaxTermsAtOnce = 4;
struct AddTermsForms {
  AddTermsFn add[kMaxTermsAtOnce + 1];  // by number of terms, from 1
};
constexpr AddTermsForms kAddSse2{{nullptr, AddTermsSse2<1>, AddTermsSse2<2>, AddTermsSse2<3>, AddTermsSse2<4>}};
constexpr AddTermsForms kAddAvx2{{nullptr, AddTermsAvx2<1>, AddTermsAvx2<2>, AddTermsAvx2<3>, AddTermsAvx2<4>}};
constexpr AddTermsForms kAddAvx512{
    {nullptr, AddTermsAvx512<1>, AddTermsAvx512<2>, AddTermsAvx512<3>, AddTermsAvx512<4>}};

// One attribute of one segment: n floats from src (or in place) plus numTerms weighted
// deltas, at most kMaxTermsAtOnce a pass (the later passes add in place, in order).
void AddTerms(const AddTermsForms& forms, float* dst, const float* src, uint32_t n, const float* const* d,
              const float* w, uint32_t numTerms) {
  if (numTerms == 0) {
    if (src != dst) std::memcpy(dst, src, sizeof(float) * size_t{n});
    return;
  }
  while (numTerms > 0) {
    const uint32_t k = numTerms < kMaxTermsAtOnce ? numTerms : kMaxTermsAtOnce;
    forms.add[k](dst, src, n, d, w);
    src = dst;
    d += k;
    w += k;
    numTerms -= k;
  }
}

bool BlendFits(const MorphBlend& blend, const MorphBlendJob& job) {
  return blend.numPlans == job.numPlans && blend.numVertices == job.numVertices && job.plans != nullptr &&
         job.weights != nullptr && job.apply != nullptr;
}

void MorphBlendedWith(const AddTermsForms& forms, const MorphBlend& blend, const MorphBlendJob& job) {
  if (!BlendFits(blend, job)) return;
  // A plan lacking an attribute the job has takes no part (the deformer never asks that).
  auto applied = [&job](uint32_t p) {
    const MorphPlan* plan = job.plans[p];
    return job.apply[p] && plan != nullptr && (job.positions == nullptr || plan->hasPositions) &&
           (job.normals == nullptr || plan->hasNormals) && (job.tangents == nullptr || plan->hasTangents);
  };
  struct Attribute {
    float* target;
    const float* source;
    AnimCore::Array<float> MorphPlan::*deltas;
  };
  const Attribute attributes[2] = {
      {job.positions, job.sourcePositions != nullptr ? job.sourcePositions : job.positions, &MorphPlan::positions},
      {job.normals, job.sourceNormals != nullptr ? job.sourceNormals : job.normals, &MorphPlan::normals}};
  float* const tangents = job.tangents;
  const float* const sourceTangents = job.sourceTangents != nullptr ? job.sourceTangents : job.tangents;
  const bool inPlace = (job.positions == nullptr || attributes[0].source == job.positions) &&
                       (job.normals == nullptr || attributes[1].source == job.normals) &&
                       (tangents == nullptr || sourceTangents == tangents);

  constexpr uint32_t kChunk = 32;  // terms gathered at a time; more go in further rounds
  const float* deltas[kChunk];
  float weights[kChunk];
  uint32_t plans[kChunk];
  uint32_t firstDeltas[kChunk];
  for (const MorphBlend::Segment& segment : blend.segments) {
    if (inPlace && segment.numTerms == 0) continue;
    const size_t first = segment.firstVertex;
    const uint32_t numFloats = 3 * segment.numVertices;
    // The applied terms, a chunk at a time; the first chunk reads the sources, the
    // rest add to what the first wrote.
    uint32_t term = 0;
    bool fromSource = true;
    do {
      uint32_t count = 0;
      for (; term < segment.numTerms && count < kChunk; ++term) {
        const MorphBlend::Term& t = blend.terms[segment.firstTerm + term];
        if (t.plan >= job.numPlans || !applied(t.plan)) continue;
        plans[count] = t.plan;
        firstDeltas[count] = t.firstDelta;
        weights[count] = job.weights[t.plan];
        ++count;
      }
      for (const Attribute& attribute : attributes) {
        if (attribute.target == nullptr) continue;
        for (uint32_t c = 0; c < count; ++c) {
          deltas[c] = (job.plans[plans[c]]->*attribute.deltas).GetPtr() + 3 * size_t{firstDeltas[c]};
        }
        AddTerms(forms, attribute.target + 3 * first, (fromSource ? attribute.source : attribute.target) + 3 * first,
                 numFloats, deltas, weights, count);
      }
      if (tangents != nullptr) {
        // Four floats a vertex: the handedness in the fourth stays.
        for (uint32_t v = 0; v < segment.numVertices; ++v) {
          float* target = tangents + 4 * (first + v);
          const float* source = fromSource ? sourceTangents + 4 * (first + v) : target;
          for (uint32_t k = 0; k < 3; ++k) {
            float sum = source[k];
            for (uint32_t c = 0; c < count; ++c) {
              sum += weights[c] * job.plans[plans[c]]->tangents[3 * (firstDeltas[c] + v) + k];
            }
            target[k] = sum;
          }
          target[3] = source[3];
        }
      }
      fromSource = false;
    } while (term < segment.numTerms);
  }
}

}  // namespace

void MorphBlendedSse2(const MorphBlend& blend, const MorphBlendJob& job) { MorphBlendedWith(kAddSse2, blend, job); }

bool MorphBlendedAvx2(const MorphBlend& blend, const MorphBlendJob& job) {
  static const bool supported = __builtin_cpu_supports("avx2");
  if (!supported) return false;
  MorphBlendedWith(kAddAvx2, blend, job);
  return true;
}

bool MorphBlendedAvx512(const MorphBlend& blend, const MorphBlendJob& job) {
  static const bool supported = __builtin_cpu_supports("avx512f");
  if (!supported) return false;
  MorphBlendedWith(kAddAvx512, blend, job);
  return true;
}

void MorphBlended(const MorphBlend& blend, const MorphBlendJob& job) {
  if (!MorphBlendedAvx512(blend, job) && !MorphBlendedAvx2(blend, job)) MorphBlendedSse2(blend, job);
}

}  // namespace Anim::DeformKernels
