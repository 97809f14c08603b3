// The built-in script's small XML parser against xmllint (libxml2): each document's tree as both give it, in one
// canonical text: element and attribute names lower-cased, attributes sorted, text whole, comments and
// processing instructions left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "addon/page_session.h"

namespace {

// Each document takes two routes to one string. In the page, DOMParser builds a tree and kCanon
// writes it out; outside, xmllint prints canonical XML and from_c14n rewrites that in the same
// form. The script's results come back joined by newlines, so both escapers must turn a real
// newline into a backslash and an n, or one document would fill several lines. Results are matched
// to documents by index alone, so the order in which the documents are collected must hold from
// the script to the xmllint runs.
const char* const kCorpus[] = {
    "<?xml version=\"1.0\"?><!-- feed --><Feed xmlns=\"http://www.w3.org/2005/Atom\"><Title type=\"text\">A &amp; B"
    "</Title><Entry><Id>1</Id><Link href=\"http://x/?a=1&amp;b=2\"/></Entry></Feed>",
    "<rss version=\"2.0\"><channel><title>T</title><item><description><![CDATA[<p>html & more</p>]]></description>"
    "<pubDate>Mon, 01 Jan 2024</pubDate></item></channel></rss>",
    "<r a='single \"q\"' b=\"&#x41;&#66;&lt;&gt;&quot;&apos;\">&#x1F600; &#233;t&#233; &amp;amp;</r>",
    "<r>\n  <a>x</a>\n  text <b/> tail\n</r>\n",
    "<r><?pi data?><a/><!-- x --><b></b></r>",
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><g>"
    "<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\"/><text x=\"1\">Hi</text></g></svg>",
    "<a:root xmlns:a=\"urn:a\"><a:child a:attr=\"1\">v</a:child></a:root>",
    "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r x CDATA #IMPLIED>]><r x=\"1\">t</r>",
    "<r a=\"x>y\" b='1/2' c = \"spaced\">t<e\n/></r>",
    "<MixedCase><ItemOne>1</ItemOne><itemTWO>2</itemTWO></MixedCase>",
};

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through as they
// are.
std::string lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Undoes the references canonical XML writes; it leaves other characters literal. The text is read
// once, left to right, and what a reference gives is not read again: "&amp;lt;" becomes "&lt;",
// not "<".
std::string unescape(const std::string& s) {
  static const std::pair<const char*, const char*> refs[] = {{"&amp;", "&"},  {"&lt;", "<"},    {"&gt;", ">"},
                                                             {"&quot;", "\""}, {"&#x9;", "\t"}, {"&#xA;", "\n"},
                                                             {"&#xD;", "\r"}};
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    bool hit = false;
    for (const auto& r : refs)
      if (s.compare(i, strlen(r.first), r.first) == 0) {
        o += r.second;
        // Stops on the reference's last character, because the loop's own i++ takes the final
        // step: "&lt;" adds 3 here and 1 there.
        i += strlen(r.first) - 1;
        hit = true;
        break;
      }
    if (!hit) o += s[i];
  }
  return o;
}

// The canonical text both sides are compared in (keep in step with kCanon below).
std::string esc(const std::string& s, bool attr) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      // A quote is escaped only where it would end an attribute's value; in text it stays as it
      // is.
      case '"': o += attr ? "&quot;" : "\""; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default: o += c;
    }
  }
  return o;
}

// Reads xmllint's canonical output (start and end tags always written, attributes double-quoted).
std::string from_c14n(const std::string& x) {
  std::string out;
  // Counts the open elements. Text at depth 0, such as a line break between a leading processing
  // instruction and the root, is dropped, since kCanon starts at documentElement and never sees
  // it.
  int depth = 0;
  size_t i = 0;
  while (i < x.size()) {
    if (x[i] != '<') {
      size_t e = x.find('<', i);
      if (e == std::string::npos) e = x.size();
      if (depth > 0) out += esc(unescape(x.substr(i, e - i)), false);
      i = e;
    } else if (x.compare(i, 4, "<!--") == 0) {
      // Leaves i just behind the comment. The text before and after it is then appended piece by
      // piece, which gives the same string however the other side splits its text nodes.
      i = x.find("-->", i) + 3;
    } else if (x[i + 1] == '?') {
      i = x.find("?>", i) + 2;
    } else if (x[i + 1] == '/') {
      const size_t e = x.find('>', i);
      out += "</" + lower(x.substr(i + 2, e - i - 2)) + ">";
      depth--;
      i = e + 1;
    } else {
      size_t j = i + 1;
      while (x[j] != ' ' && x[j] != '>') j++;
      const std::string name = lower(x.substr(i + 1, j - i - 1));
      std::vector<std::pair<std::string, std::string>> attrs;
      // Each attribute is one space, a name, an equals sign and a quoted value. For b="1/2", eq +
      // 2 is the 1 and q the closing quote, so the length q - eq - 2 is 3. A quote within a value
      // is written as a reference, so the first one found does end it.
      while (x[j] == ' ') {
        const size_t eq = x.find('=', j), q = x.find('"', eq + 2);
        attrs.emplace_back(lower(x.substr(j + 1, eq - j - 1)), unescape(x.substr(eq + 2, q - eq - 2)));
        j = q + 1;
      }
      // Canonical XML puts namespace declarations first and orders attributes by namespace, while
      // the script sorts by lower-cased name; sorting after lowering brings both to one order.
      std::sort(attrs.begin(), attrs.end());
      out += "<" + name;
      for (const auto& a : attrs) out += " " + a.first + "=\"" + esc(a.second, true) + "\"";
      out += ">";
      depth++;
      i = j + 1;
    }
  }
  return out;
}

