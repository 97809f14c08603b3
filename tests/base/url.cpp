// URL parsing, formatting and resolving, checked against Python's urllib.parse.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/url.h"
#include "support/kvtest.h"

namespace {

// Python's answer, one line per input line; `script` reads stdin.
std::vector<std::string> python_lines(const char* script, const std::string& input) {
  std::string out;
  EXPECT_EQ(kvt::run({kvt::python(), "-c", script}, &out, input), 0);
  std::vector<std::string> lines;
  std::istringstream is(out);
  for (std::string l; std::getline(is, l);) lines.push_back(l);
  return lines;
}

std::string parsed(const char* text) {
  UrlParts u;
  if (!url_parse(text, &u)) return "ERR";
  char buf[2048];
  snprintf(buf, sizeof buf, "%s|%s|%d|%s|%s|%s", u.scheme, u.host, u.port, u.path, u.user, u.password);
  return buf;
}

// urlsplit, reduced to our record: the port filled in by scheme, the path with its query, the user info decoded.
const char* kSplit = R"(
import sys, urllib.parse as up
for t in sys.stdin.read().split('\n')[:-1]:
    s = up.urlsplit(t)
    try:
        port = s.port
    except ValueError:
        print('ERR'); continue
    dflt = {'http': 80, 'https': 443, 'ftp': 21}.get(s.scheme)
    if dflt is None or not s.hostname:
        print('ERR'); continue
    path = (s.path or '/') + ('?' + s.query if s.query else '')
    print('|'.join([s.scheme, s.hostname, str(port or dflt), path,
                    up.unquote(s.username or ''), up.unquote(s.password or '')]))
)";

TEST(Url, ParseMatchesPython) {
  const char* cases[] = {
      "http://example.com/",
      "HTTP://Example.COM:8080/Path/To?Q=1&r=2#frag",
      "https://a.b.c/x",
      "https://secure.example:8443/",
      "ftp://user:pa%40ss@ftp.example.org/pub/file.txt",
      "ftp://anon@ftp.example.org",
      "http://h/p?q=1?2",
      "http://h?q",
      "http://h#only",
      "http://h:1/",
      "http://h:65535/",
      "http://h:65536/",
      "http://u@v@host/x",
      "http://x.com/login?next=https://y.com/",
      "gopher://h/",
      "http:///nohost",
      "  http://lead.example/",
  };
  std::string in;
  for (const char* c : cases) in += std::string(c) + "\n";
  const std::vector<std::string> py = python_lines(kSplit, in);
  ASSERT_EQ(py.size(), std::size(cases));
  for (size_t i = 0; i < py.size(); i++) EXPECT_EQ(parsed(cases[i]), py[i]) << cases[i];
}

TEST(Url, ParseWhereItDiffersFromPython) {
  // A text without a scheme is http and all authority up to the path.
  EXPECT_EQ(parsed("www.example.com"), "http|www.example.com|80|/||");
  EXPECT_EQ(parsed("Example.com:81?q"), "http|example.com|81|/?q||");
  // A "://" after the first "/", "?" or "#" is no scheme.
  EXPECT_EQ(parsed("host/a?u=ftp://x"), "http|host|80|/a?u=ftp://x||");
  // An empty port and port 0 are refused (Python takes the default for both).
  EXPECT_EQ(parsed("http://h:/"), "ERR");
  EXPECT_EQ(parsed("http://h:0/"), "ERR");
  // Trailing blanks are cut off like leading ones.
  EXPECT_EQ(parsed("http://lead.example  \n"), "http|lead.example|80|/||");
  // The path ends at white space; a host holding blanks or control bytes is refused.
  EXPECT_EQ(parsed("http://h/a b"), "http|h|80|/a||");
  EXPECT_EQ(parsed("http://exa mple.com/"), "ERR");
  EXPECT_EQ(parsed("http://exa\x01mple.com/"), "ERR");
  EXPECT_EQ(parsed("http://exa\x7fmple.com"), "ERR");
  EXPECT_EQ(parsed(""), "ERR");
  EXPECT_EQ(parsed("   "), "ERR");
  EXPECT_EQ(parsed("about:blank"), "ERR");  // read as a host "about" with the empty port
  // Fields are cut at their size.
  std::string longhost = "http://" + std::string(200, 'h') + "/";
  UrlParts u;
  ASSERT_EQ(url_parse(longhost.c_str(), &u), 1);
  EXPECT_EQ(strlen(u.host), 127u);
  std::string longpath = "http://h/" + std::string(3000, 'p');
  ASSERT_EQ(url_parse(longpath.c_str(), &u), 1);
  EXPECT_EQ(strlen(u.path), 1535u);
  std::string longuser = "ftp://" + std::string(100, 'u') + ":" + std::string(100, 'w') + "@h/";
  ASSERT_EQ(url_parse(longuser.c_str(), &u), 1);
  EXPECT_EQ(strlen(u.user), 63u);
  EXPECT_EQ(strlen(u.password), 63u);
  EXPECT_EQ(url_parse("https://h:99999999999999999999/", &u), 0);
  // User names are decoded before they are cut, so that a written one reads back the same.
  std::string enc = "ftp://";
  for (int i = 0; i < 70; i++) enc += "%C4";
  ASSERT_EQ(url_parse((enc + "@h/").c_str(), &u), 1);
  EXPECT_EQ(std::string(u.user), std::string(63, '\xC4'));
  char buf[400];
  url_format(&u, buf, sizeof buf);
  UrlParts v;
  ASSERT_EQ(url_parse(buf, &v), 1);
  EXPECT_STREQ(v.user, u.user);
}

