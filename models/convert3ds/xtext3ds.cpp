// The 3DS converter's .x text output: header, materials, frames, meshes with normals and
// texture coordinates, and the animation set, each as the fixed lines the .x reader expects.
#include "models/convert3ds/convert3ds_local.h"
#include "models/models_local.h"

namespace xtext3ds {
namespace {

void Line(std::string& out, std::string_view text) {
  out.append(text);
  out += '\n';
}

// Appends numbers joined by `separator`, then `end`.
void Numbers(std::string& out, const float* values, int count, const char* separator,
             const char* end) {
  // Joins the values with the separator, then adds the ending and a newline: three values a, b, c
  // with ", " and ";;" give "a, b, c;;".
  for (int i = 0; i < count; i++) {
    if (i) out += separator;
    XAppendFloat(out, values[i]);
  }
  out += end;
  out += '\n';
}

}  // namespace

// Works byte by byte, so each byte of a multi-byte character becomes its own '_'. For example,
// "Box 01" gives "Box_01", and an empty name stays empty.
std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return safe;
}

void Header(std::string& out) {
  for (const char* line : {"xof 0302txt 0064", "Header {", "1;", "0;", "1;", "}", ""})
    Line(out, line);
}

void Material(std::string& out, std::string_view name, const float face[4], float power,
              const float specular[3], const float emissive[3], bool textured,
              std::string_view textureFile) {
  // MaterialList refers back to this element as "x3ds_mat_" plus the same safe name, so both must
  // build the name the same way.
  Line(out, "Material x3ds_mat_" + SafeName(name) + " {");
  Numbers(out, face, 4, ", ", ";;");
  // With a single value the separator is never used, and the line is just the power followed by
  // ";".
  Numbers(out, &power, 1, "", ";");
  Numbers(out, specular, 3, ", ", ";;");
  Numbers(out, emissive, 3, ", ", ";;");
  if (textured) {
    Line(out, "TextureFilename {");
    out += '"';
    // The .x text has no escapes: a quote inside the name would end the string early.
    for (char c : textureFile) out += c == '"' ? '\'' : c;
    out += "\";\n";
    Line(out, "}");
  }
  Line(out, "}");
  Line(out, "");
}

void FrameHeader(std::string& out, std::string_view name) {
  Line(out, "Frame x3ds_" + SafeName(name) + " {");
}

void FrameEnd(std::string& out) {
  Line(out, "}");
  Line(out, "");
}

void FrameTransform(std::string& out, const Matrix4& matrix) {
  Line(out, "FrameTransformMatrix {");
  // Rows 0 to 2 end with "," and row 3 with ";;", so the 16 numbers form one list in row order.
  for (int row = 0; row < 4; row++) Numbers(out, matrix.m[row], 4, ", ", row < 3 ? "," : ";;");
  Line(out, "}");
}

void MeshHeader(std::string& out, std::string_view name) {
  Line(out, "Mesh " + SafeName(name) + " {");
}

void MeshEnd(std::string& out) { Line(out, "}"); }

void VectorList(std::string& out, const std::vector<float>& xyz) {
  // Leftover values beyond a whole multiple of three are dropped. An empty list writes only "0;".
  size_t count = xyz.size() / 3;
  XAppendInt(out, static_cast<long long>(count));
  out += ";\n";
  // Each vector is written as "x; y; z", followed by ";," on every line but the last, which ends
  // with ";;".
  for (size_t i = 0; i < count; i++) Numbers(out, &xyz[i * 3], 3, "; ", i + 1 < count ? ";," : ";;");
}

void FaceList(std::string& out, const std::vector<uint32_t>& corners) {
  size_t count = corners.size() / 3;
  XAppendInt(out, static_cast<long long>(count));
  out += ";\n";
  // Every face has exactly three corners and is written as "3;a,b,c". Leftover indices beyond a
  // whole multiple of three are dropped.
  for (size_t i = 0; i < count; i++) {
    out += "3;";
    for (int k = 0; k < 3; k++) {
      if (k) out += ',';
      XAppendInt(out, corners[i * 3 + k]);
    }
    out += i + 1 < count ? ";,\n" : ";;\n";
  }
}

