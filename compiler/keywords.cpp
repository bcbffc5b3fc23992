// The keyword table: the keyword resource's entries (read by the runtime's one reader) indexed
// as commands and functions, and the longest command or function name at a place in a statement.
#include <algorithm>
#include <cctype>

#include "compiler/compiler_local.h"
#include "runtime/runtime.h"

// The characters that continue a name. '$' and '#' count, so a name ending in them still needs a
// word end after it, as LongestKeywordMatch checks.
static bool IsWordChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '#';
}

// Commands and functions go to their own lists, as the translator looks for each at other
// places of a statement.
static void AddKeywordLines(CompilerObject& c, const std::vector<KeywordLine>& lines) {
  // Each line goes to the function list or the command list by its flag. A line that comes once
  // its list holds kMaxFunctionKeywords or kMaxCommands entries is dropped with no error.
  for (const KeywordLine& line : lines) {
    KeywordEntry entry;
    entry.name = line.name;
    entry.signature = line.signature;
    entry.number = line.number;
    if (line.function) {
      if (c.functions.size() < kMaxFunctionKeywords) c.functions.push_back(std::move(entry));
    } else if (c.commands.size() < kMaxCommands) {
      c.commands.push_back(std::move(entry));
    }
  }
}

// Exact lookup: one trie edge per character of name, with no blank folding. The result is the
// first entry of that name, or -1.
int32_t KeywordIndex::Find(std::string_view name) const {
  int32_t node = 0;
  for (char ch : name) {
    int32_t child = nodes[static_cast<size_t>(node)].firstChild;
    // At the root the edge comes from rootChild. Index 0 is the root itself and never a child, so
    // 0 there means no edge. A first byte of 128 or more has no slot and finds nothing.
    if (node == 0) child = static_cast<unsigned char>(ch) < 128 && rootChild[static_cast<unsigned char>(ch)] != 0 ? rootChild[static_cast<unsigned char>(ch)] : -1;
    while (child >= 0 && nodes[static_cast<size_t>(child)].edge != ch) child = nodes[static_cast<size_t>(child)].nextSibling;
    if (child < 0) return -1;
    node = child;
  }
  // An empty name never leaves the root and gets -1. So does a name that only reaches a node no
  // name ends at.
  return node == 0 ? -1 : nodes[static_cast<size_t>(node)].name;
}

// Builds a trie with first-child and next-sibling links. It has at most one node per name
// character plus the root. For "abs" and "asc" that is 6 nodes against the 7 counted, since 'a' is
// shared. Reserving that bound keeps the node vector from reallocating, and it also sizes
// lastOfName.
static void BuildKeywordIndex(const std::vector<KeywordEntry>& entries, KeywordIndex& index) {
  size_t characters = 1;
  for (const KeywordEntry& entry : entries) characters += entry.name.size();
  index.nodes.clear();
  index.nodes.reserve(characters);
  index.nodes.emplace_back();
  index.nextOfName.assign(entries.size(), -1);
  std::vector<int32_t> lastOfName(characters, -1);  // per node: the last entry of its name so far
  // rootChild is reset and then filled only after every name is in. Until then the root's child
  // list is incomplete.
  std::fill(std::begin(index.rootChild), std::end(index.rootChild), 0);
  for (size_t e = 0; e < entries.size(); e++) {
    int32_t node = 0;
    for (char ch : entries[e].name) {
      int32_t child = index.nodes[static_cast<size_t>(node)].firstChild;
      while (child >= 0 && index.nodes[static_cast<size_t>(child)].edge != ch)
        child = index.nodes[static_cast<size_t>(child)].nextSibling;
      if (child < 0) {
        child = static_cast<int32_t>(index.nodes.size());
        KeywordIndex::Node added;
        added.edge = ch;
        // A new child is put at the front of its parent's list. Sibling edges are distinct, so
        // list order does not change any lookup.
        added.nextSibling = index.nodes[static_cast<size_t>(node)].firstChild;
        index.nodes.push_back(added);
        index.nodes[static_cast<size_t>(node)].firstChild = child;
      }
      node = child;
    }
    // A repeated name keeps its first entry at the node and chains the later ones in table order.
    // Entries 3 and 7 both "print" give name 3, nextOfName[3] = 7 and nextOfName[7] = -1.
    int32_t& name = index.nodes[static_cast<size_t>(node)].name;
    if (name < 0) name = static_cast<int32_t>(e);
    else index.nextOfName[static_cast<size_t>(lastOfName[static_cast<size_t>(node)])] = static_cast<int32_t>(e);
    lastOfName[static_cast<size_t>(node)] = static_cast<int32_t>(e);
  }
  for (int32_t child = index.nodes[0].firstChild; child >= 0; child = index.nodes[static_cast<size_t>(child)].nextSibling) {
    const unsigned char first = static_cast<unsigned char>(index.nodes[static_cast<size_t>(child)].edge);
    if (first < 128) index.rootChild[first] = child;
  }
}

