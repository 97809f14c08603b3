// The filters on Debian's EasyList and EasyPrivacy (webext-ublock-origin-firefox) against @ghostery/adblocker:
// tests/fixtures/features/filter/gen.js recorded ghostery's decision for addresses built from every rule the
// subset keeps, and the hiding rules ghostery gives pages of sample hosts and names. The browser must make every
// decision ghostery makes except the subset's known differences, listed there rule by rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/crypto.h"
#include "engine/css.h"
#include "features/filter.h"
#include "support/kvtest.h"

namespace {

// Has to end in a slash, because list names are appended to it directly.
const char* kLists =
    "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/uBlock0@raymondhill.net/assets/"
    "thirdparties/easylist/";

// Lower-case hex, as the recorded hashes are compared with it as text.
std::string hex_sha256(const std::string& s) {
  uint8_t d[32];
  sha256(s.data(), s.size(), d);
  char h[65];
  // Each call writes two digits and a terminating zero, which the next call overwrites; the last
  // zero lands in h[64], the 65th byte.
  for (int i = 0; i < 32; i++) snprintf(h + 2 * i, 3, "%02x", d[i]);
  return h;
}

// Keeps empty parts: n separators give n + 1 parts, and an empty string gives one empty part. The
// tables rely on this for empty columns, and callers that want no parts from empty text have to
// test for it first.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = s.find(sep, a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
  out.push_back(s.substr(a));
  return out;
}

// A folder "PROGDIR:<name>" holding copies of the given lists.
std::string folder_with(const std::string& name, const std::vector<std::string>& lists) {
  const std::string dir = kvt::root() + "/Progdir/" + name;
  mkdir(dir.c_str(), 0755);
  // The lists are copied so that the folder holds just the named ones and a load takes nothing
  // else from the installed set.
  for (const std::string& l : lists) {
    std::string text;
    EXPECT_TRUE(kvt::read_file(kLists + l, text));
    EXPECT_TRUE(kvt::write_file(dir + "/" + l, text));
  }
  return "PROGDIR:" + name;
}

// The addresses the generator builds, in its order (the network rules of the subset; keep in step with gen.js
// and subset.js there).
std::vector<std::string> addresses(const std::string& text) {
  // The position in this vector is the index into the recorded decisions, so one address more,
  // less or out of order shifts everything after it. The set drops repeats and the vector keeps
  // the order of first appearance.
  std::vector<std::string> urls;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& host, const std::string& path) {
    std::string u = "https://" + host + path;
    if (seen.insert(u).second) urls.push_back(u);
  };
  for (std::string line : split(text, '\n')) {
    size_t a = line.find_first_not_of(" \t");
    line = a == std::string::npos ? "" : line.substr(a);
    while (!line.empty() && strchr(" \t\r", line.back())) line.pop_back();
    if (line.empty() || line[0] == '!' || line[0] == '[') continue;
    bool hiding = false;
    // A "#" followed by "#", "$", "?" or "@" marks a hiding or script rule, wherever it stands in
    // the line.
    for (size_t i = 0; i + 1 < line.size() && !hiding; i++) hiding = line[i] == '#' && strchr("#$?@", line[i + 1]);
    if (hiding) continue;
    bool allow = line.rfind("@@", 0) == 0;
    std::string s = allow ? line.substr(2) : line;
    if (s.size() <= 2 || s.rfind("||", 0) != 0) continue;
    // Options are cut off, so "||img.net^$image" goes on as "||img.net^". Rules with domain= are
    // left out instead, since without it they would apply to every page.
    if (size_t d = s.find('$'); d != std::string::npos) {
      if (s.find("domain=", d) != std::string::npos) continue;
      s.resize(d);
    }
    size_t he = 2;
    while (he < s.size() && !strchr("*/:^", s[he])) he++;
    std::string h = s.substr(2, he - 2);
    if (h.empty()) continue;
    for (char& c : h) c = char(tolower((unsigned char)c));
    // A host rule is the host alone or with one final "^". What is left must go on with a path and
    // must not be an allow rule, so "||a.com^|" and "||a.com:80^" are dropped.
    const bool host_rule = he == s.size() || (s[he] == '^' && he + 1 == s.size());
    if (!host_rule && (s[he] != '/' || allow)) continue;
    if (h.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos || h[0] == '.' ||
        h.back() == '.' || h.find("..") != std::string::npos)
      continue;
    // Nothing but digits and dots is taken for an IP address, which has no subdomains to build
    // addresses from.
    const bool ip = h.find_first_not_of("0123456789.") == std::string::npos;
    if (host_rule) {
      add(h, "/");
      if (!ip) add("sub1." + h, "/x.js");
      const size_t dot = h.find('.');
      // Two dots are needed for the parent to have a dot itself: the parent of "example.com" would
      // be just "com".
      const bool has_parent = dot != std::string::npos && h.find('.', dot + 1) != std::string::npos;
      if (has_parent && !ip && !allow) {
        add(h.substr(dot + 1), "/");
        add("sibling-kv." + h.substr(dot + 1), "/s.js");
      }
    } else {
      size_t pe = s.size();
      while (pe > he && strchr("*|^", s[pe - 1])) pe--;
      const std::string pre = s.substr(he, pe - he);
      if (pre.find('*') != std::string::npos || pre.find_first_of(" \t\f\v\r\n#?%") != std::string::npos) continue;
      // The prefix itself, a longer path, the prefix less its last character, which this rule
      // should not match, and the same prefix on a subdomain. A prefix of "/" is not shortened, as
      // no path would be left.
      add(h, pre);
      add(h, pre + "kv/more.js");
      if (pre.size() > 1) add(h, pre.substr(0, pre.size() - 1));
      if (!ip) add("cdn-kv." + h, pre);
    }
  }
  return urls;
}

