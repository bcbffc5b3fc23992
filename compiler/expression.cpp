// The expression compiler: parses an expression into a small tree, types it, and emits the
// operator, conversion, built-in and FUNCTION-call instructions that compute it.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "compiler/compiler_local.h"

// ---- cursor helpers shared with the statement translator ----

static bool IsNameStart(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_'; }
static bool IsNameChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Only spaces and tabs count as blanks here; any other character, including a line break, stops
// the skip.
void SkipBlanks(StatementCursor& cur) {
  while (cur.pos < cur.text.size() && (cur.text[cur.pos] == ' ' || cur.text[cur.pos] == '\t'))
    cur.pos++;
}

// Moves the cursor past trailing blanks as a side effect, so a true result leaves the cursor at
// the end of the text.
bool AtStatementEnd(StatementCursor& cur) {
  SkipBlanks(cur);
  return cur.pos >= cur.text.size();
}

// Blanks before the character are always consumed, even when the character does not match. On a
// mismatch the cursor stays just past those blanks.
bool TakeChar(StatementCursor& cur, char ch) {
  SkipBlanks(cur);
  if (cur.pos < cur.text.size() && cur.text[cur.pos] == ch) {
    cur.pos++;
    return true;
  }
  return false;
}

// Matches the word case-sensitively and only as a whole word: "mod" fails in "model", "mod$" or
// "mod#" because a name character, '$' or '#' follows it. On failure the cursor is left after any
// blanks.
bool TakeWord(StatementCursor& cur, std::string_view word) {
  SkipBlanks(cur);
  if (cur.pos >= cur.text.size() || word.empty() || cur.text[cur.pos] != word[0]) return false;  // most words differ here
  if (cur.text.substr(cur.pos, word.size()) != word) return false;
  size_t end = cur.pos + word.size();
  if (end < cur.text.size() && (IsNameChar(cur.text[end]) || cur.text[end] == '$' ||
                                cur.text[end] == '#'))
    return false;
  cur.pos = end;
  return true;
}

// A name is a letter or underscore, then letters, digits or underscores, then at most one '$' or
// '#' suffix. For "a1$x" the view is "a1$". The cursor does not move past the name, and the view
// is empty when no name starts here.
std::string_view PeekNameView(StatementCursor& cur) {
  SkipBlanks(cur);
  size_t p = cur.pos;
  if (p >= cur.text.size() || !IsNameStart(cur.text[p])) return {};
  while (p < cur.text.size() && IsNameChar(cur.text[p])) p++;
  if (p < cur.text.size() && (cur.text[p] == '$' || cur.text[p] == '#')) p++;
  return cur.text.substr(cur.pos, p - cur.pos);
}

// Copies the view so the name stays valid after the cursor text changes hands.
std::string PeekName(StatementCursor& cur) { return std::string(PeekNameView(cur)); }

// An empty name leaves the cursor where it is, so callers test for an empty result rather than for
// movement.
std::string TakeName(StatementCursor& cur) {
  std::string name = PeekName(cur);
  cur.pos += name.size();
  return name;
}

// The suffix decides the type letter: "n$" gives 's' (text), "n#" gives 'f' (float), and any other
// name, including an empty one, gives 'l' (integer).
char NameType(std::string_view name) {
  if (!name.empty() && name.back() == '$') return 's';
  if (!name.empty() && name.back() == '#') return 'f';
  return 'l';
}

// The comparison is exact and case-sensitive. These words end names and operands, so none of them
// may be used as a variable.
bool IsReservedWord(std::string_view name) {
  static const char* const kWords[] = {"and", "or", "not", "mod", "then", "to", "step", "else"};
  for (const char* word : kWords)
    if (name == word) return true;
  return false;
}

// Picks the copy instruction for a value of the given type letter. Any letter other than 'f' or
// 's' falls back to the integer copy.
int32_t AssignCommand(char type) {
  return type == 'f' ? kCmdAssignFloat : type == 's' ? kCmdAssignText : kCmdAssignInt;
}

// ---- the expression tree ----

enum class NodeKind : uint8_t { IntConst, FloatConst, TextConst, Variable, Element, WholeArray, Builtin, UserCall, Negate, Not, Binary };
// Or and And come first, but precedence is set by the parse functions below, not by this order.
enum class BinaryOp : uint8_t { Or, And, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Add, Subtract, Multiply, Divide, Modulo, Power };

// Each parsed value or operator is one node. Which fields matter depends on kind: constants use
// intValue, floatValue or text, names use text, Builtin adds keyword, and operators use op and
// kids.
struct Node {
  NodeKind kind;
  // 'l', 'f' or 's' for values. A whole-array argument uses 'A', 'B' or 'C' instead, so that it
  // matches command signatures directly.
  char type = 'l';
  BinaryOp op = BinaryOp::Add;
  // True when this node or any node below it calls a user FUNCTION. Emission uses it to decide
  // when earlier temporaries must be copied to hidden locals.
  bool hasUserCall = false;
  // 64-bit, so that an integer literal too large for 32 bits survives parsing and is reported at
  // emission, where the sign is known.
  int64_t intValue = 0;
  float floatValue = 0;
  std::string text;               // text constant, variable, array or function name
  const KeywordEntry* keyword = nullptr;  // built-in
  // Children are held as indices, not pointers, because the node vector may reallocate as it
  // grows.
  std::vector<int> kids;          // indices into the parser's node list
};

// One parser per compiled expression or statement. The typeOnly flag suppresses error reports, and
// failed records that some step has already failed.
struct ExprParser {
  CompilerObject& c;
  StatementCursor& cur;
  bool typeOnly;  // the pre-pass: find the type, declare and emit nothing
  std::vector<Node> nodes;
  // Once set, later failures report nothing, so only the first error of an expression reaches the
  // user.
  bool failed = false;
};

static int AddNode(ExprParser& p, Node node) {
  if (p.nodes.empty()) p.nodes.reserve(16);  // most expressions fit: no moving of nodes as the list grows
  p.nodes.push_back(std::move(node));
  return static_cast<int>(p.nodes.size() - 1);
}

// Always returns -1, so parse functions can return its result directly. In the type-only pre-pass
// the failure is recorded but never reported.
static int ParseFail(ExprParser& p, int textIndex, std::string_view detail = {}) {
  if (!p.failed && !p.typeOnly) Fail(p.c, textIndex, detail);
  p.failed = true;
  return -1;
}

// Declared ahead because parentheses and call arguments re-enter the full expression grammar from
// ParsePrimary.
static int ParseOr(ExprParser& p);

static bool IsNumeric(char type) { return type == 'l' || type == 'f'; }

// Command signature letters for places rather than values: L, F and S take a variable or an
// array element that the command stores into; A, B and C a whole integer, float or string
// array, written "name()".
static bool IsTargetLetter(char letter) { return letter == 'L' || letter == 'F' || letter == 'S'; }
static char WholeArrayLetter(char type) { return type == 'f' ? 'B' : type == 's' ? 'C' : 'A'; }

// Returns 0 on success or -1 on failure, and appends argument node indices to kids. An immediate
// ")" gives an empty list. Each argument is a full expression, so nested calls and operators are
// allowed.
static int ParseArguments(ExprParser& p, std::vector<int>& kids) {
  // After "(": expressions separated by commas, up to ")".
  if (TakeChar(p.cur, ')')) return 0;
  for (;;) {
    int kid = ParseOr(p);
    if (kid < 0) return -1;
    kids.push_back(kid);
    if (TakeChar(p.cur, ',')) continue;
    if (TakeChar(p.cur, ')')) return 0;
    return ParseFail(p, 7, "missing )");
  }
}

// Picks the keyword entry of this name whose signature fits the argument types best:
// exact types first, then numbers converted between integer and float.
static const KeywordEntry* ChooseOverload(const CompilerObject& c, std::string_view name,
                                          bool isFunction, const std::string& argTypes,
                                          int* failIndex) {
  // Every entry with this name is walked through the First/Next chain, in the table for functions
  // or commands.
  const std::vector<KeywordEntry>& table = isFunction ? c.functions : c.commands;
  const KeywordEntry* best = nullptr;
  // 1 << 30 acts as "does not fit". Because bestScore starts there, an unfit entry never becomes
  // best, and best stays null when nothing fits.
  int bestScore = 1 << 30;
  bool countFits = false;
  for (int32_t index = FirstKeywordEntryNamed(c, name, isFunction); index >= 0;
       index = NextKeywordEntry(c, index, isFunction)) {
    const KeywordEntry& entry = table[static_cast<size_t>(index)];
    std::string_view params = entry.signature;
    // A function signature begins with its result type letter, which is not a parameter, so it is
    // dropped before comparing.
    if (isFunction && !params.empty()) params.remove_prefix(1);
    if (params.size() != argTypes.size()) continue;
    // Records that at least one entry has the right argument count. This lets the error name a
    // type mismatch (8) rather than a wrong count (21).
    countFits = true;
    int score = 0;
    // Scanning stops as soon as one parameter rules the entry out.
    for (size_t i = 0; i < params.size() && score < (1 << 30); i++) {
      char want = params[i], have = argTypes[i];
      if (want == have) continue;
      // L, F, S: a variable or array element of exactly that type receives a value.
      if (IsTargetLetter(want)) {
        // Upper-case target letters map to value letters: 'L' - 'A' + 'a' is 'l', so an L
        // parameter needs an integer variable or element.
        if (have != want - 'A' + 'a') score = 1 << 30;
        continue;
      }
      // Each integer/float conversion costs one point. For integer arguments (l, l), an entry (l,
      // l) scores 0 and beats (f, l), which scores 1. Ties keep the earlier entry, because the
      // test below is strict.
      if (IsNumeric(want) && IsNumeric(have)) score++;
      else score = 1 << 30;
    }
    if (score < bestScore) {
      best = &entry;
      bestScore = score;
    }
  }
  *failIndex = countFits ? 8 : 21;
  return best;
}

// Looks at the entries of this name in the type's variable list (0 integer, 1 float, 2 text). It
// is true for an entry of kind 1 owned by the current function or by owner 0.
static bool HasArray(CompilerObject& c, std::string_view name) {
  char type = NameType(name);
  for (int32_t at : VariablesNamed(c, type, name)) {
    const VariableEntry& entry = c.variables[type == 'f' ? 1 : type == 's' ? 2 : 0][static_cast<size_t>(at)];
    if (entry.kind == 1 && (entry.owner == c.currentFunction || entry.owner == 0)) return true;
  }
  return false;
}

// A name read as a variable and followed by another name is a command or function name the
// table does not hold ("bitmap exist(1)", "text font$()"): true when the next name is called
// with "(" or the two start a name the table holds. The cursor is left at the next name.
static bool IsUnknownKeyword(const CompilerObject& c, StatementCursor& cur, std::string_view name) {
  SkipBlanks(cur);
  if (cur.pos >= cur.text.size() || !IsNameStart(cur.text[cur.pos])) return false;
  const std::string next = PeekName(cur);
  if (next.empty() || IsReservedWord(next)) return false;
  // A copy of the cursor looks past the next name, so the check for "(" does not consume anything.
  StatementCursor after{cur.text, cur.pos + next.size()};
  if (TakeChar(after, '(')) return true;
  // With name "bitmap", any table entry starting "bitmap " counts, so "bitmap exist" is caught
  // even when it is written without parentheses.
  const std::string start = std::string(name) + " ";
  for (const std::vector<KeywordEntry>* table : {&c.functions, &c.commands})
    for (const KeywordEntry& entry : *table)
      if (entry.name.starts_with(start)) return true;
  return false;
}

// Tries, in order: hexadecimal, decimal, quoted text, a parenthesised expression, a built-in
// function name, then a plain name. A plain name followed by "(" is an array element or a FUNCTION
// call; otherwise it is a variable.
static int ParsePrimary(ExprParser& p) {
  StatementCursor& cur = p.cur;
  SkipBlanks(cur);
  if (cur.pos >= cur.text.size()) return ParseFail(p, 7, "missing value");
  char ch = cur.text[cur.pos];
  // Only a lower-case "0x" followed by at least one hex digit starts a hex literal. A bare "0x" is
  // read as the integer 0 followed by a name.
  if (ch == '0' && cur.pos + 2 < cur.text.size() && cur.text[cur.pos + 1] == 'x' &&
      std::isxdigit(static_cast<unsigned char>(cur.text[cur.pos + 2]))) {
    // 0x hexadecimal: up to 32 bits, kept as their bit pattern (0xFFFFFFFF is -1).
    cur.pos += 2;
    uint64_t value = 0;
    while (cur.pos < cur.text.size() && std::isxdigit(static_cast<unsigned char>(cur.text[cur.pos]))) {
      char digit = cur.text[cur.pos++];
      value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : digit - 'a' + 10);
      // Checked after each digit, so a ninth significant digit fails at once and the value never
      // grows past 36 bits.
      if (value > 0xFFFFFFFFull) return ParseFail(p, 39, "hexadecimal number over 32 bits");
    }
    Node node;
    node.kind = NodeKind::IntConst;
    // The 32-bit pattern is reinterpreted as signed: 0x80000000 becomes -2147483648.
    node.intValue = static_cast<int32_t>(static_cast<uint32_t>(value));
    return AddNode(p, std::move(node));
  }
  // A leading dot followed by a digit, as in ".5", also starts a number.
  if (std::isdigit(static_cast<unsigned char>(ch)) ||
      (ch == '.' && cur.pos + 1 < cur.text.size() &&
       std::isdigit(static_cast<unsigned char>(cur.text[cur.pos + 1])))) {
    size_t start = cur.pos;
    while (cur.pos < cur.text.size() && std::isdigit(static_cast<unsigned char>(cur.text[cur.pos]))) cur.pos++;
    Node node;
    bool isFloat = false;
    if (cur.pos < cur.text.size() && cur.text[cur.pos] == '.') {
      cur.pos++;
      while (cur.pos < cur.text.size() && std::isdigit(static_cast<unsigned char>(cur.text[cur.pos]))) cur.pos++;
      isFloat = true;
    }
    // An exponent ("1e3", "2.5e-2") makes a float too.
    size_t exponent = cur.pos;
    if (exponent < cur.text.size() && cur.text[exponent] == 'e') {
      exponent++;
      if (exponent < cur.text.size() && (cur.text[exponent] == '-' || cur.text[exponent] == '+')) exponent++;
      if (exponent < cur.text.size() && std::isdigit(static_cast<unsigned char>(cur.text[exponent]))) {
        while (exponent < cur.text.size() && std::isdigit(static_cast<unsigned char>(cur.text[exponent]))) exponent++;
        cur.pos = exponent;
        isFloat = true;
      }
    }
    if (isFloat) {
      node.kind = NodeKind::FloatConst;
      node.type = 'f';
      // The literal's own text is handed to strtof, so its decimal form decides the float value.
      node.floatValue = std::strtof(std::string(cur.text.substr(start, cur.pos - start)).c_str(), nullptr);
    } else {
      node.kind = NodeKind::IntConst;
      int64_t value = 0;
      for (size_t i = start; i < cur.pos; i++) {
        value = value * 10 + (cur.text[i] - '0');
        // Clamping stops long digit strings from overflowing int64. Anything above INT32_MAX still
        // fails at emission, and 2147483648 remains usable under a minus sign.
        if (value > (int64_t{1} << 40)) value = int64_t{1} << 40;  // out of range either way
      }
      node.intValue = value;
    }
    return AddNode(p, std::move(node));
  }
  if (ch == '"') {
    // No escape sequences: the text ends at the next double quote.
    size_t end = cur.text.find('"', cur.pos + 1);
    if (end == std::string_view::npos) return ParseFail(p, 7, "missing closing quote");
    Node node;
    node.kind = NodeKind::TextConst;
    node.type = 's';
    node.text = std::string(cur.text.substr(cur.pos + 1, end - cur.pos - 1));
    cur.pos = end + 1;
    return AddNode(p, std::move(node));
  }
  // A parenthesised expression adds no node of its own. The inner root is returned, so "(a)" and
  // "a" build the same tree.
  if (TakeChar(cur, '(')) {
    int inner = ParseOr(p);
    if (inner < 0) return -1;
    if (!TakeChar(cur, ')')) return ParseFail(p, 7, "missing )");
    return inner;
  }
  // The offending character itself becomes the error detail.
  if (!IsNameStart(ch)) return ParseFail(p, 7, std::string(1, ch));

  size_t keywordLength = 0;
  // MatchFunctionName reports the length of a built-in name at the cursor. Such a name may contain
  // spaces, so the input may split it over several blanks.
  if (MatchFunctionName(p.c, cur.text.substr(cur.pos), &keywordLength)) {
    std::string name;
    // Runs of spaces collapse to one, so "bitmap  exist" is looked up as "bitmap exist".
    for (size_t i = 0; i < keywordLength; i++) {  // the name as the table writes it
      char k = cur.text[cur.pos + i];
      if (k == ' ' && !name.empty() && name.back() == ' ') continue;
      name += k;
    }
    cur.pos += keywordLength;
    Node node;
    node.kind = NodeKind::Builtin;
    node.text = name;
    // Parentheses are optional: a built-in with no "(" is called with no arguments.
    if (TakeChar(cur, '(') && ParseArguments(p, node.kids) < 0) return -1;
    std::string argTypes;
    for (int kid : node.kids) {
      argTypes += p.nodes[kid].type;
      node.hasUserCall |= p.nodes[kid].hasUserCall;
    }
    int failIndex = 0;
    node.keyword = ChooseOverload(p.c, name, true, argTypes, &failIndex);
    if (!node.keyword) return ParseFail(p, failIndex, name);
    // The result type is the signature's first letter, or integer for an empty signature.
    node.type = node.keyword->signature.empty() ? 'l' : node.keyword->signature[0];
    return AddNode(p, std::move(node));
  }

  std::string name = TakeName(cur);
  // A reserved word where a value is expected, as in "a = and", is a syntax error.
  if (IsReservedWord(name)) return ParseFail(p, 7, name);
  Node node;
  node.text = name;
  node.type = NameType(name);
  // With "(", an array visible here wins over a FUNCTION of the same name; only when no array
  // exists is the name looked up as a FUNCTION.
  if (TakeChar(cur, '(')) {
    if (ParseArguments(p, node.kids) < 0) return -1;
    for (int kid : node.kids) node.hasUserCall |= p.nodes[kid].hasUserCall;
    if (HasArray(p.c, name)) {
      node.kind = NodeKind::Element;
      for (int kid : node.kids)
        if (!IsNumeric(p.nodes[kid].type)) return ParseFail(p, 8, name);
      // Elements take one to five indices, and every index must be numeric.
      if (node.kids.empty() || node.kids.size() > 5) return ParseFail(p, 40, name);
    } else {
      int index = FindFunction(p.c, name);
      // An index of 0 or less from FindFunction means no such FUNCTION.
      if (index <= 0) return ParseFail(p, 22, name);
      const FunctionEntry& function = p.c.functionTable[index];
      // Only the count is checked here. Parameter types are matched at emission, where numbers
      // convert and text against a number fails.
      if (function.params.size() != node.kids.size()) return ParseFail(p, 21, name);
      node.kind = NodeKind::UserCall;
      // A FUNCTION with no result type yields an integer.
      node.type = function.resultType ? function.resultType : 'l';
      node.hasUserCall = true;
    }
    return AddNode(p, std::move(node));
  }
  node.kind = NodeKind::Variable;
  if (IsUnknownKeyword(p.c, cur, name)) {
    std::string words = name + " " + PeekName(cur);
    // Both words are upper-cased for the message, e.g. "BITMAP EXIST".
    for (char& ch : words) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return ParseFail(p, 55, words);
  }
  return AddNode(p, std::move(node));
}

