// Test helpers of the models tests: the cube fixture in text and binary .x, the binary token
// writer, the 3DS chunk writer and scene, temporary folders, the fake host and tree dumps.
#include "tests/models/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/device3d_record.h"

namespace {

const double kCubeVertices[] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
// Each cube face is a quad of four corner numbers into kCubeVertices, which holds eight corners of
// three coordinates each; loaded and triangulated, six quads give the 36 indices the tests expect.
const uint32_t kCubeFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {2, 3, 7, 6}, {0, 3, 7, 4}, {1, 2, 6, 5}};

// The callback lambdas capture nothing and reach the running test's lists only through this
// pointer, so it is valid only while a FakeHost lives.
FakeHost* gFake = nullptr;  // the host of the running test

}  // namespace

std::string CubeText() {
  std::string text = "xof 0302txt 0032\n"
                     "// a cube one frame to the right\n"
                     "Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0;0;0;; 0;0;0;;\n"
                     "  TextureFilename { \"wood.tga\"; } }\n"
                     "Frame Box {\n"
                     "  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1;; }\n"
                     "  Mesh BoxMesh {\n    8;\n";
  for (int i = 0; i < 8; i++) {
    char line[64];
    // A .x list separates entries with commas and closes with a semicolon, so the last corner, i =
    // 7, prints as "    -1;1;1;;".
    std::snprintf(line, sizeof line, "    %g;%g;%g;%s\n", kCubeVertices[i * 3],
                  kCubeVertices[i * 3 + 1], kCubeVertices[i * 3 + 2], i < 7 ? "," : ";");
    text += line;
  }
  text += "    6;\n";
  for (int f = 0; f < 6; f++) {
    char line[64];
    std::snprintf(line, sizeof line, "    4;%u,%u,%u,%u;%s\n", kCubeFaces[f][0], kCubeFaces[f][1],
                  kCubeFaces[f][2], kCubeFaces[f][3], f < 5 ? "," : ";");
    text += line;
  }
  // One material, six faces, every face given material 0, which refers to Red by name.
  text += "    MeshMaterialList { 1; 6; 0,0,0,0,0,0;; {Red} }\n  }\n}\n";
  return text;
}

// Produces the same cube, material and transform as CubeText, but as binary tokens; doubles
// selects the 64-bit float header and float width.
std::string CubeBinary(bool doubles) {
  BinaryXWriter x(doubles);
  // Eleven floats in the order of the text version: RGBA 1,0,0,1, power 5, then two black colours
  // of three each.
  x.Name("Material").Name("Red").Open().Floats({1, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0});
  x.Name("TextureFilename").Open().String("wood.tga").Close().Close();
  x.Name("Frame").Name("Box").Open();
  x.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
  x.Close();
  x.Name("Mesh").Name("BoxMesh").Open().Ints({8});
  x.Floats(std::vector<double>(std::begin(kCubeVertices), std::end(kCubeVertices)));
  // The face list starts with its count, 6, then for each face the corner count 4 and its four
  // indices, giving 1 + 6 × 5 = 31 integers.
  std::vector<uint32_t> faces = {6};
  for (const auto& face : kCubeFaces) {
    faces.push_back(4);
    faces.insert(faces.end(), std::begin(face), std::end(face));
  }
  x.Ints(faces);
  x.Name("MeshMaterialList").Open().Ints({1, 6, 0, 0, 0, 0, 0, 0}).Reference("Red").Close();
  x.Close().Close();
  return x.Bytes();
}

BinaryXWriter::BinaryXWriter(bool doubles) : doubles_(doubles) {
  // The 16-byte header has no newline, and its last four characters give the float width that
  // Floats must match.
  bytes_ = doubles ? "xof 0302bin 0064" : "xof 0302bin 0032";
}

