// ReadArgs: an argument line parsed against a template of items "NAME=ALIAS/A/K/S/N/M/F/T".
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "dos_internal.h"

using namespace kvdos;

namespace {

struct Item {
  std::vector<std::string> names;
  bool a = false, k = false, s = false, n = false, m = false, f = false, t = false;
  // Items that plain words can fill; the others need their keyword. An /F item counts as
  // positional too.
  bool positional() const { return !k && !s && !t; }
};

// Kept in a list parallel to the items, under the same index. A switch uses only set and leaves
// vals empty.
struct Value {
  bool set = false;
  std::vector<std::string> vals;
  size_t positional = 0;  // of vals, how many came without the keyword (an /M item gives those up to /A items)
};

// What a successful ReadArgs leaves behind for FreeArgs.
struct Storage {
  // True when ReadArgs allocated the RDArgs itself, so that FreeArgs knows whether to free it as
  // well.
  bool own_rdargs = false;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<std::unique_ptr<STRPTR[]>> lists;
  std::vector<std::unique_ptr<LONG[]>> numbers;
  std::vector<std::unique_ptr<LONG*[]>> number_lists;
};

// Splits the template at commas, then each item into names and option letters. Any error fails the
// whole template, and the caller sets the code.
bool parse_template(const char* tmpl, std::vector<Item>& items) {
  if (!tmpl) return false;
  std::string all = tmpl;
  size_t i = 0;
  int multi = 0;
  for (;;) {
    size_t j = all.find(',', i);
    if (j == std::string::npos) j = all.size();
    std::string spec = all.substr(i, j - i);
    while (!spec.empty() && isspace(static_cast<unsigned char>(spec.front()))) spec.erase(0, 1);
    while (!spec.empty() && isspace(static_cast<unsigned char>(spec.back()))) spec.pop_back();
    Item it;
    const size_t slash = spec.find('/');
    const std::string names = spec.substr(0, slash);
    for (size_t p = 0;;) {
      size_t q = names.find('=', p);
      if (q == std::string::npos) q = names.size();
      // An empty name is an error, which also rejects an empty template, "A,,B" and "=X".
      if (q == p) return false;
      it.names.push_back(names.substr(p, q - p));
      if (q == names.size()) break;
      p = q + 1;
    }
    // Reads pairs of "/" and a letter. "X/A/K" passes; "X/" and "X/AK" do not.
    for (size_t p = slash; p != std::string::npos && p < spec.size();) {
      if (p + 1 >= spec.size()) return false;
      switch (toupper(static_cast<unsigned char>(spec[p + 1]))) {
        case 'A': it.a = true; break;
        case 'K': it.k = true; break;
        case 'S': it.s = true; break;
        case 'N': it.n = true; break;
        case 'M': it.m = true; break;
        case 'F': it.f = true; break;
        case 'T': it.t = true; break;
        default: return false;
      }
      p += 2;
      if (p < spec.size() && spec[p] != '/') return false;
    }
    // Only one /M item is allowed, since plain words left over must have a single place to go.
    if (it.m && ++multi > 1) return false;
    items.push_back(std::move(it));
    if (j == all.size()) break;
    i = j + 1;
  }
  return !items.empty();
}

int find_keyword(const std::vector<Item>& items, const std::string& word) {
  for (size_t i = 0; i < items.size(); i++)
    for (const std::string& n : items[i].names)
      if (strcasecmp(n.c_str(), word.c_str()) == 0) return int(i);
  return -1;
}

// A newline ends the line just as the end of the text does; whatever follows it is ignored.
bool at_end(const std::string& line, size_t pos) { return pos >= line.size() || line[pos] == '\n'; }

void skip_blanks(const std::string& line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) pos++;
}

