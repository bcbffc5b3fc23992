// Fuzz target of the collision library: each input is a program of flat calls (shapes, meshes
// with stray indices, objects, raw float matrices, responses, passes) run against the library,
// whose pairs take their memory from a budget the input chooses (every byte must come back).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "models/collision/collision.h"

namespace {

// Everything one input made; the library is reset and the shapes freed when it ends.
struct FuzzRun {
  std::vector<CollShape*> shapes;
  std::deque<std::vector<Vector3d>> vertexArrays;  // outlive the shapes that point at them
};
FuzzRun* run = nullptr;

double AnyDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeFloatingPoint<double>();  // anything, NaN and infinities included
    case 1: return in.ConsumeFloatingPointInRange<double>(-4, 4);
    case 2: return static_cast<double>(in.ConsumeIntegralInRange(-3, 3));
    default: return 0;
  }
}

// The host's count of the pairs' memory: a refusal past the limit, a trap for a byte given
// back that was never taken.
struct Budget {
  size_t limit = 0, inUse = 0;
};
Budget budget;
bool TakeBudget(size_t bytes) {
  if (budget.inUse + bytes > budget.limit) return false;
  budget.inUse += bytes;
  return true;
}
void GiveBackBudget(size_t bytes) {
  if (bytes > budget.inUse) __builtin_trap();
  budget.inUse -= bytes;
}

// Callbacks that poke at the library mid-pass the way a careless client might; a nested pass
// goes one level deep only.
int nestedPasses = 0;
void Meddle(uintptr_t data, uint32_t key1, uint32_t key2, const CollisionData*) {
  switch (data % 5) {
    case 0: break;
    case 1: CollDeleteObject(key2); break;
    case 2: CollSelectObject(key1); CollTranslateObject(1, 0, 0); break;
    case 3:
    case 4:
      if (nestedPasses == 0) {
        ++nestedPasses;
        data % 5 == 3 ? CollTestAllPairs() : CollTestObjectPairs(key1);
        --nestedPasses;
      }
      break;
  }
}

CollShape* PickShape(FuzzedDataProvider& in) {
  if (run->shapes.empty()) return nullptr;
  return run->shapes[in.ConsumeIntegralInRange<size_t>(0, run->shapes.size() - 1)];
}

void BuildComplex(FuzzedDataProvider& in) {
  CollShape* shape = CollBeginComplex();
  if (in.ConsumeBool()) {
    auto& points = run->vertexArrays.emplace_back(in.ConsumeIntegralInRange(0, 24));
    for (auto& p : points) p = {AnyDouble(in), AnyDouble(in), AnyDouble(in)};
    CollSetVertexBase(points.data(), static_cast<uint32_t>(points.size()));
  }
  int polytopes = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < polytopes; ++i) {
    int32_t kind = in.ConsumeIntegralInRange(-1, 3);
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        uint32_t indices[8];
        int32_t count = in.ConsumeIntegralInRange(0, 8);
        for (int32_t k = 0; k < count; ++k) indices[k] = in.ConsumeIntegralInRange<uint32_t>(0, 30);
        CollAddPolytope(kind, count, indices);
        break;
      }
      case 1:
        CollAddPolytopeRange(kind, in.ConsumeIntegral<uint32_t>() % 32,
                             in.ConsumeIntegralInRange(-2, 8));
        break;
      default: {
        CollBeginPolytope(kind);
        int points = in.ConsumeIntegralInRange(0, 6);
        for (int k = 0; k < points; ++k) {
          if (in.ConsumeBool())
            CollAddVertex(AnyDouble(in), AnyDouble(in), AnyDouble(in));
          else
            CollAddVertexIndex(in.ConsumeIntegralInRange<uint32_t>(0, 30));
        }
        CollEndPolytope();
      }
    }
  }
  CollEndComplex();
  if (shape) run->shapes.push_back(shape);
}

void Step(FuzzedDataProvider& in) {
  uint32_t key = in.ConsumeIntegralInRange<uint32_t>(0, 7);
  switch (in.ConsumeIntegralInRange(0, 19)) {
    case 0: run->shapes.push_back(CollCreateBox(AnyDouble(in), AnyDouble(in), AnyDouble(in))); break;
    case 1: run->shapes.push_back(CollCreateCone(AnyDouble(in), AnyDouble(in))); break;
    case 2: run->shapes.push_back(CollCreateCylinder(AnyDouble(in), AnyDouble(in))); break;
    case 3: run->shapes.push_back(CollCreateSphere(AnyDouble(in))); break;
    case 4: BuildComplex(in); break;
    case 5: CollCreateObject(key, PickShape(in)); break;
    case 6: CollSelectObject(key); break;
    case 7: CollDeleteObject(key); break;
    case 8: {
      float m[16];
      std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof m);
      bytes.resize(sizeof m);
      std::memcpy(m, bytes.data(), sizeof m);
      CollSetObjectMatrix(m);
      break;
    }
    case 9: CollTranslateObject(AnyDouble(in), AnyDouble(in), AnyDouble(in)); break;
    case 10: CollRotateObject(AnyDouble(in), AnyDouble(in), AnyDouble(in), AnyDouble(in)); break;
    case 11: CollScaleObject(AnyDouble(in), AnyDouble(in), AnyDouble(in)); break;
    case 12: {
      int32_t kind = in.ConsumeIntegralInRange(-1, 4);
      uintptr_t data = in.ConsumeIntegralInRange(0, 4);
      switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: CollSetDefaultResponse(Meddle, kind, data); break;
        case 1: CollSetObjectResponse(key, Meddle, kind, data); break;
        default: CollSetPairResponse(key, in.ConsumeIntegralInRange<uint32_t>(0, 7), Meddle, kind, data);
      }
      break;
    }
    case 13: CollTestAllPairs(); break;
    case 14: in.ConsumeBool() ? CollSetPairListFlag() : CollClearPairListFlag(); break;
    case 15: CollProceed(); break;
    case 17: CollTestObjectPairs(key); break;
    case 18: CollUpdatePairs(); CollTakeMemoryRefusal(); break;
    case 16: {
      CollShape* shape = PickShape(in);
      auto& points = run->vertexArrays.emplace_back(in.ConsumeIntegralInRange(0, 24));
      for (auto& p : points) p = {AnyDouble(in), AnyDouble(in), AnyDouble(in)};
      CollChangeVertexBase(shape, points.data(), static_cast<uint32_t>(points.size()));
      break;
    }
    default: {
      CollShape* shape = PickShape(in);
      if (!shape) break;
      std::erase(run->shapes, shape);
      CollDeleteShape(shape);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzRun state;
  run = &state;
  static const size_t kLimits[] = {0, 64, 1024, size_t{1} << 30};
  budget = Budget{kLimits[in.ConsumeIntegralInRange(0, 3)]};
  CollHost host{};
  host.TakeMemory = TakeBudget;
  host.GiveBackMemory = GiveBackBudget;
  CollInit(&host);
  CollReset();
  for (int steps = 0; steps < 200 && in.remaining_bytes() > 0; ++steps) Step(in);
  CollTestAllPairs();
  CollReset();
  if (budget.inUse != 0) __builtin_trap();  // a pair's memory was never given back
  for (CollShape* shape : state.shapes) CollDeleteShape(shape);
  run = nullptr;
  return 0;
}
