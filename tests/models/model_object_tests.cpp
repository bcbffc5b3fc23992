// Tests of the model object's operations: frame transforms and poses, world matrices, bounds,
// drawing through the recording device, linking, user meshes and collision keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <cmath>

#include "models/models_local.h"
#include "platform/device3d_record.h"
#include "tests/models/fixtures.h"

namespace {

// Root > Hips(1) > [Leg(2) > Foot(3) with mesh, Arm(4)]; Head(5) with a mesh of another
// texture. Meshes are unit triangles.
const char kFigure[] =
    "xof 0302txt 0032\n"
    "Material Grey { 0.5;0.5;0.5;1;; 0; 0;0;0;; 0;0;0;; }\n"
    "Material Blue { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
    "Frame Hips { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,10,0,1;; }\n"
    "  Frame Leg { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; }\n"
    "    Frame Foot { Mesh foot { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
    "      MeshMaterialList { 1; 1; 0;; {Grey} } } }\n"
    "  }\n"
    "  Frame Arm { }\n"
    "}\n"
    "Frame Head { Mesh head { 3; 0;0;0;, 2;0;0;, 0;2;0;; 1; 3;0,1,2;;\n"
    "  MeshMaterialList { 1; 1; 0;; {Blue} } } }\n";

// ASSERT_EQ inside this void helper returns only from the helper when the load fails, so the
// calling test keeps running and its later checks report the failure.
void Load(ModelObject& model, const char* text = kFigure) {
  ASSERT_EQ(model.LoadModelXMemory(text, std::strlen(text)), kModelOk);
}

// Returns the translation by value; the tests use Translation(0, 0, 0) as the identity matrix.
Matrix4 Translation(float x, float y, float z) {
  Matrix4 m;
  MatrixTranslation(m, x, y, z);
  return m;
}

// The active (recording) device with its world transform set to a translation.
Device3d& DeviceWithWorld(const Matrix4& world) {
  // Device3dActive answers the recording device that FakeHost installs, so setting its world
  // transform here plays the camera under which the model is updated or drawn.
  Device3d& device = Device3dActive();
  device.SetTransform(Device3dTransform::kWorld, world.m);
  return device;
}

// Walks the 16 entries as row i / 4 and column i % 4 with a tolerance of 1e-5, streaming i so that
// a failure names the entry.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], 1e-5f) << i;
}

// The last argument of SetModelFrameTransform picks the rotation order; with only the x angle set,
// both orders must give frame 4 (Arm) the same matrix.
TEST(ModelObject, FrameTransformComposesScaleRotationTranslation) {
  FakeHost host;
  ModelObject model;
  Load(model);
  Matrix4 order0, order1;
  model.SetModelFrameTransform(4, 0, 0, 0, 90, 0, 0, 1, 1, 1, 0);
  model.GetModelFrameMatrix(4, order0);
  model.SetModelFrameTransform(4, 0, 0, 0, 90, 0, 0, 1, 1, 1, 1);
  model.GetModelFrameMatrix(4, order1);
  ExpectMatrixNear(order0, order1);
  // Scale 2, a quarter turn about z, then a move: (1, 0, 0) -> (0, 2, 0) + (5, 6, 7).
  model.SetModelFrameTransform(4, 5, 6, 7, 0, 0, 90, 2, 2, 2, 0);
  Matrix4 m;
  model.GetModelFrameMatrix(4, m);
  Vector3 p;
  // Traced: (1, 0, 0) scaled by 2 is (2, 0, 0), the quarter turn about z makes it (0, 2, 0), and
  // the move by (5, 6, 7) ends at (5, 8, 7).
  ASSERT_EQ(TransformPoint(p, Vector3{1, 0, 0}, m), kMathOk);
  EXPECT_NEAR(p.x, 5, 1e-5);
  EXPECT_NEAR(p.y, 8, 1e-5);
  EXPECT_NEAR(p.z, 7, 1e-5);
  // Order matters once two axes turn: x then y differs from y then x.
  model.SetModelFrameTransform(4, 0, 0, 0, 90, 90, 0, 1, 1, 1, 0);
  model.GetModelFrameMatrix(4, order0);
  model.SetModelFrameTransform(4, 0, 0, 0, 90, 90, 0, 1, 1, 1, 1);
  model.GetModelFrameMatrix(4, order1);
  // Two entries of the two orders are compared as a sum of distances, which must pass 0.5 for the
  // orders to count as different.
  EXPECT_GT(std::fabs(order0.m[0][1] - order1.m[0][1]) + std::fabs(order0.m[2][1] - order1.m[2][1]),
            0.5f);
}

