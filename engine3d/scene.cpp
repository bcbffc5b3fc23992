// The 3D scene's set-up and settings: device defaults, the three materials, fog, ambient
// light and backdrop commands, scene reset and release, and the registration of the families.
#include "engine3d/engine3d_local.h"
#include "graphics2d/graphics2d.h"
#include "models/models.h"
#include "models/static/static_world.h"
#include "platform/surface.h"
#include "runtime/command_numbers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kGateCount = 1024;  // device gates, one per registered 3D command

// The run's scene. Settings, flags and target are reset at every scene reset (InitScene3D,
// at each run start); caps and cache whenever the device is set up (then or at the run's
// first 3D command) or the display restored; the index count at each render.
struct SceneState {
  SceneSettings settings{};   // reset by ResetSceneSettings
  DeviceCaps caps{};          // set by SetupDeviceDefaults
  RenderStateCache cache{};   // set by SetupDeviceDefaults, then kept by the render
  // Set once the run's scene has its device: at the scene reset when one is installed already
  // (a test's recorder), else at the run's first 3D command, which opens the GL device then. A
  // program that gives no 3D command never loads the GL driver. Also cleared when the device
  // closes.
  bool deviceSetUp = false;
  // Set by the run's first 3D command: only a program that works in 3D has its picture
  // cleared before each frame; one that draws in 2D alone keeps it (in the environment the
  // device stays open from an earlier run, so its presence does not tell).
  bool inUse = false;
  uint32_t drawnIndices = 0;  // indices drawn this frame, the frame's statistic
  Surface* target = nullptr;  // the back buffer rendered into; also set at display restore
};
SceneState gScene;

// The engine's links to the display, the device and the command table. They live for the
// whole process: set once at start-up by InstallEngine3dHooks and the families' registration,
// but for the opened-device flag, cleared when the device closes.
struct EngineLinks {
  // Where the scene renders: the 2D display's back buffer, asked for at each scene reset and
  // display restore.
  Surface* (*backBufferSource)() = nullptr;
  void (*previousTeardown)() = nullptr;  // the 2D display's end-of-run teardown, run first
  // The 2D display's release, which follows the closing of the 3D device at shut-down.
  void (*previousReleaseDisplay)(bool keepDevice) = nullptr;
  bool openedDevice = false;  // the GL device is this engine's own, to close at shut-down
  // The handler each device gate calls, filled by the families' registrations (RegisterGated).
  CommandHandler gatedHandlers[kGateCount]{};
  size_t gatedCount = 0;
};
EngineLinks gLinks;

constexpr float kDefaultAmbientShare = 0.25f;

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Device3dMaterial MaterialOf(float diffuse, float ambient) {
  Device3dMaterial material{};
  material.diffuse = Device3dColor{diffuse, diffuse, diffuse, 1.0f};
  material.ambient = Device3dColor{ambient, ambient, ambient, 1.0f};
  return material;
}

void ResetSceneSettings() {
  gScene.settings = SceneSettings{
      .ambientShare = kDefaultAmbientShare,
      .ambientColour = 0xFFFFFF,
      .fogEnabled = false,
      .fogColour = 0x000000,
      .fogStart = 0.0f,
      .fogEnd = 3000.0f,
      .normalizeNormals = true,
      .wireframeAll = false,
      .addressMode = kAddressWrap,
      .backdropOn = false,
      .backdropColour = 0x000000,
      // The first object made switches the backdrop on, so a 3D program shows its backdrop
      // colour without asking; a program that says backdrop on or off itself has chosen.
      .autoBackdrop = true,
      .backdropObject = 0,
      .renderStage = 0,
      .sceneOn = true,
      .redraw = false,
  };
}

void ApplyFogSettings() {
  Dev().SetRenderState(Device3dState::kFogColor, gScene.settings.fogColour);
  Dev().SetRenderState(Device3dState::kFogStart, Bits(gScene.settings.fogStart));
  Dev().SetRenderState(Device3dState::kFogEnd, Bits(gScene.settings.fogEnd));
  Dev().SetRenderState(Device3dState::kFogEnable, gScene.settings.fogEnabled ? 1 : 0);
  gScene.cache.fog = gScene.settings.fogEnabled ? 1 : 0;
}

