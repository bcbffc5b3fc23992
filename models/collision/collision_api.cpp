// The flat Coll* entry points over the library's one process-wide state: the complex shape
// under construction, the object map, the responses and the test pass.
#include <cmath>
#include <cstdio>
#include <map>
#include <new>

#include "models/collision/collision_local.h"

using namespace coll;

namespace {

// The complex shape under construction and its buffers; emptied by CollEndComplex (the
// polytopes and, when used, the points) and by CollReset.
struct BuilderState {
  Complex* current = nullptr;
  std::vector<Vector3d> points;     // filled by CollAddVertex
  std::vector<uint32_t> indices;    // filled by CollAddVertex and CollAddVertexIndex
  int32_t polytopeKind = kCollSimplex;
  std::vector<Polytope*> leaves;    // polytopes of the current shape, in the order made
};

// Objects, responses and settings; they live for the process, and CollReset empties them.
struct WorldState {
  std::vector<Complex*> complexes;  // every finished complex shape, in the order finished
  std::map<uint32_t, CollisionObject*> objects;
  CollisionObject* current = nullptr;
  CollisionResponse defaultResponse;
  std::map<uint32_t, CollisionResponse> keyResponses;
  std::map<std::pair<uint32_t, uint32_t>, CollisionResponse> pairResponses;  // smaller key first
  bool pairListFlag = true;
  double tolerance = 1e-6;
  int passDepth = 0;                          // > 0 while a test pass runs
  std::vector<CollisionObject*> graveyard;    // deleted by a callback; freed after the pass
  bool memoryRefused = false;                 // since the last CollTakeMemoryRefusal
};

BuilderState gBuilder;
WorldState gWorld;
CollHost gHost{};  // set once by CollInit

void LogRefusal(const char* format, unsigned long long a, unsigned long long b) {
  if (!gHost.Log) return;
  char line[160];
  std::snprintf(line, sizeof line, format, a, b);
  gHost.Log(line);
}

void UpdateCurrentObject() {
  if (!gWorld.pairListFlag || !gWorld.current) return;
  MoveObject(gWorld.current);
  // Inside a pass the move shows at once, as the pairs still to be tested may depend on it.
  if (gWorld.passDepth > 0) SettleMoves();
}

// Objects deleted by the pass's callbacks are freed once the outermost pass ends.
void EndPass() {
  if (--gWorld.passDepth > 0) return;
  for (CollisionObject* object : gWorld.graveyard) delete object;
  gWorld.graveyard.clear();
}

void FreeObject(CollisionObject* object) {
  DeleteObjectRecord(object);
  if (gWorld.passDepth > 0) {
    object->dead = true;
    gWorld.graveyard.push_back(object);
  } else {
    delete object;
  }
}

void DropKeyResponses(uint32_t key) {
  gWorld.keyResponses.erase(key);
  std::erase_if(gWorld.pairResponses, [key](const auto& entry) {
    return entry.first.first == key || entry.first.second == key;
  });
}

// The object under the key leaves the map and the broad phase; its responses go too.
void DeleteObjectUnderKey(uint32_t key) {
  auto it = gWorld.objects.find(key);
  if (it != gWorld.objects.end()) {
    if (gWorld.current == it->second) gWorld.current = nullptr;
    FreeObject(it->second);
    gWorld.objects.erase(it);
  }
  DropKeyResponses(key);
}

std::pair<uint32_t, uint32_t> OrderedKeys(uint32_t a, uint32_t b) {
  return a < b ? std::pair{a, b} : std::pair{b, a};
}

const CollisionResponse& LookUpResponse(uint32_t k1, uint32_t k2) {
  if (!gWorld.pairResponses.empty()) {
    auto it = gWorld.pairResponses.find(OrderedKeys(k1, k2));
    if (it != gWorld.pairResponses.end()) return it->second;
  }
  if (!gWorld.keyResponses.empty()) {
    auto it = gWorld.keyResponses.find(k1);
    if (it != gWorld.keyResponses.end()) return it->second;
    it = gWorld.keyResponses.find(k2);
    if (it != gWorld.keyResponses.end()) return it->second;
  }
  return gWorld.defaultResponse;
}

// A pair of the all-pairs walk, tested from a zero separating vector (nothing is carried over);
// true when its response fired. Either object may have been deleted by an earlier callback.
bool TestFreshPair(CollisionObject* a, CollisionObject* b) {
  if (a->dead || b->dead) return false;
  if (!ObjectComesFirst(a, b)) std::swap(a, b);
  const CollisionResponse response = LookUpResponse(a->key, b->key);
  if (response.kind == kCollResponseNone) return false;
  Vector3d fresh{0, 0, 0};
  return TestObjectPair(a, b, fresh, response, gWorld.tolerance);
}

// How many points the polytopes of the current shape may index right now.
uint32_t AvailableVertexCount() {
  if (gBuilder.current->Vertices()) return gBuilder.current->VertexCount();
  return static_cast<uint32_t>(gBuilder.points.size());
}

}  // namespace

