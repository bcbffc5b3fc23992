// The model object: owns a model's tree and tracks and runs each of the engine's operations
// over the tree (loading, making, queries, frames, meshes, drawing and collision).
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "models/models_local.h"

namespace {

// The texture depth list the renderer reads; cleared by the renderer through
// ModelClearTextureDepths, otherwise lives for the whole process.
struct TextureDepthState {
  // Entries keep first-seen order; a texture number appears only once.
  std::vector<TextureDepthEntry> entries;
  std::unordered_map<int32_t, uint32_t> indexOf;  // texture number -> its entry
};
TextureDepthState gDepths;

// Keeps ForEachNode's visit order and passes on only frame nodes, cast to FrameNode.
template <class Visit>
void ForEachFrame(ModelNode* root, Visit&& visit) {
  ForEachNode(root, [&](ModelNode* node) {
    if (node->kind == ModelNodeKind::Frame) visit(static_cast<FrameNode*>(node));
  });
}

template <class Visit>
void ForEachMesh(ModelNode* root, Visit&& visit) {
  ForEachNode(root, [&](ModelNode* node) {
    if (node->kind == ModelNodeKind::Mesh) visit(static_cast<MeshNode*>(node));
  });
}

// The frame walk that drawing, world matrices and collision transforms share: a frame with
// children sets local x current (x root matrix on id-0 frames whose flag is set) as the
// device's world transform for them and puts the old one back afterwards.
enum class DeviceWalk { Draw, WorldMatrices, CollisionTransforms, Gather };

// textureFilter is used only when drawing, gather only in Gather mode and collisionOwner only in
// CollisionTransforms mode.
struct DeviceWalker {
  Device3d& device;
  DeviceWalk what;
  int32_t textureFilter = -1;
  ModelGatherArgs* gather = nullptr;
  int32_t collisionOwner = kEveryCollisionOwner;  // whose collision objects to move

  // Recursion goes one level per frame with children, not one per sibling. A frame without
  // children is skipped entirely: its local matrix never reaches the device, and in WorldMatrices
  // mode its world matrix is not refreshed.
  void Chain(ModelNode* first) {
    for (ModelNode* node = first; node; node = node->next) {
      if (node->kind == ModelNodeKind::Mesh) {
        Mesh(*static_cast<MeshNode*>(node));
        continue;
      }
      auto* frame = static_cast<FrameNode*>(node);
      if (!frame->child) continue;
      Matrix4 saved, world;
      device.GetTransform(Device3dTransform::kWorld, saved.m);
      MatrixMultiply(world, frame->local, saved);
      device.SetTransform(Device3dTransform::kWorld, world.m);
      // The gather walk skips this step, so gathered vertices never include the root matrix.
      if (what != DeviceWalk::Gather && frame->id == 0 && frame->rootMatrixFlag == 1) {
        MatrixMultiply(world, frame->rootMatrix, world);
        device.SetTransform(Device3dTransform::kWorld, world.m);
      }
      // Stored after the root-matrix step, so a flagged id-0 frame's world matrix includes its
      // root matrix.
      if (what == DeviceWalk::WorldMatrices) frame->world = world;
      Chain(frame->child);
      // Restoring the transform lets the next sibling start from the parent's transform, not this
      // frame's.
      device.SetTransform(Device3dTransform::kWorld, saved.m);
    }
  }

  void Mesh(MeshNode& mesh) {
    switch (what) {
      case DeviceWalk::Draw: DrawMesh(mesh, device, textureFilter); break;
      case DeviceWalk::WorldMatrices: break;
      case DeviceWalk::CollisionTransforms:
        UpdateMeshCollisionTransform(mesh, device, collisionOwner);
        break;
      case DeviceWalk::Gather: GatherMesh(mesh); break;
    }
  }