// Types the operator node. Text may only meet text, and the result type depends on the operator
// family.
static int MakeBinary(ExprParser& p, BinaryOp op, int left, int right) {
  Node node;
  node.kind = NodeKind::Binary;
  node.op = op;
  node.kids = {left, right};
  char lt = p.nodes[left].type, rt = p.nodes[right].type;
  node.hasUserCall = p.nodes[left].hasUserCall || p.nodes[right].hasUserCall;
  bool text = lt == 's' || rt == 's';
  // Mixing text with a number fails with error 8 for every operator. Two text operands pass here
  // and are limited per operator below.
  if (text && lt != rt) return ParseFail(p, 8);
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract:
      // Text + text joins into text. Otherwise a float on either side makes a float: integer 2 +
      // float 1.5 is typed 'f'.
      node.type = text ? 's' : (lt == 'f' || rt == 'f') ? 'f' : 'l';
      break;
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
    case BinaryOp::Power:
      if (text) return ParseFail(p, 8);
      node.type = (lt == 'f' || rt == 'f') ? 'f' : 'l';
      break;
    // Always integer. Float operands of these three are converted to integers at emission.
    case BinaryOp::Modulo:
    case BinaryOp::And:
    case BinaryOp::Or:
      if (text) return ParseFail(p, 8);
      node.type = 'l';
      break;
    // Comparisons yield an integer truth value for numbers and for text alike.
    default:  // comparisons
      node.type = 'l';
      break;
  }
  return AddNode(p, std::move(node));
}