std::string formatted(const char* text) {
  UrlParts u;
  if (!url_parse(text, &u)) return "ERR";
  char buf[2048];
  url_format(&u, buf, sizeof buf);
  return buf;
}

TEST(Url, Format) {
  EXPECT_EQ(formatted("https://h:443/a"), "https://h/a");
  EXPECT_EQ(formatted("https://h:8443/a"), "https://h:8443/a");
  EXPECT_EQ(formatted("http://h:443/"), "http://h:443/");
  EXPECT_EQ(formatted("http://user:pw@h/"), "http://h/");  // no user outside ftp, never a password
  EXPECT_EQ(formatted("ftp://j%20d%C3%B3e:secret@h:2121/x"), "ftp://j%20d%C3%B3e@h:2121/x");
  EXPECT_EQ(formatted("ftp://a-b._~Z9@h/"), "ftp://a-b._~Z9@h/");
  char small[10];
  UrlParts u;
  url_parse("http://example.com/long", &u);
  url_format(&u, small, sizeof small);
  EXPECT_STREQ(small, "http://ex");
  // The user part is limited to 200 bytes.
  memset(u.user, 0xC4, 63);
  u.user[63] = 0;
  strcpy(u.scheme, "ftp");
  u.port = 21;
  char buf[512];
  url_format(&u, buf, sizeof buf);
  EXPECT_LE(strchr(buf, '@') - (buf + 6), 200);
  EXPECT_EQ(std::string(buf).substr(0, 12), "ftp://%C4%C4");
}

// urljoin, reduced to what our record keeps: no fragment, "/" for an empty path, the default port left out.
const char* kJoin = R"(
import sys, urllib.parse as up
for line in sys.stdin.read().split('\n')[:-1]:
    base, ref = line.split('\t')
    s = up.urlsplit(up.urljoin(base, ref))
    dflt = {'http': 80, 'https': 443, 'ftp': 21}.get(s.scheme)
    if dflt is None or not s.hostname:
        print('ERR'); continue
    port = s.port
    netloc = s.hostname + (':%d' % port if port and port != dflt else '')
    print('%s://%s%s%s' % (s.scheme, netloc, s.path or '/', '?' + s.query if s.query else ''))
)";

std::string resolved(const char* base, const char* ref) {
  UrlParts b;
  if (!url_parse(base, &b)) return "BASE?";
  char out[4096];
  if (!url_resolve(&b, ref, out, sizeof out)) return "ERR";
  return out;
}

TEST(Url, ResolveMatchesPython) {
  // RFC 3986 section 5.4 examples, and the cases a page throws at us.
  const char* rfc = "http://a/b/c/d;p?q";
  const char* cases[][2] = {
      {rfc, "g"}, {rfc, "./g"}, {rfc, "g/"}, {rfc, "/g"}, {rfc, "//g"}, {rfc, "?y"}, {rfc, "g?y"},
      {rfc, "#s"}, {rfc, "g#s"}, {rfc, "g?y#s"}, {rfc, ";x"}, {rfc, "g;x"}, {rfc, "g;x?y#s"}, {rfc, ""},
      {rfc, "."}, {rfc, "./"}, {rfc, ".."}, {rfc, "../"}, {rfc, "../g"}, {rfc, "../.."}, {rfc, "../../"},
      {rfc, "../../g"}, {rfc, "../../../g"}, {rfc, "../../../../g"}, {rfc, "/./g"}, {rfc, "/../g"},
      {rfc, "g."}, {rfc, ".g"}, {rfc, "g.."}, {rfc, "..g"}, {rfc, "./../g"}, {rfc, "./g/."}, {rfc, "g/./h"},
      {rfc, "g/../h"}, {rfc, "g;x=1/./y"}, {rfc, "g;x=1/../y"}, {rfc, "g?y/./x"}, {rfc, "g?y/../x"},
      {rfc, "g#s/./x"}, {rfc, "g#s/../x"},
      {"http://a/b/d", "../c"}, {"http://a/a/b/d", "../c"}, {"http://a/a/b", "../../../x"},
      {"http://a/a/b", "./"}, {"http://h/p?q=1", "?q=2"}, {"http://h/p?q=1", "#frag"},
      {"http://h/dir/page", "/login?next=https://x"}, {"http://h/dir/page", "a?u=http://evil/"},
      {"http://h/dir/", "HTTPS://Other.Example:443/X"}, {"https://h/dir/", "//cdn.example/s.js"},
      {"https://h:8443/a/b", "c"}, {"http://h/a/b", "http://other/x/../y"}, {"http://h/", "ftp://f.example/pub/"},
      {"http://h/a/b/", "../../../../"}, {"http://a/b/c", "x//y"}, {"http://a/b/c", "//g"},
  };
  std::string in;
  for (auto& c : cases) in += std::string(c[0]) + "\t" + c[1] + "\n";
  const std::vector<std::string> py = python_lines(kJoin, in);
  ASSERT_EQ(py.size(), std::size(cases));
  for (size_t i = 0; i < py.size(); i++)
    EXPECT_EQ(resolved(cases[i][0], cases[i][1]), py[i]) << cases[i][0] << " + " << cases[i][1];
}

