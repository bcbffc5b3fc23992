// Object collision: the collision library's set-up, the per-frame pass that moves every
// collision-enabled object's meshes, the pair tests run when a result is read, and the object
// collision commands.
#include "engine3d/engine3d_local.h"
#include "models/models.h"
#include "runtime/command_numbers.h"

#include <algorithm>
#include <string>

namespace {

// The pass of a sync places the meshes; its pair tests wait until something reads a result (or
// the library's objects are about to change), so frames nobody asks about cost no tests. The
// library keeps each pair's contact and tests again only pairs with a moved or new mesh; each
// object's hit follows the contacts that begin and end. Reset with the scene.
struct CollisionPassState {
  bool testsDue = false;      // meshes placed, pairs not tested yet
  bool pairsRefused = false;  // the pass could not keep every pair: the next test says so
  bool anyAsked = false;      // some object was asked about another: hit flags are kept
  std::vector<int32_t> staleHits;  // slots whose hit is made again at the next tests (hitStale)
};
CollisionPassState gPass;

// How an object's hit is made again at the next tests (its hitStale); the later value covers
// the earlier.
enum : uint8_t {
  kHitKept = 0,
  kHitFoundAgain = 1,  // the contact its hit came from ended: found again from its contacts after the tests
  kHitStartsAfresh = 2,  // all its meshes are new: it starts at none, and their contacts begin in the tests
};

void ListHitChange(int32_t slot, uint8_t how) {
  ObjectRecord* object = ObjectAt(slot);
  if (object->hitStale >= how) return;
  if (object->hitStale == kHitKept) gPass.staleHits.push_back(slot);
  object->hitStale = how;
}

// Lines the collision library writes about input it refused go to the error log.
void LogCollisionLine(const char* line) { LogErrorEntry("ENGINEERROR", line); }

// The pairs of overlapping objects count with the program's arrays and strings.
bool TakeCollisionMemory(size_t bytes) { return TakeProgramMemory(bytes); }
void GiveBackCollisionMemory(size_t bytes) { GiveBackProgramMemory(bytes); }

// Error 101 at the command that needs more pairs than the limit lets the library keep: a read of
// the results or a delete (the frame's pass runs between commands and leaves it to them).
void RaiseIfPairMemoryRefused() {
  const bool refused = CollTakeMemoryRefusal() || gPass.pairsRefused;
  gPass.pairsRefused = false;
  if (!refused) return;
  RuntimeErrorSaying(101, "Arrays, strings and the pairs of overlapping 3D objects may hold " +
                              std::to_string(ProgramMemory.limit >> 20) + " MiB together");
}

// A contact's place in a walk over every pair: by the later key, then the earlier.
uint64_t ContactOrder(uint32_t key1, uint32_t key2) { return uint64_t{std::max(key1, key2)} << 32 | std::min(key1, key2); }

// A contact of two meshes, for one of their objects (collision on): an object touching several
// others names the one a walk over every pair meets last, whatever order the contacts come in.
void RecordHit(ObjectRecord* object, int32_t other, uint64_t order) {
  if (order > object->hitOrder) {
    object->hitObject = other;
    object->lastHit = other;
    object->hitOrder = order;
  }
}

// The slot of the object that owns the mesh key, collision on; -1 for none (a key no mesh holds
// any longer, an object deleted or switched off).
int32_t CollidingOwnerSlot(uint32_t key) {
  const int32_t owner = ModelCollisionOwner(key);
  if (owner == 0) return -1;
  const int32_t slot = ObjectSlotForNumber(owner);
  return slot >= 0 && ObjectAt(slot)->collisionOn == 1 ? slot : -1;
}

// A contact that ended may be the one an object's hit names: that hit is found again from the
// object's other contacts at the end of the tests.
void MarkHitStaleIfFrom(uint32_t key, uint64_t order) {
  const int32_t owner = ModelCollisionOwner(key);
  const int32_t slot = owner != 0 ? ObjectSlotForNumber(owner) : -1;
  if (slot >= 0 && ObjectAt(slot)->hitOrder == order) ListHitChange(slot, kHitFoundAgain);
}

// The library reports each contact that begins or ends; the owners are the object numbers the
// mesh keys were made for. Two meshes of one object are no hit.
void OnContactChange(uintptr_t, uint32_t key1, uint32_t key2, bool touching) {
  const uint64_t order = ContactOrder(key1, key2);
  if (!touching) {
    MarkHitStaleIfFrom(key1, order);
    MarkHitStaleIfFrom(key2, order);
    return;
  }
  const int32_t firstSlot = CollidingOwnerSlot(key1), secondSlot = CollidingOwnerSlot(key2);
  if (firstSlot < 0 || secondSlot < 0 || firstSlot == secondSlot) return;
  ObjectRecord* firstObject = ObjectAt(firstSlot);
  ObjectRecord* secondObject = ObjectAt(secondSlot);
  RecordHit(firstObject, secondObject->number, order);
  RecordHit(secondObject, firstObject->number, order);
}

// The keys of an object's meshes (none while its collision is off).
void CollectCollisionKeys(const ObjectRecord* object, std::vector<uint32_t>& keys) {
  keys.clear();
  if (object->collisionOn == 1 && object->model != nullptr && object->number >= 1)
    object->model->CollectModelCollisionKeys(object->number, keys);
}

struct HitSearch {
  ObjectRecord* object;
  uint32_t key;  // the object's mesh whose contacts are visited
};

void RecordContactOf(uintptr_t search, uint32_t otherKey) {
  const HitSearch& s = *reinterpret_cast<const HitSearch*>(search);
  const int32_t otherSlot = CollidingOwnerSlot(otherKey);
  if (otherSlot < 0 || ObjectAt(otherSlot) == s.object) return;
  RecordHit(s.object, ObjectAt(otherSlot)->number, ContactOrder(s.key, otherKey));
}

// The hit of an object whose contact of its hit ended: the best of the contacts the library
// keeps for its meshes.
void FindHitAgain(int32_t slot, std::vector<uint32_t>& keys) {
  ObjectRecord* object = ObjectAt(slot);
  if (object->inUse != 1) return;
  object->hitObject = 0;
  object->hitOrder = 0;
  CollectCollisionKeys(object, keys);
  for (uint32_t key : keys) {
    HitSearch search{object, key};
    CollForEachContact(key, RecordContactOf, reinterpret_cast<uintptr_t>(&search));
  }
}

// Whether any mesh of the one object touches any mesh of the other (both collision on).
bool ObjectsTouch(const ObjectRecord* object, const ObjectRecord* other, std::vector<uint32_t>& keys,
                  std::vector<uint32_t>& otherKeys) {
  if (object == other) return false;
  CollectCollisionKeys(object, keys);
  CollectCollisionKeys(other, otherKeys);
  for (uint32_t key : keys)
    for (uint32_t otherKey : otherKeys)
      if (CollKeysTouch(key, otherKey)) return true;
  return false;
}

// The hit flag says whether the object touches the object it was last asked about.
void SetHitFlags(std::vector<uint32_t>& keys) {
  std::vector<uint32_t> otherKeys;
  RecordPool* pool = ObjectPool();
  for (int32_t slot = pool->usedHead; slot >= 0; slot = ObjectAt(slot)->links.next) {
    ObjectRecord* object = ObjectAt(slot);
    const int32_t askedSlot = object->askedObject != 0 ? ObjectSlotForNumber(object->askedObject) : -1;
    object->hitFlag = askedSlot >= 0 && ObjectsTouch(object, ObjectAt(askedSlot), keys, otherKeys) ? 1 : 0;
  }
}

// The object operand of a command that changes collision shapes; the results of the last
// pass are settled first. -1 after the number's error.
int32_t ObjectForShapeChange() {
  const int32_t number = IntOperand(0);
  AdvanceOperands(1);
  const int32_t slot = ExistingObject(number);
  if (slot >= 0) RunDueCollisionTests();
  return slot;
}

template <bool On>
void CmdSetObjectCollision() {
  const int32_t slot = ObjectForShapeChange();
  if (slot < 0) return;
  ObjectRecord* object = ObjectAt(slot);
  if ((object->collisionOn == 1) == On) return;
  object->collisionOn = On ? 1 : 0;
  object->hitObject = 0;
  object->hitOrder = 0;
  object->hitFlag = 0;
  MarkObjectHitStale(slot);
  if (On)
    BuildObjectCollision(slot);
  else if (object->model != nullptr)
    object->model->RemoveModelCollision(object->number);
  MarkObjectCollisionChanged(slot);
}

// Each mesh of the object collides from now on as a sphere or a box about its own centre, or
// with its own triangles; the shapes are made again at once (an object with collision off
// gets them when it is switched on).
template <int32_t Kind>
void CmdSetObjectCollisionTo() {
  const int32_t slot = ObjectForShapeChange();
  if (slot < 0) return;
  ObjectRecord* object = ObjectAt(slot);
  object->shapeKind = Kind;
  object->boxCollision = 0;
  object->collisionSize[0] = object->collisionSize[1] = object->collisionSize[2] = 0;
  object->hitObject = 0;
  object->hitOrder = 0;
  object->hitFlag = 0;
  if (object->model != nullptr) object->model->RemoveModelCollision(object->number);
  BuildObjectCollision(slot);
  MarkObjectCollisionChanged(slot);
}

void CmdObjectHit() {
  RunDueCollisionTests();
  const int32_t slot = ExistingObject(IntOperand(1));
  if (slot >= 0) WriteIntResult(ObjectAt(slot)->hitObject);
  AdvanceOperands(2);
}

// Whether the object touched the other one in the last pass (other 0: any object). Asking
// also names the other object for the next passes, which then raise the hit flag for it
// even when the object touched a further one after it.
void CmdObjectCollision() {
  RunDueCollisionTests();
  const int32_t number = IntOperand(1), other = IntOperand(2);
  const int32_t slot = ExistingObject(number);
  if (slot >= 0 && (other == 0 || ExistingObject(other) >= 0)) {
    ObjectRecord* object = ObjectAt(slot);
    if (other == 0)
      WriteIntResult(object->hitObject != 0 ? 1 : 0);
    else
      WriteIntResult(object->hitObject == other || (object->hitFlag == 1 && object->askedObject == other) ? 1 : 0);
    object->askedObject = other;
    if (other != 0) gPass.anyAsked = true;
  }
  AdvanceOperands(3);
}

static const CommandEntry kCollisionCommands[] = {
    {kSetObjectCollisionOn, CmdSetObjectCollision<true>},
    {kSetObjectCollisionOff, CmdSetObjectCollision<false>},
    {kSetObjectCollisionToSpheres, CmdSetObjectCollisionTo<51>},
    {kSetObjectCollisionToBoxes, CmdSetObjectCollisionTo<52>},
    {kSetObjectCollisionToPolygons, CmdSetObjectCollisionTo<99>},
    {kObjectHit, CmdObjectHit},
    {kObjectCollision, CmdObjectCollision},
};

}  // namespace

