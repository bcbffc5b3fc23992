// The .x text writer: data objects built member by member and written in the standard text
// layout, with numbers formatted the same whatever the process locale is.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "models/models_local.h"
#include "platform/file_replace.h"

namespace {

const char kTextHeader[] = "xof 0302txt 0032\n";

// Two spaces per level; an indent of 0 appends nothing.
void Indent(std::string& out, int indent) { out.append(static_cast<size_t>(indent) * 2, ' '); }

// Walks an object's packed little-endian data in template order and appends the text form to
// `out`. The cursor advances as members are written, so the caller can check afterwards that every
// byte was consumed.
struct InlineWriter {
  const XFile& file;
  const XObject* object;
  ByteCursor& cursor;
  std::string& out;

  // Reads one scalar of type `prim` and appends it as text. `integer` receives the raw unsigned
  // value so Struct can keep it as a possible array count. Returns false on short data or a string
  // index with no string.
  bool Value(XPrim prim, uint32_t& integer) {
    switch (prim) {
      case XPrim::Word: case XPrim::Sword:
        if (cursor.error || cursor.Remaining() < 2) return false;
        integer = cursor.U16LE();
        // For Sword, the bytes FF FF read as 65535 and print as -1.
        XAppendInt(out, prim == XPrim::Sword ? static_cast<int16_t>(integer) : integer);
        return true;
      case XPrim::Char: case XPrim::Uchar: case XPrim::Byte:
        if (cursor.Remaining() < 1) return false;
        integer = cursor.U8();
        XAppendInt(out, integer);
        return true;
      case XPrim::Dword: case XPrim::Sdword:
        // The read comes first and the error flag is checked afterwards, so a short read still
        // surfaces through the return value.
        integer = cursor.U32LE();
        XAppendInt(out, prim == XPrim::Sdword ? static_cast<int32_t>(integer)
                                              : static_cast<long long>(integer));
        return !cursor.error;
      case XPrim::Float:
        XAppendFloat(out, cursor.F32LE());
        return !cursor.error;
      case XPrim::Double: {
        // The low word comes first, matching the byte order AddU32 produces.
        uint64_t bits = cursor.U32LE();
        bits |= static_cast<uint64_t>(cursor.U32LE()) << 32;
        double value;
        std::memcpy(&value, &bits, 8);
        XAppendFloat(out, value);
        return !cursor.error;
      }
      case XPrim::String: {
        uint32_t index = cursor.U32LE();
        // Strings are stored as indices into `object->strings`, as AddString records them.
        if (cursor.error || index >= object->strings.size()) return false;
        out += '"';
        for (char c : object->strings[index]) out += c == '"' ? '\'' : c;  // no escapes in .x
        out += '"';
        return true;
      }
      // Template members are expanded by Struct and never reach here.
      case XPrim::Template: return false;
    }
    return false;
  }

  // Writes one template instance on the current line: every member followed by ';', array
  // elements separated by ','. With `lineIndent` >= 0, each member of this level goes on a
  // line of its own and the elements of struct arrays too.
  bool Struct(const XTemplate& templ, int depth, int lineIndent) {
    if (depth > 200) return false;  // as deep as the reader accepts
    // Values of non-array members, kept by name so that a later array can take its length from an
    // earlier member through XArrayCount.
    XScalars values;
    for (const XMember& member : templ.members) {
      if (lineIndent >= 0) Indent(out, lineIndent);
      uint64_t count = 1;
      if (member.isArray && !XArrayCount(member, values, count)) return false;
      // Bounds the element loop by the bytes left, so a huge count read from the data fails here
      // instead of looping.
      if (member.isArray && count > cursor.Remaining() + 1) return false;
      // Only the outermost level puts struct-array elements on separate lines; nested structs get
      // -1 and stay inline.
      bool structArray = member.prim == XPrim::Template && member.isArray && lineIndent >= 0;
      for (uint64_t i = 0; i < count; i++) {
        if (structArray && i > 0) Indent(out, lineIndent);
        if (member.prim == XPrim::Template) {
          if (!Struct(file.templates[member.templateIndex], depth + 1, -1)) return false;
        } else {
          uint32_t integer = 0;
          if (!Value(member.prim, integer)) return false;
          if (!member.isArray) values.Add(member.name, integer);
        }
        if (i + 1 < count) {
          out += ',';
          if (structArray) out += '\n';
        }
      }
      // An array member with values 1, 2 and 3 is written as "1,2,3;".
      out += ';';
      if (lineIndent >= 0) out += '\n';
    }
    return true;
  }
};

}  // namespace

