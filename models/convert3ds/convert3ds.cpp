// The 3DS converter: reads a .3ds scene's chunks in two passes (hierarchy, then output) and
// writes materials, nested object frames, meshes and the keyframer animation as .x text.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "models/convert3ds/convert3ds_local.h"
#include "models/models_local.h"
#include "platform/byte_cursor.h"
#include "platform/files.h"

namespace {

constexpr int kMaxNodes = 5000;        // keyframer nodes and objects the tables hold
constexpr size_t kMaxName = 255;       // material, map and node names (a 256-byte buffer)
constexpr size_t kMaxObjectName = 11;  // object names
constexpr int kMaxNesting = 128;       // open frames; deeper chains continue as siblings

enum : uint16_t {
  kMain = 0x4D4D, kEditor = 0x3D3D, kObject = 0x4000, kTriMesh = 0x4100, kVertices = 0x4110,
  kFaces = 0x4120, kFaceMaterial = 0x4130, kUvs = 0x4140, kLocalMatrix = 0x4160,
  kMaterial = 0xAFFF, kMaterialName = 0xA000, kDiffuse = 0xA020, kSpecular = 0xA030,
  kShininess = 0xA040, kTextureMap = 0xA200, kMapFile = 0xA300, kColorFloat = 0x0010,
  kColorBytes = 0x0011, kPercentInt = 0x0030, kPercentFloat = 0x0031, kKeyframer = 0xB000,
  kObjectNode = 0xB002, kNodeHeader = 0xB010, kInstanceName = 0xB011, kPivot = 0xB013,
  kPositionTrack = 0xB020, kRotationTrack = 0xB021, kScaleTrack = 0xB022, kNodeId = 0xB030,
};

// A chunk's content is a bounded cursor over [its start, its end). The converter reads a value
// that its chunk's end cuts as 0, 16 bits at a time (the cursor alone would keep the bytes
// before the end), so a damaged file converts to the text it always has. 3DS chunks need no
// error flag: a walk simply ends at its chunk's end.
uint16_t ChunkU16(ByteCursor& c) {
  if (c.Has(2)) return c.U16LE();
  c.Seek(c.size);
  return 0;
}
uint32_t ChunkU32(ByteCursor& c) {
  const uint32_t low = ChunkU16(c);
  return low | static_cast<uint32_t>(ChunkU16(c)) << 16;
}
float ChunkF32(ByteCursor& c) {
  const uint32_t bits = ChunkU32(c);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
// A zero-terminated name, keeping at most `keep` characters; spaces become '_'.
std::string ChunkName(ByteCursor& c, size_t keep) {
  std::string name;
  while (c.pos < c.size) {
    const char ch = static_cast<char>(c.U8());
    if (ch == 0) break;
    if (name.size() < keep) name += ch == ' ' ? '_' : ch;
  }
  return name.empty() ? "Default name" : name;
}

// Calls visit(id, content cursor) for each sub-chunk of the chunk's remaining content. A length
// below 6 ends the walk; a length past the parent is cut to the parent's end.
template <class Visit>
void WalkChunks(const ByteCursor& chunk, Visit&& visit) {
  const size_t to = chunk.size;
  size_t position = chunk.pos;
  while (position < to && to - position >= 6) {
    ByteCursor header(chunk.data, to);
    header.Seek(position);
    uint16_t id = header.U16LE();
    uint32_t length = header.U32LE();
    if (length < 6) break;
    size_t chunkEnd = length > to - position ? to : position + length;
    ByteCursor content(chunk.data, chunkEnd);
    content.Seek(position + 6);
    visit(id, content);
    position = chunkEnd;
  }
}

Matrix4 Identity() {
  Matrix4 m;
  MatrixIdentity(m);
  return m;
}

struct Quaternion {
  float w, x, y, z;
};

Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
  return Quaternion{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                    a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                    a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Rotation by `angle` about the axis; a zero or non-finite axis gives the identity.
Quaternion FromRotation(float x, float y, float z, float angle) {
  float length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(angle))
    return Quaternion{1, 0, 0, 0};
  float s = std::sin(angle / 2) / length;
  return Quaternion{std::cos(angle / 2), x * s, y * s, z * s};
}

// One triangle mesh being read (a 4100 chunk).
struct TriMesh {
  std::vector<float> positions;   // x, y, z already turned y-up
  std::vector<uint32_t> faces;    // a, c, b
  std::vector<std::string> materials;  // in the order the face material chunks name them
  std::unordered_map<std::string, int32_t> materialEntries;  // name -> entry of `materials`
  std::vector<int32_t> faceMaterials;  // per face: its entry of `materials`, -1 when none names it
  int32_t lastMaterial = -1;           // the last one named, for faces that no chunk names
  std::vector<float> uvs;
  Matrix4 local = Identity();
  bool hasMatrix = false;
};

// The state of one conversion, reset by each call.
struct Converter {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  int pass = 1;
  std::string out;
  int16_t parents[kMaxNodes];
  float pivots[kMaxNodes][3];
  int32_t depths[kMaxNodes];
  Matrix4 depthMatrices[kMaxNodes + 1];
  int nodeCounter = 0;
  int objectCount = 0;
  int openFrames = 0;
  Matrix4 current = Identity();
  std::vector<KeyframeTrack3ds> tracks;

  void Reset() {
    for (int i = 0; i < kMaxNodes; i++) {
      parents[i] = 0;
      pivots[i][0] = pivots[i][1] = pivots[i][2] = 0;
      depths[i] = 0;
    }
    for (Matrix4& m : depthMatrices) MatrixIdentity(m);
  }

  int Parent(int node) const { return node >= 0 && node < kMaxNodes ? parents[node] : -1; }

  void Colour(ByteCursor& chunk, float rgb[3]) {
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      if (id == kColorFloat) {
        for (int i = 0; i < 3; i++) rgb[i] = ChunkF32(c);
      } else if (id == kColorBytes) {
        for (int i = 0; i < 3; i++) rgb[i] = static_cast<float>(c.U8() / 255.0);
      }
    });
  }