void ConnectCollision() {
  CollHost host{};
  host.Log = LogCollisionLine;
  host.TakeMemory = TakeCollisionMemory;
  host.GiveBackMemory = GiveBackCollisionMemory;
  CollInit(&host);
}

void ResetCollision3D() {
  gPass = CollisionPassState{};
  CollSetPairListFlag();
  CollSetContactListener(OnContactChange, 0);
  CollSetDefaultResponse(nullptr, kCollResponseSimple, 0);
}

void MarkObjectHitStale(int32_t slot) { ListHitChange(slot, kHitStartsAfresh); }

void BuildObjectCollision(int32_t slot) {
  RunDueCollisionTests();
  MarkObjectHitStale(slot);
  ObjectRecord* object = ObjectAt(slot);
  if (object->model == nullptr || object->collisionOn != 1) return;
  object->model->BuildModelCollision(object->number, object->shapeKind, object->collisionSize[0],
                                     object->collisionSize[1], object->collisionSize[2]);
  // Hidden limbs, and limbs whose collision was switched off, stay out of every collision.
  object = ObjectAt(slot);
  for (int32_t limb = 0; limb < object->limbCount && limb < object->limbCapacity; ++limb) {
    const LimbRecord& l = object->limbs[limb];
    if (l.exists == 1 && (l.visible != 1 || l.collisionOff == 1)) object->model->RemoveModelMeshCollision(limb);
  }
}