void MaterialList(std::string& out, const std::vector<std::string>& materialNames,
                  const std::vector<uint32_t>& faceEntries) {
  Line(out, "MeshMaterialList {");
  // The material count comes first, then the count of face entries, then the entries themselves,
  // separated by ",\n" and ending with ";;".
  XAppendInt(out, static_cast<long long>(materialNames.size()));
  out += ";\n";
  XAppendInt(out, static_cast<long long>(faceEntries.size()));
  out += ";\n";
  for (size_t i = 0; i < faceEntries.size(); i++) {
    XAppendInt(out, faceEntries[i]);
    out += i + 1 < faceEntries.size() ? ",\n" : ";;\n";
  }
  // Each reference names an element written by Material, so it needs a matching Material call for
  // that name.
  for (const std::string& name : materialNames) Line(out, "{x3ds_mat_" + SafeName(name) + "}");
  Line(out, "}");
  Line(out, "");
}

void TextureCoordinates(std::string& out, const std::vector<float>& uv) {
  size_t count = uv.size() / 2;
  XAppendInt(out, static_cast<long long>(count));
  out += ";\n";
  for (size_t i = 0; i < count; i++) {
    // The v value is written as 1 - v, so a v of 0.25 comes out as 0.75.
    float pair[2] = {uv[i * 2], 1.0f - uv[i * 2 + 1]};
    Numbers(out, pair, 2, ";", i + 1 < count ? ";," : ";;");
  }
}

namespace {

// One AnimationKey block: type, count, and per key "frame; values-count; values;;" followed
// by ',' or ';'.
void KeyBlock(std::string& out, int type, const std::vector<Key3ds>& keys, int valueCount) {
  // The type is 0 for rotation, 1 for scale and 2 for position. For example, a position key at
  // frame 10 of (1, 2, 3) gives "10; 3; 1, 2, 3;;,", and the last key ends with ";;;".
  Line(out, "AnimationKey {");
  XAppendInt(out, type);
  out += ";\n";
  XAppendInt(out, static_cast<long long>(keys.size()));
  out += ";\n";
  for (size_t i = 0; i < keys.size(); i++) {
    XAppendInt(out, keys[i].frame);
    out += "; ";
    XAppendInt(out, valueCount);
    out += "; ";
    for (int v = 0; v < valueCount; v++) {
      if (v) out += ", ";
      XAppendFloat(out, keys[i].values[v]);
    }
    out += i + 1 < keys.size() ? ";;,\n" : ";;;\n";
  }
  Line(out, "}");
}

}  // namespace

void AnimationSet(std::string& out, const std::vector<KeyframeTrack3ds>& tracks) {
  // With no tracks, nothing is written at all, not even an empty set.
  if (tracks.empty()) return;
  Line(out, "AnimationSet x3ds_animset_0 {");
  int written = 0;
  for (const KeyframeTrack3ds& track : tracks) {
    // Skipped tracks do not advance the counter, so the animation names stay consecutive.
    if (XSameWord(track.name, "$$$DUMMY")) continue;
    Line(out, "Animation x3ds_anim_" + std::to_string(written++) + " {");
    // The reference uses the same "x3ds_" plus safe name that FrameHeader gives the frame.
    Line(out, "{x3ds_" + SafeName(track.name) + "}");
    if (!track.rotations.empty()) KeyBlock(out, 0, track.rotations, 4);
    // Only a track with exactly one scale key of (1, 1, 1) leaves out its scale block. Two such
    // keys are still written.
    bool unitScale = track.scales.size() == 1 && track.scales[0].values[0] == 1.0f &&
                     track.scales[0].values[1] == 1.0f && track.scales[0].values[2] == 1.0f;
    if (!track.scales.empty() && !unitScale) KeyBlock(out, 1, track.scales, 3);
    if (!track.positions.empty()) KeyBlock(out, 2, track.positions, 3);
    Line(out, "}");
  }
  Line(out, "}");
}

}  // namespace xtext3ds