void CmdFogOn() {
  gScene.settings.fogEnabled = true;
  ApplyFogSettings();
}
void CmdFogOff() {
  gScene.settings.fogEnabled = false;
  ApplyFogSettings();
}
void CmdFogColor() {
  gScene.settings.fogColour = static_cast<uint32_t>(IntOperand(0)) & 0xFFFFFF;
  AdvanceOperands(1);
  ApplyFogSettings();
}
// The fog starts at a tenth of the distance and is whole at the distance.
void CmdFogDistance() {
  const float distance = FloatOperand(0);
  AdvanceOperands(1);
  if (!(distance > 0.0f)) return RuntimeError(110);
  gScene.settings.fogEnd = distance;
  gScene.settings.fogStart = distance * 0.1f;
  ApplyFogSettings();
}

void CmdSetAmbientLight() {
  const int32_t percent = IntOperand(0);
  AdvanceOperands(1);
  if (percent < 0 || percent > 100) return RuntimeError(110);
  gScene.settings.ambientShare = static_cast<float>(percent) / 100.0f;
  RebuildMaterials();
}
void CmdColorAmbientLight() {
  gScene.settings.ambientColour = static_cast<uint32_t>(IntOperand(0)) & 0xFFFFFF;
  AdvanceOperands(1);
  Dev().SetRenderState(Device3dState::kAmbient, gScene.settings.ambientColour);
}

void CmdBackdropOn() {
  gScene.settings.backdropOn = true;
  gScene.settings.autoBackdrop = false;
}
void CmdBackdropOff() {
  gScene.settings.backdropOn = false;
  gScene.settings.autoBackdrop = false;
}
void CmdColorBackdrop() {
  gScene.settings.backdropColour = static_cast<uint32_t>(IntOperand(0)) & 0xFFFFFF;
  AdvanceOperands(1);
}
// The object (0 for none) becomes the backdrop: a sky or far scenery that stays put on the
// screen whatever the camera does, drawn behind everything else while the backdrop is on.
void CmdSetBackdropObject() {
  const int32_t number = IntOperand(0);
  AdvanceOperands(1);
  if (number != 0 && ExistingObject(number) < 0) return;
  gScene.settings.backdropObject = number;
}
// Stage 0 draws the 3D scene before the frame's 2D drawing (2D over 3D), stage 1 after it.
void CmdSetRenderStage() {
  const int32_t stage = IntOperand(0);
  AdvanceOperands(1);
  if (stage != 0 && stage != 1) return RuntimeError(110);
  gScene.settings.renderStage = stage;
}

static const CommandEntry kSceneCommands[] = {
    {kFogOn, CmdFogOn},
    {kFogOff, CmdFogOff},
    {kFogColor, CmdFogColor},
    {kFogDistance, CmdFogDistance},
    {kSetAmbientLight, CmdSetAmbientLight},
    {kColorAmbientLight, CmdColorAmbientLight},
    {kBackdropOn, CmdBackdropOn},
    {kBackdropOff, CmdBackdropOff},
    {kColorBackdrop, CmdColorBackdrop},
    {kSetBackdropObject, CmdSetBackdropObject},
    {kSetRenderStage, CmdSetRenderStage},
};

}  // namespace

SceneSettings& Scene() { return gScene.settings; }
const DeviceCaps& Caps() { return gScene.caps; }
RenderStateCache& StateCache() { return gScene.cache; }
Device3d& Dev() { return Device3dActive(); }

RecordPool MakeRecordPool(const char* name, int32_t recordSize, int32_t initialCapacity, int32_t growMargin) {
  RecordPool pool{};
  pool.name = name;
  pool.recordSize = recordSize;
  pool.initialCapacity = initialCapacity;
  pool.growMargin = growMargin;
  return pool;
}

void AddDrawnIndices(uint32_t count) { gScene.drawnIndices += count; }
uint32_t DrawnIndexCount() { return gScene.drawnIndices; }
void ResetDrawnIndices() { gScene.drawnIndices = 0; }