  // Any mode other than 2 only advances the counters, so the caller can size its buffers first.
  // Mode 2 writes at the running totals, so the vertex and index blocks and the per-mesh count
  // arrays must be at least as large as a counting pass with the same filters reports. Indices are
  // copied unchanged, so they refer to each mesh's own run of vertices, not to the whole block.
  void GatherMesh(MeshNode& mesh) {
    ModelGatherArgs& args = *gather;
    if (args.idFilter != -1 && args.idFilter != mesh.id) return;
    if (args.textureFilter != -1 && args.textureFilter != mesh.texture) return;
    if (args.mode == 2) {
      Matrix4 world;
      device.GetTransform(Device3dTransform::kWorld, world.m);
      MeshVertex* out = args.vertexBlock + args.vertexTotal;
      for (uint32_t i = 0; i < mesh.vertexCount; i++) {
        out[i] = mesh.vertices[i];
        Vector3 position{mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z};
        // A vertex whose TransformPoint fails keeps its untransformed position. Normals are copied
        // without any transform.
        if (TransformPoint(position, position, world) == kMathOk) {
          out[i].x = position.x;
          out[i].y = position.y;
          out[i].z = position.z;
        }
      }
      std::memcpy(args.indexBlock + args.indexTotal, mesh.indices,
                  sizeof(uint16_t) * mesh.indexCount);
      args.vertexCounts[args.meshCounter] = mesh.vertexCount;
      args.indexCounts[args.meshCounter] = mesh.indexCount;
    }
    args.meshCounter++;
    args.vertexTotal += mesh.vertexCount;
    args.indexTotal += mesh.indexCount;
  }