// The expected matrix follows from inverting the given one and adding the offset (1, 2, 3): the
// inverse of a move by 10 in x is a move by -10, plus 1 gives -9, with y 2 and z 3.
TEST(ModelObject, FrameMatrixFromInverseAndSingularMatrix) {
  FakeHost host;
  ModelObject model;
  Load(model);
  model.SetModelFrameMatrix(4, 1, 2, 3, Translation(10, 0, 0), 1, 1, 1);
  Matrix4 m;
  model.GetModelFrameMatrix(4, m);
  ExpectMatrixNear(m, Translation(-9, 2, 3));
  Matrix4 singular = Translation(0, 0, 0);
  // Zeroing the diagonal leaves a matrix with no inverse; the test then expects the identity,
  // without the (1, 2, 3) offset.
  singular.m[0][0] = singular.m[1][1] = singular.m[2][2] = 0;
  model.SetModelFrameMatrix(4, 1, 2, 3, singular, 1, 1, 1);
  model.GetModelFrameMatrix(4, m);
  ExpectMatrixNear(m, Translation(0, 0, 0));  // the identity
}

TEST(ModelObject, WorldMatricesBoundsAndPose) {
  FakeHost host;
  ModelObject model;
  Load(model);
  Matrix4 camera = Translation(100, 0, 0);
  Device3d& device = DeviceWithWorld(camera);
  // Leg's world matrix must combine its own (1, 0, 0), Hips' (0, 10, 0) and the camera's (100, 0,
  // 0), giving (101, 10, 0).
  model.UpdateModelFrameWorldMatrices(device);
  Matrix4 world;
  model.GetModelFrameWorldMatrix(2, world);
  ExpectMatrixNear(world, Translation(101, 10, 0));
  Matrix4 after;
  // After the update the device's world transform must be back to the camera, so later draws are
  // not left under a frame's matrix.
  device.GetTransform(Device3dTransform::kWorld, after.m);
  ExpectMatrixNear(after, camera);

  // Foot triangle at (1, 10, 0) + unit; head triangle at the origin, size 2.
  float box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  // In model space the foot triangle sits at (1, 10, 0), (2, 10, 0), (1, 11, 0) and the head one
  // at (0, 0, 0), (2, 0, 0), (0, 2, 0), so x runs 0 to 2 and y reaches 11; the box starts inverted
  // so an unwritten value would fail.
  model.GetModelBoundingBox(box[0], box[1], box[2], box[3], box[4], box[5]);
  EXPECT_FLOAT_EQ(box[0], 0);
  EXPECT_FLOAT_EQ(box[3], 2);
  EXPECT_FLOAT_EQ(box[4], 11);
  Vector3 centre;
  float radius;
  // The foot mesh's sphere is centred on the mean of its three vertices: x (1 + 2 + 1) / 3 = 4/3,
  // y (10 + 10 + 11) / 3 = 31/3.
  ASSERT_EQ(model.GetModelMeshBoundingSphere(3, centre, radius), kModelOk);
  EXPECT_NEAR(centre.x, 4.0f / 3, 1e-5);
  EXPECT_NEAR(centre.y, 31.0f / 3, 1e-5);
  // The model's sphere centres on the mean of all six vertices: y (10 + 10 + 11 + 0 + 0 + 2) / 6 =
  // 33/6.
  ASSERT_EQ(model.GetModelBoundingSphere(centre, radius), kModelOk);
  EXPECT_NEAR(centre.y, (30 + 1 + 2) / 6.0f, 1e-5);

  // Pose element n-1 goes to frame n; the root (id 0) keeps its matrix.
  std::vector<Matrix4> poses;
  // Five poses, moves by 0 to 4 in x, one for each frame id 1 to 5; frame 3 must then hold
  // poses[2] and frame 5 poses[4].
  for (int i = 0; i < 5; i++) poses.push_back(Translation(static_cast<float>(i), 0, 0));
  model.ApplyModelFramePose(poses.data(), poses.size());
  Matrix4 m;
  model.GetModelFrameMatrix(3, m);
  ExpectMatrixNear(m, poses[2]);
  model.GetModelFrameMatrix(5, m);
  ExpectMatrixNear(m, poses[4]);
  model.GetModelFrameMatrix(0, m);
  ExpectMatrixNear(m, Translation(0, 0, 0));
}