  float Percentage(ByteCursor& chunk) {
    float value = 0;
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      if (id == kPercentInt) value = ChunkU16(c);
      else if (id == kPercentFloat) value = ChunkF32(c);
    });
    return value;
  }

  void ReadMaterial(ByteCursor& chunk) {
    std::string name = "Default name";
    float diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    float shininess = 0;
    bool textured = false;
    std::string map;
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      switch (id) {
        case kMaterialName: name = ChunkName(c, kMaxName); break;
        case kDiffuse: Colour(c, diffuse); break;
        case kSpecular: Colour(c, specular); break;
        case kShininess: shininess = Percentage(c); break;
        case kTextureMap:
          textured = true;
          WalkChunks(c, [&](uint16_t inner, ByteCursor& m) {
            if (inner == kMapFile) map = ChunkName(m, kMaxName);
          });
          break;
        default: break;
      }
    });
    if (pass != 2) return;
    float face[4] = {diffuse[0], diffuse[1], diffuse[2], 1.0f};
    float emissive[3] = {0, 0, 0};
    xtext3ds::Material(out, name, face, shininess, specular, emissive, textured, map);
  }

  // A face material chunk: the material's name, then the faces that take it (u16 count and
  // face numbers). A mesh may name several; a name given twice is the same material.
  void ReadFaceMaterial(ByteCursor& c, TriMesh& mesh) {
    const std::string name = ChunkName(c, kMaxName);
    const auto [entry, added] =
        mesh.materialEntries.try_emplace(name, static_cast<int32_t>(mesh.materials.size()));
    if (added) mesh.materials.push_back(name);
    const int32_t index = entry->second;
    mesh.lastMaterial = index;
    const uint32_t count = ChunkU16(c);
    for (uint32_t i = 0; i < count && c.Has(2); i++) {
      const uint32_t face = ChunkU16(c);
      if (face < mesh.faceMaterials.size()) mesh.faceMaterials[face] = index;
    }
  }

  void ReadTriMesh(ByteCursor& chunk, TriMesh& mesh) {
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      switch (id) {
        case kVertices: {
          uint32_t count = ChunkU16(c);
          mesh.positions.clear();
          for (uint32_t i = 0; i < count && c.Has(12); i++) {
            float x = ChunkF32(c), y = ChunkF32(c), z = ChunkF32(c);
            mesh.positions.insert(mesh.positions.end(), {x, z, y});
          }
          break;
        }
        case kFaces: {
          uint32_t count = ChunkU16(c);
          mesh.faces.clear();
          for (uint32_t i = 0; i < count && c.Has(8); i++) {
            uint32_t a = ChunkU16(c), b = ChunkU16(c), cc = ChunkU16(c);
            ChunkU16(c);  // edge flags
            mesh.faces.insert(mesh.faces.end(), {a, cc, b});
          }
          mesh.faceMaterials.assign(mesh.faces.size() / 3, -1);
          WalkChunks(c, [&](uint16_t inner, ByteCursor& m) {
            if (inner == kFaceMaterial) ReadFaceMaterial(m, mesh);
          });
          break;
        }
        case kUvs: {
          uint32_t count = ChunkU16(c);
          mesh.uvs.clear();
          for (uint32_t i = 0; i < count && c.Has(8); i++) {
            float u = ChunkF32(c), v = ChunkF32(c);
            mesh.uvs.insert(mesh.uvs.end(), {u, v});
          }
          break;
        }
        case kLocalMatrix: {
          Matrix4 read = Identity();
          for (int row = 0; row < 4; row++)
            for (int column = 0; column < 3; column++) read.m[row][column] = ChunkF32(c);
          // z-up to y-up: swap columns 1 and 2, then rows 1 and 2; last column 0, 0, 0, 1.
          Matrix4 turned;
          for (int row = 0; row < 4; row++) {
            int from = row == 1 ? 2 : row == 2 ? 1 : row;
            turned.m[row][0] = read.m[from][0];
            turned.m[row][1] = read.m[from][2];
            turned.m[row][2] = read.m[from][1];
            turned.m[row][3] = row == 3 ? 1.0f : 0.0f;
          }
          mesh.local = turned;
          mesh.hasMatrix = true;
          break;
        }
        default: break;
      }
    });
  }

  // The mesh's material list: the materials its kept faces use, in the order the mesh named
  // them, with each face's entry. One material (or none used) gives the single-material list.
  void WriteMaterialList(const TriMesh& mesh, const std::vector<int32_t>& faceMaterials) {
    if (mesh.lastMaterial < 0) return;
    std::vector<int32_t> entryOf(mesh.materials.size(), -1);
    std::vector<std::string> used;
    for (int32_t material : faceMaterials) {
      if (entryOf[material] >= 0) continue;
      entryOf[material] = static_cast<int32_t>(used.size());
      used.push_back(mesh.materials[material]);
    }
    if (used.size() <= 1) {
      xtext3ds::MaterialList(out, {used.empty() ? mesh.materials[mesh.lastMaterial] : used[0]}, {0});
      return;
    }
    std::vector<uint32_t> entries;
    for (int32_t material : faceMaterials) entries.push_back(static_cast<uint32_t>(entryOf[material]));
    xtext3ds::MaterialList(out, used, entries);
  }

  void WriteMesh(const std::string& objectName, TriMesh& mesh, int object) {
    uint32_t vertexCount = static_cast<uint32_t>(mesh.positions.size() / 3);
    // Faces that index past the vertices are left out. Each face kept keeps its material; one
    // that no chunk names takes the last material named.
    std::vector<uint32_t> faces;
    std::vector<int32_t> faceMaterials;
    for (size_t i = 0; i + 2 < mesh.faces.size(); i += 3) {
      if (mesh.faces[i] < vertexCount && mesh.faces[i + 1] < vertexCount &&
          mesh.faces[i + 2] < vertexCount) {
        faces.insert(faces.end(), mesh.faces.begin() + i, mesh.faces.begin() + i + 3);
        const int32_t named = i / 3 < mesh.faceMaterials.size() ? mesh.faceMaterials[i / 3] : -1;
        faceMaterials.push_back(named >= 0 ? named : mesh.lastMaterial);
      }
    }
    // Flat normals from the positions as read, one per corner.
    std::vector<float> normals;
    std::vector<uint32_t> normalIndices;
    for (size_t i = 0; i < faces.size(); i += 3) {
      for (int corner = 0; corner < 3; corner++) {
        const float* p0 = &mesh.positions[faces[i + corner] * 3];
        const float* p1 = &mesh.positions[faces[i + (corner + 1) % 3] * 3];
        const float* p2 = &mesh.positions[faces[i + (corner + 2) % 3] * 3];
        Vector3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        Vector3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        Vector3 n = Vector3Cross(e1, e2);
        float length = Vector3Length(n);
        if (length > 0 && std::isfinite(length)) {
          n = Vector3{n.x / length, n.y / length, n.z / length};
        } else {
          float third = static_cast<float>(1.0 / std::sqrt(3.0));
          n = Vector3{third, third, third};
        }
        normals.insert(normals.end(), {n.x, n.y, n.z});
        normalIndices.push_back(static_cast<uint32_t>(normalIndices.size()));
      }
    }
    // Positions into the object's space: the inverse of its matrix with the pivot taken off.
    Matrix4 pivoted = mesh.local;
    if (object < kMaxNodes) {
      for (int i = 0; i < 3; i++) pivoted.m[3][i] -= pivots[object][i];
    }
    Matrix4 inverse;
    InvertOrIdentity(inverse, pivoted);
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
      Vector3 p{mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]};
      if (TransformPoint(p, p, inverse) != kMathOk) continue;
      mesh.positions[i] = p.x;
      mesh.positions[i + 1] = p.y;
      mesh.positions[i + 2] = p.z;
    }
    Matrix4 parentInverse;
    InvertOrIdentity(parentInverse, current);
    Matrix4 transform;
    MatrixMultiply(transform, mesh.local, parentInverse);
    current = mesh.local;
    if (mesh.hasMatrix) xtext3ds::FrameTransform(out, transform);
    xtext3ds::MeshHeader(out, "x" + objectName);
    xtext3ds::VectorList(out, mesh.positions);
    xtext3ds::FaceList(out, faces);
    WriteMaterialList(mesh, faceMaterials);
    out += "MeshNormals {\n";
    xtext3ds::VectorList(out, normals);
    xtext3ds::FaceList(out, normalIndices);
    out += "}\n";
    if (!mesh.uvs.empty()) {
      out += "MeshTextureCoords {\n";
      xtext3ds::TextureCoordinates(out, mesh.uvs);
      out += "}\n";
    }
    xtext3ds::MeshEnd(out);
  }

  void ReadObject(ByteCursor& chunk) {
    std::string name = ChunkName(chunk, kMaxObjectName);
    int object = objectCount++;
    if (pass == 2) {
      xtext3ds::FrameHeader(out, name);
      if (object < kMaxNodes) depths[object] = openFrames;
      if (openFrames <= kMaxNodes) depthMatrices[openFrames] = current;
      openFrames++;
    }
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      if (id != kTriMesh) return;  // lights, cameras and the rest only pass through
      TriMesh mesh;
      ReadTriMesh(c, mesh);
      if (pass == 2) WriteMesh(name, mesh, object);
    });
    if (pass != 2) return;
    // Nest the next object inside its keyframer parent: it stays inside this frame when it is
    // this object's child, else frames close down to its parent's depth. Parents that are not
    // earlier nodes (a broken hierarchy) close to the top, and nesting stops at a depth the
    // .x reader accepts.
    int next = Parent(object + 1);
    if (next == object && openFrames < kMaxNesting) return;
    int target = 0;
    if (next == object) target = openFrames - 1;
    else if (next >= 0 && next < object && next < kMaxNodes) target = depths[next] + 1;
    if (target > openFrames) target = openFrames;
    while (openFrames > target) {
      xtext3ds::FrameEnd(out);
      openFrames--;
    }
    if (target <= kMaxNodes) current = depthMatrices[target];
  }

  void ReadTrack(ByteCursor& c, std::vector<Key3ds>* keys, int values, bool rotation) {
    for (int i = 0; i < 5; i++) ChunkU16(c);
    uint32_t count = ChunkU16(c);
    ChunkU16(c);
    Quaternion accumulated{1, 0, 0, 0};
    for (uint32_t k = 0; k < count && c.Has(6); k++) {
      Key3ds key;
      key.frame = static_cast<int32_t>(ChunkU32(c));
      uint16_t flags = ChunkU16(c);
      for (int bit = 0; bit < 5; bit++) {  // tension, continuity, bias, ease to, ease from
        if (flags & (1 << bit)) ChunkF32(c);
      }
      float read[4] = {0, 0, 0, 0};
      for (int v = 0; v < values; v++) read[v] = ChunkF32(c);
      if (rotation) {
        Quaternion turn = FromRotation(-read[1], -read[3], -read[2], read[0]);
        accumulated = k == 0 ? turn : Multiply(accumulated, turn);
        key.values[0] = accumulated.w;
        key.values[1] = accumulated.x;
        key.values[2] = accumulated.y;
        key.values[3] = accumulated.z;
      } else {
        key.values[0] = read[0];
        key.values[1] = read[2];
        key.values[2] = read[1];
      }
      if (keys) keys->push_back(key);
    }
  }

  void ReadObjectNode(ByteCursor& chunk) {
    KeyframeTrack3ds track;
    bool instance = false;
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      switch (id) {
        case kNodeHeader: {
          track.name = ChunkName(c, kMaxName);
          if (track.name == "$$$DUMMY") break;
          ChunkU16(c);
          ChunkU16(c);
          uint16_t parent = ChunkU16(c);
          if (pass == 1) {
            if (nodeCounter < kMaxNodes) {
              parents[nodeCounter] = parent == 0xFFFF ? -1 : static_cast<int16_t>(parent);
              if (parents[nodeCounter] >= kMaxNodes) parents[nodeCounter] = -1;
            }
            nodeCounter++;
          }
          break;
        }
        case kInstanceName: ChunkName(c, kMaxName); instance = true; break;
        case kPivot:
          if (pass == 1 && nodeCounter >= 1 && nodeCounter <= kMaxNodes) {
            float x = ChunkF32(c), y = ChunkF32(c), z = ChunkF32(c);
            float* pivot = pivots[nodeCounter - 1];
            pivot[0] = x;
            pivot[1] = z;
            pivot[2] = y;
          }
          break;
        case kPositionTrack: ReadTrack(c, &track.positions, 3, false); break;
        case kRotationTrack: ReadTrack(c, &track.rotations, 4, true); break;
        case kScaleTrack: ReadTrack(c, &track.scales, 3, false); break;
        case kNodeId: track.nodeId = ChunkU16(c); break;
        default: break;
      }
    });
    if (pass == 2 && !instance && tracks.size() < kMaxNodes) tracks.push_back(std::move(track));
  }

  void ReadMain(ByteCursor& chunk) {
    WalkChunks(chunk, [&](uint16_t id, ByteCursor& c) {
      if (id == kEditor) {
        WalkChunks(c, [&](uint16_t inner, ByteCursor& e) {
          if (inner == kObject) ReadObject(e);
          else if (inner == kMaterial) ReadMaterial(e);
        });
        if (pass == 2) {
          for (; openFrames > 0; openFrames--) xtext3ds::FrameEnd(out);
        }
      } else if (id == kKeyframer) {
        WalkChunks(c, [&](uint16_t inner, ByteCursor& k) {
          if (inner == kObjectNode) ReadObjectNode(k);
        });
      }
    });
  }

  void Pass(int which) {
    pass = which;
    out.clear();
    tracks.clear();
    objectCount = 0;
    openFrames = 0;
    current = Identity();
    if (pass == 1) nodeCounter = 0;
    if (pass == 2) xtext3ds::Header(out);
    size_t position = 0;
    while (size - position >= 6) {
      ByteCursor header(bytes, size);
      header.Seek(position);
      if (header.U16LE() != kMain) break;
      uint32_t length = header.U32LE();
      if (length < 6) break;
      size_t end = length > size - position ? size : position + length;
      ByteCursor content(bytes, end);
      content.Seek(position + 6);
      ReadMain(content);
      position = end;
    }
    if (pass == 2) xtext3ds::AnimationSet(out, tracks);
  }
};

}  // namespace

int32_t Convert3dsImage(const uint8_t* bytes, size_t size, std::string& out) {
  if (size < 6 || bytes[0] != (kMain & 0xFF) || bytes[1] != (kMain >> 8)) {
    out.clear();  // not a 3DS file: the .x text has the header and nothing else
    xtext3ds::Header(out);
    return 0;
  }
  auto converter = std::make_unique<Converter>();
  converter->bytes = bytes;
  converter->size = size;
  converter->Reset();
  converter->Pass(1);
  converter->Pass(2);
  out = std::move(converter->out);
  return 0;
}

int32_t Convert3dsToX(const char* source, const char* destination) {
  std::string bytes;
  if (!PlatformReadWholeFile(source, SIZE_MAX, &bytes)) return -4;
  std::string text;
  int32_t result = Convert3dsImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text);
  if (result != 0) return result;
  // A destination that cannot be written is left as it was; the result stays 0, so callers
  // that need the file check that it is there.
  XWriteFileReplacing(destination, text);
  return 0;
}
