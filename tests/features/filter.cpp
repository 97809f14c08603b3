// The ad-block filters on small hand-written lists in the style of EasyList: the subset's edge cases, the hiding
// sheet, the zone's limits, and the user's own rules in custom.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/css.h"
#include "features/filter.h"
#include "support/kvtest.h"

namespace {

// A fresh filter folder "PROGDIR:<name>" holding the given files; returns its platform name.
std::string folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  // The "Progdir" folder under kvt::root() is what the platform name "PROGDIR:" refers to, so a
  // file is written by its host path and then loaded by its platform name.
  const std::string host = kvt::root() + "/Progdir/" + name;
  // The result is ignored: a folder that already exists is used as it is and keeps its other
  // files, so a name used twice would mix the lists of two tests.
  mkdir(host.c_str(), 0755);
  // EXPECT rather than ASSERT, because the fatal macros of googletest can be used only in
  // functions that return void.
  for (const auto& f : files) EXPECT_TRUE(kvt::write_file(host + "/" + f.first, f.second));
  return "PROGDIR:" + name;
}

// The way back from folder(): substr(8) drops the eight characters of "PROGDIR:", so
// "PROGDIR:hosts" and "list.txt" give "<root>/Progdir/hosts/list.txt". The argument must be a name
// that folder() returned.
std::string host_file(const std::string& dir, const std::string& name) {
  return kvt::root() + "/Progdir/" + dir.substr(8) + "/" + name;
}

// Runs flt_css into a buffer of the given size and cuts the string to the returned length. With a
// null callback no key test takes place, and a small size lets a test see how the sheet is cut.
std::string sheet(const char* host, FltHasFn has = nullptr, void* ctx = nullptr, size_t size = 65536) {
  std::string out(size, '\0');
  const int n = flt_css(host, has, ctx, out.data(), size);
  out.resize(size_t(n));
  return out;
}

// The page's class and id names for the hiding sheet's key test.
struct Names {
  std::vector<std::string> names;
};
// The callback that flt_css asks for each keyed rule: it hashes the page's names with css_hash,
// the same function the keys come from, and answers 1 at the first name whose hash equals the key.
int has_name(void* ctx, uint64_t key) {
  for (const std::string& n : static_cast<Names*>(ctx)->names)
    if (css_hash(n.data(), n.size()) == key) return 1;
  return 0;
}

// The number of hiding rules a load brings without any list. The counts below are built on it and
// own() steps over this many rules, so it has to change together with the built-in rules.
constexpr int kBuiltIn = 17;

// The tables and the skip list are shared by the whole process, so each test starts and ends with
// them empty.
class Filters : public ::testing::Test {
 protected:
  // The skip list is cleared here as well as in the test that sets it, because a failed ASSERT
  // there would leave the test before its own clearing call.
  void SetUp() override {
    kvt::root();
    flt_skip(nullptr, 0);
    flt_free();
  }
  void TearDown() override { flt_free(); }
};