  // The caller's world transform is saved and put back, so the walk leaves the device as it found
  // it.
  void Run(ModelNode* root) {
    Matrix4 saved;
    device.GetTransform(Device3dTransform::kWorld, saved.m);
    Chain(root);
    device.SetTransform(Device3dTransform::kWorld, saved.m);
  }
};

Matrix4 Identity() {
  Matrix4 m;
  MatrixIdentity(m);
  return m;
}

Vector3 Position(const MeshVertex& v) { return Vector3{v.x, v.y, v.z}; }

// Example: a matrix with identity rotation and translation row (1, 2, 3) moves (0, 0, 0) to (1, 2,
// 3).
Vector3 Apply(const Vector3& p, const Matrix4& m) {  // row vector, translation, no division
  return Vector3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                 p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                 p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

float Distance(const Vector3& a, const Vector3& b) {
  return Vector3Length(Vector3{a.x - b.x, a.y - b.y, a.z - b.z});
}

// Bounding sphere of the meshes passing `take`: centre = mean of the composed positions,
// radius = largest distance from it.
template <class Take>
ModelResult SphereOf(ModelNode* root, Take&& take, Vector3& centre, float& radius) {
  // Each vertex visit counts once toward the mean. If nothing passes take, the centre stays at the
  // origin and the radius stays -1. Example: composed points (-1, 0, 0) and (1, 0, 0) give centre
  // (0, 0, 0) and radius 1.
  centre = Vector3{0, 0, 0};
  radius = -1.0f;
  if (!root) return kModelFail;
  Vector3 sum{0, 0, 0};
  int32_t count = 0;
  ForEachMeshComposed(root, Identity(), [&](MeshNode* mesh, const Matrix4& m) {
    if (!take(mesh)) return;
    ForEachFaceVertex(*mesh, [&](const MeshVertex& v) {
      Vector3Add(sum, Apply(Position(v), m));
      count++;
    });
  });
  if (count > 0) {
    float n = static_cast<float>(count);
    centre = Vector3{sum.x / n, sum.y / n, sum.z / n};
  }
  ForEachMeshComposed(root, Identity(), [&](MeshNode* mesh, const Matrix4& m) {
    if (!take(mesh)) return;
    ForEachFaceVertex(*mesh, [&](const MeshVertex& v) {
      float distance = Distance(Apply(Position(v), m), centre);
      if (distance > radius) radius = distance;
    });
  });
  // A radius of exactly 0, where every point sits on the centre, also fails.
  return radius <= 0.0f ? kModelFail : kModelOk;
}

void RemakeBuffer(MeshNode* mesh) { MakeVertexBuffer(*mesh, true); }

}  // namespace

// The pointer stays valid only until the list next grows or is cleared.
const TextureDepthEntry* ModelTextureDepths(size_t& count) {
  count = gDepths.entries.size();
  return gDepths.entries.data();
}

void ModelClearTextureDepths() {
  gDepths.entries.clear();
  gDepths.indexOf.clear();
}

ModelObject::~ModelObject() { DestroyModelObject(); }

// Tracks are freed before nodes. Both pointers are reset, so a second call, for example from the
// destructor, deletes nothing.
void ModelObject::DestroyModelObject() {
  delete tracks_;
  tracks_ = nullptr;
  DeleteNodeChain(root_);
  root_ = nullptr;
}

// ---- Loading and making ----

ModelResult ModelObject::LoadModelX(const char* path) {
  // The reason is set before the early return so the caller can read why a second load was
  // refused. Otherwise it starts empty, and leftOut_ is emptied on every call.
  loadError_ = root_ ? "the object already holds a model" : "";
  leftOut_.clear();
  if (root_) return kModelFail;
  XFile file;
  if (!XReadFile(path, file)) {
    loadError_ = file.error;
    return kModelFail;
  }
  root_ = BuildModelFromX(file, nodeCount_, tracks_, &leftOut_);
  // A null tree from the builder fails the load with loadError_ left empty.
  return root_ ? kModelOk : kModelFail;
}

// Same flow as LoadModelX, but reads the X data from the given bytes.
ModelResult ModelObject::LoadModelXMemory(const void* bytes, size_t size) {
  loadError_ = root_ ? "the object already holds a model" : "";
  leftOut_.clear();
  if (root_) return kModelFail;
  XFile file;
  if (!XReadMemory(bytes, size, file)) {
    loadError_ = file.error;
    return kModelFail;
  }
  root_ = BuildModelFromX(file, nodeCount_, tracks_, &leftOut_);
  return root_ ? kModelOk : kModelFail;
}

ModelResult ModelObject::LoadModelAnimationX(const char* path, float timeOffset,
                                             float holdTime) {
  // Animation can only be added to an object that already holds a tree.
  if (!root_) return kModelFail;
  return AppendXAnimation(path, root_, tracks_, timeOffset, holdTime) ? kModelOk : kModelFail;
}

// Takes ownership of tracks. Passing the pointer already held does nothing, so the list is not
// deleted while still in use.
void ModelObject::SetModelTracks(AnimationTrackList* tracks) {
  if (tracks == tracks_) return;
  delete tracks_;
  tracks_ = tracks;
}

ModelResult ModelObject::SaveModelAnimationX(const char* path, std::string* whyNot) {
  return SaveXAnimation(path, tracks_, whyNot) ? kModelOk : kModelFail;
}

// Normals are read as three floats per vertex and UVs as two, indexed by vertex; for example,
// vertex 2's normal is normals[6..8]. Either array may be null, and then that part of each vertex
// is left as MakeMeshNode set it. The unique_ptr frees the mesh on each failure path.
ModelResult ModelObject::MakeUserMesh(const ModelMeshData& data, int32_t texture,
                                      FrameNode* parent, int32_t id) {
  if (!parent) return kModelFail;
  std::unique_ptr<MeshNode> mesh(MakeMeshNode("usermesh", data.vertexCount, data.positions,
                                              data.faceCount, data.faces, data.faceWords, 2));
  if (!mesh) return kModelFail;
  mesh->id = id;
  mesh->texture = texture;
  mesh->textureLoaded = 0;
  CopyName(mesh->textureName, sizeof mesh->textureName, "Default");
  for (uint32_t i = 0; i < mesh->vertexCount; i++) {
    if (data.normals) {
      mesh->vertices[i].nx = data.normals[i * 3];
      mesh->vertices[i].ny = data.normals[i * 3 + 1];
      mesh->vertices[i].nz = data.normals[i * 3 + 2];
    }
    if (data.uvs) {
      mesh->vertices[i].u = data.uvs[i * 2];
      mesh->vertices[i].v = data.uvs[i * 2 + 1];
    }
  }
  if (!MakeVertexBuffer(*mesh, true)) {
    mesh->texture = 0;  // the caller keeps its texture when the mesh is refused
    return kModelFail;
  }
  // Ownership passes to the parent only after the buffer was made.
  parent->AddChild(mesh.release());
  return kModelOk;
}

// Id 0 is accepted only on an empty object and becomes the root. Any other id needs an existing
// root and is added as the root's child. The mesh takes the frame's id, and nodeCount_ grows to
// frameId + 1; for example, id 5 with a count of 3 gives 6. If the mesh fails, the frame is freed.
ModelResult ModelObject::AddUserFrame(int32_t frameId, const ModelMeshData& data,
                                      int32_t texture) {
  if ((frameId == 0) != (root_ == nullptr)) return kModelFail;
  auto frame = std::make_unique<FrameNode>(frameId == 0 ? "root" : "userframe");
  frame->id = frameId;
  if (MakeUserMesh(data, texture, frame.get(), frameId) != kModelOk) return kModelFail;
  if (frameId == 0) root_ = frame.release();
  else root_->AddChild(frame.release());
  if (frameId + 1 > nodeCount_) nodeCount_ = frameId + 1;
  return kModelOk;
}

ModelResult ModelObject::RebuildModelMeshChecked(int32_t id, const ModelMeshData& data) {
  // Reports success once a tree exists, even when no mesh has the id.
  if (!root_) return kModelFail;
  RebuildModelMeshFromRecord(id, data);
  return kModelOk;
}

// ---- Queries ----

ModelResult ModelObject::GetModelFrameName(int32_t id, char* out, size_t outSize) {
  // out is emptied first, so an unknown id yields an empty name. If several frames share the id,
  // the last one visited wins.
  if (outSize) out[0] = 0;
  if (!root_) return kModelFail;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id == id) CopyName(out, outSize, frame->name);
  });
  return kModelOk;
}

