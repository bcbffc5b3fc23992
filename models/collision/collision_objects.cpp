// Collision objects in the broad phase (sorted box ends on three axes, kept up to date as objects
// move; each object knows the others whose boxes overlap its own) and the exact test of a pair.
#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <new>

#include "models/collision/collision_local.h"

namespace coll {

namespace {

// ---------------------------------------------------------------------------------------------
// Partner sets

// Fibonacci hashing: ids are small and dense, and their low bits alone would crowd together.
uint32_t HomeSlot(uint32_t id, uint32_t capacity) {
  const int bits = std::countr_zero(capacity);
  return bits == 0 ? 0 : (id * 0x9E3779B9u) >> (32 - bits);
}

// A slot holds an id, with kTouching set while the pair's last contact test found it touching.
uint32_t IdIn(uint32_t slot) { return slot == kNoPartner ? kNoPartner : slot & kPartnerIdMask; }

// The slot holding the id; null when the set lacks it.
uint32_t* SetFind(const PartnerSet& set, uint32_t id) {
  if (set.count == 0) return nullptr;
  const uint32_t mask = set.capacity - 1;
  for (uint32_t i = HomeSlot(id, set.capacity);; i = (i + 1) & mask) {
    if (set.slots[i] == kNoPartner) return nullptr;
    if ((set.slots[i] & kPartnerIdMask) == id) return set.slots + i;
  }
}

bool SetContains(const PartnerSet& set, uint32_t id) { return SetFind(set, id) != nullptr; }

// The id is not in the set, and there is room for it; entry is the id with its touching bit.
void SetPlace(PartnerSet& set, uint32_t entry) {
  const uint32_t mask = set.capacity - 1;
  uint32_t i = HomeSlot(entry & kPartnerIdMask, set.capacity);
  while (set.slots[i] != kNoPartner) i = (i + 1) & mask;
  set.slots[i] = entry;
  ++set.count;
}

// A table of the new capacity holding the same ids (0 frees it, ids and all). False, the set unchanged,
// when the memory is refused: needed says whether the caller can do without it.
bool SetResize(PartnerSet& set, uint32_t capacity, bool needed) {
  uint32_t* slots = nullptr;
  if (capacity > 0) {
    if (!TakeLibraryMemory(size_t{capacity} * sizeof(uint32_t), needed)) return false;
    slots = new (std::nothrow) uint32_t[capacity];
    if (slots == nullptr) {
      GiveBackLibraryMemory(size_t{capacity} * sizeof(uint32_t));
      if (needed) NoteLibraryMemoryRefused();
      return false;
    }
    std::fill(slots, slots + capacity, kNoPartner);
  }
  PartnerSet old = set;
  set = PartnerSet{slots, capacity, 0};
  for (uint32_t i = 0; i < old.capacity && capacity > 0; ++i)
    if (old.slots[i] != kNoPartner) SetPlace(set, old.slots[i]);
  delete[] old.slots;
  GiveBackLibraryMemory(size_t{old.capacity} * sizeof(uint32_t));
  return true;
}

// Room for one more id; false when the memory was refused.
bool SetMakeRoom(PartnerSet& set) {
  if ((uint64_t{set.count} + 1) * 4 <= uint64_t{set.capacity} * 3) return true;
  return SetResize(set, set.capacity == 0 ? 8 : set.capacity * 2, true);
}

void SetFree(PartnerSet& set) { SetResize(set, 0, false); }

// Takes the id out; true when its pair was touching. The table shrinks as the set empties, so
// a crowd that has gone apart gives its memory back.
bool SetErase(PartnerSet& set, uint32_t id) {
  uint32_t* found = SetFind(set, id);
  if (found == nullptr) return false;
  const bool touching = (*found & kTouching) != 0;
  const uint32_t mask = set.capacity - 1;
  uint32_t hole = static_cast<uint32_t>(found - set.slots);
  // Later ids of the run move back into the hole unless that would put them before their home,
  // so that no search stops early at an empty slot.
  for (uint32_t j = (hole + 1) & mask; set.slots[j] != kNoPartner; j = (j + 1) & mask) {
    const uint32_t home = HomeSlot(set.slots[j] & kPartnerIdMask, set.capacity);
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      set.slots[hole] = set.slots[j];
      hole = j;
    }
  }
  set.slots[hole] = kNoPartner;
  if (--set.count == 0) SetFree(set);
  else if (set.capacity > 8 && set.count * 8 <= set.capacity) SetResize(set, set.capacity / 2, false);
  return touching;
}

// ---------------------------------------------------------------------------------------------
// Separating vectors carried from pass to pass

// The last separating vector of each pair whose test found its shapes apart, by the pair's two
// ids. A vector that says nothing (approximately zero after a contact, or not finite) is the
// same to the tests as none, so most pairs of a crowd keep nothing here. A cache: when its
// memory is refused, the vector is not kept.
class SeparationTable {
 public:
  static uint64_t KeyOf(uint32_t a, uint32_t b) {
    return uint64_t{std::min(a, b)} << 32 | std::max(a, b);
  }
  Vector3d Find(uint64_t key) const {
    if (count_ == 0) return {0, 0, 0};
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (entries_[i].key == key) return entries_[i].v;
      if (entries_[i].key == kEmpty) return {0, 0, 0};
    }
  }
  void Store(uint64_t key, const Vector3d& v) {
    if (!IsFinite(v) || LengthSquared(v) < kApproxZero) return Erase(key);
    if (count_ > 0)
      for (size_t i = Home(key); entries_[i].key != kEmpty; i = (i + 1) & mask_)
        if (entries_[i].key == key) {
          entries_[i].v = v;
          return;
        }
    if ((count_ + 1) * 2 > capacity_ && !Resize(capacity_ == 0 ? 16 : capacity_ * 2)) return;
    Place({key, v});
  }
  void Erase(uint64_t key) {
    if (count_ == 0) return;
    size_t hole = Home(key);
    while (entries_[hole].key != key) {
      if (entries_[hole].key == kEmpty) return;
      hole = (hole + 1) & mask_;
    }
    for (size_t j = (hole + 1) & mask_; entries_[j].key != kEmpty; j = (j + 1) & mask_) {
      const size_t home = Home(entries_[j].key);
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        entries_[hole] = entries_[j];
        hole = j;
      }
    }
    entries_[hole].key = kEmpty;
    if (--count_ == 0) Resize(0);
  }
  void Clear() { Resize(0); }

 private:
  struct Entry {
    uint64_t key;
    Vector3d v;
  };
  static constexpr uint64_t kEmpty = std::numeric_limits<uint64_t>::max();
  size_t Home(uint64_t key) const {
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return static_cast<size_t>(key) & mask_;
  }
  void Place(const Entry& entry) {
    size_t i = Home(entry.key);
    while (entries_[i].key != kEmpty) i = (i + 1) & mask_;
    entries_[i] = entry;
    ++count_;
  }
  bool Resize(size_t capacity) {
    Entry* entries = nullptr;
    if (capacity > 0) {
      if (!TakeLibraryMemory(capacity * sizeof(Entry), false)) return false;
      entries = new (std::nothrow) Entry[capacity];
      if (entries == nullptr) {
        GiveBackLibraryMemory(capacity * sizeof(Entry));
        return false;
      }
      for (size_t i = 0; i < capacity; ++i) entries[i].key = kEmpty;
    }
    Entry* old = entries_;
    const size_t oldCapacity = capacity_;
    entries_ = entries;
    capacity_ = capacity;
    mask_ = capacity == 0 ? 0 : capacity - 1;
    count_ = 0;
    for (size_t i = 0; i < oldCapacity && capacity > 0; ++i)
      if (old[i].key != kEmpty) Place(old[i]);
    delete[] old;
    GiveBackLibraryMemory(oldCapacity * sizeof(Entry));
    return true;
  }
  Entry* entries_ = nullptr;
  size_t capacity_ = 0, mask_ = 0, count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The broad phase