void RunCollisionPass() {
  bool everyObject = false;
  if (!TakeCollisionDirty(&everyObject)) return;
  // Tests still due from an earlier sync were never read: this pass replaces them.
  // The model walk starts from the device's world transform (identity unless the object is
  // glued), so each mesh gets its frames' world matrix; the render sets its own again.
  Matrix4 saved, world;
  Dev().GetTransform(Device3dTransform::kWorld, saved.m);
  RecordPool* pool = ObjectPool();
  for (int32_t slot = pool->usedHead; slot >= 0; slot = ObjectAt(slot)->links.next) {
    ObjectRecord* object = ObjectAt(slot);
    if (object->collisionOn != 1 || object->model == nullptr) {
      object->hitObject = 0;
      object->hitFlag = 0;
      object->hitOrder = 0;
      continue;
    }
    // Only what moved is placed again; a glued object moves with what it is glued to.
    if (!everyObject && object->collisionMoved == 0 && object->gluedObject == 0) continue;
    object->collisionMoved = 0;
    // Glued objects collide where they are drawn. Copies share their source's model: its root
    // frame is set to this object's place first, and only this object's collision objects move.
    GluedWorldTransform(slot, world);
    UpdateObjectTransform(slot);
    Dev().SetTransform(Device3dTransform::kWorld, world.m);
    ObjectAt(slot)->model->UpdateModelCollisionTransforms(Dev(), ObjectAt(slot)->number);
  }
  Dev().SetTransform(Device3dTransform::kWorld, saved.m);
  // The pairs follow the moves now, so that a delete before the tests finds its own ready.
  CollUpdatePairs();
  gPass.pairsRefused = CollTakeMemoryRefusal() || gPass.pairsRefused;
  gPass.testsDue = true;
}

void RunDueCollisionTests() {
  if (!gPass.testsDue) return;
  gPass.testsDue = false;
  // A slot may be listed twice (freed and taken again); the second finds its mark clear.
  for (const int32_t slot : gPass.staleHits) {
    ObjectRecord* object = ObjectAt(slot);
    if (object->hitStale == kHitStartsAfresh && object->inUse == 1) object->hitObject = 0, object->hitOrder = 0;
  }
  CollTestMovedPairs();  // contacts that end may list more
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < gPass.staleHits.size(); ++i) {
    const int32_t slot = gPass.staleHits[i];
    if (ObjectAt(slot)->hitStale == kHitFoundAgain) FindHitAgain(slot, keys);
    ObjectAt(slot)->hitStale = kHitKept;
  }
  gPass.staleHits.clear();
  if (gPass.anyAsked) SetHitFlags(keys);
  RaiseIfPairMemoryRefused();
}

void DropDueCollisionTests() { gPass.testsDue = false; }

bool RegisterCollisionCommands() { return RegisterGated(kCollisionCommands); }