// Both lists are cleared, so a later load replaces the table. The result is false only when
// neither kind kept an entry. Reserving the caps means a push_back never reallocates, since
// AddKeywordLines stops at them.
static bool LoadKeywordLines(CompilerObject& c, const std::vector<KeywordLine>& lines) {
  c.commands.clear();
  c.functions.clear();
  c.commands.reserve(kMaxCommands);
  c.functions.reserve(kMaxFunctionKeywords);
  AddKeywordLines(c, lines);
  BuildKeywordIndex(c.commands, c.commandIndex);
  BuildKeywordIndex(c.functions, c.functionIndex);
  return !c.commands.empty() || !c.functions.empty();
}

// Text keywords and embedded keywords take the same path. They differ only in where the lines come
// from.
bool LoadKeywordTableFromText(CompilerObject& c, std::string_view text) { return LoadKeywordLines(c, ReadKeywordLines(text)); }

bool LoadKeywordTable(CompilerObject& c) { return LoadKeywordLines(c, EmbeddedKeywordLines()); }

// The longest keyword name at the start of text: its first entry (-1 when none) and the
// length of text it takes. A blank in a name matches one or more blanks in the text, and a
// match must end at a word end ("str$" does not match inside "str$x", nor "abs" inside
// "absolute"). Two names that match take different lengths of text, so the longest is one.
static int32_t LongestKeywordMatch(const KeywordIndex& index, std::string_view text, size_t* length) {
  const std::vector<KeywordIndex::Node>& nodes = index.nodes;
  int32_t best = -1;
  size_t t = 0;
  int32_t node = 0;
  *length = 0;
  // One text character per step down the trie, recording each name that ends on an acceptable
  // boundary. Later, longer names overwrite best.
  while (true) {
    const KeywordIndex::Node& at = nodes[static_cast<size_t>(node)];
    // A name ending at node at counts unless its last character and the next text character are
    // both word characters. With "abs", text "abs(x)" records length 3, while "absolute" records
    // nothing, since 's' and 'o' are both word characters. A name ending in a non-word character
    // such as '(' has no such limit.
    if (at.name >= 0 && !(t < text.size() && IsWordChar(at.edge) && IsWordChar(text[t]))) {
      best = at.name;
      *length = t;
    }
    if (t >= text.size()) break;
    const char ch = text[t];
    int32_t child = at.firstChild;
    if (node == 0) {
      const unsigned char first = static_cast<unsigned char>(ch);
      child = first < 128 && index.rootChild[first] != 0 ? index.rootChild[first] : -1;
    }
    while (child >= 0 && nodes[static_cast<size_t>(child)].edge != ch) child = nodes[static_cast<size_t>(child)].nextSibling;
    if (child < 0) break;
    t++;
    // A blank edge eats the whole run of blanks, so "sync on" matches "sync   on" and the length
    // counts every blank taken.
    if (ch == ' ')
      while (t < text.size() && text[t] == ' ') t++;
    node = child;
  }
  return best;
}

// The matched length is dropped here. TranslateCommand steps over the name again itself, folding
// blanks the same way.
const KeywordEntry* MatchCommandKeyword(const CompilerObject& c, std::string_view text) {
  size_t length = 0;
  int32_t name = LongestKeywordMatch(c.commandIndex, text, &length);
  return name < 0 ? nullptr : &c.commands[static_cast<size_t>(name)];
}

bool MatchFunctionName(const CompilerObject& c, std::string_view text, size_t* length) {
  return LongestKeywordMatch(c.functionIndex, text, length) >= 0;
}

// Whole-name test only: "sync" is found as a command name only if a command is named exactly
// "sync".
bool IsCommandName(const CompilerObject& c, std::string_view name) { return c.commandIndex.Find(name) >= 0; }

int32_t FirstKeywordEntryNamed(const CompilerObject& c, std::string_view name, bool isFunction) {
  return (isFunction ? c.functionIndex : c.commandIndex).Find(name);
}

// entry must come from Find or an earlier call, and -1 ends the chain.
int32_t NextKeywordEntry(const CompilerObject& c, int32_t entry, bool isFunction) {
  return (isFunction ? c.functionIndex : c.commandIndex).nextOfName[static_cast<size_t>(entry)];
}

