// The .x reader: one token stream over text or binary bodies, templates (built in and declared
// in the file), data objects packed per template, and references resolved by name.
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "models/models_local.h"
#include "platform/files.h"

namespace {

// The standard templates the model loaders and savers use, declared in .x text; every read
// starts with them, and a file may declare more or redeclare these.
const char kBuiltInTemplates[] = R"(xof 0302txt 0032
template Header { WORD major; WORD minor; DWORD flags; }
template Vector { FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { FLOAT u; FLOAT v; }
template Matrix4x4 { array FLOAT matrix[16]; }
template ColorRGBA { FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { DWORD index; ColorRGBA indexColor; }
template Boolean { WORD truefalse; }
template Boolean2d { Boolean u; Boolean v; }
template MaterialWrap { Boolean u; Boolean v; }
template TextureFilename { STRING filename; }
template Material { ColorRGBA faceColor; FLOAT power; ColorRGB specularColor;
  ColorRGB emissiveColor; [...] }
template MeshFace { DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { DWORD nFaceWrapValues; array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { DWORD nTextureCoords; array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material] }
template MeshNormals { DWORD nNormals; array Vector normals[nNormals]; DWORD nFaceNormals;
  array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { DWORD nVertexColors; array IndexedColor vertexColors[nVertexColors]; }
template Mesh { DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces;
  array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { Matrix4x4 frameMatrix; }
template Frame { [...] }
template FloatKeys { DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { DWORD time; FloatKeys tfkeys; }
template AnimationKey { DWORD keyType; DWORD nKeys; array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { DWORD openclosed; DWORD positionquality; }
template Animation { [...] }
template AnimationSet { [Animation] }
)";

// Limits nesting two ways: ParseObject checks it for data objects inside data objects, and
// ParseMembers checks it for template members inside templates. Each recursive call adds one
// level, so a file nested deeper fails with a message instead of recursing without bound.
constexpr int kMaxObjectDepth = 200;   // nesting of data objects and of template members
// The header is "xof " followed by a version, a 4-byte format word at bytes 8 to 11 and a 4-byte
// float size at bytes 12 to 15. Binary positions in messages add these 16 bytes back so they count
// from the start of the file.
constexpr size_t kHeaderSize = 16;

// End marks the end of the body. Error is sticky. Other stands for punctuation that no value or
// object accepts, so only brace-counting loops pass over it.
enum class Tok : uint8_t { End, Error, Name, String, Integer, Float, Guid, OpenBrace,
                           CloseBrace, OpenBracket, CloseBracket, Comma, Semicolon, Other };

// For numbers, both integer and real are filled so callers can take either. text views the body,
// or a static keyword spelling, so it is valid only while that body lives; for a compressed file
// that is the inflated string in ParseImage.
struct Token {
  Tok kind = Tok::End;
  uint32_t integer = 0;
  double real = 0;
  std::string_view text;
  size_t offset = 0;  // where the token starts in the body
};

// Binary token numbers of the public .x format.
enum : uint16_t {
  // ReadBinary reads each id as a 16-bit little-endian value. The type keyword ids from
  // kBinTemplate onward are turned back into their words, so the parser treats text and binary
  // bodies alike.
  kBinName = 1, kBinString = 2, kBinInteger = 3, kBinGuid = 5, kBinIntegerList = 6,
  kBinFloatList = 7, kBinOpenBrace = 10, kBinCloseBrace = 11, kBinOpenParen = 12,
  kBinCloseParen = 13, kBinOpenBracket = 14, kBinCloseBracket = 15, kBinOpenAngle = 16,
  kBinCloseAngle = 17, kBinDot = 18, kBinComma = 19, kBinSemicolon = 20, kBinTemplate = 31,
  kBinWord = 40, kBinDword = 41, kBinFloat = 42, kBinDouble = 43, kBinChar = 44, kBinUchar = 45,
  kBinSword = 46, kBinSdword = 47, kBinVoid = 48, kBinLpstr = 49, kBinUnicode = 50,
  kBinCstring = 51, kBinArray = 52,
};

// A float given where an integer is expected is truncated; out of range it becomes a value
// no count check accepts.
uint32_t FloatToWord(double value) {
  // Values in this range pass through int64_t, so negatives wrap to their 32-bit pattern. For
  // example, -1.0 gives 0xFFFFFFFF and 3.9 gives 3. NaN fails both comparisons and also gives
  // 0xFFFFFFFF.
  if (value >= -2147483648.0 && value < 4294967296.0)
    return static_cast<uint32_t>(static_cast<int64_t>(value));
  return 0xFFFFFFFFu;
}

// Token stream over the body of a text or binary file; lists of the binary format come out
// one number at a time. Errors are sticky: after one, every token is Tok::Error.
class TokenStream {
 public:
  // binary selects ReadBinary over ReadText. doubles selects 8-byte floats in binary float lists,
  // the "0064" float size.
  TokenStream(const uint8_t* bytes, size_t size, bool binary, bool doubles)
      : in_(bytes, size), binary_(binary), doubles_(doubles) {}

  // This is a one-token lookahead. The token is read only on the first Peek and cached until Next
  // takes it, so repeated Peek calls never advance the stream.
  const Token& Peek() {
    if (!hasPeek_) {
      peek_ = binary_ ? ReadBinary() : ReadText();
      hasPeek_ = true;
    }
    return peek_;
  }
  // Copying the token to last_ makes Where report the token actually consumed, not one merely
  // peeked at.
  Token Next() {
    Peek();
    hasPeek_ = false;
    last_ = peek_;
    return peek_;
  }
  // Where the last token taken is, for messages: its line in a text body (its byte in a
  // binary one, counted from the file's start) and its text.
  std::string Where() const {
    std::string where;
    if (binary_) {
      where = "byte " + std::to_string(last_.offset + 16);
    } else {
      // The line number is found by counting newlines from the start of the body, and only when a
      // message is built.
      size_t line = 1;
      for (size_t i = 0; i < last_.offset && i < in_.size; i++) line += in_.data[i] == '\n';
      where = "line " + std::to_string(line);
    }
    if (last_.kind == Tok::End) return where + ", at the end of the file";
    std::string_view text = last_.text;
    // Punctuation tokens carry no text, so the single character at their offset is shown. In a
    // binary body that offset holds a token id, so nothing is shown.
    if (text.empty() && !binary_ && last_.offset < in_.size) text = View(last_.offset, last_.offset + 1);  // punctuation
    if (!text.empty()) where += ", at \"" + std::string(text.substr(0, 40)) + "\"";
    return where;
  }
  // This is an upper bound on the tokens still to come. Each token takes at least one byte, or it
  // is a number still owed by a binary list. ParseMembers uses it to reject array counts the input
  // cannot hold.
  size_t Remaining() const { return in_.Remaining() + listLeft_; }
  bool Failed() const { return failed_; }
  std::string error;

 private:
  // Only the first failure records its message and position, so the error reported is always the
  // earliest one. Setting last_ makes Where point at the failure rather than at the last good
  // token.
  Token Fail(const char* why) {
    Token token;
    token.kind = Tok::Error;
    if (!failed_) {
      error = why;
      token.offset = in_.pos;
      last_ = token;
    }
    failed_ = true;
    return token;
  }

  // Control characters, space and punctuation end a word. '.', '-' and '+' do not, so "-1.5e3" and
  // dotted names stay one word.
  static bool IsDelimiter(uint8_t c) {
    return c <= ' ' || c == '{' || c == '}' || c == '[' || c == ']' || c == '(' || c == ')' ||
           c == ',' || c == ';' || c == '<' || c == '>' || c == '"';
  }

  Token ReadText() {
    Token token;
    if (failed_) return Fail("");
    for (;;) {
      while (in_.pos < in_.size && in_.data[in_.pos] <= ' ') in_.pos++;
      token.offset = in_.pos;
      if (in_.pos >= in_.size) return token;  // Tok::End
      uint8_t c = in_.data[in_.pos];
      bool slashComment = c == '/' && in_.pos + 1 < in_.size && in_.data[in_.pos + 1] == '/';
      if (c == '#' || slashComment) {
        while (in_.pos < in_.size && in_.data[in_.pos] != '\n') in_.pos++;
        continue;
      }
      break;
    }
    size_t start = in_.pos;
    token.offset = start;
    uint8_t c = in_.data[in_.pos++];
    switch (c) {
      case '{': token.kind = Tok::OpenBrace; return token;
      case '}': token.kind = Tok::CloseBrace; return token;
      case '[': token.kind = Tok::OpenBracket; return token;
      case ']': token.kind = Tok::CloseBracket; return token;
      case ',': token.kind = Tok::Comma; return token;
      case ';': token.kind = Tok::Semicolon; return token;
      // These characters carry no meaning in data. Marking them Other makes every parsing context
      // reject them, except the loops that skip restrictions and unknown objects.
      case '(': case ')': case '>': token.kind = Tok::Other; return token;
      // A string has no escapes. It runs to the next quote, possibly across lines, and its text
      // excludes both quotes.
      case '"': {
        while (in_.pos < in_.size && in_.data[in_.pos] != '"') in_.pos++;
        if (in_.pos >= in_.size) return Fail("unterminated string");
        token.kind = Tok::String;
        token.text = View(start + 1, in_.pos);
        in_.pos++;
        return token;
      }
      // The text between the angle brackets becomes the GUID's text, without checking its
      // contents.
      case '<': {
        while (in_.pos < in_.size && in_.data[in_.pos] != '>') in_.pos++;
        if (in_.pos >= in_.size) return Fail("unterminated GUID");
        token.kind = Tok::Guid;
        token.text = View(start + 1, in_.pos);
        in_.pos++;
        return token;
      }
      default: break;
    }
    while (in_.pos < in_.size && !IsDelimiter(in_.data[in_.pos])) in_.pos++;
    token.text = View(start, in_.pos);
    ClassifyWord(token);
    return token;
  }

  // A word is a number when it reads whole as one, else a name.
  static void ClassifyWord(Token& token) {
    token.kind = Tok::Name;
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    // A leading '+' is dropped because std::from_chars rejects it. A lone "+" is left empty and
    // stays a Name.
    if (first < last && *first == '+') first++;
    if (first == last) return;
    bool isFloat = false;
    // Any '.', 'e' or 'E' sends the word straight to the floating-point parse, so "1e3" is a Float
    // and never an Integer.
    for (const char* p = first; p < last; p++) {
      if (*p == '.' || *p == 'e' || *p == 'E') isFloat = true;
    }
    if (!isFloat) {
      long long value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (end == last && ec == std::errc()) {
        token.kind = Tok::Integer;
        token.real = static_cast<double>(value);
        // For example, "-1" gives integer 0xFFFFFFFF and real -1.0. "5000000000" is outside the
        // range and also gives integer 0xFFFFFFFF, which no count check accepts.
        token.integer = (value >= -2147483648LL && value <= 4294967295LL)
                            ? static_cast<uint32_t>(value)
                            : 0xFFFFFFFFu;
        return;
      }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // An overflowing word such as "1e999" still counts as a Float rather than a Name. Words that
    // read as neither kind, like "Mesh" or "1abc", remain Names.
    if (end == last && (ec == std::errc() || ec == std::errc::result_out_of_range)) {
      token.kind = Tok::Float;
      token.real = value;
      token.integer = FloatToWord(value);
    }
  }

  // There is no bounds check here. Every caller passes from <= to within the body.
  std::string_view View(size_t from, size_t to) const {
    return std::string_view(reinterpret_cast<const char*>(in_.data) + from, to - from);
  }

  Token ReadBinary() {
    Token token;
    if (failed_) return Fail("");
    // While a binary list is pending, each call returns its next number without reading a token
    // id. The count check when the list opened guarantees its bytes are present.
    if (listLeft_ > 0) {
      listLeft_--;
      if (listIsFloat_) {
        token.kind = Tok::Float;
        if (doubles_) {
          // A double is read as two little-endian 32-bit halves, low half first, and reassembled
          // into its 8 bytes.
          uint64_t bits = in_.U32LE();
          bits |= static_cast<uint64_t>(in_.U32LE()) << 32;
          std::memcpy(&token.real, &bits, 8);
        } else {
          token.real = in_.F32LE();
        }
        token.integer = FloatToWord(token.real);
      } else {
        token.kind = Tok::Integer;
        token.integer = in_.U32LE();
        token.real = token.integer;
      }
      return token;
    }
    token.offset = in_.pos;
    if (in_.pos >= in_.size) return token;  // Tok::End
    // A single trailing byte cannot hold a token id, so it is a truncation rather than the end.
    if (!in_.Has(2)) return Fail("truncated binary token");
    uint16_t id = in_.U16LE();
    switch (id) {
      case kBinName:
      case kBinString: {
        if (!in_.Has(4)) return Fail("truncated name");
        uint32_t count = in_.U32LE();
        if (!in_.Has(count)) return Fail("name runs past the end");
        token.kind = id == kBinName ? Tok::Name : Tok::String;
        token.text = View(in_.pos, in_.pos + count);
        in_.Skip(count);
        if (id == kBinString) {  // a string carries its terminating separator token
          if (!in_.Has(2)) return Fail("truncated string");
          uint16_t end = in_.U16LE();
          if (end != kBinSemicolon && end != kBinComma) return Fail("string without separator");
        }
        return token;
      }
      case kBinInteger:
        if (!in_.Has(4)) return Fail("truncated integer");
        token.kind = Tok::Integer;
        token.integer = in_.U32LE();
        token.real = token.integer;
        return token;
      case kBinGuid:
        if (!in_.Has(16)) return Fail("truncated GUID");
        in_.Skip(16);
        token.kind = Tok::Guid;
        // The 16 GUID bytes are skipped, so a binary GUID token has empty text.
        return token;
      case kBinIntegerList:
      case kBinFloatList: {
        if (!in_.Has(4)) return Fail("truncated list");
        uint32_t count = in_.U32LE();
        size_t each = id == kBinIntegerList ? 4 : (doubles_ ? 8 : 4);
        // Dividing avoids overflowing count * each. For example, 3 doubles need 24 remaining
        // bytes.
        if (count > in_.Remaining() / each) return Fail("list runs past the end");
        listLeft_ = count;
        listIsFloat_ = id == kBinFloatList;
        // The recursion returns the list's first number at once. An empty list instead yields
        // whatever token follows it.
        return ReadBinary();
      }
      case kBinOpenBrace: token.kind = Tok::OpenBrace; return token;
      case kBinCloseBrace: token.kind = Tok::CloseBrace; return token;
      case kBinOpenBracket: token.kind = Tok::OpenBracket; return token;
      case kBinCloseBracket: token.kind = Tok::CloseBracket; return token;
      case kBinComma: token.kind = Tok::Comma; return token;
      case kBinSemicolon: token.kind = Tok::Semicolon; return token;
      case kBinOpenParen: case kBinCloseParen: case kBinOpenAngle: case kBinCloseAngle:
      case kBinDot:
        token.kind = Tok::Other;
        return token;
      default: break;
    }
    // Keywords come back as Name tokens with their text spelling, so template parsing compares
    // words the same way in both formats.
    static const struct { uint16_t id; const char* word; } kKeywords[] = {
        {kBinTemplate, "template"}, {kBinWord, "WORD"}, {kBinDword, "DWORD"},
        {kBinFloat, "FLOAT"}, {kBinDouble, "DOUBLE"}, {kBinChar, "CHAR"}, {kBinUchar, "UCHAR"},
        {kBinSword, "SWORD"}, {kBinSdword, "SDWORD"}, {kBinVoid, "VOID"},
        {kBinLpstr, "STRING"}, {kBinUnicode, "UNICODE"}, {kBinCstring, "CSTRING"},
        {kBinArray, "array"}};
    for (const auto& keyword : kKeywords) {
      if (keyword.id == id) {
        token.kind = Tok::Name;
        token.text = keyword.word;
        return token;
      }
    }
    return Fail("unknown binary token");
  }

  ByteCursor in_;  // the text's characters or the binary tokens
  bool binary_;
  bool doubles_;
  bool failed_ = false;
  // Numbers of the current binary list still to be returned; listIsFloat_ says how to read them.
  uint32_t listLeft_ = 0;
  bool listIsFloat_ = false;
  bool hasPeek_ = false;
  Token peek_;
  Token last_;  // the last token Next gave, for messages
};

// Matching is case-insensitive through XSameWord, and every string spelling maps to XPrim::String.
// Other words, such as VOID or a template name, fall through to a template lookup.
bool PrimitiveByName(std::string_view word, XPrim& prim) {
  static const struct { const char* word; XPrim prim; } kPrims[] = {
      {"WORD", XPrim::Word}, {"DWORD", XPrim::Dword}, {"FLOAT", XPrim::Float},
      {"DOUBLE", XPrim::Double}, {"CHAR", XPrim::Char}, {"UCHAR", XPrim::Uchar},
      {"BYTE", XPrim::Byte}, {"SWORD", XPrim::Sword}, {"SDWORD", XPrim::Sdword},
      {"STRING", XPrim::String}, {"CSTRING", XPrim::String}, {"UNICODE", XPrim::String},
      {"LPSTR", XPrim::String}};
  for (const auto& p : kPrims) {
    if (XSameWord(word, p.word)) {
      prim = p.prim;
      return true;
    }
  }
  return false;
}

// Parses the body of one file into an XFile: templates are added to file.templates, objects
// to file.objects.
class Parser {
 public:
  Parser(XFile& file, TokenStream& tokens) : file_(file), tokens_(tokens) {}

  // Separators between top-level items are tolerated. An Error token from the stream lands in the
  // default case, where Fail reports the stream's own message.
  bool ParseBody() {
    for (;;) {
      Token token = tokens_.Next();
      switch (token.kind) {
        case Tok::End: return true;
        case Tok::Comma: case Tok::Semicolon: continue;
        case Tok::Name:
          if (XSameWord(token.text, "template")) {
            if (!ParseTemplate()) return false;
          } else {
            XObject* object = nullptr;
            if (!ParseObject(token.text, 0, object)) return false;
            // An object of an unknown template gives null and is not recorded at the top level.
            if (object) file_.topLevel.push_back(object);
          }
          continue;
        default: return Fail("unexpected token at the top level");
      }
    }
  }

  std::string error;

 private:
  bool Fail(const char* why) {
    // A tokenizer failure takes precedence, because the parser's message would only describe the
    // Error token it caused. Only the first message is kept.
    if (error.empty()) error = (tokens_.Failed() ? tokens_.error : std::string(why)) + " (" + tokens_.Where() + ")";
    return false;
  }

  bool Expect(Tok kind, const char* why) {
    if (tokens_.Next().kind != kind) return Fail(why);
    return true;
  }

  bool ParseTemplate() {
    Token name = tokens_.Next();
    if (name.kind != Tok::Name) return Fail("template without a name");
    if (!Expect(Tok::OpenBrace, "template without '{'")) return false;
    // An optional GUID after the brace is read and dropped.
    if (tokens_.Peek().kind == Tok::Guid) tokens_.Next();
    XTemplate templ;
    templ.name = std::string(name.text);
    for (;;) {
      Token token = tokens_.Next();
      if (token.kind == Tok::CloseBrace) break;
      if (token.kind == Tok::OpenBracket) {  // restrictions: children are not checked
        for (;;) {
          Token inner = tokens_.Next();
          if (inner.kind == Tok::CloseBracket) break;
          if (inner.kind == Tok::End || inner.kind == Tok::Error)
            return Fail("unterminated template restriction");
        }
        continue;
      }
      if (token.kind != Tok::Name) return Fail("bad template member");
      XMember member;
      if (XSameWord(token.text, "array")) {
        member.isArray = true;
        token = tokens_.Next();
        if (token.kind != Tok::Name) return Fail("bad array member");
      }
      if (!PrimitiveByName(token.text, member.prim)) {
        // Member types must be declared earlier, so templates can never contain themselves.
        member.prim = XPrim::Template;
        member.templateIndex = XFindTemplate(file_, token.text);
        if (member.templateIndex < 0) return Fail("member of an unknown template type");
      }
      // The member name is optional. An unnamed scalar cannot be referred to as an array
      // dimension.
      if (tokens_.Peek().kind == Tok::Name) member.name = std::string(tokens_.Next().text);
      // Each bracketed size adds one dimension: either a fixed integer or the name of an earlier
      // scalar member, looked up while reading data.
      while (tokens_.Peek().kind == Tok::OpenBracket) {
        tokens_.Next();
        Token size = tokens_.Next();
        XDimension dimension;
        if (size.kind == Tok::Integer) dimension.fixed = size.integer;
        else if (size.kind == Tok::Name) dimension.reference = std::string(size.text);
        else return Fail("bad array dimension");
        if (!Expect(Tok::CloseBracket, "array dimension without ']'")) return false;
        member.dimensions.push_back(std::move(dimension));
      }
      if (member.isArray && member.dimensions.empty()) return Fail("array without dimension");
      if (!Expect(Tok::Semicolon, "template member without ';'")) return false;
      // leastValues counts the scalar values one instance needs at minimum. Arrays add 0 since
      // their count may be 0, and a nested template adds its own. For example, Vector needs 3,
      // IndexedColor 1 + 4 = 5, and Mesh 2 (nVertices and nFaces).
      if (!member.isArray) {
        templ.leastValues += member.prim == XPrim::Template
                                 ? file_.templates[member.templateIndex].leastValues : 1;
      }
      templ.members.push_back(std::move(member));
    }
    // A redeclaration hides the earlier one (lookups search from the end); members already
    // bound to the earlier one keep it.
    file_.templates.push_back(std::move(templ));
    return true;
  }

  // Reads one value token, passing over separators.
  bool ReadValue(Token& value) {
    for (;;) {
      value = tokens_.Next();
      // Separators are skipped, so "1;2,3" and "1 2 3" read alike. Names, braces and other tokens
      // fail.
      if (value.kind == Tok::Comma || value.kind == Tok::Semicolon) continue;
      if (value.kind == Tok::Integer || value.kind == Tok::Float || value.kind == Tok::String)
        return true;
      return Fail("expected a value");
    }
  }

  // Writes the low byte first, for the given number of bytes.
  static void PutLittle(std::vector<uint8_t>& data, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }

  // Appends the value's packed bytes to object.data and hands back its integer so a count member
  // can size a later array.
  bool ReadPrimitive(XPrim prim, XObject& object, uint32_t& integer) {
    Token value;
    if (!ReadValue(value)) return false;
    integer = value.integer;
    if (value.kind == Tok::String && prim != XPrim::String)
      return Fail("string in place of a number");
    switch (prim) {
      case XPrim::Word: case XPrim::Sword:
        // Only the low 16 bits are kept. For example, 70000 is stored as 4464 and -1 as two 0xFF
        // bytes.
        PutLittle(object.data, integer, 2);
        break;
      case XPrim::Dword: case XPrim::Sdword:
        PutLittle(object.data, integer, 4);
        break;
      case XPrim::Float: {
        // The value is narrowed to 32-bit float before its bits are stored.
        float f = static_cast<float>(value.real);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLittle(object.data, bits, 4);
        break;
      }
      case XPrim::Double: {
        uint64_t bits;
        std::memcpy(&bits, &value.real, 8);
        PutLittle(object.data, bits, 8);
        break;
      }
      case XPrim::Char: case XPrim::Uchar: case XPrim::Byte:
        PutLittle(object.data, integer, 1);
        break;
      case XPrim::String:
        if (value.kind != Tok::String) return Fail("number in place of a string");
        // A string is stored out of line. The data receives its 4-byte index into object.strings,
        // so the object's first string is written as 0.
        PutLittle(object.data, object.strings.size(), 4);
        object.strings.emplace_back(value.text);
        break;
      case XPrim::Template: return Fail("bad member");
    }
    return true;
  }

  // Reads the members of one template instance into the object's data.
  bool ParseMembers(const XTemplate& templ, XObject& object, int depth) {
    if (depth > kMaxObjectDepth) return Fail("templates nested too deep");
    // Non-array scalar members of this instance are collected by name so that later dimensions can
    // name them. Each call starts its own collection, so a reference resolves only among members
    // of the same template instance.
    XScalars values;  // earlier scalar members
    for (const XMember& member : templ.members) {
      uint64_t count = 1;
      if (member.isArray) {
        // XArrayCount multiplies the dimensions and fails on an unknown dimension name or on a
        // product above 32 bits.
        if (!XArrayCount(member, values, count)) return Fail("bad array dimension");
        // Every element takes at least one byte of input.
        if (count > tokens_.Remaining()) return Fail("array larger than the file");
      }
      if (member.prim == XPrim::Template) {
        const XTemplate& inner = file_.templates[member.templateIndex];
        // An array of a template that needs no values could repeat count times without consuming
        // input, which would escape the remaining-input bound, so it is refused.
        if (member.isArray && count > 0 && inner.leastValues == 0)
          return Fail("array of an empty template");
        for (uint64_t i = 0; i < count; i++) {
          // Nested template members are flattened into the same data buffer, one level deeper.
          if (!ParseMembers(inner, object, depth + 1)) return false;
        }
        continue;
      }
      for (uint64_t i = 0; i < count; i++) {
        uint32_t integer = 0;
        if (!ReadPrimitive(member.prim, object, integer)) return false;
        if (!member.isArray) values.Add(member.name, integer);
      }
    }
    return true;
  }

  // Skips the rest of an object whose template is unknown, by its braces.
  bool SkipObject() {
    // Counting starts at 1 for the '{' already read, and ends when braces balance. Everything
    // inside is ignored.
    int depth = 1;
    while (depth > 0) {
      Token token = tokens_.Next();
      if (token.kind == Tok::OpenBrace) depth++;
      else if (token.kind == Tok::CloseBrace) depth--;
      else if (token.kind == Tok::End || token.kind == Tok::Error)
        return Fail("object without its closing '}'");
    }
    return true;
  }

  // Parses a data object whose template name was just read. `out` stays null for an object
  // of an unknown template, which is skipped.
  bool ParseObject(std::string_view type, int depth, XObject*& out) {
    out = nullptr;
    if (depth > kMaxObjectDepth) return Fail("data objects nested too deep");
    std::string_view name;
    Token token = tokens_.Next();
    // The object's name is optional, and a number-like word is accepted as one.
    if (token.kind == Tok::Name || token.kind == Tok::Integer || token.kind == Tok::Float) {
      name = token.text;
      token = tokens_.Next();
    }
    if (token.kind != Tok::OpenBrace) return Fail("data object without '{'");
    if (tokens_.Peek().kind == Tok::Guid) tokens_.Next();
    int index = XFindTemplate(file_, type);
    // An unknown template's object is skipped whole and leaves out null.
    if (index < 0) return SkipObject();
    auto object = std::make_unique<XObject>();
    // Template names are matched without regard to case ("TextureFileName" is the standard
    // "TextureFilename"): the object takes its template's own spelling.
    object->type = file_.templates[index].name;
    object->name = std::string(name);
    XObject* raw = object.get();
    // The object is owned by file.objects before its members are read. A failure leaves it partly
    // filled until XReadMemory clears the list. children and topLevel hold only raw pointers into
    // this list.
    file_.objects.push_back(std::move(object));
    if (!ParseMembers(file_.templates[index], *raw, depth)) return false;
    for (;;) {
      token = tokens_.Next();
      switch (token.kind) {
        case Tok::CloseBrace:
          out = raw;
          return true;
        case Tok::Comma: case Tok::Semicolon: continue;
        // A reference is {name}, {<guid>} or {name <guid>}. The name is resolved after parsing by
        // ResolveReferences, and a reference without a name never resolves.
        case Tok::OpenBrace: {
          XChild child;
          child.isReference = true;
          Token target = tokens_.Next();
          if (target.kind == Tok::Name || target.kind == Tok::Integer ||
              target.kind == Tok::Float) {
            child.referenceName = std::string(target.text);
            target = tokens_.Next();
          }
          if (target.kind == Tok::Guid) target = tokens_.Next();
          if (target.kind != Tok::CloseBrace) return Fail("bad reference");
          raw->children.push_back(std::move(child));
          continue;
        }
        case Tok::Name: {
          XObject* inner = nullptr;
          if (!ParseObject(token.text, depth + 1, inner)) return false;
          // The child is the nested object itself, not a reference. A skipped nested object adds
          // no child.
          if (inner) raw->children.push_back(XChild{inner, false, {}});
          continue;
        }
        case Tok::End: return Fail("object without its closing '}'");
        default: return Fail("unexpected token in a data object");
      }
    }
  }

  XFile& file_;
  TokenStream& tokens_;
};

bool ParseImage(const uint8_t* bytes, size_t size, XFile& file) {
  // The body needs the full 16-byte header before the format and float-size fields are read.
  if (size < kHeaderSize || std::memcmp(bytes, "xof ", 4) != 0) {
    file.error = "not a .x file (no \"xof \" header)";
    return false;
  }
  std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
  std::string_view floats(reinterpret_cast<const char*>(bytes) + 12, 4);
  // "tzip" and "bzip" are the compressed text and binary forms; XInflateBody expands them first.
  const bool compressed = format == "tzip" || format == "bzip";
  if (format != "txt " && format != "bin " && !compressed) {
    file.error = "unknown .x format \"" + std::string(format) + "\"";
    return false;
  }
  if (floats != "0032" && floats != "0064") {
    file.error = "unknown .x float size \"" + std::string(floats) + "\"";
    return false;
  }
  const uint8_t* body = bytes + kHeaderSize;
  size_t bodySize = size - kHeaderSize;
  std::string inflated;  // a compressed file's body; the tokens point into it while parsing
  if (compressed) {
    if (!XInflateBody(body, bodySize, inflated, file.error)) return false;
    body = reinterpret_cast<const uint8_t*>(inflated.data());
    bodySize = inflated.size();
  }
  // The binary token reader is used for "bin " and "bzip", and 8-byte floats for "0064".
  TokenStream tokens(body, bodySize, format == "bin " || format == "bzip", floats == "0064");
  Parser parser(file, tokens);
  if (!parser.ParseBody()) {
    file.error = parser.error;
    return false;
  }
  return true;
}

void LoadBuiltInTemplates(XFile& file) {
  static XFile builtIn;
  static bool ready = false;  // the parsed built-in set, made once for the whole process
  if (!ready) {
    // The built-in text is parsed once for the process. Each read then copies its templates, so a
    // file's own declarations are appended after them and hide them through the backward search in
    // XFindTemplate.
    ParseImage(reinterpret_cast<const uint8_t*>(kBuiltInTemplates), sizeof kBuiltInTemplates - 1,
               builtIn);
    ready = true;
  }
  file.templates = builtIn.templates;
}

void ResolveReferences(XFile& file) {
  std::unordered_map<std::string_view, XObject*> byName;
  for (const auto& object : file.objects) {
    // emplace keeps the first object of a name, so duplicate names resolve to the earliest one.
    // The keys view the names inside objects held by unique_ptr, so they stay valid while the map
    // is used.
    if (!object->name.empty()) byName.emplace(object->name, object.get());
  }
  for (const auto& object : file.objects) {
    for (XChild& child : object->children) {
      if (!child.isReference) continue;
      auto found = byName.find(child.referenceName);
      // A name with no object leaves the child's object null.
      child.object = found == byName.end() ? nullptr : found->second;
    }
  }
}

}  // namespace

// This is an ASCII-only case fold: only 'a' to 'z' are uppercased before comparing. "mesh" matches
// "MESH", but other bytes must be equal exactly.
bool XSameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int XFindTemplate(const XFile& file, std::string_view name) {
  // The search runs from the end so the latest declaration wins. It returns the template's index,
  // or -1 when no template matches.
  for (size_t i = file.templates.size(); i-- > 0;) {
    if (XSameWord(file.templates[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool XReadMemory(const void* bytes, size_t size, XFile& file) {
  file.objects.clear();
  file.topLevel.clear();
  file.error.clear();
  // The file's templates are replaced with the built-in set, discarding any declared by an earlier
  // read into the same XFile.
  LoadBuiltInTemplates(file);
  if (!ParseImage(static_cast<const uint8_t*>(bytes), size, file)) {
    // On failure, both object lists are emptied, so no partly parsed object survives. The
    // templates and file.error stay.
    file.objects.clear();
    file.topLevel.clear();
    return false;
  }
  ResolveReferences(file);
  return true;
}

bool XArrayCount(const XMember& member, const XScalars& values, uint64_t& count) {
  count = 1;
  for (const XDimension& dimension : member.dimensions) {
    // A dimension that names a member takes that member's value. When the name appears more than
    // once, the last match wins, since the loop does not stop. Names are compared with exact case.
    uint64_t size = dimension.fixed;
    if (!dimension.reference.empty()) {
      bool found = false;
      for (size_t i = 0; i < values.count; i++) {
        if (values.items[i].first == dimension.reference) {
          size = values.items[i].second;
          found = true;
        }
      }
      if (!found) return false;
    }
    // The dimensions multiply, so [3][4] gives 12. Capping after each step keeps every factor and
    // partial product within 32 bits, so the 64-bit product never overflows.
    count *= size;
    if (count > 0xFFFFFFFFu) return false;
  }
  return true;
}

bool XReadFile(const char* path, XFile& file) {
  std::string bytes;
  // The whole file is read with no size limit, and a failure names the path.
  if (!PlatformReadWholeFile(path, SIZE_MAX, &bytes)) {
    file.error = std::string("cannot read ") + path;
    return false;
  }
  return XReadMemory(bytes.data(), bytes.size(), file);
}