// The endpoint lists, the object table, the separating vectors and the moves waiting to be
// settled; they live for the process and are emptied by ClearBroadPhase (CollReset).
struct BroadPhase {
  Endpoint lower[3];
  Endpoint upper[3];
  bool linked = false;
  size_t objectsInLists = 0;
  std::vector<CollisionObject*> byId;    // live objects by id; null where an id is free
  std::vector<uint32_t> freeIds;
  SeparationTable separations;
  std::vector<CollisionObject*> pending; // objects whose moves are not settled yet
  uint64_t changes = 0;                   // counts settles and deletes: pairs may have gone
  std::vector<CollisionObject*> untested;  // moved or made since the last contact round
  uint64_t testRound = 0;                  // counts contact rounds
  CollContactCallback contactListener = nullptr;
  uintptr_t contactListenerData = 0;
};
BroadPhase gBroadPhase;

CollisionData gContactData;  // handed to every callback of kinds 2 and 3, overwritten each time

// A pair's contact began or ended; the listener hears the keys in the pair's own order.
void ReportContact(const CollisionObject* a, const CollisionObject* b, bool touching) {
  if (gBroadPhase.contactListener == nullptr) return;
  if (!ObjectComesFirst(a, b)) std::swap(a, b);
  gBroadPhase.contactListener(gBroadPhase.contactListenerData, a->key, b->key, touching);
}