ModelResult ModelObject::LinkModelNode(int32_t nodeId, int32_t newParentId) {
  // Without a tree, the call reports success and changes nothing.
  if (!root_) return kModelOk;
  // Frames below the root in traversal order; the root itself takes no part.
  std::vector<FrameNode*> frames;
  if (root_->child) {
    ForEachNode(root_->child, [&](ModelNode* node) {
      if (node->kind == ModelNodeKind::Frame) frames.push_back(static_cast<FrameNode*>(node));
    });
  }
  FrameNode* found = nullptr;
  for (FrameNode* frame : frames) {
    if (frame->id == newParentId) {
      found = frame;
      break;
    }
  }
  if (!found) return kModelFail;
  for (FrameNode* frame : frames) {
    if (frame->id != nodeId) continue;
    // Refused when the frame is the new parent, one of its ancestors, or an earlier sibling
    // of either: it would end up inside its own subtree.
    bool onChain = false;
    for (ModelNode* step = found; step; step = step->previous ? step->previous : step->parent) {
      if (step == frame) {
        onChain = true;
        break;
      }
    }
    // A refused frame does not end the search; a later frame with the same id may still be moved.
    if (onChain) continue;
    // Unlinked first, because AddChild expects a node with no links.
    frame->UnlinkNode();
    found->AddChild(frame);
    return kModelOk;
  }
  return kModelFail;
}

ModelResult ModelObject::GetModelBoundingSphere(Vector3& centre, float& radius) {
  return SphereOf(root_, [](MeshNode*) { return true; }, centre, radius);
}

ModelResult ModelObject::GetModelMeshBoundingSphere(int32_t id, Vector3& centre,
                                                    float& radius) {
  return SphereOf(root_, [id](MeshNode* mesh) { return mesh->id == id; }, centre, radius);
}

// The radius is measured from the origin, not from the vertex mean as in GetModelBoundingSphere.
ModelResult ModelObject::GetModelRadius(Vector3& centre, float& radius) {
  centre = Vector3{0, 0, 0};
  radius = -1.0f;
  if (!root_) return kModelFail;
  ForEachMeshComposed(root_, Identity(), [&](MeshNode* mesh, const Matrix4& m) {
    ForEachFaceVertex(*mesh, [&](const MeshVertex& v) {
      float distance = Distance(Apply(Position(v), m), centre);
      if (distance > radius) radius = distance;
    });
  });
  return radius <= 0.0f ? kModelFail : kModelOk;
}