TEST(ModelObject, EmptyMeshesGiveNoSphere) {
  FakeHost host;
  const char text[] = "xof 0302txt 0032\nFrame A { Mesh m { 0;; 0;; } }\n";
  ModelObject model;
  Load(model, text);
  Vector3 centre;
  float radius = 0;
  // A mesh of no vertices gives no sphere: the call fails and sets the radius to -1, overwriting
  // the 0 set before.
  EXPECT_EQ(model.GetModelBoundingSphere(centre, radius), kModelFail);
  EXPECT_FLOAT_EQ(radius, -1.0f);
  ModelObject empty;
  // An object with nothing loaded has no radius either.
  EXPECT_EQ(empty.GetModelRadius(centre, radius), kModelFail);
  EXPECT_EQ(empty.LinkModelNode(1, 2), kModelOk);  // nothing to link is no failure
}

TEST(ModelObject, DrawWithTextureFilterRestoresTheWorldTransform) {
  FakeHost host;
  ModelObject model;
  Load(model);
  // The figure's materials carry no texture file, so both meshes get colour textures from
  // FakeHost, numbered from 1000 up; each must be positive for the filter cases below.
  int32_t grey = 0, blue = 0;
  model.GetModelMeshTexture(3, grey);
  model.GetModelMeshTexture(5, blue);
  ASSERT_GT(grey, 0);
  ASSERT_GT(blue, 0);
  Matrix4 camera = Translation(0, 0, 50);
  Device3d& device = DeviceWithWorld(camera);

  // Each case gives a texture filter with the draws and texture sets it must cause: -1 draws both
  // meshes and sets each texture, blue's number draws only the head and sets no texture, and a
  // number no mesh uses draws nothing.
  struct Case {
    int32_t filter;
    size_t draws;
    size_t textureSets;
  } cases[] = {{-1, 2, 2}, {blue, 1, 0}, {12345, 0, 0}};
  for (const Case& c : cases) {
    // Clearing the record before each draw makes the counts belong to that draw alone.
    Device3dRecordClearCalls();
    ASSERT_EQ(model.DrawModel(device, c.filter), kModelOk);
    EXPECT_EQ(Device3dRecordCount(Device3dOp::kDrawIndexedPrimitiveVB), c.draws) << c.filter;
    EXPECT_EQ(Device3dRecordCount(Device3dOp::kSetTexture), c.textureSets) << c.filter;
    const auto& calls = Device3dRecordedCalls();
    ASSERT_FALSE(calls.empty());
    // Whatever was drawn, even nothing, the last call must set the world transform back to the
    // camera.
    EXPECT_EQ(calls.back().op, Device3dOp::kSetTransform);
    Matrix4 last;
    // The recorded call keeps its matrix as 16 floats, copied here into a Matrix4 to compare.
    std::memcpy(last.m, calls.back().values, sizeof last.m);
    ExpectMatrixNear(last, camera);
  }
  // The foot is drawn under hips x leg x camera, with its own texture in force.
  Device3dRecordClearCalls();
  model.DrawModel(device, -1);
  for (const auto& call : Device3dRecordedCalls()) {
    // Only draws whose args[4] equals the grey texture, the foot's, are checked; values 12 to 14
    // are the translation row: Leg's (1, 0, 0) plus Hips' (0, 10, 0) plus the camera's (0, 0, 50)
    // gives (1, 10, 50).
    if (call.op != Device3dOp::kDrawIndexedPrimitiveVB || call.args[4] != uint32_t(grey)) continue;
    EXPECT_FLOAT_EQ(call.values[12], 1);
    EXPECT_FLOAT_EQ(call.values[13], 10);
    EXPECT_FLOAT_EQ(call.values[14], 50);
    EXPECT_EQ(call.indices, (std::vector<uint16_t>{0, 1, 2}));
  }
  // Scaled normals go to the buffers only; the meshes keep theirs.
  model.RefillModelVertexBuffers(0);
  MeshView geometry;
  ASSERT_TRUE(MeshByName(model, "foot", geometry));
  const MeshNode* foot = nullptr;
  // Root, Hips, Leg and Foot lead down to the foot mesh; the loop keeps the last node of that
  // sibling chain.
  for (const ModelNode* n = model.Root()->child->child->child->child; n; n = n->next)
    foot = static_cast<const MeshNode*>(n);
  ASSERT_NE(foot, nullptr);
  // The recorder keeps each vertex buffer's contents by handle; a null answer means the mesh has
  // no buffer.
  const std::vector<Device3dVertex>* buffer = Device3dRecordedVertices(foot->vertexBuffer);
  ASSERT_NE(buffer, nullptr);
  EXPECT_FLOAT_EQ((*buffer)[0].nz, 0.0f);
  EXPECT_FLOAT_EQ(geometry.vertices[0].nz, 1.0f);
  // A hidden mesh neither draws nor sets a texture; the other still draws.
  model.SetModelMeshVisible(3, 0);
  Device3dRecordClearCalls();
  model.DrawModel(device, -1);
  EXPECT_EQ(Device3dRecordCount(Device3dOp::kDrawIndexedPrimitiveVB), 1u);
  EXPECT_EQ(Device3dRecordCount(Device3dOp::kSetTexture), 1u);
  model.DestroyModelObject();
  // Destroying the model must release every vertex buffer it made on the recorder.
  EXPECT_EQ(Device3dRecordLiveVertexBuffers(), 0u);
  // A model loaded while no device could hold buffers is drawn once one can.
  Device3dInstall(nullptr);
  ModelObject early;
  Load(early);
  Device3dInstall(Device3dOpenRecorder());
  Device3dRecordClearCalls();
  early.DrawModel(Device3dActive(), -1);
  EXPECT_EQ(Device3dRecordCount(Device3dOp::kDrawIndexedPrimitiveVB), 2u);
}