void MarkUntested(CollisionObject* object) {
  if (object->untestedIndex >= 0) return;
  object->untestedIndex = static_cast<int32_t>(gBroadPhase.untested.size());
  gBroadPhase.untested.push_back(object);
}

// Takes the object out of a list whose members know their place in it (the last one fills
// the gap).
void RemoveFromList(std::vector<CollisionObject*>& list, int32_t CollisionObject::*place, CollisionObject* object) {
  if (object->*place < 0) return;
  CollisionObject* last = list.back();
  list[static_cast<size_t>(object->*place)] = last;
  last->*place = object->*place;
  list.pop_back();
  object->*place = -1;
}

void ForgetUntested(CollisionObject* object) { RemoveFromList(gBroadPhase.untested, &CollisionObject::untestedIndex, object); }

void LinkSentinels() {
  for (int axis = 0; axis < 3; ++axis) {
    gBroadPhase.lower[axis] = Endpoint{&gBroadPhase.upper[axis], nullptr, -kFar, 0, nullptr};
    gBroadPhase.upper[axis] = Endpoint{nullptr, &gBroadPhase.lower[axis], kFar, 1, nullptr};
  }
  gBroadPhase.linked = true;
}

// A minimum sorts before a maximum at the same value, so boxes that touch overlap.
bool SortsBefore(const Endpoint* a, const Endpoint* b) {
  return a->value < b->value || (a->value == b->value && a->kind < b->kind);
}

void Unlink(Endpoint* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
}

void LinkAfter(Endpoint* e, Endpoint* p) {
  e->prev = p;
  e->next = p->next;
  p->next->prev = e;
  p->next = e;
}

// Boxes as the lists hold them (a moving object's as it will be); touching counts.
bool PlacedBoxesOverlap(const CollisionObject* a, const CollisionObject* b) {
  for (int axis = 0; axis < 3; ++axis)
    if (a->high[axis] < b->low[axis] || b->high[axis] < a->low[axis]) return false;
  return true;
}

bool Paired(const CollisionObject* a, const CollisionObject* b) {
  return a->partners.count <= b->partners.count ? SetContains(a->partners, b->id) : SetContains(b->partners, a->id);
}

// Records the pair in each set that lacks it (after a sweep set one side's pairs aside, only
// the other may hold it). False, nothing recorded, when the memory was refused.
bool AddPair(CollisionObject* a, CollisionObject* b) {
  const bool inA = SetContains(a->partners, b->id), inB = SetContains(b->partners, a->id);
  if (inA && inB) return true;
  if ((!inA && !SetMakeRoom(a->partners)) || (!inB && !SetMakeRoom(b->partners))) return false;
  if (!inA) SetPlace(a->partners, b->id);
  if (!inB) SetPlace(b->partners, a->id);
  return true;
}

void RemovePair(CollisionObject* a, CollisionObject* b) {
  const bool touching = SetErase(a->partners, b->id);
  SetErase(b->partners, a->id);
  gBroadPhase.separations.Erase(SeparationTable::KeyOf(a->id, b->id));
  if (touching) ReportContact(a, b, false);
}

// a was before b and one of them has just passed the other.
void OverlapEvent(const Endpoint* a, const Endpoint* b) {
  if (a->kind == b->kind || a->owner == b->owner) return;
  if (a->kind == 1) {  // a minimum passed below a maximum: the boxes may overlap now
    if (PlacedBoxesOverlap(a->owner, b->owner)) AddPair(a->owner, b->owner);
  } else if (Paired(a->owner, b->owner)) {  // a maximum passed below a minimum: apart on this axis
    RemovePair(a->owner, b->owner);
  }
}

// Sentinels are never passed. Returns how many endpoints e passed.
size_t MoveEndpoint(Endpoint* e, double value) {
  double d = value - e->value;
  e->value = value;
  size_t passed = 0;
  if (d < 0) {
    Endpoint* p = e->prev;
    if (!p->owner || !SortsBefore(e, p)) return 0;
    Unlink(e);
    while (p->owner && SortsBefore(e, p)) {
      OverlapEvent(p, e);
      p = p->prev;
      ++passed;
    }
    LinkAfter(e, p);
  } else if (d > 0) {
    Endpoint* n = e->next;
    if (!n->owner || !SortsBefore(n, e)) return 0;
    Unlink(e);
    while (n->owner && SortsBefore(n, e)) {
      OverlapEvent(e, n);
      n = n->next;
      ++passed;
    }
    LinkAfter(e, n->prev);
  }
  return passed;
}