// Uses raw mesh coordinates without frame matrices and reports the smallest absolute coordinate on
// any axis; for example, vertex (3, -0.5, 2) gives 0.5. A vertex lying on a coordinate plane gives
// 0 and fails. A tree with no vertices returns success with the starting value 9999999.
ModelResult ModelObject::GetModelSmallestAxisDistance(Vector3& centre, float& value) {
  centre = Vector3{0, 0, 0};
  value = 9999999.0f;
  if (!root_) return kModelFail;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    ForEachFaceVertex(*mesh, [&](const MeshVertex& v) {
      for (float d : {std::fabs(v.x - centre.x), std::fabs(v.y - centre.y),
                      std::fabs(v.z - centre.z)}) {
        if (d < value) value = d;
      }
    });
  });
  return value <= 0.0f ? kModelFail : kModelOk;
}

ModelResult ModelObject::GetModelBoundingBox(float& minX, float& minY, float& minZ, float& maxX,
                                             float& maxY, float& maxZ) {
  // The six outputs are not reset here, so the caller must seed them; seeding from an earlier box
  // grows that box. Points whose TransformPoint fails are skipped.
  if (!root_) return kModelOk;
  ForEachMeshComposed(root_, Identity(), [&](MeshNode* mesh, const Matrix4& m) {
    ForEachFaceVertex(*mesh, [&](const MeshVertex& v) {
      Vector3 p;
      if (TransformPoint(p, Position(v), m) != kMathOk) return;
      minX = std::fmin(minX, p.x);
      minY = std::fmin(minY, p.y);
      minZ = std::fmin(minZ, p.z);
      maxX = std::fmax(maxX, p.x);
      maxY = std::fmax(maxY, p.y);
      maxZ = std::fmax(maxZ, p.z);
    });
  });
  return kModelOk;
}

ModelResult ModelObject::FindModelFrameMatrix(const char* name, Matrix4*& matrix) {
  // Hands out a pointer to the frame's local matrix, so writes through it change the frame
  // directly. If several frames share the name, the last one visited wins.
  matrix = nullptr;
  if (!root_) return kModelFail;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (std::strcmp(frame->name, name) == 0) matrix = &frame->local;
  });
  return matrix ? kModelOk : kModelFail;
}

void ModelObject::GatherModelGeometry(Device3d& device, ModelGatherArgs& args) {
  if (!root_) return;
  // Uses the Gather walk; see GatherMesh for the counting and copying passes.
  DeviceWalker walker{device, DeviceWalk::Gather, -1, &args};
  walker.Run(root_);
}

// counter belongs to the caller and is advanced for every mesh with the id, so it can run on
// across calls. The mesh whose count equals n is reported; for example, counter 0 and n 1 picks
// the second matching mesh. n -2 only counts.
void ModelObject::GetModelMeshTextureByIndex(int32_t id, int32_t n, int32_t& counter,
                                             int32_t& texture, char* name, size_t nameSize) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id != id) return;
    if (n != -2 && n == counter) {
      texture = mesh->texture;
      CopyName(name, nameSize, mesh->textureName);
    }
    counter++;
  });
}

// Returns pointers into the mesh's own storage, which stay valid while the tree lives. If several
// meshes share the name, the last one visited wins.
ModelResult ModelObject::GetModelMeshGeometry(const char* name, MeshVertex*& vertices,
                                              uint32_t& vertexCount, uint16_t*& indices,
                                              uint32_t& indexCount) {
  vertices = nullptr;
  indices = nullptr;
  vertexCount = indexCount = 0;
  if (!root_) return kModelFail;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (std::strcmp(mesh->name, name) != 0) return;
    vertices = mesh->vertices;
    vertexCount = mesh->vertexCount;
    indices = mesh->indices;
    indexCount = mesh->indexCount;
  });
  return vertices ? kModelOk : kModelFail;
}

void ModelObject::VisitModelMeshesComposed(
    const std::function<void(const MeshNode&, const Matrix4&)>& visit) const {
  if (!root_) return;
  ForEachMeshComposed(root_, Identity(), [&](MeshNode* mesh, const Matrix4& m) { visit(*mesh, m); });
}