namespace coll {

bool TakeLibraryMemory(size_t bytes, bool needed) {
  if (gHost.TakeMemory == nullptr || gHost.TakeMemory(bytes)) return true;
  if (needed) NoteLibraryMemoryRefused();
  return false;
}

void GiveBackLibraryMemory(size_t bytes) {
  if (gHost.GiveBackMemory != nullptr && bytes > 0) gHost.GiveBackMemory(bytes);
}

void NoteLibraryMemoryRefused() {
  if (!gWorld.memoryRefused && gHost.Log) gHost.Log("collision: memory for the pairs of overlapping objects was refused");
  gWorld.memoryRefused = true;
}

}  // namespace coll

void CollInit(const CollHost* hostCallbacks) { gHost = hostCallbacks ? *hostCallbacks : CollHost{}; }

void CollReset() {
  ClearBroadPhase();  // gives back the pairs' memory while the objects still hold it
  for (auto& [key, object] : gWorld.objects) {
    --object->shape->objectCount;
    delete object;
  }
  for (CollisionObject* object : gWorld.graveyard) delete object;
  for (Polytope* polytope : gBuilder.leaves) delete polytope;
  delete gBuilder.current;
  gBuilder = BuilderState{};
  gWorld = WorldState{};
}

// ---------------------------------------------------------------------------------------------
// Shapes

// A size is a magnitude: a negative one (a mirrored model's measurements) makes the same
// shape as its positive value, never a box turned inside out.
CollShape* CollCreateBox(double x, double y, double z) {
  return new (std::nothrow) Box({std::fabs(x) * 0.5, std::fabs(y) * 0.5, std::fabs(z) * 0.5});
}
CollShape* CollCreateCone(double radius, double height) {
  return new (std::nothrow) Cone(std::fabs(radius), std::fabs(height));
}
CollShape* CollCreateCylinder(double radius, double height) {
  return new (std::nothrow) Cylinder(std::fabs(radius), std::fabs(height));
}
CollShape* CollCreateSphere(double radius) { return new (std::nothrow) Sphere(std::fabs(radius)); }

CollShape* CollBeginComplex() {
  if (!gBuilder.current) gBuilder.current = new (std::nothrow) Complex;
  return gBuilder.current;
}

void CollSetVertexBase(const Vector3d* vertices, uint32_t count) {
  if (gBuilder.current) gBuilder.current->SetVertices(vertices, vertices ? count : 0, false);
}

void CollChangeVertexBase(CollShape* shape, const Vector3d* vertices, uint32_t count) {
  if (!shape || shape->ShapeKind() != kShapeComplex) return;
  auto* complex = static_cast<Complex*>(shape);
  if (!vertices || count < complex->NeededVertexCount()) {
    LogRefusal("collision: new vertex array of %llu points, the shape indexes %llu", vertices ? count : 0,
               complex->NeededVertexCount());
    return;
  }
  complex->SetVertices(vertices, count, false);
  complex->Refit();
  if (shape->objectCount == 0) return;
  for (auto& [key, object] : gWorld.objects)
    if (object->shape == shape) MoveObject(object);
  if (gWorld.passDepth > 0) SettleMoves();
}