// Where an object whose transform is broken sits: every end at the far corner.
BoundingBox FarBox() { return BoundingBox::FromCorners({kFar, kFar, kFar}, {kFar, kFar, kFar}); }

// The box under the object's transform, and its ends as the lists will hold them.
void PlaceBox(CollisionObject* object) {
  BoundingBox box = object->shape->Bound(object->transform);
  // A broken transform (NaN, infinities) or a shape with nothing in it (a complex shape
  // without triangles: the empty box, whose ends are the wrong way round) parks the object at
  // the far corner instead of scrambling the sorted lists; its tests report no contact.
  if (!box.IsFiniteBox() || box.IsEmptyBox()) box = FarBox();
  object->box = box;
  const Vector3d lo = box.Min(), hi = box.Max();
  for (int axis = 0; axis < 3; ++axis) {
    object->low[axis] = std::clamp(lo[axis], -kFar, kFar);
    object->high[axis] = std::clamp(hi[axis], -kFar, kFar);
  }
}

// An object in the lists follows its box endpoint by endpoint, raising the swap events.
size_t SlideObject(CollisionObject* object) {
  PlaceBox(object);
  size_t passed = 0;
  for (int axis = 0; axis < 3; ++axis) passed += MoveEndpoint(&object->endpoints[axis], object->low[axis]);
  for (int axis = 0; axis < 3; ++axis) passed += MoveEndpoint(&object->endpoints[3 + axis], object->high[axis]);
  return passed;
}

void UnlinkObject(CollisionObject* object) {
  for (Endpoint& e : object->endpoints) {
    Unlink(&e);
    e.prev = e.next = nullptr;
  }
  object->inLists = false;
  --gBroadPhase.objectsInLists;
}

// The axis whose object centres spread widest against the boxes' sizes: a sweep along it
// keeps the fewest boxes open at once.
int SweepAxis() {
  double sum[3] = {}, squares[3] = {}, size[3] = {};
  double n = 0;
  for (const Endpoint* e = gBroadPhase.lower[0].next; e->owner; e = e->next) {
    if (e->kind != 0) continue;
    const CollisionObject* object = e->owner;
    for (int axis = 0; axis < 3; ++axis) {
      const double centre = object->low[axis] * 0.5 + object->high[axis] * 0.5;
      sum[axis] += centre;
      squares[axis] += centre * centre;
      size[axis] += object->high[axis] - object->low[axis];
    }
    n += 1;
  }
  int best = 0;
  double bestScore = -1;
  for (int axis = 0; axis < 3 && n > 0; ++axis) {
    const double mean = sum[axis] / n, meanSize = size[axis] / n;
    const double spread = std::sqrt(std::max(0.0, squares[axis] / n - mean * mean));
    const double score = spread / (meanSize + 1e-300);
    if (score > bestScore) {
      bestScore = score;
      best = axis;
    }
  }
  return best;
}

void OpenInSweep(std::vector<CollisionObject*>& open, CollisionObject* object) {
  object->activeIndex = static_cast<int32_t>(open.size());
  open.push_back(object);
}

void CloseInSweep(std::vector<CollisionObject*>& open, CollisionObject* object) {
  CollisionObject* last = open.back();
  open[static_cast<size_t>(object->activeIndex)] = last;
  last->activeIndex = object->activeIndex;
  open.pop_back();
  object->activeIndex = -1;
}

// The object opens on the sweep axis: its pairs with the boxes open there. False when memory
// for a pair was refused (the sweep stops; the run is ending with the host's error).
bool OpenAndPair(std::vector<CollisionObject*>& openPlaced, std::vector<CollisionObject*>& openStill,
                 CollisionObject* object) {
  for (CollisionObject* other : openPlaced)
    if (PlacedBoxesOverlap(object, other) && !AddPair(object, other)) return false;
  if (object->inBatch)
    for (CollisionObject* other : openStill)
      if (PlacedBoxesOverlap(object, other) && !AddPair(object, other)) return false;
  OpenInSweep(object->inBatch ? openPlaced : openStill, object);
  return true;
}

