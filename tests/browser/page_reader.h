// Reading a generated page the way two independent parsers see it: html5lib (links, forms, texts, and anything a
// hostile value could have turned into markup) and the program's own parser (the links of the tab's Document).
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "engine/html.h"
#include "support/kvtest.h"

namespace pr {

struct Field {
  std::string name, type, value;
};
struct Form {
  std::string action;
  std::vector<Field> fields;
};
struct Page {
  std::vector<std::string> links;  // every href, in page order
  std::vector<Form> forms;
  std::vector<std::string> texts;  // text runs and attribute values
  std::vector<std::string> bad;    // elements or attributes no page of ours has
  std::string error;               // the reader itself failed
  bool has_link(const std::string& l) const {
    for (const std::string& x : links)
      if (x == l) return true;
    return false;
  }
  bool has_text(const std::string& t) const {
    for (const std::string& x : texts)
      if (x.find(t) != std::string::npos) return true;
    return false;
  }
};

// html5lib's reading of the page. Output lines: "L href", "F action", "I name\ttype\tvalue", "T text", "B what".
inline Page html5(const std::string& html) {
  static const char kReader[] = R"PY(
import sys, html5lib
page = open(sys.argv[1], encoding='utf-8', errors='strict').read()
doc = html5lib.parse(page, namespaceHTMLElements=False)
out = []
def esc(s): return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t')
def walk(el, form):
    if not isinstance(el.tag, str): return
    if el.tag == 'injected': out.append('B element injected')
    for k, v in el.attrib.items():
        out.append('T ' + esc(v))
        if k in ('evil', 'onmouseover', 'onclick', 'onerror'): out.append('B attribute ' + k)
    if el.tag == 'a' and 'href' in el.attrib: out.append('L ' + esc(el.attrib['href']))
    if el.tag == 'img' and 'src' in el.attrib: out.append('S ' + esc(el.attrib['src']))
    if el.tag == 'form':
        out.append('F ' + esc(el.attrib.get('action', '')))
    if el.tag == 'input':
        out.append('I ' + '\t'.join(esc(el.attrib.get(k, '')) for k in ('name', 'type', 'value')))
    if el.text: out.append('T ' + esc(el.text))
    for c in el: walk(c, form)
    if el.tail: out.append('T ' + esc(el.tail))
walk(doc, None)
sys.stdout.write('\n'.join(out) + '\n')
)PY";
  Page p;
  const std::string dir = kvt::tmpdir("reader");
  kvt::write_file(dir + "/read.py", kReader);
  kvt::write_file(dir + "/page.html", html);
  std::string out;
  const int rc = kvt::run({kvt::python(), dir + "/read.py", dir + "/page.html"}, &out);
  if (rc != 0) {
    p.error = "reader failed (" + std::to_string(rc) + "): " + out;
    return p;
  }
  auto unesc = [](const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        const char c = s[++i];
        r += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        r += s[i];
      }
    }
    return r;
  };
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    if (e == std::string::npos) e = out.size();
    const std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    if (line.size() < 2) continue;
    const std::string rest = line.substr(2);
    switch (line[0]) {
      case 'L': p.links.push_back(unesc(rest)); break;
      case 'F': p.forms.push_back({unesc(rest), {}}); break;
      case 'I': {
        Field f;
        const size_t a = rest.find('\t'), b = rest.find('\t', a + 1);
        f.name = unesc(rest.substr(0, a));
        f.type = unesc(rest.substr(a + 1, b - a - 1));
        f.value = unesc(rest.substr(b + 1));
        if (!p.forms.empty()) p.forms.back().fields.push_back(f);
        break;
      }
      case 'T': p.texts.push_back(unesc(rest)); break;
      case 'B': p.bad.push_back(rest); break;
      default: break;
    }
  }
  return p;
}

// The distinct link targets of a Document, in order.
inline std::vector<std::string> doc_links(const Document* d) {
  std::vector<std::string> v;
  std::set<std::string> seen;
  for (const LayoutItem* it = d ? d->first : nullptr; it; it = it->next)
    if (it->link && seen.insert(it->link).second) v.push_back(it->link);
  return v;
}

// The GET address a form sends with its fields' values (text fields given new values by name).
inline std::string form_url(const Form& f, const std::vector<Field>& values = {}) {
  std::string u = f.action + "?";
  bool first = true;
  for (const Field& x : f.fields) {
    if (x.name.empty() || x.type == "submit") continue;
    std::string v = x.value;
    for (const Field& n : values)
      if (n.name == x.name) v = n.value;
    char enc[2048];
    url_enc(v.c_str(), enc, sizeof enc);
    std::string plus;
    for (const char* c = enc; *c; c++) {
      if (c[0] == '%' && c[1] == '2' && c[2] == '0') plus += '+', c += 2;
      else plus += *c;
    }
    u += (first ? "" : "&") + x.name + "=" + plus;
    first = false;
  }
  return u;
}

}  // namespace pr