void RebuildMaterials() {
  // Nothing is kept on the device: the selection below sets the current one again.
  const int current = gScene.cache.material;
  gScene.cache.material = 0;
  ApplyMaterialSelection(current == 0 ? 1 : current);
}

void ApplyMaterialSelection(int material) {
  if (material == gScene.cache.material) return;
  gScene.cache.material = material;
  const float a = gScene.settings.ambientShare;
  if (material == 2)
    Dev().SetMaterial(MaterialOf(0.0f, 1.0f));
  else if (material == 3)
    Dev().SetMaterial(MaterialOf(1.0f, 0.0f));
  else
    Dev().SetMaterial(MaterialOf(1.0f - a, a));
}

void InvalidateRenderStateCache() {
  RenderStateCache& cache = gScene.cache;
  cache.zEnable = cache.zWrite = ~0u;
  cache.blendSelector = cache.ghostMode = -1;
  cache.fillMode = cache.cullMode = ~0u;
  cache.filtering = cache.fog = cache.normalize = -1;
  cache.material = 0;
  cache.addressMode = ~0u;
}

// OpenGL offers every blend factor, so the last pair of the capability list (ONE /
// INVSRCCOLOR, mode 1) is the ghost pair and ZERO / SRCCOLOR (7) the dark one.
void SetupDeviceDefaults() {
  Device3d& d = Dev();
  gScene.caps = DeviceCaps{};
  gScene.caps.blendMode = 1;
  gScene.caps.darkBlendMode = 7;
  gScene.caps.filterMode = std::strcmp(d.name, "T&L") == 0 ? 2 : 1;
  gScene.caps.colourKeying = true;
  gScene.caps.blendFlag = true;
  gScene.caps.ghostSource[0] = kBlendOne;
  gScene.caps.ghostDest[0] = kBlendInvSrcColor;
  gScene.caps.ghostSource[1] = kBlendZero;
  gScene.caps.ghostDest[1] = kBlendSrcColor;

  d.SetRenderState(Device3dState::kZEnable, 1);
  d.SetRenderState(Device3dState::kZWriteEnable, 1);
  d.SetRenderState(Device3dState::kSpecular, 0);
  d.SetRenderState(Device3dState::kDither, 1);
  d.SetRenderState(Device3dState::kFillMode, kFillSolid);
  d.SetRenderState(Device3dState::kCullMode, kCullCcw);
  d.SetRenderState(Device3dState::kNormalizeNormals, 1);
  d.SetRenderState(Device3dState::kLighting, 1);
  d.SetRenderState(Device3dState::kAmbient, gScene.settings.ambientColour);
  d.SetRenderState(Device3dState::kAlphaBlendEnable, 0);
  d.SetRenderState(Device3dState::kColorKeyEnable, 0);
  d.SetRenderState(Device3dState::kFogVertexMode, kFogLinear);
  d.SetTextureStageState(Device3dStageState::kAddress, kAddressWrap);
  d.SetTextureStageState(Device3dStageState::kMinFilter, kFilterLinear);
  d.SetTextureStageState(Device3dStageState::kMagFilter, kFilterLinear);
  InvalidateRenderStateCache();
  gScene.cache.zEnable = 1;
  gScene.cache.zWrite = 1;
  gScene.cache.blendSelector = 0;
  gScene.cache.ghostMode = 0;
  gScene.cache.fillMode = kFillSolid;
  gScene.cache.cullMode = kCullCcw;
  gScene.cache.normalize = 1;
  gScene.cache.addressMode = kAddressWrap;
  ApplyFogSettings();
  ApplyMaterialSelection(1);
  int width, height;
  TargetSize(width, height);
  d.SetViewport(Device3dViewport{0, 0, width, height, 0.0f, 1.0f});
}

void TargetSize(int& width, int& height) {
  width = gScene.target != nullptr && gScene.target->width > 0 ? gScene.target->width : 640;
  height = gScene.target != nullptr && gScene.target->height > 0 ? gScene.target->height : 480;
}