// Puts objects into the lists at their places in one merge per axis, then finds their pairs in
// one sweep along an axis; pairs of theirs that no longer overlap go. The cost grows with the
// objects and the boxes met on the sweep axis, not with how far each object travelled.
void PlaceBatch(std::vector<CollisionObject*>& batch) {
  for (CollisionObject* object : batch) {
    PlaceBox(object);
    object->inBatch = true;
  }
  std::vector<Endpoint*> incoming;
  incoming.reserve(batch.size() * 2);
  for (int axis = 0; axis < 3; ++axis) {
    incoming.clear();
    for (CollisionObject* object : batch) {
      object->endpoints[axis].value = object->low[axis];
      object->endpoints[3 + axis].value = object->high[axis];
      incoming.push_back(&object->endpoints[axis]);
      incoming.push_back(&object->endpoints[3 + axis]);
    }
    std::sort(incoming.begin(), incoming.end(), SortsBefore);
    Endpoint* at = &gBroadPhase.lower[axis];
    for (Endpoint* e : incoming) {
      while (at->next->owner && SortsBefore(at->next, e)) at = at->next;
      LinkAfter(e, at);
      at = e;
    }
  }
  for (CollisionObject* object : batch) object->inLists = true;
  gBroadPhase.objectsInLists += batch.size();

  // Each placed object's earlier partners are set aside: the sweep finds its pairs afresh, and
  // the earlier ones it does not find again are dropped afterwards (keeping the separating
  // vectors and touching bits of those it finds again).
  std::vector<PartnerSet> earlier(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) std::swap(earlier[i], batch[i]->partners);
  std::vector<CollisionObject*> openPlaced, openStill;
  const int axis = SweepAxis();
  for (Endpoint* e = gBroadPhase.lower[axis].next; e->owner; e = e->next) {
    CollisionObject* object = e->owner;
    if (e->kind == 1)
      CloseInSweep(object->inBatch ? openPlaced : openStill, object);
    else if (!OpenAndPair(openPlaced, openStill, object))
      break;
  }
  for (CollisionObject* object : openPlaced) object->activeIndex = -1;
  for (CollisionObject* object : openStill) object->activeIndex = -1;
  for (size_t i = 0; i < batch.size(); ++i) {
    CollisionObject* object = batch[i];
    for (uint32_t slot = 0; slot < earlier[i].capacity; ++slot) {
      const uint32_t entry = earlier[i].slots[slot];
      if (entry == kNoPartner) continue;
      const uint32_t id = entry & kPartnerIdMask;
      if (uint32_t* kept = SetFind(object->partners, id)) {
        *kept |= entry & kTouching;
        continue;
      }
      CollisionObject* other = gBroadPhase.byId[id];
      SetErase(other->partners, object->id);
      gBroadPhase.separations.Erase(SeparationTable::KeyOf(object->id, id));
      // A pair of two placed objects is in both their earlier sets: its end is told once.
      if ((entry & kTouching) != 0 && (!other->inBatch || object->id < id)) ReportContact(object, other, false);
    }
    SetFree(earlier[i]);
  }
  for (CollisionObject* object : batch) object->inBatch = false;
}

// A crowd's objects lie all over memory, and a walk over one object's set meets them in no
// order: what the walk will read of the partner a few slots on is asked for ahead, so that
// the waits for memory overlap (a delete among 4,000 touching objects took 1.5 ms, 1.0 with).
void PrefetchPartner(const PartnerSet& set, uint32_t slot) {
  if (slot < set.capacity && set.slots[slot] != kNoPartner) __builtin_prefetch(gBroadPhase.byId[IdIn(set.slots[slot])]);
}

// The line of the partner's own set where it holds id (its object asked for earlier).
void PrefetchPartnersSlotOf(const PartnerSet& set, uint32_t slot, uint32_t id) {
  if (slot >= set.capacity || set.slots[slot] == kNoPartner) return;
  const PartnerSet& theirs = gBroadPhase.byId[IdIn(set.slots[slot])]->partners;
  if (theirs.capacity > 0) __builtin_prefetch(theirs.slots + HomeSlot(id, theirs.capacity));
}

// An object's key, id, shape, pairs and transform: the first three lines of its record.
void PrefetchObjectHead(const CollisionObject* object) {
  const char* head = reinterpret_cast<const char*>(object);
  for (int line = 0; line < 3; ++line) __builtin_prefetch(head + 64 * line);
}

void ForgetPendingMove(CollisionObject* object) { RemoveFromList(gBroadPhase.pending, &CollisionObject::pendingIndex, object); }

}  // namespace

bool ObjectComesFirst(const CollisionObject* a, const CollisionObject* b) {
  int ka = a->shape->ShapeKind(), kb = b->shape->ShapeKind();
  if (ka != kb) return ka < kb;
  return a->key < b->key;
}