// One item: a quoted text (with the escapes *" ** *N *E) or a run of characters up to a blank.
bool read_item(const std::string& line, size_t& pos, std::string& out, bool& quoted) {
  out.clear();
  quoted = false;
  if (pos < line.size() && line[pos] == '"') {
    quoted = true;
    pos++;
    for (;;) {
      if (at_end(line, pos)) {
        set_err(ERROR_UNMATCHED_QUOTES);
        return false;
      }
      const char c = line[pos++];
      if (c == '"') break;
      // The character after "*" is consumed together with it, so "*"" inside a quoted text does
      // not close it.
      if (c == '*' && !at_end(line, pos)) {
        star_escape(line[pos++], out);
        continue;
      }
      out += c;
    }
    return true;
  }
  while (!at_end(line, pos) && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') out += line[pos++];
  return true;
}

// Gives an /F item its text as typed: quotes and "*" escapes stay, and only blanks at both ends
// are removed.
std::string rest_of_line(const std::string& line, size_t from) {
  size_t end = line.find('\n', from);
  if (end == std::string::npos) end = line.size();
  std::string r = line.substr(from, end - from);
  while (!r.empty() && isspace(static_cast<unsigned char>(r.front()))) r.erase(0, 1);
  while (!r.empty() && isspace(static_cast<unsigned char>(r.back()))) r.pop_back();
  return r;
}

bool parse_number(const std::string& s, LONG& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); i++) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    // Stops before v can overflow, yet lets 2147483648 through, because "-2147483648" is valid.
    // The range test after the sign is applied rejects the positive one.
    if (v > (long long)INT_MAX + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = LONG(v);
  return true;
}

enum class Parse { Ok, Help, Fail };

// Works in three steps: hand out the words, pass words from the /M item to required items after
// it, then check required items and numbers. vals must hold one empty Value for each item.
Parse parse_line(const std::string& line, const std::vector<Item>& items, std::vector<Value>& vals, bool prompt) {
  size_t pos = 0;
  std::string text;
  bool quoted;
  for (;;) {
    skip_blanks(line, pos);
    if (at_end(line, pos)) break;
    const size_t start = pos;
    if (!read_item(line, pos, text, quoted)) return Parse::Fail;
    if (!quoted) {
      int idx = find_keyword(items, text);
      size_t eq = std::string::npos;
      // The whole word is tried as a keyword before it is split at "=". With eq > 0, a word that
      // starts with "=" stays a plain word.
      if (idx < 0 && (eq = text.find('=')) != std::string::npos && eq > 0) {
        idx = find_keyword(items, text.substr(0, eq));
        if (idx >= 0 && (items[size_t(idx)].s)) idx = -1;  // a switch takes no value: a plain word
      }
      if (idx >= 0) {
        const Item& it = items[size_t(idx)];
        Value& v = vals[size_t(idx)];
        if (it.s) {
          v.set = true;
          continue;
        }
        // For NAME=value the value is read again from the line, not taken from text. In TO="a b"
        // the first read stopped at the blank; starting again at the quote gets the full value.
        size_t vpos = eq != std::string::npos ? start + eq + 1 : pos;
        if (eq == std::string::npos) skip_blanks(line, vpos);
        // A blank right after "=" counts as a missing value, while "TO x" may have blanks in
        // between.
        if (at_end(line, vpos) || (eq != std::string::npos && isspace(static_cast<unsigned char>(line[vpos])))) {
          set_err(ERROR_KEY_NEEDS_ARG);
          return Parse::Fail;
        }
        std::string value;
        if (it.f) {
          value = rest_of_line(line, vpos);
          pos = line.size();
        } else {
          bool q;
          if (!read_item(line, vpos, value, q)) return Parse::Fail;
          pos = vpos;
        }
        // Reduced to "1" or "0" here, so ReadArgs has only one form to test.
        if (it.t) {
          if (strcasecmp(value.c_str(), "YES") == 0 || strcasecmp(value.c_str(), "ON") == 0)
            value.assign(1, '1');
          else if (strcasecmp(value.c_str(), "NO") == 0 || strcasecmp(value.c_str(), "OFF") == 0)
            value.assign(1, '0');
          else {
            set_err(ERROR_BAD_NUMBER);
            return Parse::Fail;
          }
        }
        // A repeated keyword replaces the earlier value, except for an /M item, which collects
        // them.
        if (!it.m) v.vals.clear();
        v.vals.push_back(value);
        v.set = true;
        continue;
      }
      // Only a "?" at the end of the line asks for help, and only where prompting is allowed;
      // elsewhere it is an ordinary word.
      if (prompt && text == "?") {
        size_t after = pos;
        skip_blanks(line, after);
        if (at_end(line, after)) return Parse::Help;
      }
    }
    size_t target = items.size();
    // Picks the first positional item that is still free. An /M item is never full, so plain words
    // do not get past it; the step after the loop makes up for that.
    for (size_t i = 0; i < items.size(); i++) {
      if (!items[i].positional()) continue;
      if (items[i].m || !vals[i].set) {
        target = i;
        break;
      }
    }
    if (target == items.size()) {
      set_err(ERROR_TOO_MANY_ARGS);
      return Parse::Fail;
    }
    Value& v = vals[target];
    if (items[target].f) {
      // Starts again at the beginning of this word, so the /F item gets it together with
      // everything after it.
      v.vals.assign(1, rest_of_line(line, start));
      v.set = true;
      break;
    }
    v.vals.push_back(text);
    v.positional++;
    v.set = true;
  }
  // Required items after the multiple one take the last of its words ("FROM/M,TO/A": a b c gives TO c).
  size_t multi = items.size();
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].m) multi = i;
  if (multi < items.size()) {
    // Runs backwards so that the last item gets the last word: "FROM/M,TO/A,OPT/A" with a b c d
    // gives OPT d, TO c and FROM a b.
    for (size_t j = items.size(); j-- > multi + 1;) {
      if (!items[j].a || vals[j].set || !items[j].positional()) continue;
      Value& mv = vals[multi];
      if (mv.positional == 0) continue;
      vals[j].vals.assign(1, mv.vals.back());
      vals[j].set = true;
      mv.vals.pop_back();
      mv.positional--;
      // An /M item that gave away its last word counts as missing, so with "FROM/M/A,TO/A" a
      // single word fails the check below.
      if (mv.vals.empty()) mv.set = false;
    }
  }
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].a && !vals[i].set) {
      set_err(ERROR_REQUIRED_ARG_MISSING);
      return Parse::Fail;
    }
    if (items[i].n) {
      // Numbers are checked before ReadArgs writes to the caller's array, which is why it can
      // ignore the result when it converts them.
      for (const std::string& s : vals[i].vals) {
        LONG n;
        if (!parse_number(s, n)) {
          set_err(ERROR_BAD_NUMBER);
          return Parse::Fail;
        }
      }
    }
  }
  return Parse::Ok;
}