// Passes a failed operand's -1 through, so callers can feed it a parse result directly.
static int MakeNegate(ExprParser& p, int inner) {
  if (inner < 0) return -1;
  Node node;
  node.kind = NodeKind::Negate;
  node.kids = {inner};
  node.type = p.nodes[inner].type;
  node.hasUserCall = p.nodes[inner].hasUserCall;
  if (node.type == 's') return ParseFail(p, 8);
  return AddNode(p, std::move(node));
}

// The right side of "^": a value with optional minus signs ("2 ^ -1").
static int ParseExponentOperand(ExprParser& p) {
  // Recursing on '-' accepts repeated signs, such as "2 ^ --1". The operand itself is only a
  // primary, so "2 ^ -1 ^ 2" reads as (2 ^ -1) ^ 2.
  if (TakeChar(p.cur, '-')) return MakeNegate(p, ParseExponentOperand(p));
  return ParsePrimary(p);
}

// Left-associative: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64.
static int ParsePower(ExprParser& p) {
  int left = ParsePrimary(p);
  while (left >= 0 && TakeChar(p.cur, '^')) {
    int right = ParseExponentOperand(p);
    if (right < 0) return -1;
    left = MakeBinary(p, BinaryOp::Power, left, right);
  }
  return left;
}

// Unary minus binds looser than "^": -2 ^ 2 is -(2 ^ 2).
static int ParseUnary(ExprParser& p) {
  // Recursion handles repeated signs. -2 ^ 2 evaluates to -4.
  if (TakeChar(p.cur, '-')) return MakeNegate(p, ParseUnary(p));
  // A unary plus is consumed and adds no node.
  if (TakeChar(p.cur, '+')) return ParseUnary(p);
  return ParsePower(p);
}