float TargetAspect() {
  int width, height;
  TargetSize(width, height);
  return static_cast<float>(height) / static_cast<float>(width);
}

// The models library reaches the texture cache and the draw statistic through these.
void ConnectModels() {
  ModelsHost host{};
  host.GetTextureByFile = GetTextureByFile;
  host.GetColorTexture = GetColorTexture;
  host.ReleaseTexture = ReleaseTexture;
  host.TextureIsCached = TextureIsCached;
  host.SetDeviceTexture = SetDeviceTexture;
  host.AddDrawnIndices = AddDrawnIndices;
  host.TemporaryFolder = [] { return TemporaryFolder().c_str(); };
  // A model's frame list: the frame's id as value a and its name as the text of the next entry.
  host.AddChecklistEntry = [](int32_t value, const char* text) {
    ChecklistEntry* entry = AppendChecklistEntry();
    if (entry == nullptr) return false;
    entry->a = value;
    SetChecklistEntryText(*entry, text);
    return true;
  };
  ModelsInit(&host);
}

void InitScene3D(Surface* backBuffer) {
  ReleaseScene3D();
  ResetCollision3D();
  gScene.target = backBuffer;
  ResetSceneSettings();
  gScene.deviceSetUp = std::strcmp(Device3dActive().name, "None") != 0;
  gScene.inUse = false;
  if (gScene.deviceSetUp) {
    Dev().AttachBackBuffer(backBuffer);
    SetupDeviceDefaults();
  }
  ResetCamera();
  ResetStaticResponse();
  if (gScene.deviceSetUp) {
    CreateLight();
    CreateStaticVertexBufferDefault();
  }
}

// Opens the GL device on the current back buffer and sends it what the scene holds: its
// defaults, the camera and light 0. The device starts with the CPU side's picture, so what
// the program drew in 2D so far stays under the 3D. A device that cannot be opened ends the
// run with error 10005 and the reason (what to install where GL is missing), not with a
// black screen; the command that asked still runs on the do-nothing device.
static void SetUpSceneDevice() {
  gScene.deviceSetUp = true;
  if (std::strcmp(Device3dActive().name, "None") == 0) {
    int width, height;
    TargetSize(width, height);
    const Device3d* gl = Device3dOpenGl(width, height);
    if (gl == nullptr) {
      WriteEngineErrorLog(Device3dLastError());
      RuntimeError(10005);
    } else {
      Device3dInstall(gl);
      gLinks.openedDevice = true;
    }
  }
  Dev().AttachBackBuffer(gScene.target);
  SetupDeviceDefaults();
  SetCameraProjection();
  RebuildCameraForMode();
  CreateLight();
  CreateStaticVertexBufferDefault();
}

bool Scene3DDeviceSetUp() { return gScene.deviceSetUp; }

void RestoreScene3DAfterReset() {
  // A display-mode change made a new back buffer, maybe of another size: the device's target
  // follows it. Before the run's first 3D command there is no device to tell: it opens on
  // the new target later.
  if (gLinks.backBufferSource != nullptr) gScene.target = gLinks.backBufferSource();
  if (!gScene.deviceSetUp) return;
  if (gLinks.backBufferSource != nullptr) Dev().AttachBackBuffer(gScene.target);
  SetupDeviceDefaults();
  SetCameraProjection();
  RebuildCameraForMode();
  RecreateLights();
  RestoreObjectModels();
  CreateStaticVertexBuffer(std::max(GetStaticWorld().capacity, kStaticDefaultCapacity));
}

void ReleaseScene3D() {
  ReleaseStaticWorld();
  ReleasePlayingList();
  ReleaseAllObjects();
  ReleaseAllMeshes();
  ReleaseAllLights();
  ReleaseAllTextures();
}

// Closes the device the engine opened and empties the collision library; the scene's records
// must already be released.
static void CloseScene3DDevice() {
  CollReset();
  if (gLinks.openedDevice) {
    Dev().Close();
    Device3dInstall(nullptr);
    gLinks.openedDevice = false;
  }
  gScene.deviceSetUp = false;
}