TEST_F(Filters, HostAndPathRules) {
  const std::string dir = folder("hosts", {{"list.txt",
                                            "[Adblock Plus 2.0]\n"
                                            "! Title: test\n"
                                            "||example.com^\n"
                                            "  ||paths.org/ads/*  \r\n"
                                            "||paths.org/ads*x\n"
                                            "||site.net^$domain=a.com\n"
                                            "||img.net^$image,third-party\n"
                                            "||port.net:8080^\n"
                                            "||star.net*\n"
                                            "||trail.net^|\n"
                                            "|https://anchor.net/\n"
                                            "/banner/*\n"
                                            "@@||paths.org/ads/ok/\n"
                                            "||Mixed.Case.ORG^\n"
                                            "||bare.net\n"
                                            "||cut.org/x^\n"}});
  // Fatal, since the zeros in the table below would also come out right with nothing loaded.
  ASSERT_GT(flt_load(dir.c_str()), 0);
  // Hosts match from the right at a dot: "ads.example.com" is under "example.com",
  // "notexample.com" is not. A final dot, capitals and a port in the address make no difference.
  // Paths match as plain prefixes: "/ads" is shorter than "/ads/" and passes, while "cut.org/x^"
  // has lost its "^" and so blocks "/xy" too. The options of img.net are dropped, so it blocks any
  // kind of request.
  struct Case {
    const char* url;
    int blocked;
  } cases[] = {
      {"https://example.com/", 1},
      {"https://ads.example.com/x.js", 1},
      {"https://notexample.com/", 0},
      {"https://example.com.evil.org/", 0},
      {"http://x:y@ads.example.com/", 1},  // user information is no host
      {"https://EXAMPLE.COM./a", 1},
      {"https://paths.org/ads/1.png", 1},
      {"https://cdn.paths.org/ads/", 1},
      {"https://paths.org/ads", 0},
      {"https://paths.org/ADS/1.png", 0},  // path prefixes keep their case
      {"https://paths.org/adsx", 0},
      {"https://paths.org/ads/ok/1.png", 1},  // allow rules with a path are outside the subset
      {"https://site.net/", 0},
      {"https://img.net/a.png", 1},
      {"https://port.net/", 0},
      {"https://star.net/", 0},
      {"https://trail.net/", 0},
      {"https://anchor.net/", 0},
      {"https://x.org/banner/1.png", 0},
      {"https://case.org/", 0},
      {"https://mixed.case.org/", 1},
      {"https://bare.net:8443/", 1},
      {"https://cut.org/x", 1},
      {"https://cut.org/xy", 1},
      {"about:blank", 0},
      {"example.com", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(flt_block_url(c.url), c.blocked) << c.url;
  // Started at -1 so that a count flt_counts failed to write cannot pass for a real one.
  int network = -1, hiding = -1;
  flt_counts(&network, &hiding);
  EXPECT_EQ(network, 6);  // example.com, img.net, mixed.case.org, bare.net; paths.org/ads/, cut.org/x
  EXPECT_EQ(hiding, kBuiltIn);
  EXPECT_GT(flt_mem(), 0u);
  // Freeing takes the built-in rules away too, so the sum of both counts below is 0 and not
  // kBuiltIn.
  flt_free();
  EXPECT_EQ(flt_block_url("https://example.com/"), 0);
  EXPECT_EQ(flt_mem(), 0u);
  flt_counts(&network, &hiding);
  EXPECT_EQ(network + hiding, 0);
}

TEST_F(Filters, AllowRulesOverParents) {
  // Three pairs: an allowed subdomain under a blocked parent, a blocked subdomain under an allowed
  // parent, and a blocked path of a subdomain under an allowed parent.
  const std::string dir = folder("allow", {{"a.txt", "||example.com^\n@@||ads.example.com^\n"
                                                     "@@||example.org^\n||ads.example.org^\n"
                                                     "@@||paths.net^\n||cdn.paths.net/ads/\n"}});
  ASSERT_GT(flt_load(dir.c_str()), 0);
  EXPECT_EQ(flt_block_url("https://example.com/"), 1);
  EXPECT_EQ(flt_block_url("https://www.example.com/"), 1);
  EXPECT_EQ(flt_block_url("https://ads.example.com/"), 0);
  // The walk goes x.ads.example.com, ads.example.com, example.com; the allow rule at the second
  // step ends it before the block rule at the third is reached.
  EXPECT_EQ(flt_block_url("https://x.ads.example.com/"), 0);
  // Levels are asked from the host up, so the nearest rule decides: a block rule of a subdomain stands under
  // an allow rule of its parent.
  EXPECT_EQ(flt_block_url("https://ads.example.org/"), 1);
  EXPECT_EQ(flt_block_url("https://www.example.org/"), 0);
  // The path rule sits at cdn.paths.net, one level below the allow rule, and is met first.
  // "/img/x.png" in the next check does not begin with "/ads/", so that rule leaves it alone.
  EXPECT_EQ(flt_block_url("https://cdn.paths.net/ads/x.js"), 1);
  EXPECT_EQ(flt_block_url("https://cdn.paths.net/img/x.png"), 0);
}

TEST_F(Filters, HidingRulesPerSite) {
  // Six lines survive: div.banner, .ad, .side, .pipe, "a.one, b.two" and the div of site.org. A
  // bare tag is refused for every site but kept when bound to a host. The "#@#" exception is
  // dropped as well, so it does not take ".ad" away from example.com, and a selector that brings
  // its own braces is refused.
  const std::string dir = folder("hide", {{"list.txt",
                                           "example.com##div.banner\n"
                                           "~shop.example.com,example.com##.ad\n"
                                           "~example.com##.side\n"
                                           "a.com|b.com##.pipe\n"
                                           "##div\n"
                                           "##.x:has(.y)\n"
                                           "##+js(aopr, x)\n"
                                           "##^script:has-text(x)\n"
                                           "example.com#@#.ad\n"
                                           "example.com#?#.ad:-abp-has(x)\n"
                                           "example.com#$#body { color: red }\n"
                                           "##a.one, b.two\n"
                                           "##[id^=\"sp_\"]\n"
                                           "site.org##div\n"
                                           "##.x{color:red}\n"}});
  ASSERT_GT(flt_load(dir.c_str()), 0);
  // What flt_css puts after each selector. It serves both to build the expected text and to find
  // where one rule ends.
  const std::string rule = "{display:none!important}\n";
  // The part of a host's sheet that comes from the list above, which works because the built-in
  // rules stand in front of it.
  auto own = [&](const char* host) {
    std::string s = sheet(host);
    // Drop the built-in rules, which every page gets.
    size_t at = 0;
    // Each round moves past the end of one more rule, so after kBuiltIn rounds the position is the
    // first character of the list's own rules.
    for (int i = 0; i < kBuiltIn; i++) at = s.find(rule, at) + rule.size();
    return s.substr(at);
  };
  // Rules come out in the order of the list, whichever hosts they name. ".side" is missing because
  // "~example.com" shuts out this host and its subdomains.
  EXPECT_EQ(own("example.com"), "div.banner" + rule + ".ad" + rule + "a.one, b.two" + rule);
  EXPECT_EQ(own("news.example.com"), "div.banner" + rule + ".ad" + rule + "a.one, b.two" + rule);
  // "~shop.example.com" wins over the "example.com" beside it, so ".ad" is gone here while the
  // subdomain news.example.com above still gets it.
  EXPECT_EQ(own("shop.example.com"), "div.banner" + rule + "a.one, b.two" + rule);
  // A list of nothing but excluded hosts means every other host, so an unrelated site gets
  // ".side".
  EXPECT_EQ(own("debian.org"), ".side" + rule + "a.one, b.two" + rule);
  EXPECT_EQ(own("b.com"), ".side" + rule + ".pipe" + rule + "a.one, b.two" + rule);
  EXPECT_EQ(own("site.org"), ".side" + rule + "a.one, b.two" + rule + "div" + rule);
  // Without a host only the rules for every site count.
  EXPECT_EQ(own(nullptr), "a.one, b.two" + rule);

  // The key test: a rule reaches a page only when the page uses its name; rules without a key always do.
  Names page{{"two", "adsbygoogle"}};
  // "a.one, b.two" is keyed by "two", which the page has. "div" has no key and passes unasked.
  // ".side" applies to site.org by host but is left out, because the page does not use that name.
  EXPECT_EQ(sheet("site.org", has_name, &page), ".adsbygoogle" + rule + "a.one, b.two" + rule + "div" + rule);
  Names none;
  // An empty sheet for a page without names also shows that each built-in rule has a key; one
  // without would turn up here.
  EXPECT_EQ(sheet("example.com", has_name, &none), "");
  Names ad{{"AD"}};  // names are hashed without regard to case
  EXPECT_EQ(sheet("example.com", has_name, &ad), ".ad" + rule);
}

TEST_F(Filters, SelectorKeys) {
  // sel_key gives the hash of one name from the selector, or 0 for none. A page that lacks the
  // name cannot need the rule, which is what lets flt_css leave it out.
  auto key = [](const char* s) { return sel_key(s, strlen(s)); };
  auto h = [](const char* s) { return css_hash(s, strlen(s)); };
  // The key is the first class or id name of the last compound: "div#main.wide" gives "main" and
  // not "wide". Text in quotes or brackets gives no name, so ".q" inside an attribute value leaves
  // the selector without a key.
  struct Case {
    const char* sel;
    const char* name;  // null: no key
  } cases[] = {
      {"a.one, b.two", "two"},
      {"div > .inner", "inner"},
      {"#top + div.x", "x"},
      {"#top ~ div", "top"},          // the last compound has no name: the whole selector is asked
      {"div[class=\"a .b\"] .c", "c"},
      {"div[data-x=\".q\"]", nullptr},
      {".a\\.b", "a.b"},              // an escaped dot belongs to the name
      {":is(.p, .q) span", nullptr},  // names inside brackets do not count
      {"div#main.wide", "main"},
      {"DIV.Upper", "upper"},
      {"..x", "x"},
      {"div", nullptr},
      {"[id^=\"sp_message\"]", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.sel), c.name ? h(c.name) : 0u) << c.sel;
  // A name of 200 letters is hashed over its first 127. The "+ 1" steps over the dot, which is not
  // part of the name.
  const std::string long_name = "." + std::string(200, 'n');
  EXPECT_EQ(key(long_name.c_str()), css_hash(long_name.data() + 1, 127));

  // The host lists in front of "##", tested without loading anything. Entries are parted by commas
  // or bars, empty ones are ignored, case does not matter and a host includes its subdomains. An
  // exclusion beats a wider match: "a.com,~b.a.com" takes c.a.com and refuses b.a.com.
  struct Dom {
    const char* list;
    const char* host;
    int match;
  } doms[] = {
      {"example.com", "example.com", 1},       {"example.com", "a.example.com", 1},
      {"example.com", "badexample.com", 0},    {"~example.com", "debian.org", 1},
      {"~example.com", "x.example.com", 0},    {"a.com,~b.a.com", "b.a.com", 0},
      {"a.com,~b.a.com", "c.a.com", 1},        {"x.org|y.org", "y.org", 1},
      {"Example.COM", "example.com", 1},       {"a.com,,", "a.com", 1},
  };
  for (const Dom& d : doms) EXPECT_EQ(dom_match(d.list, d.host), d.match) << d.list << " " << d.host;
}

TEST_F(Filters, SheetEndsAtAWholeRule) {
  std::string list;
  // Forty short rules on top of the built-in ones, so the sheet has plenty of rule ends for the
  // sizes below to fall between.
  for (int i = 0; i < 40; i++) list += "##.rule" + std::to_string(i) + "\n";
  const std::string dir = folder("room", {{"l.txt", list}});
  ASSERT_GT(flt_load(dir.c_str()), 0);
  // The uncut sheet; each shorter one has to be an exact beginning of it.
  const std::string full = sheet(nullptr);
  // Each sheet must leave more than 32 bytes of its buffer unused. At size 100 it may hold 67
  // bytes at most. At size 40 it may hold 7, less than the 25 bytes that end a rule, so it has to
  // be empty.
  for (size_t size : {2ul, 40ul, 100ul, 333ul, 1000ul, 1001ul}) {
    std::string s = sheet(nullptr, nullptr, nullptr, size);
    EXPECT_TRUE(s.empty() || s.size() + 32 < size) << size;
    EXPECT_EQ(full.compare(0, s.size(), s), 0) << size;
    EXPECT_TRUE(s.empty() || s.back() == '\n') << size;
  }
  // The smallest buffer, with no room for any rule: the answer is 0 and not an error value.
  char one[1];
  EXPECT_EQ(flt_css(nullptr, nullptr, nullptr, one, 1), 0);
}

TEST_F(Filters, FilesSizesOrderSkipsAndTheZone) {
  // The 13 bytes are chosen for the two files at the limit. "##.at-limit" with its line feed is 12
  // bytes and one more line feed follows, so limit.txt is exactly 3 MB. "##.over-limit" with its
  // line feed is 14, so over.txt is one byte more.
  const std::string big(3 * 1024 * 1024 - 13, 'x');
  const std::string dir = folder("files", {{"b.txt", "##.from-b\n"},
                                           {"a.txt", "##.from-a\n"},
                                           {"README.txt", "##.readme\n"},
                                           {"CzytajTo.txt", "##.czytaj\n"},
                                           {"lista.new", "##.downloading\n"},
                                           {"skipped.txt", "##.skipped\n"},
                                           {"empty.txt", ""},
                                           {"limit.txt", "##.at-limit\n" + big + "\n"},
                                           {"over.txt", "##.over-limit\n" + big}});
  struct stat st;
  // The sizes are read back from the disk, because a changed rule name above would shift them and
  // the limit would no longer be tested.
  ASSERT_EQ(stat(host_file(dir, "limit.txt").c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 3 * 1024 * 1024);
  ASSERT_EQ(stat(host_file(dir, "over.txt").c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 3 * 1024 * 1024 + 1);
  // Written with a capital although the file is "skipped.txt": names in the skip list are compared
  // without regard to case.
  const char* skip[] = {"Skipped.txt"};
  // Has to come before flt_load, which consults the skip list while it goes through the folder.
  flt_skip(skip, 1);
  ASSERT_GT(flt_load(dir.c_str()), 0);
  const std::string s = sheet(nullptr);
  EXPECT_NE(s.find(".from-a"), std::string::npos);
  EXPECT_LT(s.find(".ad-placeholder"), s.find(".from-a"));  // built-in rules first
  EXPECT_LT(s.find(".from-a"), s.find(".from-b"));          // then the folder in name order
  EXPECT_NE(s.find(".at-limit"), std::string::npos);
  // One file for each reason to be passed over: the two names README.txt and CzytajTo.txt, the
  // ending ".new", the skip list, and a size above the limit.
  for (const char* gone : {".readme", ".czytaj", ".downloading", ".skipped", ".over-limit"})
    EXPECT_EQ(s.find(gone), std::string::npos) << gone;

  // Two full-size lists do not fit into the zone: nothing is loaded, not half of it.
  const std::string dir2 = folder("zone", {{"1.txt", "||one.org^\n" + big + "\n"}, {"2.txt", "||two.org^\n" + big + "\n"}});
  // Each file of the second folder is one byte under 3 MB, so neither is left out for its own size
  // and it is their sum that fails.
  flt_skip(nullptr, 0);
  // The rules of the first folder were still loaded at this point. They are gone as well after the
  // failed load, as the next three checks show.
  EXPECT_EQ(flt_load(dir2.c_str()), 0);
  EXPECT_EQ(flt_loaded(), 0);
  EXPECT_EQ(flt_block_url("https://one.org/"), 0);
  EXPECT_EQ(flt_mem(), 0u);
  // A missing folder still gives the built-in rules.
  EXPECT_EQ(flt_load("PROGDIR:no-such-folder"), kBuiltIn);
}

TEST_F(Filters, LinesThatGiveRules) {
  // Asks about single lines without loading a list. A line counts only if it would give a rule of
  // the subset, so comments, exceptions, script rules and "||" without a host are 0, while blanks
  // and a carriage return around a good rule do no harm.
  struct Case {
    const char* line;
    int ok;
  } cases[] = {
      {"||ads.example.com^", 1},    {"@@||ok.example.com^", 1}, {"||example.com/ads/", 1},
      {"example.com##.ad", 1},      {"##.ad", 1},              {"##div", 0},
      {"! comment", 0},             {"[Adblock Plus 2.0]", 0}, {"", 0},
      {"   ", 0},                   {"/ads/*", 0},             {"||x.com^$domain=y.com", 0},
      {"example.com#@#.ad", 0},     {"||", 0},                 {"||^", 0},
      {"x##+js(set, a, 1)", 0},     {"\t||tab.com^\r", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(flt_line_ok(c.line, strlen(c.line)), c.ok) << c.line;
}

std::vector<std::string> user_rules(const std::string& dir) {
  std::vector<std::string> out;
  // The lambda captures nothing so that it can be passed as a plain function pointer; the vector
  // reaches it through ctx instead.
  flt_user_list(dir.c_str(), [](int n, const char* r, void* ctx) {
    auto* v = static_cast<std::vector<std::string>*>(ctx);
    // Rules are numbered from 1 without gaps. flt_user_del takes these same numbers.
    EXPECT_EQ(n, int(v->size()) + 1);
    v->push_back(r);
  }, &out);
  return out;
}

TEST_F(Filters, UserRules) {
  const std::string dir = folder("user", {});
  EXPECT_EQ(flt_add_user(dir.c_str(), "www.Example.com", "div.promo > .box"), 1);
  EXPECT_EQ(flt_loaded(), 1);  // the tables were loaded first
  // The id's own "#" follows the "##" of the rule, which gives the three in
  // "debian.org###sidebar". The heading is not written a second time.
  EXPECT_EQ(flt_add_user(dir.c_str(), "debian.org", "#sidebar"), 1);
  std::string text;
  ASSERT_TRUE(kvt::read_file(host_file(dir, "custom.txt"), text));
  EXPECT_EQ(text,
            "! Korvane: elementy ukryte z menu (prawy przycisk - Zablokuj element)\n"
            "example.com##div.promo > .box\n"
            "debian.org###sidebar\n");
  // The brace in the search text makes sure the selector arrived whole and begins a rule of the
  // sheet.
  EXPECT_NE(sheet("example.com").find("div.promo > .box{"), std::string::npos);  // live at once
  EXPECT_EQ(sheet("ubuntu.com").find("div.promo"), std::string::npos);
  flt_free();
  ASSERT_GT(flt_load(dir.c_str()), 0);  // and from the file after a reload
  EXPECT_NE(sheet("example.com").find("div.promo > .box{"), std::string::npos);

  // What could carry anything but one selector or one host is refused, and the file stays as it was.
  struct Bad {
    // A rule is one line of text, so a line feed in either part could smuggle in a second rule,
    // and a brace, semicolon or "<" could end the selector early. ":has(" is refused here as in
    // lists, and a host needs a dot, which rules out "localhost".
    const char* host;
    const char* sel;
  } bad[] = {
      {"example.com", ""},         {"", ".x"},
      {nullptr, ".x"},             {"example.com", nullptr},
      {"example.com", ".a{}body"}, {"example.com", ".a}body{color:red"},
      {"example.com", ".a;b"},     {"example.com", ".a<b"},
      {"example.com", ".a\\b"},    {"example.com", ".a\nx##.b"},
      {"example.com", ".a:has(.b)"}, {"exa mple.com", ".x"},
      {"example.com\n##.y", ".x"}, {"localhost", ".x"},
  };
  for (const Bad& b : bad) EXPECT_EQ(flt_add_user(dir.c_str(), b.host, b.sel), 0) << (b.sel ? b.sel : "-");
  std::string after;
  ASSERT_TRUE(kvt::read_file(host_file(dir, "custom.txt"), after));
  EXPECT_EQ(after, text);
  // No temporary file may stay behind next to custom.txt, neither from the two good additions nor
  // from the refused ones.
  EXPECT_FALSE(kvt::read_file(host_file(dir, "custom.txt.tmp"), after));
}

TEST_F(Filters, UserFileLinesNumbersAndDeletion) {
  // Comments, bracketed lines and blank lines of several kinds between three rules: they must not
  // be counted, yet have to survive a deletion. The last line has no line feed on purpose.
  const std::string dir = folder("userdel", {{"custom.txt",
                                              "! header\n"
                                              "\n"
                                              "a.com##.one  \r\n"
                                              "   \n"
                                              "[x]\n"
                                              "\r\n"
                                              "  b.com##.two\n"
                                              "\n"
                                              "c.com##.three"}});
  // Blanks and the carriage return at the end of a rule are cut for the listing, those in front
  // are kept.
  EXPECT_EQ(user_rules(dir), (std::vector<std::string>{"a.com##.one", "  b.com##.two", "c.com##.three"}));
  // With three rules the valid numbers are 1 to 3; the values just outside are refused.
  EXPECT_EQ(flt_user_del(dir.c_str(), 0), 0);
  EXPECT_EQ(flt_user_del(dir.c_str(), 4), 0);
  EXPECT_EQ(flt_user_del(dir.c_str(), 2), 1);
  std::string text;
  ASSERT_TRUE(kvt::read_file(host_file(dir, "custom.txt"), text));
  // The line of rule 2 is gone together with its line feed and the other bytes are unchanged, down
  // to the blanks and carriage returns.
  EXPECT_EQ(text, "! header\n\na.com##.one  \r\n   \n[x]\n\r\n\nc.com##.three");
  // A file without a last line feed gets one before the new rule.
  EXPECT_EQ(flt_add_user(dir.c_str(), "d.com", ".four"), 1);
  // The numbers close up after a deletion: ".three" was rule 3 and is now 2, and the new rule
  // takes 3.
  EXPECT_EQ(user_rules(dir), (std::vector<std::string>{"a.com##.one", "c.com##.three", "d.com##.four"}));
  // The higher number goes first. After deleting rule 1, "d.com##.four" would have become number 2
  // and there would be no rule 3.
  EXPECT_EQ(flt_user_del(dir.c_str(), 3), 1);
  EXPECT_EQ(flt_user_del(dir.c_str(), 1), 1);
  EXPECT_EQ(user_rules(dir), (std::vector<std::string>{"c.com##.three"}));
}

TEST_F(Filters, OldUserFileAndUnreadableFiles) {
  // The older name is taken over, and never when the new file exists.
  const std::string dir = folder("migrate", {{"moje.txt", "old.com##.kept\n"}});
  // Listing the rules is enough to take the old file over; nothing has to be loaded or added
  // first.
  EXPECT_EQ(user_rules(dir), (std::vector<std::string>{"old.com##.kept"}));
  std::string s;
  EXPECT_TRUE(kvt::read_file(host_file(dir, "custom.txt"), s));
  // The old file is moved and not copied, so there is no second set of rules left to go out of
  // step.
  EXPECT_FALSE(kvt::read_file(host_file(dir, "moje.txt"), s));
  const std::string dir2 = folder("both", {{"moje.txt", "old.com##.old\n"}, {"custom.txt", "new.com##.new\n"}});
  EXPECT_EQ(user_rules(dir2), (std::vector<std::string>{"new.com##.new"}));
  EXPECT_TRUE(kvt::read_file(host_file(dir2, "moje.txt"), s));

  // A user file too large to read whole is neither rewritten nor cut.
  const std::string huge = "a.com##.x\n" + std::string(3 * 1024 * 1024, '!');
  const std::string dir3 = folder("huge", {{"custom.txt", huge}});
  EXPECT_EQ(flt_add_user(dir3.c_str(), "b.com", ".y"), 0);
  EXPECT_EQ(flt_user_del(dir3.c_str(), 1), 0);
  ASSERT_TRUE(kvt::read_file(host_file(dir3, "custom.txt"), s));
  EXPECT_EQ(s, huge);
}

TEST_F(Filters, LiveTableKeepsRoomForMenuRules) {
  const std::string dir = folder("room64", {});
  // The empty folder gives exactly the built-in rules, so whatever is counted beyond them later
  // comes from the additions.
  ASSERT_EQ(flt_load(dir.c_str()), kBuiltIn);
  // Additions 65 to 70 must succeed too, although the live table has no room for them: success
  // means that the rule is in the file.
  for (int i = 0; i < 70; i++)
    EXPECT_EQ(flt_add_user(dir.c_str(), "example.com", (".r" + std::to_string(i)).c_str()), 1) << i;
  int network, hiding;
  flt_counts(&network, &hiding);
  EXPECT_EQ(hiding, kBuiltIn + 64);  // further rules wait in the file for the next load
  EXPECT_EQ(user_rules(dir).size(), 70u);
  // A fresh load sizes the table by what the file holds, so all 70 rules are now live.
  flt_free();
  flt_load(dir.c_str());
  flt_counts(&network, &hiding);
  EXPECT_EQ(hiding, kBuiltIn + 70);
}

}  // namespace