// "mod" is taken as a whole word only, so a variable named "modx" is not split.
static int ParseMultiply(ExprParser& p) {
  int left = ParseUnary(p);
  while (left >= 0) {
    BinaryOp op;
    if (TakeChar(p.cur, '*')) op = BinaryOp::Multiply;
    else if (TakeChar(p.cur, '/')) op = BinaryOp::Divide;
    else if (TakeWord(p.cur, "mod")) op = BinaryOp::Modulo;
    else break;
    int right = ParseUnary(p);
    if (right < 0) return -1;
    left = MakeBinary(p, op, left, right);
  }
  return left;
}

static int ParseAdd(ExprParser& p) {
  int left = ParseMultiply(p);
  while (left >= 0) {
    BinaryOp op;
    if (TakeChar(p.cur, '+')) op = BinaryOp::Add;
    else if (TakeChar(p.cur, '-')) op = BinaryOp::Subtract;
    else break;
    int right = ParseMultiply(p);
    if (right < 0) return -1;
    left = MakeBinary(p, op, left, right);
  }
  return left;
}

// "<>" is not-equal and "<=" / ">=" are the two-character forms. Chains are left-associative: a <
// b < c compares the 0-or-1 result of a < b with c.
static int ParseCompare(ExprParser& p) {
  int left = ParseAdd(p);
  while (left >= 0) {
    BinaryOp op;
    StatementCursor& cur = p.cur;
    if (TakeChar(cur, '<')) {
      if (TakeChar(cur, '>')) op = BinaryOp::NotEqual;
      else if (TakeChar(cur, '=')) op = BinaryOp::LessEqual;
      else op = BinaryOp::Less;
    } else if (TakeChar(cur, '>')) {
      if (TakeChar(cur, '=')) op = BinaryOp::GreaterEqual;
      else op = BinaryOp::Greater;
    } else if (TakeChar(cur, '=')) {
      op = BinaryOp::Equal;
      // "==" is rejected with a dedicated message rather than read as "=" followed by a bad
      // operand.
      if (TakeChar(cur, '=')) return ParseFail(p, 7, "== (" + CompilerText(56) + ")");
    } else {
      break;
    }
    int right = ParseAdd(p);
    if (right < 0) return -1;
    left = MakeBinary(p, op, left, right);
  }
  return left;
}