// Frames with id 0 or below are skipped. Once the callback answers false, no further entries are
// offered; the fallback callback answers false on its first call.
void ModelObject::ListModelFrames() {
  if (!root_) return;
  const ModelsHost& host = ModelsHostCallbacks();
  bool full = false;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id > 0 && !full) full = !host.AddChecklistEntry(frame->id, frame->name);
  });
}

// This method does nothing with its arguments.
void ModelObject::VisitModelNodes(int32_t /*id*/, int32_t /*value*/) {
  // Every node passes the visit on to its next sibling and children; none acts on it.
}

ModelResult ModelObject::ModelNoOp(int32_t /*value*/) { return kModelOk; }

// ---- Frames and poses ----

void ModelObject::ApplyModelFramePose(const Matrix4* poses, size_t count) {
  // Poses are indexed by id - 1, so frame id 1 takes poses[0]. Frames with id 0 or an id above
  // count keep their matrix.
  if (!root_ || !poses) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id >= 1 && static_cast<size_t>(frame->id) <= count)
      frame->local = poses[frame->id - 1];
  });
}

// Every id-0 frame takes the values. Flag 1 makes the draw, world-matrix and collision walks apply
// the root matrix, but only to id-0 frames with children.
void ModelObject::SetModelRootMatrix(int32_t flag, const Matrix4& matrix) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id != 0) return;
    frame->rootMatrixFlag = flag;
    frame->rootMatrix = matrix;
  });
}

// out is left untouched when there is no tree or no id-0 frame; if several exist, the last one
// visited wins.
void ModelObject::GetModelRootMatrixPointer(Matrix4*& out) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id == 0) out = &frame->rootMatrix;
  });
}

void ModelObject::SetModelFrameTransform(int32_t id, float x, float y, float z, float ax,
                                         float ay, float az, float sx, float sy, float sz,
                                         int32_t order) {
  if (!root_) return;
  Matrix4 placement;
  MatrixFromPlacement(placement, x, y, z, ax, ay, az, sx, sy, sz, order);
  // The composed placement goes through SetModelFrameMatrixDirect, so every frame with the id
  // receives it.
  SetModelFrameMatrixDirect(id, placement);
}

void ModelObject::SetModelFrameMatrix(int32_t id, float x, float y, float z,
                                      const Matrix4& matrix, float sx, float sy, float sz) {
  if (!root_) return;
  Matrix4 inverse, translation, scale, result;
  // The local matrix is built as scale, inverse(matrix) and translation, in the order the two
  // MatrixMultiply calls give them.
  if (!InvertOrIdentity(inverse, matrix)) {
    // A matrix without an inverse leaves the frame at the identity, a defined value.
    SetModelFrameMatrixDirect(id, Identity());
    return;
  }
  MatrixTranslation(translation, x, y, z);
  MatrixMultiply(result, inverse, translation);
  MatrixScaling(scale, sx, sy, sz);
  MatrixMultiply(result, scale, result);
  SetModelFrameMatrixDirect(id, result);
}

// Every frame with the id is set, not only the first one found.
void ModelObject::SetModelFrameMatrixDirect(int32_t id, const Matrix4& matrix) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id == id) frame->local = matrix;
  });
}

void ModelObject::GetModelFrameMatrix(int32_t id, Matrix4& out) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id == id) out = frame->local;
  });
}

// This matrix is only as current as the last UpdateModelFrameWorldMatrices walk.
void ModelObject::GetModelFrameWorldMatrix(int32_t id, Matrix4& out) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id == id) out = frame->world;
  });
}

// Only the translation row is scaled; rotation and scale are kept. For example, offset (2, 4, 6)
// with factors (0.5, 1, 1) becomes (1, 4, 6).
void ModelObject::ScaleModelFrameOffset(int32_t id, float sx, float sy, float sz) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    if (frame->id != id) return;
    frame->local.m[3][0] *= sx;
    frame->local.m[3][1] *= sy;
    frame->local.m[3][2] *= sz;
  });
}