CollisionObject* CreateObjectRecord(uint32_t key, Shape* shape) {
  if (!gBroadPhase.linked) LinkSentinels();
  auto* object = new CollisionObject;
  object->key = key;
  object->shape = shape;
  object->box = FarBox();
  for (int i = 0; i < 6; ++i) {
    Endpoint& e = object->endpoints[i];
    e.value = kFar;
    e.kind = i < 3 ? 0 : 1;
    e.owner = object;
  }
  if (!gBroadPhase.freeIds.empty()) {
    object->id = gBroadPhase.freeIds.back();
    gBroadPhase.freeIds.pop_back();
    gBroadPhase.byId[object->id] = object;
  } else {
    object->id = static_cast<uint32_t>(gBroadPhase.byId.size());
    gBroadPhase.byId.push_back(object);
  }
  ++shape->objectCount;
  MarkUntested(object);
  return object;
}

void DeleteObjectRecord(CollisionObject* object) {
  ++gBroadPhase.changes;
  ForgetPendingMove(object);
  ForgetUntested(object);
  if (object->inLists) UnlinkObject(object);
  const PartnerSet& partners = object->partners;
  for (uint32_t slot = 0; slot < partners.capacity; ++slot) {
    PrefetchPartner(partners, slot + 16);
    PrefetchPartnersSlotOf(partners, slot + 8, object->id);
    const uint32_t entry = partners.slots[slot];
    if (entry == kNoPartner) continue;
    CollisionObject* other = gBroadPhase.byId[entry & kPartnerIdMask];
    SetErase(other->partners, object->id);
    gBroadPhase.separations.Erase(SeparationTable::KeyOf(object->id, other->id));
    if ((entry & kTouching) != 0) ReportContact(object, other, false);
  }
  SetFree(object->partners);
  gBroadPhase.byId[object->id] = nullptr;
  gBroadPhase.freeIds.push_back(object->id);
  --object->shape->objectCount;
}

void MoveObject(CollisionObject* object) {
  MarkUntested(object);
  if (object->pendingIndex >= 0) return;
  object->pendingIndex = static_cast<int32_t>(gBroadPhase.pending.size());
  gBroadPhase.pending.push_back(object);
}

// Moves are settled in the order asked. Objects already in the lists slide to their places
// while that stays cheap; once the endpoints passed outnumber what re-placing everything would
// cost, the rest (and every object not yet in the lists) are placed as one batch.
void SettleMoves() {
  if (gBroadPhase.pending.empty()) return;
  ++gBroadPhase.changes;
  std::vector<CollisionObject*> moves;
  moves.swap(gBroadPhase.pending);
  std::vector<CollisionObject*> batch;
  const size_t budget = 8 * (gBroadPhase.objectsInLists + 64);
  size_t passed = 0;
  for (CollisionObject* object : moves) {
    object->pendingIndex = -1;
    if (object->inLists && passed <= budget) {
      passed += SlideObject(object);
      continue;
    }
    if (object->inLists) UnlinkObject(object);
    batch.push_back(object);
  }
  if (!batch.empty()) PlaceBatch(batch);
  moves.clear();
  if (gBroadPhase.pending.empty()) gBroadPhase.pending.swap(moves);  // keep the storage
}

void ClearBroadPhase() {
  for (CollisionObject* object : gBroadPhase.byId)
    if (object != nullptr) SetFree(object->partners);
  gBroadPhase.byId.clear();
  gBroadPhase.freeIds.clear();
  gBroadPhase.separations.Clear();
  LinkSentinels();
  gBroadPhase.objectsInLists = 0;
  gBroadPhase.pending.clear();
  gBroadPhase.untested.clear();
  gBroadPhase.contactListener = nullptr;
  gBroadPhase.contactListenerData = 0;
}