// "not" binds looser than comparisons: "not a = b" is not (a = b). Applying it to text fails with
// error 8.
static int ParseNot(ExprParser& p) {
  if (TakeWord(p.cur, "not")) {
    int inner = ParseNot(p);
    if (inner < 0) return -1;
    Node node;
    node.kind = NodeKind::Not;
    node.kids = {inner};
    node.hasUserCall = p.nodes[inner].hasUserCall;
    if (p.nodes[inner].type == 's') return ParseFail(p, 8);
    return AddNode(p, std::move(node));
  }
  return ParseCompare(p);
}

// Precedence from loosest to tightest: or, and, not, comparisons, + and -, *, / and mod, unary
// minus, then ^.
static int ParseAnd(ExprParser& p) {
  int left = ParseNot(p);
  while (left >= 0 && TakeWord(p.cur, "and")) {
    int right = ParseNot(p);
    if (right < 0) return -1;
    left = MakeBinary(p, BinaryOp::And, left, right);
  }
  return left;
}

static int ParseOr(ExprParser& p) {
  int left = ParseAnd(p);
  while (left >= 0 && TakeWord(p.cur, "or")) {
    int right = ParseAnd(p);
    if (right < 0) return -1;
    left = MakeBinary(p, BinaryOp::Or, left, right);
  }
  return left;
}

// ---- emission ----

bool ConvertValue(CompilerObject& c, ExprValue& value, char type) {
  if (value.type == type) return true;
  if (!IsNumeric(value.type) || !IsNumeric(type)) return Fail(c, 8);
  int32_t temp = NewTemporary(c, type);
  if (temp < 0) return false;
  EmitInstruction(c, type == 'l' ? kCmdFloatToInt : kCmdIntToFloat, {temp, value.id});
  value = {temp, type};
  return true;
}

// Copies a temporary into a hidden local before a FUNCTION call can overwrite it.
static bool SpillValue(CompilerObject& c, ExprValue& value) {
  if (!IsTemporary(value.id)) return true;
  int32_t hidden = HiddenVariable(c, value.type);
  if (hidden < 0) return false;
  EmitInstruction(c, AssignCommand(value.type), {hidden, value.id});
  value.id = hidden;
  return true;
}

static bool EmitNode(ExprParser& p, int index, int32_t hint, ExprValue& out);

// Emits the arguments of a call, left to right, keeping each one safe from a FUNCTION
// call in a later argument, and converts each to its parameter type.
static bool EmitArguments(ExprParser& p, const std::vector<int>& kids, std::string_view types,
                          std::vector<int32_t>& ids) {
  std::vector<ExprValue> values(kids.size());
  for (size_t i = 0; i < kids.size(); i++) {
    if (!EmitNode(p, kids[i], 0, values[i])) return false;
    // For a store-into parameter the emitted value is passed without conversion or spilling. Only
    // a variable or an array element is accepted there.
    if (i < types.size() && IsTargetLetter(types[i])) {
      // A place to store into: the variable itself or the element's temporary, never a copy.
      const NodeKind kind = p.nodes[kids[i]].kind;
      if (kind != NodeKind::Variable && kind != NodeKind::Element) return Fail(p.c, 8, p.nodes[kids[i]].text);
      continue;
    }
    // Arguments beyond the signature's length are passed unconverted.
    if (i < types.size() && !ConvertValue(p.c, values[i], types[i])) return false;
    bool laterCall = false;
    // For f(x + 1, g(2)), the temporary holding x + 1 is copied to a hidden local before g's call
    // is emitted.
    for (size_t j = i + 1; j < kids.size(); j++) laterCall |= p.nodes[kids[j]].hasUserCall;
    if (laterCall && !SpillValue(p.c, values[i])) return false;
  }
  // Ids are collected only after every argument is emitted, so spilled arguments pass their hidden
  // locals.
  for (const ExprValue& value : values) ids.push_back(value.id);
  return true;
}

static int32_t ComparisonCommand(BinaryOp op, char lt, char rt) {
  // Columns: integer pair, float pair, integer-float, float-integer.
  static const int32_t kEqual[4] = {kEqualII, kEqualFF, kEqualIF, kEqualFI};
  static const int32_t kGreater[4] = {kGreaterII, kGreaterFF, kGreaterIF, kGreaterFI};
  static const int32_t kGreaterEqual[4] = {kGreaterOrEqualII, kGreaterOrEqualFF, kGreaterOrEqualIF, kGreaterOrEqualFI};
  static const int32_t kLess[4] = {kLessII, kLessFF, kLessIF, kLessFI};
  static const int32_t kLessEqual[4] = {kLessOrEqualII, kLessOrEqualFF, kLessOrEqualIF, kLessOrEqualFI};
  static const int32_t kNotEqual[4] = {kNotEqualII, kNotEqualFF, kNotEqualIF, kNotEqualFI};
  // Column choice: 'l' with 'l' gives 0, 'f' with 'f' gives 1, 'l' with 'f' gives 2, 'f' with 'l'
  // gives 3. Any letter other than 'l' is treated as float.
  int form = lt == 'l' ? (rt == 'l' ? 0 : 2) : (rt == 'l' ? 3 : 1);
  switch (op) {
    case BinaryOp::Equal: return kEqual[form];
    case BinaryOp::Greater: return kGreater[form];
    case BinaryOp::GreaterEqual: return kGreaterEqual[form];
    case BinaryOp::Less: return kLess[form];
    case BinaryOp::LessEqual: return kLessEqual[form];
    case BinaryOp::NotEqual: return kNotEqual[form];
    // Non-comparison operators give 0; callers only pass comparisons.
    default: return 0;
  }
}