void ModelObject::ScaleModelFrameOffsets(float sx, float sy, float sz) {
  if (!root_) return;
  ForEachFrame(root_, [&](FrameNode* frame) {
    frame->local.m[3][0] *= sx;
    frame->local.m[3][1] *= sy;
    frame->local.m[3][2] *= sz;
  });
}

// ---- Meshes ----

void ModelObject::SetModelMeshTexture(int32_t id, int32_t texture) {
  // A texture is released only if the mesh loaded it itself (textureLoaded) and its number is
  // positive. The new texture is stored with textureLoaded at 0, so this object never releases it.
  if (!root_) return;
  const ModelsHost& host = ModelsHostCallbacks();
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id != id) return;
    if (mesh->textureLoaded) {
      if (mesh->texture > 0) host.ReleaseTexture(mesh->texture, 0);
      mesh->textureLoaded = 0;
    }
    mesh->texture = texture;
  });
}

void ModelObject::GetModelMeshTexture(int32_t id, int32_t& out) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id == id) out = mesh->texture;
  });
}

void ModelObject::ReadModelMeshTexture(int32_t id, int32_t& out) { GetModelMeshTexture(id, out); }

void ModelObject::GetModelMeshTextureName(int32_t id, char* out, size_t outSize) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id == id) CopyName(out, outSize, mesh->textureName);
  });
}

// Scales stored object-space positions while leaving normals as they are, then rebuilds the mesh's
// vertex buffer.
void ModelObject::ScaleModelMesh(int32_t id, float sx, float sy, float sz) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id != id) return;
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
      mesh->vertices[i].x *= sx;
      mesh->vertices[i].y *= sy;
      mesh->vertices[i].z *= sz;
    }
    RemakeBuffer(mesh);
  });
}

void ModelObject::ScaleModelMeshes(float sx, float sy, float sz) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
      mesh->vertices[i].x *= sx;
      mesh->vertices[i].y *= sy;
      mesh->vertices[i].z *= sz;
    }
    RemakeBuffer(mesh);
  });
}

// After MakeVertexBuffer, only the normals in the locked buffer are overwritten, with the mesh's
// normals times scale. A mesh is skipped if making the buffer fails, it has no buffer, or the lock
// returns null.
void ModelObject::RefillModelVertexBuffers(float scale) {
  if (!root_) return;
  Device3d& device = Device3dActive();
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (!MakeVertexBuffer(*mesh, false) || !mesh->vertexBuffer) return;
    Device3dVertex* target = device.LockVertexBuffer(mesh->vertexBuffer);
    if (!target) return;
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
      target[i].nx = mesh->vertices[i].nx * scale;
      target[i].ny = mesh->vertices[i].ny * scale;
      target[i].nz = mesh->vertices[i].nz * scale;
    }
    device.UnlockVertexBuffer(mesh->vertexBuffer);
  });
}

void ModelObject::RebuildModelMeshFromRecord(int32_t id, const ModelMeshData& data) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id == id) RebuildMeshGeometry(*mesh, data);
  });
}

void ModelObject::SetModelMeshVisible(int32_t id, int32_t flag) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id == id) mesh->drawFlag = flag;
  });
}

// The offsets are added to the stored UVs, so repeated calls accumulate.
void ModelObject::ScrollModelMeshUV(int32_t id, float du, float dv) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id != id) return;
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
      mesh->vertices[i].u += du;
      mesh->vertices[i].v += dv;
    }
    RemakeBuffer(mesh);
  });
}

void ModelObject::ScaleModelMeshUV(int32_t id, float su, float sv) {
  if (!root_) return;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id != id) return;
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
      mesh->vertices[i].u *= su;
      mesh->vertices[i].v *= sv;
    }
    RemakeBuffer(mesh);
  });
}

// ---- Rendering ----