void BinaryXWriter::U16(uint16_t v) {
  // Little-endian: 0x1234 goes out as 0x34 then 0x12. U32 puts its low half first, so every
  // multi-byte value is little-endian.
  bytes_ += static_cast<char>(v & 0xFF);
  bytes_ += static_cast<char>(v >> 8);
}

void BinaryXWriter::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v & 0xFFFF));
  U16(static_cast<uint16_t>(v >> 16));
}

BinaryXWriter& BinaryXWriter::Token(uint16_t token) {
  U16(token);
  return *this;
}

BinaryXWriter& BinaryXWriter::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.append(bytes.begin(), bytes.end());
  return *this;
}

BinaryXWriter& BinaryXWriter::Name(const std::string& text) {
  U16(1);
  // The length counts only the name's own bytes, and no terminator follows.
  U32(static_cast<uint32_t>(text.size()));
  bytes_ += text;
  return *this;
}

BinaryXWriter& BinaryXWriter::String(const std::string& text) {
  U16(2);
  U32(static_cast<uint32_t>(text.size()));
  bytes_ += text;
  // The string's length covers only its text; this separate token follows the bytes.
  U16(20);
  return *this;
}

BinaryXWriter& BinaryXWriter::Open() { return Token(10); }
BinaryXWriter& BinaryXWriter::Close() { return Token(11); }

BinaryXWriter& BinaryXWriter::Ints(const std::vector<uint32_t>& values) {
  U16(6);
  U32(static_cast<uint32_t>(values.size()));
  for (uint32_t v : values) U32(v);
  return *this;
}

BinaryXWriter& BinaryXWriter::Floats(const std::vector<double>& values) {
  U16(7);
  U32(static_cast<uint32_t>(values.size()));
  for (double v : values) {
    // Each double is written as its 8 raw bytes, low word first. Otherwise it is narrowed to a
    // float and written as 4 bytes, so values not exact in float lose precision.
    if (doubles_) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      U32(static_cast<uint32_t>(bits));
      U32(static_cast<uint32_t>(bits >> 32));
    } else {
      float f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      U32(bits);
    }
  }
  return *this;
}

BinaryXWriter& BinaryXWriter::Reference(const std::string& name) {
  // A reference is a name wrapped in open and close tokens.
  return Open().Name(name).Close();
}

Writer3ds& Writer3ds::Begin(uint16_t id) {
  U16(id);
  // Records where the length field starts so End can fill it in later. Each End must pair with an
  // earlier Begin, innermost first.
  open_.push_back(bytes_.size());
  return U32(0);
}

Writer3ds& Writer3ds::End() {
  size_t at = open_.back();
  open_.pop_back();
  // The length covers the whole chunk, including its 2-byte id and 4-byte length. For example,
  // Begin(0x4000).Text("o").End() puts the field at offset 2 and grows bytes_ to 8, so the length
  // is 8 − 2 + 2 = 8: 6 header bytes plus "o" and its zero.
  uint32_t length = static_cast<uint32_t>(bytes_.size() - at + 2);
  for (int i = 0; i < 4; i++) bytes_[at + i] = static_cast<char>(length >> (8 * i));
  return *this;
}

Writer3ds& Writer3ds::U8(uint8_t v) {
  bytes_ += static_cast<char>(v);
  return *this;
}

Writer3ds& Writer3ds::U16(uint16_t v) { return U8(v & 0xFF).U8(static_cast<uint8_t>(v >> 8)); }

Writer3ds& Writer3ds::U32(uint32_t v) {
  return U16(static_cast<uint16_t>(v & 0xFFFF)).U16(static_cast<uint16_t>(v >> 16));
}

Writer3ds& Writer3ds::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}

Writer3ds& Writer3ds::Text(const std::string& text) {
  bytes_ += text;
  // Names are zero-terminated C strings.
  return U8(0);
}