// to_chars ignores the process locale; 1.5 gives "1.500000". Infinities and NaN are written as 0.
void XAppendFloat(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  // -0.0 compares equal to 0.0, so this assignment drops the sign.
  if (value == 0.0) value = 0.0;  // no "-0.000000"
  char digits[64];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value,
                                 std::chars_format::fixed, 6);
  // A magnitude with more digits than the buffer holds, such as 1e70, makes to_chars fail and is
  // written as zero.
  if (ec != std::errc()) {
    out += "0.000000";
    return;
  }
  out.append(digits, end);
}

// Any long long needs at most 20 characters, which fits in the 24-byte buffer.
void XAppendInt(std::string& out, long long value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

XTextWriter::XTextWriter() {
  // The header is parsed into `file_` and also starts the output text, followed by a blank line.
  XReadMemory(kTextHeader, sizeof kTextHeader - 1, file_);
  text_ = kTextHeader;
  text_ += '\n';
}

XObject* XTextWriter::CreateObject(std::string_view type, std::string_view name) {
  // The XObject is owned by `file_.objects`, and the returned pointer stays valid for the writer's
  // lifetime.
  auto object = std::make_unique<XObject>();
  object->type = std::string(type);
  object->name = std::string(name);
  file_.objects.push_back(std::move(object));
  return file_.objects.back().get();
}

void XTextWriter::AddU32(XObject* object, uint32_t value) {
  // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
  for (int i = 0; i < 4; i++) object->data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void XTextWriter::AddFloat(XObject* object, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AddU32(object, bits);
}

void XTextWriter::AddString(XObject* object, std::string_view text) {
  // The data holds the string's index, not its text; Value looks it up again when writing.
  AddU32(object, static_cast<uint32_t>(object->strings.size()));
  object->strings.emplace_back(text);
}

void XTextWriter::AddChild(XObject* parent, XObject* child) {
  parent->children.push_back(XChild{child, false, {}});
}

void XTextWriter::AddReference(XObject* parent, std::string_view name) {
  // A reference is written as `{name}` and needs no object.
  parent->children.push_back(XChild{nullptr, true, std::string(name)});
}

bool XTextWriter::Write(const XObject* object) {
  // On failure the text is cut back to this mark, so a half-written object never stays in the
  // output.
  size_t mark = text_.size();
  if (!WriteObject(object, 0)) {
    text_.resize(mark);
    return false;
  }
  text_ += '\n';
  return true;
}

bool XTextWriter::WriteObject(const XObject* object, int indent) {
  int index = XFindTemplate(file_, object->type);
  // An object whose type has no template cannot be written.
  if (index < 0) return false;
  Indent(text_, indent);
  text_ += object->type;
  if (!object->name.empty()) {
    text_ += ' ';
    text_ += object->name;
  }
  text_ += " {\n";
  ByteCursor cursor = XObjectData(*object);
  if (!WriteMembers(file_.templates[index], cursor, object, indent + 1)) return false;
  // Data left over beyond what the template describes makes the object fail.
  if (cursor.Remaining() != 0) return false;
  for (const XChild& child : object->children) {
    if (child.isReference) {
      Indent(text_, indent + 1);
      text_ += '{';
      text_ += child.referenceName;
      text_ += "}\n";
    } else if (!WriteObject(child.object, indent + 1)) {
      return false;
    }
  }
  Indent(text_, indent);
  text_ += "}\n";
  return true;
}

bool XTextWriter::WriteMembers(const XTemplate& templ, ByteCursor& cursor,
                               const XObject* object, int indent) {
  InlineWriter writer{file_, object, cursor, text_};
  return writer.Struct(templ, 0, indent);
}

bool XTextWriter::SaveTo(const char* path, std::string* whyNot) const { return XWriteFileReplacing(path, text_, whyNot); }

bool XWriteFileReplacing(const char* path, std::string_view bytes, std::string* whyNot) {
  std::string why;
  if (PlatformReplaceFile(path, bytes.data(), bytes.size(), false, &why)) return true;
  // The message prefixes the path to the platform's reason.
  if (whyNot != nullptr) *whyNot = std::string("cannot write ") + path + ": " + why;
  return false;
}