void CollBeginPolytope(int32_t kind) { gBuilder.polytopeKind = kind; }

void CollAddVertex(double x, double y, double z) {
  const Vector3d point{x, y, z};
  size_t n = gBuilder.points.size();
  size_t window = n < 20 ? n : 20;
  for (size_t i = n; i > n - window; --i) {
    if (PointsEqual(gBuilder.points[i - 1], point)) {
      gBuilder.indices.push_back(static_cast<uint32_t>(i - 1));
      return;
    }
  }
  gBuilder.points.push_back(point);
  gBuilder.indices.push_back(static_cast<uint32_t>(n));
}

void CollAddVertexIndex(uint32_t index) { gBuilder.indices.push_back(index); }

void CollEndPolytope() {
  CollAddPolytope(gBuilder.polytopeKind, static_cast<int32_t>(gBuilder.indices.size()),
                  gBuilder.indices.data());
  gBuilder.indices.clear();
}

void CollAddPolytope(int32_t kind, int32_t count, const uint32_t* indices) {
  if (!gBuilder.current || kind < kCollSimplex || kind > kCollPolyhedron) return;
  if (count <= 0 || !indices) return;  // a polytope of no points has no support
  uint32_t available = AvailableVertexCount();
  for (int32_t i = 0; i < count; ++i) {
    if (indices[i] >= available) {
      LogRefusal("collision: polytope index %llu beyond %llu points", indices[i], available);
      return;
    }
  }
  const Vector3d* const* field = gBuilder.current->VertexField();
  uint32_t n = static_cast<uint32_t>(count);
  Polytope* polytope = nullptr;
  if (kind == kCollSimplex) polytope = new (std::nothrow) Simplex(field, indices, n);
  if (kind == kCollPolygon) polytope = new (std::nothrow) Polygon(field, indices, n);
  if (kind == kCollPolyhedron) polytope = new (std::nothrow) Polyhedron(field, indices, n);
  if (polytope) gBuilder.leaves.push_back(polytope);
}

void CollAddPolytopeRange(int32_t kind, uint32_t first, int32_t count) {
  if (!gBuilder.current || count <= 0) return;
  uint64_t end = static_cast<uint64_t>(first) + static_cast<uint64_t>(count);
  if (end > AvailableVertexCount()) {
    LogRefusal("collision: polytope range ends at %llu beyond %llu points", end,
               AvailableVertexCount());
    return;
  }
  std::vector<uint32_t> indices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) indices[i] = first + static_cast<uint32_t>(i);
  CollAddPolytope(kind, count, indices.data());
}

void CollEndComplex() {
  Complex* complex = gBuilder.current;
  if (!complex) return;
  if (!complex->Vertices()) {
    auto* copy = new (std::nothrow) Vector3d[gBuilder.points.size()];
    if (copy) {
      std::copy(gBuilder.points.begin(), gBuilder.points.end(), copy);
      complex->SetVertices(copy, static_cast<uint32_t>(gBuilder.points.size()), true);
    }
    gBuilder.points.clear();
  }
  // A vertex array given after the polytopes may be shorter than they need: such polytopes
  // are dropped rather than read past the array.
  uint32_t count = complex->VertexCount();
  std::erase_if(gBuilder.leaves, [count](Polytope* polytope) {
    for (uint32_t i = 0; i < polytope->Count(); ++i)
      if (polytope->Index(i) >= count) {
        LogRefusal("collision: polytope index %llu beyond %llu points", polytope->Index(i), count);
        delete polytope;
        return true;
      }
    return false;
  });
  complex->Finish(gBuilder.leaves);
  gWorld.complexes.push_back(complex);
  gBuilder.current = nullptr;
}