// What the fixture file holds for one list. The two hashes tie it to the exact list text and to
// the exact addresses, without which the decisions would belong to nothing.
struct Recorded {
  std::string sha, url_sha;
  size_t count = 0;
  // ghostery's decision for each address in order, 1 for blocked.
  std::vector<int> theirs;
  std::map<size_t, std::string> differs;  // address index -> reason and rule
};

// Reads blocking.txt line by line: "# name hash count hash" begins a list, "! index, tab, reason
// and rule" notes a difference, and other lines are hex digits of the decisions.
std::map<std::string, Recorded> recorded() {
  std::string text;
  EXPECT_TRUE(kvt::read_file(kvt::src("tests/fixtures/features/filter/blocking.txt"), text));
  std::map<std::string, Recorded> out;
  // Points into the map, which is sound because std::map does not move its elements when others
  // are added.
  Recorded* cur = nullptr;
  std::string hex;
  // The digits of a list are spread over several lines, so they are gathered and decoded when the
  // next list begins or the file ends.
  auto flush = [&] {
    if (!cur) return;
    for (char c : hex) {
      const int d = c <= '9' ? c - '0' : c - 'a' + 10;
      // Lowest bit first: the digit "a" is 10 and gives 0, 1, 0, 1 for four addresses in a row.
      for (int b = 0; b < 4; b++) cur->theirs.push_back((d >> b) & 1);
    }
    // The last digit may carry unused bits when the count is no multiple of four; they are cut off
    // here.
    cur->theirs.resize(cur->count);
    hex.clear();
  };
  for (const std::string& line : split(text, '\n')) {
    // The flush has to come before cur moves on, or the digits would go to the wrong list.
    if (line.rfind("# ", 0) == 0) {
      flush();
      std::istringstream in(line.substr(2));
      std::string name;
      Recorded r;
      in >> name >> r.sha >> r.count >> r.url_sha;
      cur = &(out[name] = r);
    } else if (line.rfind("! ", 0) == 0 && cur) {
      const size_t tab = line.find('\t');
      cur->differs[std::stoul(line.substr(2, tab - 2))] = line.substr(tab + 1);
    } else if (!line.empty()) {
      hex += line;
    }
  }
  flush();
  return out;
}

// False for a missing list as well as for a changed one, so callers skip in both cases. The text
// is handed back for further use.
bool same_list(const std::string& name, const std::string& sha, std::string* text) {
  return kvt::read_file(kLists + name, *text) && hex_sha256(*text) == sha;
}

class FilterLists : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { kvt::root(); }
  void TearDown() override { flt_free(); }
};

// The checks go from the cause to the effect: list, number of addresses, their hash, then the
// decisions. An error in addresses() is thus reported as such and not as thousands of wrong
// decisions.
TEST_P(FilterLists, EveryDecisionAsGhosteryMakesItSaveTheListedDifferences) {
  const std::string name = GetParam();
  const auto rec = recorded();
  ASSERT_TRUE(rec.count(name));
  const Recorded& r = rec.at(name);
  std::string text;
  if (!same_list(name, r.sha, &text))
    GTEST_SKIP() << kLists << name << " is not the list the table was made from: run gen.js again";
  const std::vector<std::string> urls = addresses(text);
  ASSERT_EQ(urls.size(), r.count);
  std::string joined;
  // Line feeds stand between the addresses and not after the last, since the hash depends on every
  // byte.
  for (const std::string& u : urls) joined += (joined.empty() ? "" : "\n") + u;
  ASSERT_EQ(hex_sha256(joined), r.url_sha) << "the addresses are not built as the generator built them";
  ASSERT_EQ(r.theirs.size(), urls.size());

  flt_skip(nullptr, 0);
  ASSERT_GT(flt_load(folder_with("list-" + name, {name}).c_str()), 0);
  EXPECT_LE(flt_mem(), 6u * 1024 * 1024);
  int wrong = 0;
  std::map<std::string, int> reasons;
  for (size_t i = 0; i < urls.size(); i++) {
    const auto d = r.differs.find(i);
    // At a listed difference the opposite of ghostery's decision is wanted, so a difference that
    // disappears fails as well and the list cannot go stale.
    const int want = d == r.differs.end() ? r.theirs[i] : !r.theirs[i];
    if (d != r.differs.end()) reasons[d->second.substr(0, d->second.find('\t'))]++;
    // The counter moves on each mismatch, but only the first 20 are printed.
    if (flt_block_url(urls[i].c_str()) != want && ++wrong <= 20)
      ADD_FAILURE() << urls[i] << ": ghostery " << r.theirs[i] << ", expected " << want
                    << (d == r.differs.end() ? "" : " (" + d->second + ")");
  }
  EXPECT_EQ(wrong, 0);
  // Only the subset's known differences: options are not read, and a final "^" or "|" of a path is dropped.
  for (const auto& [why, n] : reasons)
    EXPECT_TRUE(why == "options" || why == "separator" || why == "end-anchor") << why << " " << n;
  std::string summary;
  for (const auto& [why, n] : reasons) summary += " " + why + " " + std::to_string(n);
  // Puts the number of differences for each reason into the test report, also when the test
  // passes.
  RecordProperty("differences", summary);
}