ModelResult ModelObject::CollectModelTextureDepths(double value, std::vector<uint32_t>* meshEntries) {
  // The list is shared by all models until ModelClearTextureDepths. A texture seen again moves
  // halfway toward the new value rather than taking a true mean: values 4, then 2, then 0 give 3,
  // then 1.5. meshEntries receives each mesh's entry index in visit order, repeats included.
  if (!root_) return kModelOk;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    // The proposed index is the current size, so it points at the entry pushed just below when the
    // texture is new.
    const auto [found, added] = gDepths.indexOf.try_emplace(mesh->texture, static_cast<uint32_t>(gDepths.entries.size()));
    if (added) {
      gDepths.entries.push_back(TextureDepthEntry{mesh->texture, value});
    } else {
      TextureDepthEntry& entry = gDepths.entries[found->second];
      entry.value = (entry.value + value) / 2.0;
    }
    if (meshEntries) meshEntries->push_back(found->second);
  });
  return kModelOk;
}

ModelResult ModelObject::DrawModel(Device3d& device, int32_t textureFilter) {
  if (!root_) return kModelOk;
  DeviceWalker walker{device, DeviceWalk::Draw, textureFilter, nullptr};
  walker.Run(root_);
  return kModelOk;
}

ModelResult ModelObject::UpdateModelFrameWorldMatrices(Device3d& device) {
  if (!root_) return kModelOk;
  DeviceWalker walker{device, DeviceWalk::WorldMatrices, -1, nullptr};
  walker.Run(root_);
  return kModelOk;
}

ModelResult ModelObject::RecreateModelVertexBuffers() {
  if (!root_) return kModelOk;
  ForEachMesh(root_, [](MeshNode* mesh) { RemakeBuffer(mesh); });
  return kModelOk;
}

// ---- Collision ----

ModelResult ModelObject::BuildModelCollision(int32_t owner, int32_t type, float a, float b,
                                             float c) {
  // Collision is built on each mesh, while frames with children only record the owner. type, a, b
  // and c are passed on unchanged.
  if (!root_) return kModelOk;
  ForEachNode(root_, [&](ModelNode* node) {
    if (node->kind == ModelNodeKind::Mesh)
      BuildMeshCollision(*static_cast<MeshNode*>(node), owner, type, a, b, c);
    else if (node->child)
      static_cast<FrameNode*>(node)->collisionOwner = owner;
  });
  return kModelOk;
}

ModelResult ModelObject::RemoveModelCollision(int32_t owner) {
  if (!root_) return kModelOk;
  ForEachMesh(root_, [&](MeshNode* mesh) { RemoveMeshCollision(*mesh, owner); });
  return kModelOk;
}

// The three extra parameters are passed to BuildMeshCollision as zero.
ModelResult ModelObject::BuildModelMeshCollision(int32_t owner, int32_t id, int32_t type) {
  if (!root_) return kModelOk;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    if (mesh->id == id) BuildMeshCollision(*mesh, owner, type, 0, 0, 0);
  });
  return kModelOk;
}

ModelResult ModelObject::RemoveModelMeshCollision(int32_t id) {
  if (!root_) return kModelOk;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    // Removes the mesh's collision for every owner, not for one.
    if (mesh->id == id) RemoveMeshCollision(*mesh, kEveryCollisionOwner);
  });
  return kModelOk;
}

// Moves the given owner's collision objects along the same composed transforms the draw walk uses,
// including the root matrix on flagged id-0 frames.
ModelResult ModelObject::UpdateModelCollisionTransforms(Device3d& device, int32_t owner) {
  if (!root_) return kModelOk;
  DeviceWalker walker{device, DeviceWalk::CollisionTransforms, -1, nullptr, owner};
  walker.Run(root_);
  return kModelOk;
}

// Keys are appended to whatever keys already holds.
void ModelObject::CollectModelCollisionKeys(int32_t owner, std::vector<uint32_t>& keys) const {
  if (!root_) return;
  ForEachMesh(root_, [&](const MeshNode* mesh) {
    for (const MeshCollisionUse& use : mesh->collisionUses)
      if (use.owner == owner) keys.push_back(use.key);
  });
}

// Returns the sum of CollTestObjectPairs over every collision key the owner has on any mesh.
int32_t ModelObject::TestModelCollisionPairs(int32_t owner) {
  int32_t fired = 0;
  if (!root_) return fired;
  ForEachMesh(root_, [&](MeshNode* mesh) {
    for (const MeshCollisionUse& use : mesh->collisionUses)
      if (use.owner == owner) fired += CollTestObjectPairs(use.key);
  });
  return fired;
}