static int32_t ArithmeticCommand(BinaryOp op, char lt, char rt) {
  // Columns: integer pair, float pair, integer-float, float-integer.
  static const int32_t kPower[4] = {kPowerII, kPowerFF, kPowerIF, kPowerFI};
  static const int32_t kDivide[4] = {kDivideII, kDivideFF, kDivideIF, kDivideFI};
  static const int32_t kMultiply[4] = {kMultiplyII, kMultiplyFF, kMultiplyIF, kMultiplyFI};
  static const int32_t kAdd[4] = {kAddII, kAddFF, kAddIF, kAddFI};
  static const int32_t kSubtract[4] = {kSubtractII, kSubtractFF, kSubtractIF, kSubtractFI};
  int form = lt == 'l' ? (rt == 'l' ? 0 : 2) : (rt == 'l' ? 3 : 1);
  switch (op) {
    case BinaryOp::Power: return kPower[form];
    case BinaryOp::Divide: return kDivide[form];
    case BinaryOp::Multiply: return kMultiply[form];
    case BinaryOp::Add: return kAdd[form];
    case BinaryOp::Subtract: return kSubtract[form];
    default: return 0;
  }
}

// Any text left operand selects text equality, whatever the right type. Numbers use the comparison
// columns.
int32_t EqualityCommand(char lt, char rt) {
  if (lt == 's') return kTextEqual;
  return ComparisonCommand(BinaryOp::Equal, lt, rt);
}

// The left operand is emitted first. If the right one calls a FUNCTION, the left temporary is
// spilled before that call can clobber it.
static bool EmitBinary(ExprParser& p, const Node& node, int32_t hint, ExprValue& out) {
  CompilerObject& c = p.c;
  ExprValue left, right;
  if (!EmitNode(p, node.kids[0], 0, left)) return false;
  if (p.nodes[node.kids[1]].hasUserCall && !SpillValue(c, left)) return false;
  if (!EmitNode(p, node.kids[1], 0, right)) return false;
  char lt = left.type, rt = right.type;
  int32_t command = 0;
  bool negate = false;  // text <= and >= are "not >" and "not <"
  switch (node.op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract:
      // For text, "+" joins the two strings and "-" uses the text-removal instruction.
      command = lt == 's' ? (node.op == BinaryOp::Add ? kJoinText : kRemoveText) : ArithmeticCommand(node.op, lt, rt);
      break;
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
    case BinaryOp::Power:
      command = ArithmeticCommand(node.op, lt, rt);
      break;
    case BinaryOp::Modulo:
    case BinaryOp::And:
    case BinaryOp::Or:
      // Mod, and, or work on integers, so float operands are converted first; "and" and "or" are
      // bitwise.
      if (!ConvertValue(c, left, 'l') || !ConvertValue(c, right, 'l')) return false;
      command = node.op == BinaryOp::Modulo ? static_cast<int32_t>(kCmdModulo)
                : node.op == BinaryOp::And   ? static_cast<int32_t>(kBitAnd)
                                             : static_cast<int32_t>(kBitOr);
      break;
    default:
      if (lt == 's') {
        switch (node.op) {
          case BinaryOp::Equal: command = kTextEqual; break;
          case BinaryOp::NotEqual: command = kTextNotEqual; break;
          case BinaryOp::Greater: command = kTextGreater; break;
          case BinaryOp::Less: command = kTextLess; break;
          // For a$ <= b$, "a$ > b$" goes into a temporary, and that temporary equal to 0 becomes
          // the result: 1 when not greater.
          case BinaryOp::LessEqual: command = kTextGreater; negate = true; break;
          // The remaining case is GreaterEqual: "not less".
          default: command = kTextLess; negate = true; break;
        }
      } else {
        command = ComparisonCommand(node.op, lt, rt);
      }
      break;
  }
  // When the caller's hint operand has this node's type, the result is written straight into it,
  // saving a copy. A negated text comparison needs an intermediate, so it never uses the hint for
  // that step.
  int32_t dest = (hint && !negate && OperandTypeLetter(hint) == node.type) ? hint : NewTemporary(c, node.type);
  if (dest < 0) return false;
  EmitInstruction(c, command, {dest, left.id, right.id});
  if (negate) {
    int32_t zero = IntConstant(c, 0);
    int32_t result = hint && OperandTypeLetter(hint) == 'l' ? hint : NewTemporary(c, 'l');
    if (zero < 0 || result < 0) return false;
    // Comparing with integer 0 inverts the intermediate truth value.
    EmitInstruction(c, kEqualII, {result, dest, zero});
    dest = result;
  }
  out = {dest, node.type};
  return true;
}