void ShutdownScene3D() {
  ReleaseScene3D();
  CloseScene3DDevice();
}

void RegisterEngine3dPools() {
  ConnectModels();
  ConnectCollision();
  ConnectStaticWorld();
  RegisterRecordPool(LightPool());
  RegisterRecordPool(MeshPool());
  RegisterRecordPool(TexturePool());
  RegisterRecordPool(ObjectPool());
}

void InstallEngine3dHooks(RuntimeHooks& hooks, Surface* (*backBuffer)()) {
  gLinks.backBufferSource = backBuffer;
  gLinks.previousTeardown = hooks.EndOfRunTeardown;
  hooks.ResetScene3D = [] { InitScene3D(gLinks.backBufferSource ? gLinks.backBufferSource() : nullptr); };
  hooks.RestoreScene3DAfterReset = RestoreScene3DAfterReset;
  // Until the run's first 3D command there is no scene to clear, draw, animate or collide.
  hooks.ClearViewport = [] {
    if (gScene.deviceSetUp && gScene.inUse) ClearViewport();
  };
  hooks.RenderBackdrop = [] {
    if (gScene.deviceSetUp) RenderBackdrop();
  };
  hooks.RenderScene3DIfOn = [](int stage) {
    if (gScene.deviceSetUp) RenderScene3DIfOn(stage);
  };
  hooks.AnimateObjects = [] {
    if (!gScene.deviceSetUp) return;
    AnimateObjects();
    RunCollisionPass();
  };
  hooks.EndOfRunTeardown = [] {
    if (gLinks.previousTeardown) gLinks.previousTeardown();
    ReleaseScene3D();
  };
  // At shut-down the scene is already released (end of run) and the pools freed: only the
  // device and the collision library are left to close, before the display goes.
  gLinks.previousReleaseDisplay = hooks.ReleaseDisplay;
  hooks.ReleaseDisplay = [](bool keepDevice) {
    if (!keepDevice) CloseScene3DDevice();
    if (gLinks.previousReleaseDisplay) gLinks.previousReleaseDisplay(keepDevice);
  };
}

namespace {
// Every 3D command runs behind a gate that first sets up the scene's device: one gate
// function per registered handler, made by the template below, each calling its handler
// from the links' table (gatedHandlers).
template <size_t I>
void DeviceGate() {
  if (!gScene.deviceSetUp) SetUpSceneDevice();
  gScene.inUse = true;
  gLinks.gatedHandlers[I]();
}

template <size_t... I>
constexpr std::array<CommandHandler, sizeof...(I)> MakeDeviceGates(std::index_sequence<I...>) {
  return {&DeviceGate<I>...};
}
constexpr std::array<CommandHandler, kGateCount> kDeviceGates = MakeDeviceGates(std::make_index_sequence<kGateCount>{});

}  // namespace

bool RegisterGated(const CommandEntry* entries, size_t count) {
  std::vector<CommandEntry> gated;
  for (size_t i = 0; i < count; ++i) {
    if (gLinks.gatedCount == kGateCount) {
      std::fprintf(stderr, "quorvanel: more 3D commands than device gates (%zu)\n", kGateCount);
      return false;
    }
    gLinks.gatedHandlers[gLinks.gatedCount] = entries[i].handler;
    gated.push_back({entries[i].number, kDeviceGates[gLinks.gatedCount++]});
  }
  return RegisterCommands(gated.data(), gated.size());
}

bool RegisterEngine3dCommands() {
  static const CommandFamily kEngine3dFamilies[] = {
      RegisterCameraCommands, RegisterLightCommands, RegisterSceneCommands, RegisterObjectCommands,
      RegisterObjectSettingCommands, RegisterObjectAnimationCommands, RegisterCollisionCommands,
      RegisterMeshCommands, RegisterStaticCommands, RegisterObjectRotationCommands, RegisterLimbCommands,
  };
  return RegisterFamilies(kEngine3dFamilies);
}

bool RegisterSceneCommands() { return RegisterGated(kSceneCommands); }