namespace {

// A keyframer track chunk: header, then per key (frame, flags, extra floats, values).
void Track(Writer3ds& w, uint16_t id, const std::vector<std::vector<float>>& keys, bool keyFlags) {
  w.Begin(id);
  // Ten zero header bytes. The key count is then written as two halves, its value and a zero,
  // which equals U32(count) for counts below 65536.
  for (int i = 0; i < 5; i++) w.U16(0);
  w.U16(static_cast<uint16_t>(keys.size())).U16(0);
  for (size_t k = 0; k < keys.size(); k++) {
    // Keys fall on frames 0, 10, 20 and so on, which is why the second rotation key loads at time
    // 10.
    w.U32(static_cast<uint32_t>(k * 10));
    // With keyFlags every key carries tension and bias floats (bits 0 and 2).
    w.U16(keyFlags ? 5 : 0);
    // These floats sit between the flags and the values; KeyFlagFloatsAreSkipped requires the
    // converter to pass over them.
    if (keyFlags) w.F32(99.0f).F32(-99.0f);
    for (float v : keys[k]) w.F32(v);
  }
  w.End();
}

void Node(Writer3ds& w, const std::string& name, uint16_t parent, bool keyFlags,
          bool withRotation) {
  w.Begin(0xB002);
  // Gives 0 for a node without a parent and 1 otherwise, so the two nodes of SceneWith3ds differ.
  w.Begin(0xB030).U16(parent == 0xFFFF ? 0 : 1).End();
  // 0xFFFF as the parent marks a top-level node; knob's parent 0 refers to the first node written,
  // door-1.
  w.Begin(0xB010).Text(name).U16(0).U16(0).U16(parent).End();
  w.Begin(0xB013).F32(0).F32(0).F32(0).End();
  Track(w, 0xB020, {{1, 2, 3}}, keyFlags);
  if (withRotation) {
    // Two quarter turns about the file's z axis: accumulated, the second key is a half turn.
    Track(w, 0xB021, {{1.5707964f, 0, 0, 1}, {1.5707964f, 0, 0, 1}}, keyFlags);
  }
  // A unit scale key, which the conversion test expects to produce no scale AnimationKey.
  Track(w, 0xB022, {{1, 1, 1}}, keyFlags);
  w.End();
}

}  // namespace

std::string SceneWith3ds(bool keyFlags) {
  Writer3ds w;
  w.Begin(0x4D4D).Begin(0x3D3D);
  w.Begin(0xAFFF);
  w.Begin(0xA000).Text("wood").End();
  // Orange 255,128,0 becomes 1.000000, 0.501961 (128 / 255), 0.000000 in the converted material.
  w.Begin(0xA020).Begin(0x0011).U8(255).U8(128).U8(0).End().End();
  w.Begin(0xA040).Begin(0x0030).U16(40).End().End();
  w.Begin(0xA200).Begin(0x0030).U16(100).End().Begin(0xA300).Text("wood.png").End().End();
  w.End();
  // The 0xFFFFFFFF is body data, not the header; End patches the real length of 14, so a reader
  // that skips by length steps over it.
  w.Begin(0x1234).U32(0xFFFFFFFF).U32(7).End();  // an unknown chunk, skipped by its length
  w.Begin(0x4000).Text("door-1").Begin(0x4100);
  w.Begin(0x4110).U16(8);
  const float corners[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0},
                               {0, 0, 6}, {2, 0, 6}, {2, 4, 6}, {0, 4, 6}};
  for (const auto& c : corners) w.F32(c[0]).F32(c[1]).F32(c[2]);
  w.End();
  const uint16_t faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  w.Begin(0x4120).U16(12);
  // The fourth value of each face, 7, is its flags word.
  for (const auto& f : faces) w.U16(f[0]).U16(f[1]).U16(f[2]).U16(7);
  // The material chunk is nested inside the still-open face chunk and assigns all 12 faces to
  // "wood".
  w.Begin(0x4130).Text("wood").U16(12);
  for (uint16_t i = 0; i < 12; i++) w.U16(i);
  w.End().End();
  w.Begin(0x4140).U16(8);
  // Every corner gets (0, 0.5) except corner 7, which gets (0.25, 0.25); with v turned as 1 − v,
  // it appears as 0.250000;0.750000.
  for (int i = 0; i < 8; i++) w.F32(i == 7 ? 0.25f : 0.0f).F32(i == 7 ? 0.25f : 0.5f);
  w.End();
  // Local matrix: identity axes, translation (10, 20, 30) in the file's z-up space.
  w.Begin(0x4160);
  // Nine axis floats forming an identity, then the translation.
  for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 10.f, 20.f, 30.f}) w.F32(v);
  w.End();
  w.End().End();  // 4100, 4000
  w.Begin(0x4000).Text("knob").Begin(0x4100);
  // Three corners, (0,0,0), (1,0,0) and (0,1,0), and one face over them with flags 0.
  w.Begin(0x4110).U16(3).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).End();
  w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0).End();
  w.End().End();
  w.End();  // 3D3D
  w.Begin(0xB000);
  w.Begin(0xB008).U32(0).U32(100).End();
  Node(w, "door-1", 0xFFFF, keyFlags, true);
  Node(w, "knob", 0, keyFlags, false);
  w.End();
  w.End();  // 4D4D
  return w.Bytes();
}

