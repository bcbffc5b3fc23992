// Lights by number: the pooled light records, the light id map, the device lights made from
// them (pool index = device light index), and the light commands and values.
#include "engine3d/engine3d_local.h"
#include "runtime/command_numbers.h"

#include <cmath>
#include <cstring>

namespace {

// One record per light, held in gLightPool, whose pool index is also the light's device index.
// SetLightProperties pushes the record to the device and brings active into line with enabled.
struct LightRecord {
  RecordLinks links;
  // Set to 1 when a light is made and to 0 before its record is freed. RecreateLights and
  // ReleaseAllLights walk the whole pool capacity and skip records where this is not 1.
  int32_t inUse;
  int32_t enabled;  // what the program asked for
  int32_t active;   // enabled on the device
  int32_t type;     // 1 point, 2 spot, 3 directional
  float position[3];
  float angles[3];  // degrees, copied from an object by 7314
  // Set to 1 when 7314 takes its direction from the object's own matrix, which is then kept in
  // objectMatrix. Rotating the light or pointing it at a place sets it back to 0.
  int32_t objectMatrixFlag;
  Matrix4 objectMatrix;
  // After a directional or point-at command, the components' absolute values sum to 1, so this is
  // not unit length. After rotating the light, it is (0,0,1) turned by the angles.
  float direction[3];
  float spotInner, spotOuter;  // radians
  float colour[3];
  // Also sets the quadratic attenuation in SetLightProperties, so changing the range changes how
  // fast the light fades.
  float range;
};

// Created at start-up and freed at shut-down through the runtime's pool registry.
RecordPool gLightPool = MakeRecordPool("lights", sizeof(LightRecord), 8, 4);

// Light number -> pool index + 1; 0 = none. Light 0 is never in the map: its index is kept
// apart. Both are cleared with every light at the end of a run (ReleaseAllLights).
int32_t gLightMap[65536];
// -1 means no light 0 exists. In that case ExistingLight returns -1 for light 0 without raising an
// error, and LightForValue returns null for every number.
int32_t gLightZeroIndex = -1;

LightRecord* LightAt(int32_t index) { return RecordAt<LightRecord>(gLightPool, index); }

void LogEngine(const char* text) { LogErrorEntry("ENGINEERROR", text); }

// Calls the device only when the record says the light is on, then records it as off.
void DisableDeviceLight(int32_t index) {
  LightRecord* light = LightAt(index);
  if (light->active == 1) {
    Dev().LightEnable(static_cast<uint32_t>(index), false);
    light->active = 0;
  }
}

// Gives the device slot a white directional light shining along (0.2, -0.7, 0.1) and switches it
// on, without reading the record. Callers then fill in the record and call SetLightProperties.
// Either device refusal is logged and returns false.
bool CreateDeviceLight(int32_t index) {
  Device3dLight light{};
  light.type = kLightDirectional;
  light.diffuse = Device3dColor{1, 1, 1, 0};
  light.direction[0] = 0.2f;
  light.direction[1] = -0.7f;
  light.direction[2] = 0.1f;
  if (!Dev().SetLight(static_cast<uint32_t>(index), light)) {
    LogEngine("Failed to set Light Object Properties");
    return false;
  }
  if (!Dev().LightEnable(static_cast<uint32_t>(index), true)) {
    LogEngine("Failed to enable Light Object");
    return false;
  }
  return true;
}

// Builds the device light from the record. Fields that the type does not use stay zero from the
// value-initialisation: position for a directional light, direction for a point light, and theta
// and phi for anything but a spot.
bool SetLightProperties(int32_t index) {
  LightRecord* record = LightAt(index);
  Device3dLight light{};
  light.type = static_cast<uint32_t>(record->type);
  light.diffuse = Device3dColor{record->colour[0], record->colour[1], record->colour[2], 0};
  light.range = record->range;
  light.attenuation0 = 1.0f;
  light.attenuation1 = 0.0f;
  // Quadratic term 1/(range/3)². For the default range of 3000: 3000/3 = 1000, squared is 1e6, so
  // attenuation2 is 1e-6.
  light.attenuation2 = static_cast<float>(1.0 / std::pow(record->range / 3.0, 2.0));
  if (record->type == kLightPoint || record->type == kLightSpot) {
    std::memcpy(light.position, record->position, sizeof light.position);
    light.falloff = 1.0f;
  }
  if (record->type == kLightSpot || record->type == kLightDirectional)
    std::memcpy(light.direction, record->direction, sizeof light.direction);
  if (record->type == kLightSpot) {
    light.theta = record->spotInner;
    light.phi = record->spotOuter;
  }
  const uint32_t deviceIndex = static_cast<uint32_t>(index);
  if (!Dev().SetLight(deviceIndex, light)) {
    LogEngine("Failed to set Light Object Properties");
    return false;
  }
  // Calls the device only when the asked state and the device state differ. active changes only
  // after the device accepts, so a refused enable leaves active at 0 and the next call tries
  // again.
  if (record->enabled == 1 && record->active == 0) {
    if (!Dev().LightEnable(deviceIndex, true)) {
      LogEngine("Failed to enable Light Object");
      return false;
    }
    record->active = 1;
  } else if (record->enabled == 0 && record->active == 1) {
    if (!Dev().LightEnable(deviceIndex, false)) {
      LogEngine("Failed to disable Light Object");
      return false;
    }
    record->active = 0;
  }
  return true;
}

// A direction whose components' absolute values sum to 1. A target on the start point
// gives (0, 0, 1) rather than dividing zero by zero.
void DirectionByAbsSum(const float from[3], float x, float y, float z, float out[3]) {
  // Example: from the origin toward (2, -1, 1), the sum is 4, giving (0.5, -0.25, 0.25).
  const float d[3] = {x - from[0], y - from[1], z - from[2]};
  const float sum = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
  if (sum == 0.0f) {
    out[0] = out[1] = 0.0f;
    out[2] = 1.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = d[i] / sum;
}

// The shared number checks: 0..65535 (7301) and an existing light (7303). Returns the pool
// index or -1 after raising the error.
int32_t ExistingLight(int32_t number) {
  // Light 0 skips the map test and returns gLightZeroIndex as it is.
  if (number < 0 || number > 65535) {
    RuntimeError(7301);
    return -1;
  }
  if (number != 0 && gLightMap[number] < 1) {
    RuntimeError(7303);
    return -1;
  }
  return number == 0 ? gLightZeroIndex : gLightMap[number] - 1;
}

// Every light command advances its operands before checking them, so the operand cursor moves on
// even when an error is raised.
void FinishLightCommand(int operands) {
  AdvanceOperands(operands);
  EndSliceAfterDrawing();
}

// Number 0 is refused with 7302 because it names the default light. If AllocRecord fails, the
// command returns without raising an error of its own.
void CmdMakeLight() {
  const int32_t number = IntOperand(0);
  FinishLightCommand(1);
  if (number < 0 || number > 65535) return RuntimeError(7301);
  if (number == 0 || gLightMap[number] != 0) return RuntimeError(7302);
  const int32_t index = AllocRecord(gLightPool);
  if (index < 0) return;
  if (!CreateDeviceLight(index)) {  // refused by the device: no light, the number stays free
    FreeRecord(gLightPool, index);
    return RuntimeError(7304);
  }
  // Stored as index + 1 so that 0 can mean a free number. It is written only after the device has
  // accepted the light.
  gLightMap[number] = index + 1;
  LightRecord* light = LightAt(index);
  light->inUse = 1;
  light->enabled = 1;
  light->active = 1;
  light->type = kLightPoint;
  light->colour[0] = light->colour[1] = light->colour[2] = 1.0f;
  // Gives the light a direction, (0,0,1), in case it is later turned into a spot without a
  // direction being set.
  light->direction[2] = 1.0f;
  light->range = 3000.0f;
  // Replaces the default directional light set by CreateDeviceLight with these point-light values.
  SetLightProperties(index);
}

// The default light 0 cannot be deleted (7305). The number is cleared from the map before the
// device light is turned off and the record freed.
void CmdDeleteLight() {
  const int32_t number = IntOperand(0);
  FinishLightCommand(1);
  if (number < 0 || number > 65535) return RuntimeError(7301);
  if (number == 0) return RuntimeError(7305);
  if (gLightMap[number] < 1) return RuntimeError(7303);
  const int32_t index = gLightMap[number] - 1;
  gLightMap[number] = 0;
  DisableDeviceLight(index);
  LightAt(index)->inUse = 0;
  FreeRecord(gLightPool, index);
}

// Commands of the form (light, x, y, z): read all four, check, then apply.
template <void (*Apply)(LightRecord*, float, float, float)>
void LightXyzCommand() {
  // All four operands are read before FinishLightCommand advances past them.
  const int32_t number = IntOperand(0);
  const float x = FloatOperand(1), y = FloatOperand(2), z = FloatOperand(3);
  FinishLightCommand(4);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  // SetLightProperties runs even when the apply step ignored the values because of the light's
  // type, in which case it pushes the state unchanged.
  Apply(LightAt(index), x, y, z);
  SetLightProperties(index);
}

void ApplyPointLight(LightRecord* light, float x, float y, float z) {
  light->type = kLightPoint;
  light->position[0] = x;
  light->position[1] = y;
  light->position[2] = z;
}
// The direction points from the origin toward (x, y, z). A target of (0,0,0) gives (0,0,1).
void ApplyDirectionalLight(LightRecord* light, float x, float y, float z) {
  const float origin[3] = {0, 0, 0};
  light->type = kLightDirectional;
  DirectionByAbsSum(origin, x, y, z, light->direction);
}
// A directional light keeps its type and ignores the position.
void ApplyPositionLight(LightRecord* light, float x, float y, float z) {
  if (light->type != kLightPoint && light->type != kLightSpot) return;
  light->position[0] = x;
  light->position[1] = y;
  light->position[2] = z;
}
// Only directional and spot lights turn. The angles are in degrees, and the new direction is
// (0,0,1) turned by them.
void ApplyRotateLight(LightRecord* light, float x, float y, float z) {
  if (light->type != kLightDirectional && light->type != kLightSpot) return;
  Matrix4 turn;
  RotationFromAngles(turn, x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians);
  Vector3 direction{0, 0, 1.0f};
  TransformPoint(direction, direction, turn);
  light->direction[0] = direction.x;
  light->direction[1] = direction.y;
  light->direction[2] = direction.z;
  light->objectMatrixFlag = 0;
}
// The type stays as it is. The direction runs from the stored position toward the target.
void ApplyPointLightAt(LightRecord* light, float x, float y, float z) {
  DirectionByAbsSum(light->position, x, y, z, light->direction);
  light->objectMatrixFlag = 0;
}
// Converts 0..255 to 0..1, e.g. 255 gives 1.0 and 128 gives about 0.502. Values outside 0..255 are
// not clamped.
void ApplyColorLight(LightRecord* light, float r, float g, float b) {
  light->colour[0] = r / 255.0f;
  light->colour[1] = g / 255.0f;
  light->colour[2] = b / 255.0f;
}

// Turns the light into a spot, keeping its position and direction. The angles are converted from
// degrees, e.g. an inner angle of 30 becomes about 0.5236 radians.
void CmdSetSpotLight() {
  const int32_t number = IntOperand(0);
  const float inner = FloatOperand(1), outer = FloatOperand(2);
  FinishLightCommand(3);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  LightRecord* light = LightAt(index);
  light->type = kLightSpot;
  light->spotInner = inner * kDegreesToRadians;
  light->spotOuter = outer * kDegreesToRadians;
  SetLightProperties(index);
}

// Unpacks 0xRRGGBB, e.g. 0xFF8000 gives r 255, g 128, b 0. The top byte is ignored.
void CmdColorLightRgb() {
  const int32_t number = IntOperand(0);
  const uint32_t rgb = static_cast<uint32_t>(IntOperand(1));
  FinishLightCommand(2);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  ApplyColorLight(LightAt(index), static_cast<float>((rgb >> 16) & 255), static_cast<float>((rgb >> 8) & 255),
                  static_cast<float>(rgb & 255));
  SetLightProperties(index);
}

void CmdColorLight() {
  const int32_t number = IntOperand(0);
  const int32_t r = IntOperand(1), g = IntOperand(2), b = IntOperand(3);
  FinishLightCommand(4);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  ApplyColorLight(LightAt(index), static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
  SetLightProperties(index);
}

// Changes only the asked state. SetLightProperties then switches the device light on or off to
// match.
template <int32_t Enabled>
void ShowOrHideLight() {
  const int32_t number = IntOperand(0);
  FinishLightCommand(1);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  LightAt(index)->enabled = Enabled;
  SetLightProperties(index);
}

void CmdSetLightRange() {
  const int32_t number = IntOperand(0);
  const float range = FloatOperand(1);
  FinishLightCommand(2);
  const int32_t index = ExistingLight(number);
  if (index < 0) return;
  LightAt(index)->range = range;
  SetLightProperties(index);
}

// 7313 and 7314 read (light, object): the light checks, then the object's facts; the pool
// index, or -1 when either check failed.
int32_t LightWithObject(float position[3], float angles[3], int32_t* flag, Matrix4* own) {
  const int32_t number = IntOperand(0), object = IntOperand(1);
  FinishLightCommand(2);
  const int32_t index = ExistingLight(number);
  if (index < 0 || !ObjectForLight(object, position, angles, flag, own)) return -1;
  return index;
}

void CmdPositionLightAtObject() {
  float position[3], angles[3];
  int32_t flag;
  Matrix4 own;
  const int32_t index = LightWithObject(position, angles, &flag, &own);
  if (index < 0) return;
  // Copies only the position. The type, angles and matrix flag stay as they are.
  std::memcpy(LightAt(index)->position, position, sizeof position);
  SetLightProperties(index);
}

void CmdSetLightToObjectOrientation() {
  float position[3], angles[3];
  int32_t flag;
  Matrix4 own;
  const int32_t index = LightWithObject(position, angles, &flag, &own);
  if (index < 0) return;
  LightRecord* light = LightAt(index);
  Matrix4 turn;
  // Without the object's own matrix, the light keeps the object's angles and builds its turn from
  // them. With the matrix, it keeps a copy and uses the matrix's inverse as the turn.
  if (flag != 1) {
    light->objectMatrixFlag = 0;
    std::memcpy(light->angles, angles, sizeof angles);
    RotationFromAngles(turn, angles[0] * kDegreesToRadians, angles[1] * kDegreesToRadians,
                       angles[2] * kDegreesToRadians);
  } else {
    light->objectMatrixFlag = 1;
    light->objectMatrix = own;
    MatrixIdentity(turn);
    MatrixInverse(turn, light->objectMatrix);
  }
  Vector3 direction{0, 0, 1.0f};
  TransformPoint(direction, direction, turn);
  light->direction[0] = direction.x;
  light->direction[1] = direction.y;
  light->direction[2] = direction.z;
  SetLightProperties(index);
}

// Unlike the light commands, these two take no operands and do not end the slice.
void CmdNormalizeNormalsOn() {
  Scene().normalizeNormals = true;
  AdvanceOperands(0);
}
void CmdNormalizeNormalsOff() {
  Scene().normalizeNormals = false;
  AdvanceOperands(0);
}

// Values: no existence test; a number out of range leaves the result alone, a number
// without a light reads light 0.
const LightRecord* LightForValue(int32_t number) {
  // Null when the number is out of range or no light 0 exists. A number that has no light reads
  // light 0.
  if (number < 0 || number > 65535 || gLightZeroIndex < 0) return nullptr;
  return LightAt(number == 0 || gLightMap[number] == 0 ? gLightZeroIndex : gLightMap[number] - 1);
}

template <typename Read>
void LightValue(Read read) {
  // Operand 0 is the result and operand 1 is the light number. The result is written only when a
  // light is found, but the operands are advanced in every case.
  const int32_t number = IntOperand(1);
  const LightRecord* light = LightForValue(number);
  if (light != nullptr) read(light);
  AdvanceOperands(2);
}

void CmdLightExist() {
  const int32_t number = IntOperand(1);
  // Light 0 is reported as existing even when gLightZeroIndex is -1. Numbers out of range leave
  // the result unwritten.
  if (number >= 0 && number <= 65535) WriteIntResult(number == 0 || gLightMap[number] >= 1 ? 1 : 0);
  AdvanceOperands(2);
}
void CmdLightType() {
  // A type outside 1..3 reads as 0.
  LightValue([](const LightRecord* l) { WriteIntResult(l->type >= 1 && l->type <= 3 ? l->type : 0); });
}
void CmdLightPositionX() { LightValue([](const LightRecord* l) { WriteFloatResult(l->position[0]); }); }
void CmdLightPositionY() { LightValue([](const LightRecord* l) { WriteFloatResult(l->position[1]); }); }
void CmdLightPositionZ() { LightValue([](const LightRecord* l) { WriteFloatResult(l->position[2]); }); }
void CmdLightDirectionX() { LightValue([](const LightRecord* l) { WriteFloatResult(l->direction[0]); }); }
void CmdLightDirectionY() { LightValue([](const LightRecord* l) { WriteFloatResult(l->direction[1]); }); }
void CmdLightDirectionZ() { LightValue([](const LightRecord* l) { WriteFloatResult(l->direction[2]); }); }
void CmdLightVisible() { LightValue([](const LightRecord* l) { WriteIntResult(l->enabled == 1 ? 1 : 0); }); }
void CmdLightRange() { LightValue([](const LightRecord* l) { WriteFloatResult(l->range); }); }

static const CommandEntry kLightCommands[] = {
    {kMakeLight, CmdMakeLight},
    {kDeleteLight, CmdDeleteLight},
    {kSetPointLight, LightXyzCommand<ApplyPointLight>},
    {kSetSpotLight, CmdSetSpotLight},
    {kSetDirectionalLight, LightXyzCommand<ApplyDirectionalLight>},
    {kPositionLight, LightXyzCommand<ApplyPositionLight>},
    {kRotateLight, LightXyzCommand<ApplyRotateLight>},
    {kPointLight, LightXyzCommand<ApplyPointLightAt>},
    {kColorLightRgb, CmdColorLightRgb},
    {kHideLight, ShowOrHideLight<0>},
    {kShowLight, ShowOrHideLight<1>},
    {kPositionLightAtObject, CmdPositionLightAtObject},
    {kSetLightToObjectOrientation, CmdSetLightToObjectOrientation},
    {kColorLight, CmdColorLight},
    {kNormalizeNormalsOn, CmdNormalizeNormalsOn},
    {kNormalizeNormalsOff, CmdNormalizeNormalsOff},
    {kSetLightRange, CmdSetLightRange},
    {kLightExist, CmdLightExist},
    {kLightType, CmdLightType},
    {kLightPositionX, CmdLightPositionX},
    {kLightPositionY, CmdLightPositionY},
    {kLightPositionZ, CmdLightPositionZ},
    {kLightDirectionX, CmdLightDirectionX},
    {kLightDirectionY, CmdLightDirectionY},
    {kLightDirectionZ, CmdLightDirectionZ},
    {kLightVisible, CmdLightVisible},
    {kLightRange, CmdLightRange},
};

}  // namespace

RecordPool* LightPool() { return &gLightPool; }

// Makes the default light 0 with the same white directional values that CreateDeviceLight gives
// the device. On failure, any allocated record is freed, the failure is logged, and
// gLightZeroIndex is not changed. Returns SetLightProperties' result.
bool CreateLight() {
  const int32_t index = AllocRecord(gLightPool);
  if (index < 0 || !CreateDeviceLight(index)) {
    if (index >= 0) FreeRecord(gLightPool, index);
    LogEngine("Failed to create a Light Object");
    return false;
  }
  gLightZeroIndex = index;
  LightRecord* light = LightAt(index);
  light->inUse = 1;
  light->enabled = 1;
  light->active = 1;
  light->type = kLightDirectional;
  light->direction[0] = 0.2f;
  light->direction[1] = -0.7f;
  light->direction[2] = 0.1f;
  light->colour[0] = light->colour[1] = light->colour[2] = 1.0f;
  light->objectMatrixFlag = 0;
  light->range = 3000.0f;
  return SetLightProperties(index);
}

// Sets up the device light again for every record in use, for example after the device's lights
// have been lost.
void RecreateLights() {
  for (int32_t index = 0; index < gLightPool.capacity; ++index) {
    LightRecord* light = LightAt(index);
    if (light->inUse != 1) continue;
    light->active = 0;
    CreateDeviceLight(index);
    // Matches the enable done by CreateDeviceLight, so that SetLightProperties switches off lights
    // whose enabled is 0.
    light->active = 1;
    SetLightProperties(index);
  }
}

// Turns off and frees every record in use, then clears the whole map and the light 0 index.
void ReleaseAllLights() {
  // Without a light the map is empty already: a run without 3D never touches its pages.
  if (gLightPool.records == nullptr || gLightPool.count == 0) {
    gLightZeroIndex = -1;
    return;
  }
  for (int32_t index = 0; index < gLightPool.capacity; ++index) {
    LightRecord* light = LightAt(index);
    if (light->inUse != 1) continue;
    DisableDeviceLight(index);
    light->inUse = 0;
    FreeRecord(gLightPool, index);
  }
  std::memset(gLightMap, 0, sizeof gLightMap);
  gLightZeroIndex = -1;
}

// Returns -1 for numbers out of range. A number with no light also gives -1, since its map entry
// of 0 minus 1 is -1. Light 0 gives its index, or -1 if it does not exist.
int32_t LightDeviceIndex(int32_t number) {
  if (number < 0 || number > 65535) return -1;
  return number == 0 ? gLightZeroIndex : gLightMap[number] - 1;
}

// Hands the command table to RegisterGated, which maps each command number to its handler.
bool RegisterLightCommands() { return RegisterGated(kLightCommands); }