TEST(Url, ResolveWhereItDiffersFromPython) {
  struct Case {
    const char *base, *ref, *ours;
  } cases[] = {
      // Blanks and control bytes around a reference are cut off.
      {"http://h/a/b", "  ../c  ", "http://h/c"},
      // A bare "?" replaces the query with an empty one (Python keeps the base's).
      {"http://a/b/c?q", "?", "http://a/b/c?"},
      // "scheme:path" references are not understood; callers handle other schemes as text.
      {"http://a/b/c", "http:g", "http://a/b/http:g"},
      // Not a URL at all.
      {"http://a/b", "javascript:alert(1)", "ERR"},
      {"http://a/b", "JavaScript:void(0)", "ERR"},
      {"http://a/b", "mailto:x@y", "ERR"},
      {"http://a/b", "about:video-yt?v=abc#t", "about:video-yt?v=abc#t"},
      {"http://a/b", "gopher://h/", "ERR"},
      {"http://a/b", "http://exa mple.com/", "ERR"},
      // Blanks inside a reference's path are encoded, line breaks and tabs dropped.
      {"http://a/b/c", "d e.html", "http://a/b/d%20e.html"},
      {"http://a/b/c", "d\r\nX-Injected: 1", "http://a/b/dX-Injected:%201"},
      {"http://a/b/c", "http://h/x y?z w", "http://h/x%20y?z%20w"},
      {"http://a/b/c", "/p\x01q", "http://a/p%01q"},
      {"ftp://me@a/b/c", "d", "ftp://me@a/b/d"},
  };
  std::string in;
  for (auto& c : cases)
    if (!strpbrk(c.ref, "\t\r\n")) in += std::string(c.base) + "\t" + c.ref + "\n";
  std::vector<std::string> py = python_lines(kJoin, in);
  size_t k = 0;
  for (auto& c : cases) {
    EXPECT_EQ(resolved(c.base, c.ref), c.ours) << c.base << " + " << c.ref;
    if (!strpbrk(c.ref, "\t\r\n") && c.ours[0] != 'a' && strcmp(c.ours, "ERR") && k < py.size())
      EXPECT_NE(py[k], c.ours) << "no longer a deviation: " << c.ref;
    if (!strpbrk(c.ref, "\t\r\n")) k++;
  }
}

TEST(Url, PathCapacityAndDeepDotSegments) {
  std::string deep = "http://h/";
  for (int i = 0; i < 300; i++) deep += "d/";
  // More segments than a small stack of segment starts would hold: ".." still removes the last one.
  std::string r = resolved(deep.c_str(), "../../x");
  std::string want = "http://h/";
  for (int i = 0; i < 298; i++) want += "d/";
  EXPECT_EQ(r, want + "x");
  // A path that would reach 1535 characters loses the segments from there on.
  r = resolved("http://h/", ("/" + std::string(1530, 'n') + "/abcdefgh").c_str());
  EXPECT_EQ(r, "http://h/" + std::string(1530, 'n'));
  std::string up;
  for (int i = 0; i < 400; i++) up += "../";
  EXPECT_EQ(resolved("http://h/a/b", (up + "z").c_str()), "http://h/z");
  std::string big(5000, 'q');
  r = resolved("http://h/p", ("?" + big).c_str());
  EXPECT_LE(r.size(), strlen("http://h") + 1535);
}

TEST(Url, Site) {
  const char* cases[][2] = {
      {"http://www.example.co.uk/x", "example.co.uk"}, {"https://a.b.example.com/", "example.com"},
      {"http://news.bbc.co.uk:80/", "bbc.co.uk"},      {"http://192.168.1.20:8080/", "192.168.1.20"},
      {"http://localhost/", "localhost"},              {"http://WWW.Example.ORG", "example.org"},
      {"https://shop.allegro.com.pl/", "allegro.com.pl"}, {"http://www.x", "x"},
      {"http://a.co.uk/", "a.co.uk"},                  {"http://x.y.gov.museum/", "gov.museum"},
      {"http://www.co.uk/", "co.uk"},
  };
  char out[300];
  for (auto& c : cases) {
    EXPECT_EQ(url_site(c[0], out, sizeof out), 1) << c[0];
    EXPECT_STREQ(out, c[1]) << c[0];
  }
  strcpy(out, "x");
  EXPECT_EQ(url_site("ftp://a.b/", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(url_site("httpnothing", out, sizeof out), 0);
}

}  // namespace