void CollDeleteShape(CollShape* shape) {
  if (!shape) return;
  if (shape->ShapeKind() == kShapeComplex) {
    std::erase(gWorld.complexes, static_cast<Complex*>(shape));
    if (shape == gBuilder.current) {
      for (Polytope* polytope : gBuilder.leaves) delete polytope;
      gBuilder.leaves.clear();
      gBuilder.current = nullptr;
    }
  }
  // Objects still using the shape go with it, so none is left pointing at freed memory.
  if (shape->objectCount > 0) {
    std::vector<uint32_t> users;
    for (auto& [key, object] : gWorld.objects)
      if (object->shape == shape) users.push_back(key);
    for (uint32_t key : users) DeleteObjectUnderKey(key);
  }
  delete shape;
}

// ---------------------------------------------------------------------------------------------
// Objects and transforms

bool CollCreateObject(uint32_t key, CollShape* shape) {
  if (!shape) return false;
  UpdateCurrentObject();
  // A key in use: the earlier object goes completely, so nothing keeps pointing at it.
  if (gWorld.objects.count(key)) DeleteObjectUnderKey(key);
  CollisionObject* object = CreateObjectRecord(key, shape);
  gWorld.objects[key] = object;
  gWorld.current = object;
  return true;
}

void CollSelectObject(uint32_t key) {
  auto it = gWorld.objects.find(key);
  if (it == gWorld.objects.end()) return;
  UpdateCurrentObject();
  gWorld.current = it->second;
}

void CollDeleteObject(uint32_t key) { DeleteObjectUnderKey(key); }

void CollSetObjectMatrix(const float* matrix16) {
  if (gWorld.current && matrix16) gWorld.current->transform = TransformFromMatrix(matrix16);
}
void CollSetObjectMatrixDouble(const double* matrix16) {
  if (gWorld.current && matrix16) gWorld.current->transform = TransformFromMatrix(matrix16);
}
void CollMultObjectMatrix(const float* matrix16) {
  if (gWorld.current && matrix16)
    TransformMultiply(gWorld.current->transform, TransformFromMatrix(matrix16));
}
void CollMultObjectMatrixDouble(const double* matrix16) {
  if (gWorld.current && matrix16)
    TransformMultiply(gWorld.current->transform, TransformFromMatrix(matrix16));
}
void CollTranslateObject(double x, double y, double z) {
  if (gWorld.current) TransformTranslate(gWorld.current->transform, {x, y, z});
}
void CollRotateObject(double x, double y, double z, double w) {
  if (gWorld.current) TransformRotate(gWorld.current->transform, x, y, z, w);
}
void CollScaleObject(double x, double y, double z) {
  if (gWorld.current) TransformScale(gWorld.current->transform, {x, y, z});
}
void CollResetObjectTransform() {
  if (gWorld.current) gWorld.current->transform = Transform3d{};
}

// ---------------------------------------------------------------------------------------------
// Responses

// A pair whose response changed may be tested or left alone from now on: the kept contacts
// are tested again.
void CollSetDefaultResponse(CollisionCallback callback, int32_t kind, uintptr_t clientData) {
  gWorld.defaultResponse = {callback, kind, clientData};
  MarkEveryObjectUntested();
}
void CollClearDefaultResponse() {
  gWorld.defaultResponse = {};
  MarkEveryObjectUntested();
}
void CollSetObjectResponse(uint32_t key, CollisionCallback callback, int32_t kind,
                           uintptr_t clientData) {
  gWorld.keyResponses[key] = {callback, kind, clientData};
  MarkEveryObjectUntested();
}
void CollClearObjectResponse(uint32_t key) {
  gWorld.keyResponses[key] = {};
  MarkEveryObjectUntested();
}
void CollDropObjectResponse(uint32_t key) {
  gWorld.keyResponses.erase(key);
  MarkEveryObjectUntested();
}
void CollSetPairResponse(uint32_t key1, uint32_t key2, CollisionCallback callback, int32_t kind,
                         uintptr_t clientData) {
  gWorld.pairResponses[OrderedKeys(key1, key2)] = {callback, kind, clientData};
  MarkEveryObjectUntested();
}
void CollClearPairResponse(uint32_t key1, uint32_t key2) {
  gWorld.pairResponses[OrderedKeys(key1, key2)] = {};
  MarkEveryObjectUntested();
}
void CollDropPairResponse(uint32_t key1, uint32_t key2) {
  gWorld.pairResponses.erase(OrderedKeys(key1, key2));
  MarkEveryObjectUntested();
}