// A hint is an operand id the caller would like the result in, with 0 meaning none. Only operator
// nodes use it; other nodes return their own ids.
static bool EmitNode(ExprParser& p, int index, int32_t hint, ExprValue& out) {
  CompilerObject& c = p.c;
  const Node& node = p.nodes[index];
  switch (node.kind) {
    case NodeKind::IntConst:
      // Literals above INT32_MAX fail here. 2147483648 only fits as the operand of a minus, which
      // Negate handles.
      if (node.intValue > INT32_MAX) return Fail(c, 39, std::to_string(node.intValue));
      out = {IntConstant(c, static_cast<int32_t>(node.intValue)), 'l'};
      return out.id >= 0;
    case NodeKind::FloatConst:
      out = {FloatConstant(c, node.floatValue), 'f'};
      return out.id >= 0;
    case NodeKind::TextConst:
      out = {StringConstant(c, node.text), 's'};
      return out.id >= 0;
    case NodeKind::Variable:
      // Scalar lookup with last argument 0; array lookups below pass 1.
      out = {FindVariable(c, node.type, node.text, 0), node.type};
      return out.id >= 0;
    case NodeKind::Element: {
      int32_t array = FindVariable(c, node.type, node.text, 1);
      VariableEntry* entry = VariableById(c, array);
      // A nonzero dims count must match the number of indices. A count of zero skips this check.
      if (entry && entry->dims && entry->dims != static_cast<int32_t>(node.kids.size()))
        return Fail(c, 21, node.text);
      std::vector<int32_t> indices;
      // Each index is converted to integer, with spilling between indices when a later index calls
      // a FUNCTION.
      if (!EmitArguments(p, node.kids, std::string(node.kids.size(), 'l'), indices)) return false;
      int32_t temp = NewTemporary(c, node.type);
      if (temp < 0) return false;
      std::vector<int32_t> operands = {temp, array};
      operands.insert(operands.end(), indices.begin(), indices.end());
      // The instruction number is offset by the index count: two indices use kCmdArrayElement + 2.
      // The operands are the temporary, the array, then the indices.
      EmitInstruction(c, kCmdArrayElement + static_cast<int32_t>(indices.size()), operands);
      out = {temp, node.type};
      return true;
    }
    case NodeKind::WholeArray: {
      // The array goes to the command through an access of its element 0 just before it:
      // the command finds the array operand three words before its own first operand.
      const char type = node.type == 'B' ? 'f' : node.type == 'C' ? 's' : 'l';
      int32_t array = FindVariable(c, type, node.text, 1);
      int32_t zero = IntConstant(c, 0);
      int32_t temp = NewTemporary(c, type);
      if (array < 0 || zero < 0 || temp < 0) return false;
      EmitInstruction(c, kCmdArrayElement + 1, {temp, array, zero});
      out = {temp, node.type};
      return true;
    }
    case NodeKind::Builtin: {
      std::vector<int32_t> args;
      // The first signature letter is the result type; the rest are parameters.
      std::string_view params = node.keyword->signature;
      if (!params.empty()) params.remove_prefix(1);
      if (!EmitArguments(p, node.kids, params, args)) return false;
      int32_t temp = NewTemporary(c, node.type);
      if (temp < 0) return false;
      // The result temporary goes first, ahead of the arguments.
      args.insert(args.begin(), temp);
      EmitInstruction(c, node.keyword->number, args);
      out = {temp, node.type};
      return true;
    }
    case NodeKind::UserCall: {
      int function = FindFunction(c, node.text);
      std::string types;
      // Parameter types come from the suffixes of the FUNCTION's parameter names, so "n$" requires
      // text.
      for (const std::string& param : c.functionTable[function].params) types += NameType(param);
      std::vector<int32_t> args;
      if (!EmitArguments(p, node.kids, types, args)) return false;
      int32_t result = NewTemporary(c, node.type);
      int32_t count = IntConstant(c, static_cast<int32_t>(args.size()));
      if (result < 0 || count < 0) return false;
      // f(a, b) gives operands 0, result, an integer constant 2, a, b. The reference below records
      // the name, the current line, and codeCount less the operand count.
      std::vector<int32_t> operands = {0, result, count};
      operands.insert(operands.end(), args.begin(), args.end());
      EmitInstruction(c, kCmdCallFunction, operands);
      LabelReference ref;
      ref.name = node.text;
      ref.codePosition = c.codeCount - static_cast<uint32_t>(operands.size());
      ref.line = c.currentLine;
      c.functionReferences.push_back(std::move(ref));
      out = {result, node.type};
      return true;
    }
    case NodeKind::Negate: {
      const Node& inner = p.nodes[node.kids[0]];
      // A negated literal folds to one constant with no code. The limit of 2^31 lets -2147483648
      // through, while 2147483649 fails.
      if (inner.kind == NodeKind::IntConst) {
        if (inner.intValue > int64_t{1} << 31) return Fail(c, 39, "-" + std::to_string(inner.intValue));
        out = {IntConstant(c, static_cast<int32_t>(-inner.intValue)), 'l'};
        return out.id >= 0;
      }
      if (inner.kind == NodeKind::FloatConst) {
        out = {FloatConstant(c, -inner.floatValue), 'f'};
        return out.id >= 0;
      }
      ExprValue value;
      if (!EmitNode(p, node.kids[0], 0, value)) return false;
      // Other values are negated as 0 - x, using the integer or float subtraction that matches the
      // type.
      int32_t zero = value.type == 'f' ? FloatConstant(c, 0.0f) : IntConstant(c, 0);
      int32_t dest = (hint && OperandTypeLetter(hint) == value.type) ? hint : NewTemporary(c, value.type);
      if (zero < 0 || dest < 0) return false;
      EmitInstruction(c, value.type == 'f' ? kSubtractFF : kSubtractII, {dest, zero, value.id});
      out = {dest, value.type};
      return true;
    }
    case NodeKind::Not: {
      ExprValue value;
      if (!EmitNode(p, node.kids[0], 0, value)) return false;
      int32_t zero = value.type == 'f' ? FloatConstant(c, 0.0f) : IntConstant(c, 0);
      int32_t dest = (hint && OperandTypeLetter(hint) == 'l') ? hint : NewTemporary(c, 'l');
      if (zero < 0 || dest < 0) return false;
      // The result is 1 when the value equals zero and 0 otherwise; floats compare against a float
      // zero.
      EmitInstruction(c, value.type == 'f' ? kEqualFF : kEqualII, {dest, value.id, zero});
      out = {dest, 'l'};
      return true;
    }
    case NodeKind::Binary:
      return EmitBinary(p, node, hint, out);
  }
  return false;
}

// Parses the whole expression first, then emits from the root. A parse failure has already been
// reported through ParseFail.
bool CompileExpression(CompilerObject& c, StatementCursor& cur, ExprValue& out, int32_t hint) {
  ExprParser p{c, cur, false, {}};
  int root = ParseOr(p);
  if (root < 0) return false;
  return EmitNode(p, root, hint, out);
}

// Parses in type-only mode: errors are recorded but not reported, and 0 is returned when the text
// does not parse. Otherwise it returns the root's type letter.
char ExpressionTypeOf(CompilerObject& c, std::string_view expression) {
  StatementCursor cur{expression, 0};
  ExprParser p{c, cur, true, {}};
  int root = ParseOr(p);
  if (root < 0) return 0;
  return p.nodes[root].type;
}