// The text has its own heap block, so the returned pointer stays valid when the vector of texts
// grows.
char* keep_text(Storage* st, const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  memcpy(p.get(), s.c_str(), s.size() + 1);
  char* r = p.get();
  st->texts.push_back(std::move(p));
  return r;
}

void free_storage(struct RDArgs* args, bool* own) {
  Storage* st = reinterpret_cast<Storage*>(args->RDA_DAList);
  // The flag lies in the Storage, so it has to be read before the delete. Clearing RDA_DAList
  // afterwards makes a second call harmless.
  if (own) *own = st && st->own_rdargs;
  delete st;
  args->RDA_DAList = 0;
}

}  // namespace

void kvdos::rdargs_free_storage(struct RDArgs* args) { free_storage(args, nullptr); }

extern "C" {

// The array is written only after the whole line has parsed, and items not given keep what the
// caller put there as defaults. Texts and numbers it points to last until FreeArgs.
struct RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, struct RDArgs* args) {
  std::vector<Item> items;
  if (!parse_template(tmpl, items) || !array) {
    set_err(ERROR_BAD_TEMPLATE);
    return nullptr;
  }
  std::string line;
  if (args && args->RDA_Source.CS_Buffer) {
    // Reading starts at the current position of the source, with a negative one taken as 0. If
    // nothing is left, the line is empty.
    const LONG from = args->RDA_Source.CS_CurChr > 0 ? args->RDA_Source.CS_CurChr : 0;
    if (args->RDA_Source.CS_Length > from)
      line.assign(args->RDA_Source.CS_Buffer + from, size_t(args->RDA_Source.CS_Length - from));
  } else if (const char* a = self_process()->pr_Arguments) {
    line = a;
  }
  const bool prompt = !(args && (args->RDA_Flags & RDAF_NOPROMPT));
  std::vector<Value> vals;
  for (int round = 0;; round++) {
    // Each round starts from empty values, so words typed before a "?" do not carry over.
    vals.assign(items.size(), Value{});
    const Parse p = parse_line(line, items, vals, prompt);
    if (p == Parse::Fail) return nullptr;
    if (p == Parse::Ok) break;
    // "?": show the template (and the extended help the second time), then read the line anew.
    if (round > 0 && args && args->RDA_ExtHelp) {
      FPuts(Output(), args->RDA_ExtHelp);
      FPuts(Output(), "\n");
    }
    FPuts(Output(), tmpl);
    FPuts(Output(), ": ");
    char buf[1024];
    // At the end of input the line is empty, so the next round cannot ask for help again and the
    // loop ends.
    if (!FGets(Input(), buf, sizeof buf)) buf[0] = 0;
    line = buf;
  }
  struct RDArgs* ra = args;
  bool own = false;
  if (!ra) {
    ra = static_cast<struct RDArgs*>(AllocDosObject(DOS_RDARGS, nullptr));
    if (!ra) return nullptr;
    own = true;
  } else if (ra->RDA_DAList) {
    // An RDArgs used again gives up its earlier results here, so pointers from the previous call
    // are no longer valid.
    free_storage(ra, nullptr);
  }
  Storage* st = new Storage;
  st->own_rdargs = own;
  for (size_t i = 0; i < items.size(); i++) {
    const Item& it = items[i];
    const Value& v = vals[i];
    if (!v.set) continue;
    if (it.s) {
      array[i] = IPTR(SIPTR(DOSTRUE));
    } else if (it.m && it.n) {
      // One block holds the numbers and a second the pointers to them, closed by a null pointer.
      // Moving the owners into the Storage leaves both blocks at their addresses.
      std::unique_ptr<LONG[]> nums(new LONG[v.vals.size() + 1]);
      std::unique_ptr<LONG*[]> ptrs(new LONG*[v.vals.size() + 1]);
      for (size_t k = 0; k < v.vals.size(); k++) {
        parse_number(v.vals[k], nums[k]);
        ptrs[k] = &nums[k];
      }
      ptrs[v.vals.size()] = nullptr;
      array[i] = reinterpret_cast<IPTR>(ptrs.get());
      st->numbers.push_back(std::move(nums));
      st->number_lists.push_back(std::move(ptrs));
    } else if (it.m) {
      std::unique_ptr<STRPTR[]> list(new STRPTR[v.vals.size() + 1]);
      for (size_t k = 0; k < v.vals.size(); k++) list[k] = keep_text(st, v.vals[k]);
      list[v.vals.size()] = nullptr;
      array[i] = reinterpret_cast<IPTR>(list.get());
      st->lists.push_back(std::move(list));
    } else if (it.n) {
      // The caller gets a pointer to the number, so a given 0 differs from an item that was left
      // out.
      std::unique_ptr<LONG[]> num(new LONG[1]);
      parse_number(v.vals.back(), num[0]);
      array[i] = reinterpret_cast<IPTR>(num.get());
      st->numbers.push_back(std::move(num));
    } else if (it.t) {
      // Both answers are written, so NO or OFF replaces a default of true.
      array[i] = v.vals.back() == "1" ? IPTR(SIPTR(DOSTRUE)) : 0;
    } else {
      array[i] = reinterpret_cast<IPTR>(keep_text(st, v.vals.back()));
    }
  }
  ra->RDA_DAList = reinterpret_cast<IPTR>(st);
  return ra;
}

void FreeArgs(struct RDArgs* args) {
  if (!args) return;
  bool own = false;
  free_storage(args, &own);
  // A structure supplied by the caller stays the caller's; only one that ReadArgs allocated is
  // freed.
  if (own) FreeVec(args);
}

// The result is also the item's index in the ReadArgs array. -1 stands for an unknown keyword and
// for a bad template alike.
LONG FindArg(CONST_STRPTR tmpl, CONST_STRPTR keyword) {
  std::vector<Item> items;
  if (!keyword || !parse_template(tmpl, items)) return -1;
  return find_keyword(items, keyword);
}

}  // extern "C"

// e is the character after the "*". An unknown escape keeps both characters, so "*x" stays "*x".
void kvdos::star_escape(char e, std::string& out) {
  if (e == 'N' || e == 'n')
    out += '\n';
  else if (e == 'E' || e == 'e')
    out += '\x1b';
  else if (e == '"' || e == '*')
    out += e;
  else {
    out += '*';
    out += e;
  }
}