// ---------------------------------------------------------------------------------------------
// Test pass and settings

int32_t CollTestAllPairs() {
  int32_t count = 0;
  UpdateCurrentObject();
  ++gWorld.passDepth;
  // The objects in key order as the pass starts: a callback may make or delete objects.
  std::vector<CollisionObject*> objects;
  objects.reserve(gWorld.objects.size());
  for (auto& [key, object] : gWorld.objects) objects.push_back(object);
  if (gWorld.pairListFlag) {
    SettleMoves();
    for (CollisionObject* object : objects)
      if (!object->dead) count += TestPairsOf(object, true, LookUpResponse, gWorld.tolerance);
  } else {
    for (size_t i = 0; i < objects.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (TestFreshPair(objects[i], objects[j])) ++count;
  }
  EndPass();
  return count;
}

int32_t CollTestObjectPairs(uint32_t key) {
  const auto found = gWorld.objects.find(key);
  if (found == gWorld.objects.end()) return 0;
  CollisionObject* object = found->second;
  int32_t count = 0;
  UpdateCurrentObject();
  ++gWorld.passDepth;
  if (gWorld.pairListFlag) {
    SettleMoves();
    count = TestPairsOf(object, false, LookUpResponse, gWorld.tolerance);
  } else {
    std::vector<CollisionObject*> others;
    others.reserve(gWorld.objects.size());
    for (auto& [otherKey, other] : gWorld.objects)
      if (other != object) others.push_back(other);
    for (CollisionObject* other : others)
      if (TestFreshPair(object, other)) ++count;
  }
  EndPass();
  return count;
}

int32_t CollTestMovedPairs() {
  UpdateCurrentObject();
  if (!gWorld.pairListFlag) CollSetPairListFlag();
  SettleMoves();
  return TestMovedPairs(LookUpResponse);
}

void CollSetContactListener(CollContactCallback callback, uintptr_t clientData) {
  SetContactListener(callback, clientData);
}

bool CollKeysTouch(uint32_t key1, uint32_t key2) {
  const auto first = gWorld.objects.find(key1), second = gWorld.objects.find(key2);
  if (first == gWorld.objects.end() || second == gWorld.objects.end()) return false;
  return ObjectsTouch(first->second, second->second);
}

void CollForEachContact(uint32_t key, void (*visit)(uintptr_t clientData, uint32_t otherKey), uintptr_t clientData) {
  const auto found = gWorld.objects.find(key);
  if (found != gWorld.objects.end()) ForEachContactOf(found->second, visit, clientData);
}

void CollUpdatePairs() {
  UpdateCurrentObject();
  if (gWorld.pairListFlag) SettleMoves();
}

bool CollTakeMemoryRefusal() {
  const bool refused = gWorld.memoryRefused;
  gWorld.memoryRefused = false;
  return refused;
}

void CollClearPairListFlag() { gWorld.pairListFlag = false; }

void CollSetPairListFlag() {
  for (auto& [key, object] : gWorld.objects) MoveObject(object);
  if (gWorld.passDepth > 0) SettleMoves();
  gWorld.pairListFlag = true;
}

void CollProceed() {
  for (Complex* complex : gWorld.complexes) complex->Commit();
  for (auto& [key, object] : gWorld.objects) object->committed = object->transform;
}

void CollSetTolerance(double tolerance) { gWorld.tolerance = tolerance; }