// A whole array as a command's argument: "name()" followed by "," or the statement's end.
// -1, the cursor untouched, when the text there is anything else.
static int ParseWholeArray(ExprParser& p) {
  // Looks ahead on a copy and commits the cursor only when "name()" is a known array followed by a
  // comma or the end.
  StatementCursor look = p.cur;
  std::string name = TakeName(look);
  if (name.empty() || !TakeChar(look, '(') || !TakeChar(look, ')') || !HasArray(p.c, name)) return -1;
  StatementCursor after = look;
  if (!AtStatementEnd(after) && !TakeChar(after, ',')) return -1;
  p.cur.pos = look.pos;
  Node node;
  node.kind = NodeKind::WholeArray;
  node.type = WholeArrayLetter(NameType(name));
  node.text = name;
  return AddNode(p, std::move(node));
}

bool CompileKeywordArguments(CompilerObject& c, StatementCursor& cur, std::string_view name,
                             bool isFunction, bool parenthesised, const KeywordEntry** chosen,
                             std::vector<int32_t>& args) {
  ExprParser p{c, cur, false, {}};
  std::vector<int> kids;
  if (parenthesised) {
    if (ParseArguments(p, kids) < 0) return false;
  } else if (!AtStatementEnd(cur)) {
    for (;;) {
      int kid = ParseWholeArray(p);
      if (kid < 0) kid = ParseOr(p);
      if (kid < 0) return false;
      kids.push_back(kid);
      if (!TakeChar(cur, ',')) break;
    }
  }
  std::string argTypes;
  // Whole-array nodes carry 'A', 'B' or 'C', so they match signature letters of the same name
  // exactly.
  for (int kid : kids) argTypes += p.nodes[kid].type;
  int failIndex = 0;
  *chosen = ChooseOverload(c, name, isFunction, argTypes, &failIndex);
  if (!*chosen) return Fail(c, failIndex, name);
  std::string_view params = (*chosen)->signature;
  if (isFunction && !params.empty()) params.remove_prefix(1);
  return EmitArguments(p, kids, params, args);
}

// Parses "name" or "name(index, ...)" as a place to store into.
static bool ParseTarget(ExprParser& p, std::string& name, std::vector<int>& indices, bool& element) {
  name = TakeName(p.cur);
  if (name.empty() || IsReservedWord(name)) return Fail(p.c, 7, name.empty() ? "missing variable" : name);
  element = false;
  if (TakeChar(p.cur, '(')) {
    // An index list is only allowed on a name that has an array here; otherwise the result is
    // error 22.
    if (!HasArray(p.c, name)) return Fail(p.c, 22, name);
    if (ParseArguments(p, indices) < 0) return false;
    if (indices.empty() || indices.size() > 5) return Fail(p.c, 40, name);
    element = true;
  }
  return true;
}

// Builds an Element node outside the parser and emits it like a read. The element's temporary then
// serves as the address operand.
static bool EmitElementAddress(ExprParser& p, const std::string& name, const std::vector<int>& indices,
                               ExprValue& out) {
  Node node;
  node.kind = NodeKind::Element;
  node.type = NameType(name);
  node.text = name;
  node.kids = indices;
  p.nodes.push_back(node);
  return EmitNode(p, static_cast<int>(p.nodes.size() - 1), 0, out);
}

bool CompileTarget(CompilerObject& c, StatementCursor& cur, ExprValue& out) {
  ExprParser p{c, cur, false, {}};
  std::string name;
  std::vector<int> indices;
  bool element;
  if (!ParseTarget(p, name, indices, element)) return false;
  if (element) return EmitElementAddress(p, name, indices, out);
  // A scalar target resolves to its variable with no code emitted.
  out = {FindVariable(c, NameType(name), name, 0), NameType(name)};
  return out.id >= 0;
}

// Handles "target = expression", rejecting anything left after the expression. A scalar target is
// passed to the value's emission as a hint.
bool CompileAssignment(CompilerObject& c, StatementCursor& cur) {
  ExprParser p{c, cur, false, {}};
  std::string name;
  std::vector<int> indices;
  bool element;
  if (!ParseTarget(p, name, indices, element)) return false;
  if (!TakeChar(cur, '=')) return Fail(c, 6, name);
  int root = ParseOr(p);
  if (root < 0) return false;
  if (!AtStatementEnd(cur)) return Fail(c, 7, cur.text.substr(cur.pos));
  char type = NameType(name);
  if (!element) {
    int32_t target = FindVariable(c, type, name, 0);
    if (target < 0) return false;
    ExprValue value;
    // For integers x, a, b, "x = a + b" emits the add straight into x, so the equality test below
    // skips the copy.
    if (!EmitNode(p, root, target, value)) return false;
    if (value.id == target) return true;
    if (value.type == type) {
      EmitInstruction(c, AssignCommand(type), {target, value.id});
      return true;
    }
    if (!IsNumeric(value.type) || !IsNumeric(type)) return Fail(c, 8, name);
    // A float value stored into an integer variable, or the reverse, converts straight into the
    // target with no temporary.
    EmitInstruction(c, type == 'l' ? kCmdFloatToInt : kCmdIntToFloat, {target, value.id});
    return true;
  }
  // The value first, then the element's address, then the store through that address.
  ExprValue value;
  // The value is computed, and converted to the element type, before the element's address.
  if (!EmitNode(p, root, 0, value) || !ConvertValue(c, value, type)) return false;
  bool indexCall = false;
  for (int index : indices) indexCall |= p.nodes[index].hasUserCall;
  // If an index expression calls a FUNCTION, the value's temporary is moved to a hidden local
  // before the indices are emitted.
  if (indexCall && !SpillValue(c, value)) return false;
  ExprValue address;
  if (!EmitElementAddress(p, name, indices, address)) return false;
  int32_t store = type == 'f' ? kCmdStoreElementFloat : type == 's' ? kCmdStoreElementText : kCmdStoreElementInt;
  EmitInstruction(c, store, {address.id, value.id});
  return true;
}

// A FUNCTION called as a statement. The result lands in a temporary that is ignored, and anything
// other than a FUNCTION call fails with error 6.
bool CompileUserCallStatement(CompilerObject& c, StatementCursor& cur) {
  ExprParser p{c, cur, false, {}};
  int root = ParsePrimary(p);
  if (root < 0) return false;
  if (p.nodes[root].kind != NodeKind::UserCall) return Fail(c, 6, p.nodes[root].text);
  if (!AtStatementEnd(cur)) return Fail(c, 7, cur.text.substr(cur.pos));
  ExprValue ignored;
  return EmitNode(p, root, 0, ignored);
}