// A linear search of the commands only. It returns the 1-based position, so index 4 gives 5. The
// result is 0 when nothing matches, when number is 0 or when name is null. KeywordParamType takes
// that 1-based value.
int FindKeywordById(const CompilerObject& c, int32_t number, std::string* name) {
  if (number == 0 || name == nullptr) return 0;
  for (size_t i = 0; i < c.commands.size(); i++)
    if (c.commands[i].number == number) {
      *name = c.commands[i].name;
      return static_cast<int>(i) + 1;
    }
  return 0;
}

// position indexes the signature's characters. Past its end, for a bad entry, or for a negative
// position the result is 0.
char KeywordParamType(const CompilerObject& c, int entry, int position) {
  if (entry < 1 || static_cast<size_t>(entry) > c.commands.size() || position < 0) return 0;
  const std::string& signature = c.commands[static_cast<size_t>(entry) - 1].signature;
  return static_cast<size_t>(position) < signature.size() ? signature[static_cast<size_t>(position)] : 0;
}

// Command numbers come first, then function numbers. Zero numbers are skipped, and repeats stay
// in.
std::vector<int> KeywordCommandNumbers(const CompilerObject& c) {
  std::vector<int> numbers;
  for (const KeywordEntry& entry : c.commands)
    if (entry.number != 0) numbers.push_back(entry.number);
  for (const KeywordEntry& entry : c.functions)
    if (entry.number != 0) numbers.push_back(entry.number);
  return numbers;
}

// Built once on the first call, as a function-local static.
const std::vector<int>& InternalCommandNumbers() {
  static const std::vector<int> numbers = [] {
    std::vector<int> list = {kCmdJumpIfZero, kCmdJump, kCmdBlockJump, kCmdForEnter, kCmdForStep, kCmdCallFunction,
                             kCmdEnd, kCmdRestoreAt, kCmdRestore, kCmdGosub, kCmdReturn,
                             kCmdPrintInt, kCmdPrintFloat, kCmdPrintText, kCmdPrintLineEnd, kCmdPrintNextZone,
                             kCmdInputInt, kCmdInputFloat, kCmdInputText, kCmdModulo,
                             kCmdUndimArray, kCmdStoreElementInt, kCmdStoreElementFloat,
                             kCmdStoreElementText};
    // These forms take consecutive numbers from a base. EmitFunctionReturn adds 0 to 3 for no
    // value, 'l', 'f' and 's', and TranslateRead adds 0 to 2 for 'l', 'f' and 's'.
    for (int i = 0; i < 4; i++) list.push_back(kCmdReturnNothing + i);
    for (int i = 0; i < 4; i++) list.push_back(kCmdExitNothing + i);
    for (int i = 0; i < 3; i++) list.push_back(kCmdReadInt + i);
    // TranslateDim emits kCmdDimArray plus the dimension count. That count runs from 1 to 5, hence
    // k from 1 to 5.
    for (int k = 1; k <= 5; k++) list.push_back(kCmdDimArray + k);
    for (int k = 1; k <= 5; k++) list.push_back(kCmdArrayElement + k);
    // Operators and assignments, every form the expression compiler can pick.
    for (int n : {kPowerII, kPowerFF, kPowerIF, kPowerFI, kDivideII, kDivideIF, kDivideFI,
                  kDivideFF, kMultiplyII, kMultiplyIF, kMultiplyFI, kMultiplyFF, kAddII, kAddIF,
                  kAddFI, kAddFF, kJoinText, kSubtractII, kSubtractIF, kSubtractFI, kSubtractFF,
                  kRemoveText, kEqualII, kEqualFF, kTextEqual, kGreaterII, kGreaterFF,
                  kGreaterOrEqualII, kGreaterOrEqualFF, kLessII, kLessFF, kLessOrEqualII,
                  kLessOrEqualFF, kNotEqualII, kNotEqualFF, kTextNotEqual, kBitAnd, kBitOr,
                  kEqualIF, kEqualFI, kGreaterIF, kGreaterFI, kGreaterOrEqualIF,
                  kGreaterOrEqualFI, kLessIF, kLessFI, kLessOrEqualIF, kLessOrEqualFI,
                  kNotEqualIF, kNotEqualFI, kTextGreater, kTextLess, kAssignInt, kAssignFloat,
                  kAssignText, kFloatToInt, kIntToFloat})
      list.push_back(n);
    return list;
  }();
  return numbers;
}