std::string TwoMaterials3ds(bool swapMaterials) {
  Writer3ds w;
  w.Begin(0x4D4D).Begin(0x3D3D);
  // Each material is its own chunk; only green carries a map, and the order of calls decides which
  // chunk comes last.
  auto material = [&w](const char* name, uint8_t r, uint8_t g, const char* map) {
    w.Begin(0xAFFF).Begin(0xA000).Text(name).End();
    w.Begin(0xA020).Begin(0x0011).U8(r).U8(g).U8(0).End().End();
    if (map) w.Begin(0xA200).Begin(0xA300).Text(map).End().End();
    w.End();
  };
  if (swapMaterials) material("green", 0, 255, "stripe.png");
  material("red", 255, 0, nullptr);
  if (!swapMaterials) material("green", 0, 255, "stripe.png");
  w.Begin(0x4000).Text("panel").Begin(0x4100);
  // Upright in the file's x-z plane (z is up there), seen from the front.
  const float corners[6][2] = {{-2, -1}, {0, -1}, {2, -1}, {-2, 1}, {0, 1}, {2, 1}};
  w.Begin(0x4110).U16(6);
  for (const auto& c : corners) w.F32(c[0]).F32(0).F32(c[1]);
  w.End();
  const uint16_t faces[4][3] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
  w.Begin(0x4120).U16(4);
  for (const auto& f : faces) w.U16(f[0]).U16(f[1]).U16(f[2]).U16(7);
  // Faces 0 and 1 go to red and 2 and 3 to green, giving the expected per-face list 0,0,1,1.
  w.Begin(0x4130).Text("red").U16(2).U16(0).U16(1).End();
  w.Begin(0x4130).Text("green").U16(2).U16(2).U16(3).End();
  w.End();
  w.End().End().End().End();  // 4100, 4000, 3D3D, 4D4D
  return w.Bytes();
}

TempFolder::TempFolder() {
  char pattern[] = "/tmp/qv-models-XXXXXX";
  const char* made = mkdtemp(pattern);
  // mkdtemp fills in the X's in place. On failure the folder falls back to /tmp, which the
  // destructor then leaves alone.
  path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* handle = std::fopen(path.c_str(), "wb");
  if (!handle) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), handle) == bytes.size();
  // fclose is checked too, so an error found only when flushing buffered data still returns false.
  return std::fclose(handle) == 0 && ok;
}

