// Recording 3D device for tests: logs every call with its arguments and keeps the state a
// real device would (transforms, states, lights, material, textures, vertex buffers).
#include "platform/device3d_record.h"

#include <cstring>
#include <map>

namespace {

// Keeps one global RecorderState, gRecorder, that the Rec functions both append to and update.
// Each mutating call first logs an entry through Record, then mirrors its effect into the state
// fields, so the getters and the Device3dRecorded queries can read it back. Callers reach these
// functions only through the kRecorder table returned by Device3dOpenRecorder.
// Device3dOpenRecorder and RecClose both run ResetRecorder, which clears the log, restarts handle
// numbering at 1 and restores device defaults; before the first open the state is zero-filled,
// with no identity matrices or default states. Textures and vertex buffers draw from one shared
// counter, leaving 0 to mean no texture or a failed create.
struct RecordedLight {
  Device3dLight light;
  bool enabled;
};

// Everything the recorder keeps; reset by Device3dOpenRecorder and Close.
struct RecorderState {
  std::vector<Device3dRecordedCall> calls;
  // Vertex storage per handle; RecLockVertexBuffer hands out pointers into these vectors.
  std::map<Device3dVertexBuffer, std::vector<Device3dVertex>> buffers;
  std::map<Device3dTexture, int> textures;  // handle -> width (only existence matters)
  // Keyed by light index, so sparse indices cost nothing; each entry holds the parameters and the
  // enabled flag.
  std::map<uint32_t, RecordedLight> lights;
  Device3dMaterial material{};
  // Indexed by enum value; the setters ignore values at or past kCount, so these arrays are never
  // written out of range.
  uint32_t states[static_cast<int>(Device3dState::kCount)] = {};
  uint32_t stageStates[static_cast<int>(Device3dStageState::kCount)] = {};
  // One 4x4 matrix per Device3dTransform value, so the transform index must be below 3.
  float transforms[3][4][4] = {};
  Device3dViewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
  Device3dTexture texture = 0;
  uint32_t nextHandle = 1;
  // Set by RecBeginScene and cleared by RecEndScene; no call here checks it.
  bool inScene = false;
};

RecorderState gRecorder;

// Appends an entry with up to five integer arguments (unused ones are 0) and returns it so callers
// can fill values or indices. The reference points into the calls vector, so it is only usable
// until the next Record, which may reallocate.
Device3dRecordedCall& Record(Device3dOp op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
                             uint32_t e = 0) {
  Device3dRecordedCall call;
  call.op = op;
  call.args[0] = a;
  call.args[1] = b;
  call.args[2] = c;
  call.args[3] = d;
  call.args[4] = e;
  gRecorder.calls.push_back(std::move(call));
  return gRecorder.calls.back();
}

void ResetRecorder() {
  // Replacing the whole struct also empties the log and resets nextHandle to 1; the loop then sets
  // each of the three matrices to identity.
  gRecorder = RecorderState{};
  for (int which = 0; which < 3; ++which)
    for (int i = 0; i < 4; ++i) gRecorder.transforms[which][i][i] = 1.0f;
  // Defaults a fresh device reports: depth test and writes on, solid fill, counter-clockwise
  // culling, lighting on, and an opaque One/Zero blend.
  gRecorder.states[static_cast<int>(Device3dState::kZEnable)] = 1;
  gRecorder.states[static_cast<int>(Device3dState::kZWriteEnable)] = 1;
  gRecorder.states[static_cast<int>(Device3dState::kFillMode)] = kFillSolid;
  gRecorder.states[static_cast<int>(Device3dState::kCullMode)] = kCullCcw;
  gRecorder.states[static_cast<int>(Device3dState::kLighting)] = 1;
  gRecorder.states[static_cast<int>(Device3dState::kSrcBlend)] = kBlendOne;
  gRecorder.states[static_cast<int>(Device3dState::kDestBlend)] = kBlendZero;
  gRecorder.stageStates[static_cast<int>(Device3dStageState::kMinFilter)] = kFilterPoint;
  gRecorder.stageStates[static_cast<int>(Device3dStageState::kMagFilter)] = kFilterPoint;
  gRecorder.stageStates[static_cast<int>(Device3dStageState::kAddress)] = kAddressWrap;
}

bool RecBeginScene() {
  Record(Device3dOp::kBeginScene);
  gRecorder.inScene = true;
  return true;
}

void RecEndScene() {
  Record(Device3dOp::kEndScene);
  gRecorder.inScene = false;
}

bool RecClear(uint32_t flags, uint32_t colour, float z) {
  // Depth is a float, so it goes in values[0] rather than the integer args.
  Record(Device3dOp::kClear, flags, colour).values[0] = z;
  return true;
}

void RecSetViewport(const Device3dViewport& viewport) {
  // A negative x or y is logged through unsigned conversion, e.g. -1 becomes 4294967295; the
  // stored viewport keeps the signed value.
  Device3dRecordedCall& call = Record(Device3dOp::kSetViewport, static_cast<uint32_t>(viewport.x),
                                      static_cast<uint32_t>(viewport.y), static_cast<uint32_t>(viewport.width),
                                      static_cast<uint32_t>(viewport.height));
  call.values[0] = viewport.minZ;
  call.values[1] = viewport.maxZ;
  gRecorder.viewport = viewport;
}

// Getters like this one only read state and add nothing to the log.
void RecGetViewport(Device3dViewport* viewport) { *viewport = gRecorder.viewport; }

void RecSetTransform(Device3dTransform which, const Device3dMatrix& matrix) {
  Device3dRecordedCall& call = Record(Device3dOp::kSetTransform, static_cast<uint32_t>(which));
  std::memcpy(call.values, matrix, sizeof call.values);
  // This stored copy is what RecDraw snapshots as the world matrix.
  std::memcpy(gRecorder.transforms[static_cast<int>(which)], matrix, sizeof(float) * 16);
}

void RecGetTransform(Device3dTransform which, Device3dMatrix& matrix) {
  std::memcpy(matrix, gRecorder.transforms[static_cast<int>(which)], sizeof(float) * 16);
}

void RecSetRenderState(Device3dState state, uint32_t value) {
  Record(Device3dOp::kSetRenderState, static_cast<uint32_t>(state), value);
  // Out-of-range states are still logged but not stored, and RecGetRenderState returns 0 for them.
  if (state < Device3dState::kCount) gRecorder.states[static_cast<int>(state)] = value;
}

uint32_t RecGetRenderState(Device3dState state) {
  return state < Device3dState::kCount ? gRecorder.states[static_cast<int>(state)] : 0;
}

void RecSetTextureStageState(Device3dStageState state, uint32_t value) {
  Record(Device3dOp::kSetTextureStageState, static_cast<uint32_t>(state), value);
  if (state < Device3dStageState::kCount) gRecorder.stageStates[static_cast<int>(state)] = value;
}

void RecSetMaterial(const Device3dMaterial& material) {
  Device3dRecordedCall& call = Record(Device3dOp::kSetMaterial);
  std::memcpy(call.values, &material, sizeof(float) * 16);  // the four colours
  gRecorder.material = material;
}

bool RecSetLight(uint32_t index, const Device3dLight& light) {
  Record(Device3dOp::kSetLight, index, light.type);
  auto found = gRecorder.lights.find(index);
  // Re-setting a light keeps its enabled flag; a light first seen here starts disabled.
  bool enabled = found != gRecorder.lights.end() && found->second.enabled;
  gRecorder.lights[index] = RecordedLight{light, enabled};
  return true;
}

bool RecLightEnable(uint32_t index, bool enable) {
  Record(Device3dOp::kLightEnable, index, enable ? 1u : 0u);
  auto found = gRecorder.lights.find(index);
  if (found == gRecorder.lights.end()) {
    // Enabling an index never set gives the default white directional light, as devices do.
    Device3dLight light{};
    light.type = kLightDirectional;
    light.diffuse = Device3dColor{1, 1, 1, 0};
    light.direction[2] = 1.0f;
    // Disabling an unknown index also creates this default light, stored as disabled.
    found = gRecorder.lights.emplace(index, RecordedLight{light, false}).first;
  }
  found->second.enabled = enable;
  return true;
}

Device3dTexture RecCreateTexture(int width, int height, const uint32_t*) {
  // Invalid sizes fail with 0 before logging and without using a handle; the pixel data is
  // ignored.
  if (width <= 0 || height <= 0) return 0;
  const Device3dTexture handle = gRecorder.nextHandle++;
  Record(Device3dOp::kCreateTexture, handle, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  gRecorder.textures[handle] = width;
  return handle;
}

void RecReleaseTexture(Device3dTexture texture) {
  Record(Device3dOp::kReleaseTexture, texture);
  gRecorder.textures.erase(texture);
  // Unbinding keeps Device3dRecordedTexture from reporting a released handle.
  if (gRecorder.texture == texture) gRecorder.texture = 0;
}

void RecSetTexture(Device3dTexture texture) {
  Record(Device3dOp::kSetTexture, texture);
  // Any handle is accepted, including released or never created ones.
  gRecorder.texture = texture;
}

Device3dVertexBuffer RecCreateVertexBuffer(uint32_t vertexCount) {
  const Device3dVertexBuffer handle = gRecorder.nextHandle++;
  Record(Device3dOp::kCreateVertexBuffer, handle, vertexCount);
  // Vertices start value-initialized; a count of 0 gives an empty buffer.
  gRecorder.buffers[handle].assign(vertexCount, Device3dVertex{});
  return handle;
}

Device3dVertex* RecLockVertexBuffer(Device3dVertexBuffer buffer) {
  Record(Device3dOp::kLockVertexBuffer, buffer);
  auto found = gRecorder.buffers.find(buffer);
  // The lock is logged even for an unknown handle, which returns nullptr; a valid pointer lasts
  // until the buffer is released or the recorder is reset.
  if (found == gRecorder.buffers.end()) return nullptr;
  return found->second.data();
}

void RecUnlockVertexBuffer(Device3dVertexBuffer buffer) { Record(Device3dOp::kUnlockVertexBuffer, buffer); }

void RecReleaseVertexBuffer(Device3dVertexBuffer buffer) {
  Record(Device3dOp::kReleaseVertexBuffer, buffer);
  gRecorder.buffers.erase(buffer);
}

void RecDraw(Device3dVertexBuffer buffer, uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
             uint32_t indexCount) {
  // args hold buffer, firstVertex, vertexCount, indexCount and the bound texture; values get a
  // copy of the world matrix at draw time, so a test can tell which transform each draw used.
  Device3dRecordedCall& call =
      Record(Device3dOp::kDrawIndexedPrimitiveVB, buffer, firstVertex, vertexCount, indexCount, gRecorder.texture);
  std::memcpy(call.values, gRecorder.transforms[static_cast<int>(Device3dTransform::kWorld)], sizeof call.values);
  // With null indices the entry keeps an empty index list but still logs indexCount.
  if (indices != nullptr) call.indices.assign(indices, indices + indexCount);
}

void RecClose() { ResetRecorder(); }

// Entries are positional, so their order must follow the member order of Device3d.
const Device3d kRecorder = {
    "Record",         RecBeginScene,          RecEndScene,       RecClear,
    RecSetViewport,   RecGetViewport,         RecSetTransform,   RecGetTransform,
    RecSetRenderState, RecGetRenderState,     RecSetTextureStageState, RecSetMaterial,
    RecSetLight,      RecLightEnable,         RecCreateTexture,  RecReleaseTexture,
    RecSetTexture,    RecCreateVertexBuffer,  RecLockVertexBuffer, RecUnlockVertexBuffer,
    RecReleaseVertexBuffer, RecDraw,          nullptr,           nullptr,
    RecClose,
};

}  // namespace

const Device3d* Device3dOpenRecorder() {
  // Reopening discards the previous log and state.
  ResetRecorder();
  return &kRecorder;
}

const std::vector<Device3dRecordedCall>& Device3dRecordedCalls() { return gRecorder.calls; }

// Clears only the log; device state, live handles and the handle counter are kept.
void Device3dRecordClearCalls() { gRecorder.calls.clear(); }

size_t Device3dRecordCount(Device3dOp op) {
  size_t count = 0;
  // Counts by scanning the whole log, so the cost grows with the number of recorded calls.
  for (const Device3dRecordedCall& call : gRecorder.calls) count += call.op == op ? 1 : 0;
  return count;
}

const std::vector<Device3dVertex>* Device3dRecordedVertices(Device3dVertexBuffer buffer) {
  auto found = gRecorder.buffers.find(buffer);
  // The pointer is into the map and stays valid until that buffer is released or the recorder is
  // reset.
  return found == gRecorder.buffers.end() ? nullptr : &found->second;
}

const Device3dLight* Device3dRecordedLight(uint32_t index, bool* enabled) {
  auto found = gRecorder.lights.find(index);
  if (found == gRecorder.lights.end()) return nullptr;
  // enabled may be null when only the parameters are wanted.
  if (enabled) *enabled = found->second.enabled;
  return &found->second.light;
}

const Device3dMaterial& Device3dRecordedMaterial() { return gRecorder.material; }

uint32_t Device3dRecordedStageState(Device3dStageState state) {
  return state < Device3dStageState::kCount ? gRecorder.stageStates[static_cast<int>(state)] : 0;
}

Device3dTexture Device3dRecordedTexture() { return gRecorder.texture; }

// Counts textures created minus those released; releasing an unknown handle changes nothing.
size_t Device3dRecordLiveTextures() { return gRecorder.textures.size(); }

size_t Device3dRecordLiveVertexBuffers() { return gRecorder.buffers.size(); }