// Walks the tree with its own stack instead of recursion, so deep documents do not use up the
// script's call stack. Strings on the stack are end tags waiting for their turn. Children are
// pushed last to first: for an r holding a and then b, the stack is the end tag of r, b, a, and a
// is popped next.
const char* const kCanon =
    "function kvCanon(n) {"
    "  function esc(s, a) { return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')"
    "    .replace(/\"/g, a ? '&quot;' : '\"').replace(/\\n/g, '\\\\n').replace(/\\r/g, '\\\\r')"
    "    .replace(/\\t/g, '\\\\t'); }"
    "  var out = '', st = [n];"
    "  while (st.length) {"
    "    var x = st.pop();"
    "    if (typeof x === 'string') { out += x; continue; }"
    "    if (x.nodeType === 3 || x.nodeType === 4) { out += esc(x.data, false); continue; }"
    "    if (x.nodeType !== 1) continue;"
    "    out += '<' + x.localName;"
    "    x.getAttributeNames().map(function (k) { return k.toLowerCase(); }).sort().forEach(function (k) {"
    "      out += ' ' + k + '=\"' + esc(x.getAttribute(k), true) + '\"'; });"
    "    out += '>';"
    "    st.push('</' + x.localName + '>');"
    "    for (var c = x.childNodes, i = c.length - 1; i >= 0; i--) st.push(c[i]);"
    "  }"
    "  return out;"
    "}";

// A JavaScript string literal of any text, safe inside a script element.
std::string js_string(const std::string& s) {
  std::string o = "'";
  for (unsigned char c : s) {
    // The comma keeps both appends under the if: the backslash and then the character itself.
    if (c == '\\' || c == '\'') o += '\\', o += char(c);
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '<') o += "\\x3c";
    else o += char(c);
  }
  return o + "'";
}

TEST(Xml, TreesAreXmllints) {
  ASSERT_TRUE(kvt::have("xmllint"));
  std::vector<std::string> docs(std::begin(kCorpus), std::end(kCorpus));
  for (const char* f : {"/etc/fonts/fonts.conf", "/usr/share/xml/iso-codes/iso_15924.xml"}) {
    std::string t;
    ASSERT_TRUE(kvt::read_file(f, t)) << f;
    docs.push_back(t);
  }
  // Deep nesting: the parser keeps no stack of its own per level.
  std::string deep;
  // Seven names take turns. The second loop counts down so that the end tags match: the innermost
  // element is 2999 % 7 = 3, opened as d3 and closed first.
  for (int i = 0; i < 3000; i++) deep += "<d" + std::to_string(i % 7) + " n=\"" + std::to_string(i) + "\">";
  for (int i = 2999; i >= 0; i--) deep += "</d" + std::to_string(i % 7) + ">";
  docs.push_back(deep);

  std::string js = std::string(kCanon) + "var kvD = [";
  for (const std::string& d : docs) js += js_string(d) + ",";
  // Errors are caught for each document separately, so one that throws still gives a line and
  // those after it keep their index.
  js += "]; document.getElementById('out').textContent = kvD.map(function (t) {"
        " try { return kvCanon(new DOMParser().parseFromString(t, 'text/xml').documentElement) }"
        " catch (e) { return 'threw ' + e.name } }).join('\\n');";
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<pre id=out></pre><script>" + js + "</script>"));
  std::vector<std::string> got;
  const std::string o = p.out();
  // The <= keeps an empty last piece: "x" and a newline give "x" and "", so a document with an
  // empty result is still counted.
  for (size_t a = 0; a <= o.size();) {
    size_t e = o.find('\n', a);
    if (e == std::string::npos) e = o.size();
    got.push_back(o.substr(a, e - a));
    a = e + 1;
  }
  // Must stop the test on a mismatch, as the loop below indexes got by document.
  ASSERT_EQ(got.size(), docs.size());
  const std::string dir = kvt::tmpdir("xml");
  for (size_t i = 0; i < docs.size(); i++) {
    const std::string f = dir + "/d" + std::to_string(i) + ".xml";
    ASSERT_TRUE(kvt::write_file(f, docs[i]));
    std::string c14n;
    // --huge lifts libxml2's built-in parser limits, nesting depth among them, which the
    // 3000-level document needs.
    ASSERT_EQ(kvt::run({"xmllint", "--nowarning", "--c14n", "--huge", f}, &c14n), 0) << i;
    EXPECT_EQ(got[i], from_c14n(c14n)) << "document " << i << ": " << docs[i].substr(0, 200);
  }
}

}  // namespace