TEST(ModelObject, MeshAndOffsetEditsReachTheVertexBuffers) {
  FakeHost host;
  ModelObject model;
  Load(model);
  MeshView head;
  ASSERT_TRUE(MeshByName(model, "head", head));
  // Root's child is Hips, whose next sibling is Head; Head's first child is the head mesh.
  const MeshNode* headNode = static_cast<const MeshNode*>(model.Root()->child->next->child);
  struct Case {
    const char* what;
    void (*edit)(ModelObject&);
    float x, u, v;  // of vertex 1 afterwards: (2, 0, 0) with uv (0, 0) before
  } cases[] = {
      {"scale one mesh", [](ModelObject& m) { m.ScaleModelMesh(5, 3, 1, 1); }, 6, 0, 0},
      {"scale other id", [](ModelObject& m) { m.ScaleModelMesh(3, 10, 1, 1); }, 6, 0, 0},
      {"scale all", [](ModelObject& m) { m.ScaleModelMeshes(0.5f, 1, 1); }, 3, 0, 0},
      {"scroll uv", [](ModelObject& m) { m.ScrollModelMeshUV(5, 0.25f, 0.5f); }, 3, 0.25f, 0.5f},
      {"scale uv", [](ModelObject& m) { m.ScaleModelMeshUV(5, 4, 2); }, 3, 1, 1},
  };
  // The edits accumulate over the cases: x 2 times 3 is 6, scaling mesh 3 leaves the head at 6,
  // scaling all by 0.5 gives 3; uv moves by (0.25, 0.5) and then times (4, 2) gives (1, 1).
  for (const Case& c : cases) {
    c.edit(model);
    EXPECT_FLOAT_EQ(head.vertices[1].x, c.x) << c.what;
    EXPECT_FLOAT_EQ(head.vertices[1].u, c.u) << c.what;
    EXPECT_FLOAT_EQ(head.vertices[1].v, c.v) << c.what;
    // Each edit must reach the recorded vertex buffer too, not only the mesh's array.
    const std::vector<Device3dVertex>* buffer = Device3dRecordedVertices(headNode->vertexBuffer);
    ASSERT_NE(buffer, nullptr) << c.what;
    EXPECT_FLOAT_EQ((*buffer)[1].x, c.x) << c.what;
    EXPECT_FLOAT_EQ((*buffer)[1].v, c.v) << c.what;
  }
  // Hips' offset (0, 10, 0) times (2, 3, 4) gives y 30, and scaling every frame by (1, 0.5, 1)
  // halves it to 15; Leg's x of 1 is only ever scaled by 1.
  model.ScaleModelFrameOffset(1, 2, 3, 4);
  model.ScaleModelFrameOffsets(1, 0.5f, 1);
  Matrix4 m;
  model.GetModelFrameMatrix(1, m);
  EXPECT_FLOAT_EQ(m.m[3][1], 15.0f);
  model.GetModelFrameMatrix(2, m);
  EXPECT_FLOAT_EQ(m.m[3][0], 1.0f);
  Vector3 centre;
  float value;
  ASSERT_EQ(model.GetModelSmallestAxisDistance(centre, value), kModelFail);  // corners at 0
  EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST(ModelObject, RootMatrixAppliesOnlyWhileFlagged) {
  FakeHost host;
  ModelObject model;
  Load(model);
  Device3d& device = DeviceWithWorld(Translation(0, 0, 0));
  // The first argument turns the root matrix on; the pointer below reaches the stored matrix with
  // its z of 7.
  model.SetModelRootMatrix(1, Translation(0, 0, 7));
  Matrix4* pointer = nullptr;
  model.GetModelRootMatrixPointer(pointer);
  ASSERT_NE(pointer, nullptr);
  EXPECT_FLOAT_EQ(pointer->m[3][2], 7);
  // While on, Hips' world matrix takes the root's z of 7.
  model.UpdateModelFrameWorldMatrices(device);
  Matrix4 world;
  model.GetModelFrameWorldMatrix(1, world);
  EXPECT_FLOAT_EQ(world.m[3][2], 7);
  // With the flag 0 the same matrix is stored but no longer applied, so Hips' world z is back to
  // 0.
  model.SetModelRootMatrix(0, Translation(0, 0, 7));
  model.UpdateModelFrameWorldMatrices(device);
  model.GetModelFrameWorldMatrix(1, world);
  EXPECT_FLOAT_EQ(world.m[3][2], 0);
}

TEST(ModelObject, LinkRefusalsLeaveTheTreeAlone) {
  FakeHost host;
  ModelObject model;
  Load(model);
  // The dump taken here must come back unchanged after each refused link.
  std::string before = DumpTree(model.Root());
  struct Case {
    int32_t node, parent;
  } refused[] = {{1, 2}, {1, 3}, {2, 2}, {2, 99}, {99, 2}};
  // The refused links are Hips under its child Leg, Hips under its grandchild Foot, Leg under
  // itself, and a parent or node id that does not exist.
  for (const Case& c : refused) {
    EXPECT_EQ(model.LinkModelNode(c.node, c.parent), kModelFail) << c.node << " " << c.parent;
    EXPECT_EQ(DumpTree(model.Root()), before);
  }
  // Arm, the last child of Hips, moves under Head; then Foot joins Hips after Leg.
  ASSERT_EQ(model.LinkModelNode(4, 5), kModelOk);
  ASSERT_EQ(model.LinkModelNode(3, 1), kModelOk);
  const ModelNode* hips = model.Root()->child;
  const ModelNode* head = hips->next;
  ASSERT_STREQ(hips->child->name, "Leg");
  // The moved Foot is linked both ways after Leg, and Leg is left with no children.
  ASSERT_NE(hips->child->next, nullptr);
  EXPECT_STREQ(hips->child->next->name, "Foot");
  EXPECT_EQ(hips->child->next->previous, hips->child);
  EXPECT_EQ(hips->child->child, nullptr);
  EXPECT_STREQ(head->child->next->name, "Arm");  // after the head mesh
  // Leg, now a first child without children, moves under Arm: Foot stays with Hips and
  // becomes its first child.
  ASSERT_EQ(model.LinkModelNode(2, 4), kModelOk);
  // Foot's parent and previous links are rewritten when it becomes Hips' first child.
  EXPECT_STREQ(hips->child->name, "Foot");
  EXPECT_EQ(hips->child->parent, hips);
  EXPECT_EQ(hips->child->previous, nullptr);
  // Arm, Head's second child, must now be Leg's parent.
  EXPECT_EQ(ModelNodeParent(head->child->next->child), head->child->next);
  EXPECT_STREQ(head->child->next->child->name, "Leg");
  EXPECT_EQ(model.LinkModelNode(4, 2), kModelFail);  // Arm under its own child
}

TEST(ModelObject, FrameNamesFindTheFirstMatchOfEachPart) {
  FakeHost host;
  const char text[] =
      "xof 0302txt 0032\n"
      "Frame P { Frame X { Frame X { } } Frame X { } }\n"
      "Mesh Q { 0;; 0;; }\n";
  ModelObject model;
  Load(model, text);
  struct Case {
    const char* name;
    int32_t id;
  } cases[] = {{"X", 2}, {"P", 1}, {"Q", -7}, {"root", 0}};
  // Frames are numbered P 1, X 2, inner X 3, second X 4; the name X must find 2, Q keeps the -7
  // put in before since it names a mesh, and "root" gives 0.
  for (const Case& c : cases) {
    int32_t id = -7;
    FindFrameIdByName(model.Root(), c.name, id);
    EXPECT_EQ(id, c.id) << c.name;
  }
  // Here P is 1, its two X children 2 and 3, and the top-level X 4.
  const char later[] = "xof 0302txt 0032\nFrame P { Frame X { } Frame X { } }\nFrame X { }\n";
  ModelObject other;
  Load(other, later);
  int32_t id = -7;
  FindFrameIdByName(other.Root(), "X", id);
  EXPECT_EQ(id, 4);  // a later match outside the first one's part overwrites it
  char name[kModelNameSize];
  EXPECT_EQ(other.GetModelFrameName(3, name, sizeof name), kModelOk);
  EXPECT_STREQ(name, "X");
  // An unknown id still returns kModelOk but leaves an empty name.
  EXPECT_EQ(other.GetModelFrameName(99, name, sizeof name), kModelOk);
  EXPECT_STREQ(name, "");
}

// Every measure of a model (box, spheres, radius, the automatic collision shapes) comes from
// the vertices its faces use: the two stray ones at 1e35 count for nothing.
TEST(ModelObject, BoundsComeFromTheVerticesTheFacesUse) {
  FakeHost host;
  CollReset();
  const char text[] =
      "xof 0302txt 0032\nFrame F { Mesh m { 5; 1e35;1e35;1e35;, 0;0;0;, 2;0;0;, 0;4;0;, -1e35;-1e35;-1e35;;\n"
      "  1; 3;1,3,2;; } }\n";
  ModelObject model;
  // Face 1, 3, 2 uses only (0, 0, 0), (2, 0, 0) and (0, 4, 0); vertices 0 and 4 are the strays.
  Load(model, text);
  float box[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  model.GetModelBoundingBox(box[0], box[1], box[2], box[3], box[4], box[5]);
  Vector3 sphereCentre, originCentre;
  float sphereRadius = 0, originRadius = 0;
  ASSERT_EQ(model.GetModelBoundingSphere(sphereCentre, sphereRadius), kModelOk);
  ASSERT_EQ(model.GetModelRadius(originCentre, originRadius), kModelOk);
  // Owner 9, mesh id 1, shape type 52; its centre offset must be the middle of the used box, (1,
  // 2).
  model.BuildModelMeshCollision(9, 1, 52);
  const auto* mesh = static_cast<const MeshNode*>(model.Root()->child->child);
  ASSERT_NE(mesh->collisionShape, nullptr);
  const Vector3 boxOffset = mesh->centreOffset;
  // The box shape is removed before type 51 is built for the same owner and mesh.
  model.RemoveModelCollision(9);
  model.BuildModelMeshCollision(9, 1, 51);
  ASSERT_NE(mesh->collisionShape, nullptr);
  const Vector3 sphereOffset = mesh->centreOffset;
  // Worked: the sphere centres on the mean (2/3, 4/3); its radius reaches (0, 4, 0), sqrt((2/3)^2
  // + (8/3)^2); the radius about the origin is 4, also from (0, 4, 0).
  const struct {
    const char* what;
    float value, expected;
  } kMeasures[] = {
      {"box min x", box[0], 0},          {"box min y", box[1], 0},           {"box max x", box[3], 2},
      {"box max y", box[4], 4},          {"box max z", box[5], 0},           {"sphere centre x", sphereCentre.x, 2.0f / 3},
      {"sphere centre y", sphereCentre.y, 4.0f / 3}, {"sphere radius", sphereRadius, std::sqrt(4.0f / 9 + 64.0f / 9)},
      {"radius about the origin", originRadius, 4}, {"collision box centre x", boxOffset.x, 1},
      {"collision box centre y", boxOffset.y, 2},   {"collision sphere centre y", sphereOffset.y, 4.0f / 3},
  };
  for (const auto& m : kMeasures) EXPECT_NEAR(m.value, m.expected, 1e-5) << m.what;
  model.DestroyModelObject();
  CollReset();
}

TEST(ModelObject, MeshFansCountersAndAutomaticSpheres) {
  FakeHost host;
  CollReset();
  const char text[] =
      "xof 0302txt 0032\nFrame F {\n"
      " Mesh penta { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;; 1; 5;0,1,2,3,4;; }\n"
      " Mesh dot { 3; 4;5;6;, 4;5;6;, 4;5;6;; 1; 3;0,1,2;; } }\n";
  ModelObject model;
  Load(model, text);
  MeshView geometry;
  ASSERT_TRUE(MeshByName(model, "penta", geometry));
  // A five-corner face becomes a fan from corner 0: (0, 1, 2), (0, 2, 3), (0, 3, 4), 9 indices.
  EXPECT_EQ(std::vector<uint16_t>(geometry.indices, geometry.indices + geometry.indexCount),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  int32_t counter = 0, texture = -5;
  char name[kModelNameSize] = "unchanged";
  // Index -2 leaves texture and name as they were, while counter still comes back as 2.
  model.GetModelMeshTextureByIndex(1, -2, counter, texture, name, sizeof name);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(texture, -5);
  EXPECT_STREQ(name, "unchanged");
  // dot's three vertices coincide at (4, 5, 6), yet type 51 still gives it a shape with a flagged
  // centre offset of y 5 and a key that decodes to owner 9.
  model.BuildModelMeshCollision(9, 1, 51);
  const auto* penta = static_cast<const MeshNode*>(model.Root()->child->child);
  const auto* dot = static_cast<const MeshNode*>(penta->next);
  ASSERT_NE(dot->collisionShape, nullptr);
  EXPECT_TRUE(dot->centreOffsetFlag);
  EXPECT_FLOAT_EQ(dot->centreOffset.y, 5.0f);
  EXPECT_EQ(ModelCollisionOwner(dot->collisionKey), 9);
  model.DestroyModelObject();
  CollReset();
}

TEST(ModelObject, UserFramesAndMeshes) {
  FakeHost host;
  const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  // A face list is a corner count then two words per corner, here 1 + 4 × 2 = 9 words.
  const uint32_t faces[] = {4, 0, 0, 1, 1, 2, 2, 3, 3};
  ModelMeshData quad;
  quad.vertexCount = 4;
  quad.positions = positions;
  quad.normals = normals;
  quad.faceCount = 1;
  quad.faces = faces;
  quad.faceWords = 9;
  ModelObject model;
  // Without a root only id 0 is accepted; it becomes 'root' with the quad as 'usermesh', and id 5
  // then adds 'userframe' after that mesh.
  EXPECT_EQ(model.AddUserFrame(5, quad, 3), kModelFail);  // no root yet
  ASSERT_EQ(model.AddUserFrame(0, quad, 3), kModelOk);
  EXPECT_EQ(model.AddUserFrame(0, quad, 3), kModelFail);  // a second root
  ASSERT_EQ(model.AddUserFrame(5, quad, 0), kModelOk);
  EXPECT_EQ(DumpTree(model.Root()).substr(0, 12), "frame 'root'");
  const ModelNode* mesh = model.Root()->child;
  EXPECT_STREQ(mesh->name, "usermesh");
  EXPECT_STREQ(static_cast<const MeshNode*>(mesh)->textureName, "Default");
  // The quad is split into two triangles, 6 indices, and given the texture name "Default".
  EXPECT_EQ(static_cast<const MeshNode*>(mesh)->indexCount, 6u);
  EXPECT_STREQ(mesh->next->name, "userframe");
  EXPECT_EQ(mesh->next->id, 5);
  // A face list that indexes past the vertices is refused.
  const uint32_t bad[] = {3, 0, 0, 1, 1, 9, 9};
  ModelMeshData broken = quad;
  broken.faces = bad;
  broken.faceWords = 7;
  // Corner index 9 passes the 4 vertices, so the frame is not added.
  EXPECT_EQ(model.AddUserFrame(6, broken, 0), kModelFail);
  model.RebuildModelMeshFromRecord(5, broken);  // leaves the mesh as it was
  MeshView geometry;
  ASSERT_TRUE(MeshByName(model, "usermesh", geometry));
  EXPECT_EQ(geometry.indexCount, 6u);
  // ListModelFrames writes frames to the host checklist; only userframe (5) appears, not the root.
  model.ListModelFrames();
  ASSERT_EQ(host.checklist.size(), 1u);
  EXPECT_EQ(host.checklist[0].first, 5);
  EXPECT_EQ(host.checklist[0].second, "userframe");
  // A visit of the nodes and the no-op change nothing and answer 0, with or without a model.
  const std::string before = DumpTree(model.Root());
  model.VisitModelNodes(5, 1);
  EXPECT_EQ(DumpTree(model.Root()), before);
  EXPECT_EQ(model.ModelNoOp(7), kModelOk);
  ModelObject empty;
  empty.VisitModelNodes(0, 0);
  EXPECT_EQ(empty.ModelNoOp(0), kModelOk);
}

TEST(ModelObject, CollisionKeysAreUniquePerMesh) {
  FakeHost host;
  CollReset();
  const char text[] =
      "xof 0302txt 0032\n"
      "Frame A { Mesh m1 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
      "          Mesh m2 { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }\n";
  ModelObject first, second;
  Load(first, text);
  Load(second, text);
  // The two models get owners 7 and 4000000 for the same pair of mesh ids.
  ASSERT_EQ(first.BuildModelCollision(7, 51, 0, 0, 0), kModelOk);
  ASSERT_EQ(second.BuildModelCollision(4000000, 99, 0, 0, 0), kModelOk);
  std::vector<uint32_t> keys;
  // Each model's two meshes hang under frame A; keys are gathered m1, m2 of first, then m1, m2 of
  // second.
  for (ModelObject* model : {&first, &second}) {
    for (const ModelNode* node = model->Root()->child->child; node; node = node->next)
      keys.push_back(static_cast<const MeshNode*>(node)->collisionKey);
  }
  ASSERT_EQ(keys.size(), 4u);
  // All four keys must be nonzero and pairwise different, though both models use the same mesh
  // ids.
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_NE(keys[i], 0u);
    for (size_t j = i + 1; j < keys.size(); j++) EXPECT_NE(keys[i], keys[j]);
  }
  // ModelCollisionOwner decodes the owner from a key: keys[1] is first's m2 and keys[3] second's
  // m2.
  EXPECT_EQ(ModelCollisionOwner(keys[1]), 7);
  EXPECT_EQ(ModelCollisionOwner(keys[3]), 4000000);
  // The two models overlap: every pair touches, the owners come back through the keys.
  struct Seen {
    std::vector<std::pair<int32_t, int32_t>> owners;
  } seen;
  // The response gets the address of seen back as its data word and records the owners of both
  // keys of each touching pair.
  CollSetDefaultResponse(
      [](uintptr_t data, uint32_t a, uint32_t b, const CollisionData*) {
        reinterpret_cast<Seen*>(data)->owners.emplace_back(ModelCollisionOwner(a),
                                                           ModelCollisionOwner(b));
      },
      kCollResponseSimple, reinterpret_cast<uintptr_t>(&seen));
  CollClearPairListFlag();
  // Both models sit at the origin under an identity world, so their triangles overlap.
  Device3d& device = DeviceWithWorld(Translation(0, 0, 0));
  // Both models push their transforms before CollProceed and CollTestAllPairs run the check.
  first.UpdateModelCollisionTransforms(device);
  second.UpdateModelCollisionTransforms(device);
  CollProceed();
  CollTestAllPairs();
  bool crossed = false;
  for (auto [a, b] : seen.owners) crossed |= (a == 7 && b == 4000000) || (a == 4000000 && b == 7);
  EXPECT_TRUE(crossed);
  // Removing mesh id 1's collision clears the owner of keys[0]; the later build with type 0 leaves
  // it cleared.
  first.RemoveModelMeshCollision(1);
  EXPECT_EQ(ModelCollisionOwner(keys[0]), 0);
  first.BuildModelMeshCollision(3, 1, 0);  // type 0 leaves no collision
  EXPECT_EQ(ModelCollisionOwner(keys[0]), 0);
  CollReset();
}

}  // namespace