FakeHost::FakeHost() {
  gFake = this;
  // A recording device is installed and its call record emptied, so each test sees only its own
  // device calls.
  Device3dInstall(Device3dOpenRecorder());
  Device3dRecordClearCalls();
  ModelsHost host{};
  host.GetTextureByFile = [](const char* name, int32_t) -> int32_t {
    gFake->log.push_back(std::string("file ") + name);
    for (size_t i = 0; i < gFake->files.size(); i++) {
      // Listed files get 100 plus their position, so a sole entry gives 100; unlisted names give
      // −1 but are still logged.
      if (gFake->files[i] == name) return static_cast<int32_t>(100 + i);
    }
    return -1;
  };
  host.GetColorTexture = [](uint32_t rgb) -> int32_t {
    char line[32];
    std::snprintf(line, sizeof line, "colour %06X", rgb);
    gFake->log.push_back(line);
    // The number depends only on the colour: 1000 + rgb % 997, which is what the two-material test
    // recomputes for red.
    return static_cast<int32_t>(1000 + rgb % 997);
  };
  host.ReleaseTexture = [](int32_t number, int32_t) {
    gFake->log.push_back("release " + std::to_string(number));
  };
  host.TextureIsCached = [](int32_t) { return true; };
  host.SetDeviceTexture = [](int32_t number) {
    Device3dActive().SetTexture(static_cast<Device3dTexture>(number));
  };
  host.AddChecklistEntry = [](int32_t value, const char* text) {
    // Once checklistCapacity entries are held, further entries are refused with false.
    if (static_cast<int>(gFake->checklist.size()) >= gFake->checklistCapacity) return false;
    gFake->checklist.emplace_back(value, text);
    return true;
  };
  // Returns the string's own buffer, which stays valid only until temporaryFolder is reassigned.
  host.TemporaryFolder = [] { return gFake->temporaryFolder.c_str(); };
  ModelsInit(&host);
}

FakeHost::~FakeHost() {
  // Undoes the constructor in reverse order: callbacks first, then the device, then gFake.
  ModelsInit(nullptr);
  Device3dInstall(nullptr);
  gFake = nullptr;
}

bool MeshByName(ModelObject& model, const char* name, MeshView& view) {
  return model.GetModelMeshGeometry(name, view.vertices, view.vertexCount, view.indices,
                                    view.indexCount) == kModelOk;
}

namespace {

void DumpChain(const ModelNode* node, int depth, std::string& out) {
  for (; node; node = node->next) {
    char line[256];
    // %*s with width depth × 2 and an empty string indents each level by two spaces.
    std::snprintf(line, sizeof line, "%*s%s '%s' id %d", depth * 2, "",
                  node->kind == ModelNodeKind::Frame ? "frame" : "mesh", node->name, node->id);
    out += line;
    if (node->kind == ModelNodeKind::Frame) {
      const auto* frame = static_cast<const FrameNode*>(node);
      for (int i = 0; i < 16; i++) {
        // Row i / 4, column i % 4, so the 16 values print row by row.
        std::snprintf(line, sizeof line, " %g", frame->local.m[i / 4][i % 4]);
        out += line;
      }
    } else {
      const auto* mesh = static_cast<const MeshNode*>(node);
      std::snprintf(line, sizeof line, " texture %d '%s' v", mesh->texture, mesh->textureName);
      out += line;
      for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        const MeshVertex& v = mesh->vertices[i];
        std::snprintf(line, sizeof line, " (%g %g %g | %g %g %g | %g %g)", v.x, v.y, v.z, v.nx,
                      v.ny, v.nz, v.u, v.v);
        out += line;
      }
      out += " i";
      for (uint32_t i = 0; i < mesh->indexCount; i++) out += " " + std::to_string(mesh->indices[i]);
    }
    out += '\n';
    // Children are printed right after their parent's line, one level deeper, before the loop
    // moves on to the next sibling.
    DumpChain(node->child, depth + 1, out);
  }
}

}  // namespace

std::string DumpTree(const ModelNode* root) {
  std::string out;
  DumpChain(root, 0, out);
  return out;
}