std::vector<std::pair<uint32_t, uint32_t>> BroadPhasePairs() {
  SettleMoves();
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (CollisionObject* object : gBroadPhase.byId) {
    if (object == nullptr) continue;
    for (uint32_t slot = 0; slot < object->partners.capacity; ++slot) {
      const uint32_t id = IdIn(object->partners.slots[slot]);
      if (id != kNoPartner && ObjectComesFirst(object, gBroadPhase.byId[id])) keys.emplace_back(object->key, gBroadPhase.byId[id]->key);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// ---------------------------------------------------------------------------------------------
// The exact test of one pair

namespace {

bool Intersects(CollisionObject* a, CollisionObject* b, Vector3d& v) {
  Shape* sa = a->shape;
  Shape* sb = b->shape;
  if (sa->ShapeKind() == kShapeConvex && sb->ShapeKind() == kShapeConvex)
    return IntersectObjects(*static_cast<Convex*>(sa), a->transform, *static_cast<Convex*>(sb),
                            b->transform, v);
  if (sb->ShapeKind() == kShapeConvex)
    return IntersectComplexConvex(*static_cast<Complex*>(sa), a->transform,
                                  *static_cast<Convex*>(sb), b->transform, v);
  return IntersectComplexComplex(*static_cast<Complex*>(sa), a->transform,
                                 *static_cast<Complex*>(sb), b->transform, v);
}

bool FindCommonPoint(CollisionObject* a, CollisionObject* b, Vector3d& v, Vector3d& pa,
                     Vector3d& pb) {
  Shape* sa = a->shape;
  Shape* sb = b->shape;
  if (sa->ShapeKind() == kShapeConvex && sb->ShapeKind() == kShapeConvex)
    return CommonPoint(*static_cast<Convex*>(sa), a->transform, *static_cast<Convex*>(sb),
                       b->transform, v, pa, pb);
  if (sb->ShapeKind() == kShapeConvex)
    return CommonPointComplexConvex(*static_cast<Complex*>(sa), a->transform,
                                    *static_cast<Convex*>(sb), b->transform, v, pa, pb);
  return CommonPointComplexComplex(*static_cast<Complex*>(sa), a->transform,
                                   *static_cast<Complex*>(sb), b->transform, v, pa, pb);
}

// Closest points under the committed transforms of the first intersecting leaves; the
// committed vertex arrays are swapped in for the search and back out afterwards.
bool FindCommittedClosestPoints(CollisionObject* a, CollisionObject* b, Vector3d& v,
                                double tolerance, Vector3d& pa, Vector3d& pb) {
  Shape* sa = a->shape;
  Shape* sb = b->shape;
  if (sa->ShapeKind() == kShapeConvex) {
    if (!Intersects(a, b, v)) return false;
    ClosestPoints(*static_cast<Convex*>(sa), a->committed, *static_cast<Convex*>(sb), b->committed,
                  tolerance, pa, pb);
    return true;
  }
  auto* ca = static_cast<Complex*>(sa);
  if (sb->ShapeKind() == kShapeConvex) {
    const Polytope* leaf = FindLeafComplexConvex(*ca, a->transform, *static_cast<Convex*>(sb),
                                                 b->transform, v);
    if (!leaf) return false;
    ca->SwapCommitted();
    ClosestPoints(*leaf, a->committed, *static_cast<Convex*>(sb), b->committed, tolerance, pa, pb);
    ca->SwapCommitted();
    return true;
  }
  auto* cb = static_cast<Complex*>(sb);
  const Polytope* leafA = nullptr;
  const Polytope* leafB = nullptr;
  if (!FindLeavesComplexComplex(*ca, a->transform, *cb, b->transform, v, leafA, leafB))
    return false;
  ca->SwapCommitted();
  if (cb != ca) cb->SwapCommitted();
  ClosestPoints(*leafA, a->committed, *leafB, b->committed, tolerance, pa, pb);
  ca->SwapCommitted();
  if (cb != ca) cb->SwapCommitted();
  return true;
}

}  // namespace

bool TestObjectPair(CollisionObject* first, CollisionObject* second, Vector3d& v,
                    const CollisionResponse& response, double tolerance) {
  const CollisionData* data = nullptr;
  switch (response.kind) {
    case kCollResponseSimple:
      if (!Intersects(first, second, v)) return false;
      break;
    case kCollResponseClosestPoints: {
      Vector3d pa, pb;
      if (!FindCommittedClosestPoints(first, second, v, tolerance, pa, pb)) return false;
      gContactData.point1 = pa;
      gContactData.point2 = pb;
      gContactData.vector = first->committed.Apply(pa) - second->committed.Apply(pb);
      data = &gContactData;
      break;
    }
    case kCollResponseCommonPoint: {
      Vector3d pa, pb;
      if (!FindCommonPoint(first, second, v, pa, pb)) return false;
      gContactData.point1 = pa;
      gContactData.point2 = pb;
      gContactData.vector = {0, 0, 0};
      data = &gContactData;
      break;
    }
    default:
      return false;
  }
  // The callback comes last: it may move or delete objects, and nothing of the pair is touched
  // after it returns.
  if (response.callback) response.callback(response.clientData, first->key, second->key, data);
  return true;
}

int32_t TestPairsOf(CollisionObject* object, bool asFirst, ResponseLookup lookUp, double tolerance) {
  if (object->partners.count == 0) return 0;
  // The pairs as they stand before the first callback, which may take some apart.
  struct Pair {
    CollisionObject* other;
    bool objectFirst;
  };
  std::vector<Pair> pairs;
  pairs.reserve(object->partners.count);
  for (uint32_t slot = 0; slot < object->partners.capacity; ++slot) {
    PrefetchPartner(object->partners, slot + 16);
    const uint32_t id = IdIn(object->partners.slots[slot]);
    if (id == kNoPartner) continue;
    CollisionObject* other = gBroadPhase.byId[id];
    const bool first = ObjectComesFirst(object, other);
    if (first || !asFirst) pairs.push_back({other, first});
  }
  // Whether a pair still stands is asked only after a callback settled moves or deleted
  // objects (a crowd's pairs are many, and each question reads another part of memory).
  const auto stillPaired = [object, stamp = gBroadPhase.changes](const CollisionObject* other) {
    return gBroadPhase.changes == stamp || (!object->dead && !other->dead && SetContains(object->partners, other->id));
  };
  int32_t count = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // What the test reads of the objects a few pairs on is asked for now (see PrefetchPartner).
    if (i + 8 < pairs.size()) PrefetchObjectHead(pairs[i + 8].other);
    if (i + 4 < pairs.size()) __builtin_prefetch(pairs[i + 4].other->shape);
    const Pair& pair = pairs[i];
    CollisionObject* other = pair.other;
    if (!stillPaired(other)) continue;
    CollisionObject* first = pair.objectFirst ? object : other;
    CollisionObject* second = pair.objectFirst ? other : object;
    const CollisionResponse response = lookUp(first->key, second->key);  // a callback may change the tables
    if (response.kind == kCollResponseNone) continue;
    const uint64_t key = SeparationTable::KeyOf(first->id, second->id);
    Vector3d v = gBroadPhase.separations.Find(key);
    if (TestObjectPair(first, second, v, response, tolerance)) ++count;
    if (stillPaired(other)) gBroadPhase.separations.Store(key, v);
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Contacts kept from round to round

void SetContactListener(CollContactCallback callback, uintptr_t clientData) {
  gBroadPhase.contactListener = callback;
  gBroadPhase.contactListenerData = clientData;
}

void MarkEveryObjectUntested() {
  for (CollisionObject* object : gBroadPhase.byId)
    if (object != nullptr) MarkUntested(object);
}

// Each pair of a moved object is tested once: an object's pairs are done when the round marks
// it, so its partner, met later in the list, skips them.
int32_t TestMovedPairs(ResponseLookup lookUp) {
  std::vector<CollisionObject*> moved;
  moved.swap(gBroadPhase.untested);
  for (CollisionObject* object : moved) object->untestedIndex = -1;
  const uint64_t round = ++gBroadPhase.testRound;
  int32_t tested = 0;
  for (CollisionObject* object : moved) {
    PartnerSet& partners = object->partners;
    for (uint32_t slot = 0; slot < partners.capacity; ++slot) {
      PrefetchPartner(partners, slot + 16);
      const uint32_t entry = partners.slots[slot];
      if (entry == kNoPartner) continue;
      CollisionObject* other = gBroadPhase.byId[entry & kPartnerIdMask];
      if (other->testedRound == round) continue;
      CollisionObject* first = object;
      CollisionObject* second = other;
      if (!ObjectComesFirst(first, second)) std::swap(first, second);
      bool touching = false;
      if (lookUp(first->key, second->key).kind != kCollResponseNone) {
        const uint64_t key = SeparationTable::KeyOf(first->id, second->id);
        Vector3d v = gBroadPhase.separations.Find(key);
        touching = Intersects(first, second, v);
        gBroadPhase.separations.Store(key, v);
      }
      ++tested;
      if (touching == ((entry & kTouching) != 0)) continue;
      partners.slots[slot] = entry ^ kTouching;
      uint32_t* theirs = SetFind(other->partners, object->id);
      assert(theirs != nullptr);
      *theirs ^= kTouching;
      ReportContact(first, second, touching);
    }
    object->testedRound = round;
  }
  moved.clear();
  if (gBroadPhase.untested.empty()) gBroadPhase.untested.swap(moved);  // keep the storage
  return tested;
}

bool ObjectsTouch(const CollisionObject* a, const CollisionObject* b) {
  const uint32_t* entry = a->partners.count <= b->partners.count ? SetFind(a->partners, b->id) : SetFind(b->partners, a->id);
  return entry != nullptr && (*entry & kTouching) != 0;
}

void ForEachContactOf(const CollisionObject* object, void (*visit)(uintptr_t, uint32_t), uintptr_t clientData) {
  const PartnerSet& partners = object->partners;
  for (uint32_t slot = 0; slot < partners.capacity; ++slot) {
    const uint32_t entry = partners.slots[slot];
    if (entry != kNoPartner && (entry & kTouching) != 0) visit(clientData, gBroadPhase.byId[entry & kPartnerIdMask]->key);
  }
}

}  // namespace coll