// Cuts ".txt" from the name of each case, because googletest does not accept a dot in test names.
INSTANTIATE_TEST_SUITE_P(Debian, FilterLists, ::testing::Values("easylist.txt", "easyprivacy.txt"),
                         [](const auto& info) { return std::string(info.param).substr(0, strlen(info.param) - 4); });

// The page's names, hashed once for each page, so that has_key only looks a key up.
struct NameSet {
  std::set<uint64_t> keys;
};
int has_key(void* ctx, uint64_t key) { return static_cast<NameSet*>(ctx)->keys.count(key) ? 1 : 0; }

TEST(FilterListsHiding, TheSelectorsGhosteryGivesSaveTheListedDifferences) {
  kvt::root();
  std::string table;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/features/filter/hiding.tsv"), table));
  const std::vector<std::string> lines = split(table, '\n');
  // A table with hardly more than its heading would pass without testing anything; the page count
  // at the end guards against the same.
  ASSERT_GT(lines.size(), 2u);
  std::istringstream head(lines[0].substr(2));
  std::string name, sha, text;
  head >> name >> sha;
  if (!same_list(name, sha, &text)) GTEST_SKIP() << name << " is not the list the table was made from";
  flt_skip(nullptr, 0);
  ASSERT_GT(flt_load(folder_with("hide-" + name, {name}).c_str()), 0);
  const std::string tail = "{display:none!important}\n";
  std::vector<char> buf(24 * 1024);
  int pages = 0;
  for (size_t i = 1; i < lines.size(); i++) {
    if (lines[i].empty()) continue;
    // The columns are the host, the page's names parted by spaces, the wanted selectors, and the
    // notes on differences.
    const std::vector<std::string> f = split(lines[i], '\t');
    ASSERT_EQ(f.size(), 4u) << lines[i];
    NameSet names;
    for (const std::string& n : split(f[1], ' ')) names.keys.insert(css_hash(n.data(), n.size()));
    const int n = flt_css(f[0].c_str(), has_key, &names, buf.data(), buf.size());
    // Sets, because the order of the rules and repeated selectors do not matter in this
    // comparison.
    std::set<std::string> got;
    for (size_t a = 0, b; (b = std::string(buf.data(), size_t(n)).find(tail, a)) != std::string::npos;
         a = b + tail.size())
      got.insert(std::string(buf.data() + a, b - a));
    std::set<std::string> want;
    // split() would turn the empty column into one empty selector, which no sheet contains.
    if (!f[2].empty())
      for (const std::string& s : split(f[2], '\x01')) want.insert(s);
    EXPECT_EQ(got, want) << f[0];
    // ghostery's own set is this one less "+" and plus "-" notes; each note names one known difference.
    if (!f[3].empty())
      for (const std::string& note : split(f[3], '\x01')) {
        const std::string why = note.substr(0, note.find('\x02'));
        EXPECT_TRUE(why == "keyed" || why == "case" || why == "other-name") << f[0] << " " << note;
      }
    pages++;
  }
  EXPECT_GT(pages, 50);
}

TEST(FilterListsZone, BothListsLoadWholeOrNotAtAll) {
  kvt::root();
  std::string a, b;
  if (!kvt::read_file(std::string(kLists) + "easylist.txt", a) || !kvt::read_file(std::string(kLists) + "easyprivacy.txt", b))
    GTEST_SKIP() << "no lists";
  flt_skip(nullptr, 0);
  const int n = flt_load(folder_with("both", {"easylist.txt", "easyprivacy.txt"}).c_str());
  // Whether both lists fit depends on the installed versions, so either outcome passes; a table
  // holding just part of the rules does not.
  if (n > 0) {
    EXPECT_LE(flt_mem(), 6u * 1024 * 1024);
    EXPECT_EQ(flt_block_url("https://ad.doubleclick.net/x"), 1);
  } else {
    EXPECT_EQ(flt_loaded(), 0);
    EXPECT_EQ(flt_mem(), 0u);
    EXPECT_EQ(flt_block_url("https://ad.doubleclick.net/x"), 0);
  }
  // A plain TEST has no fixture to do this, and the tables would stay loaded for the tests that
  // follow.
  flt_free();
}

}  // namespace
