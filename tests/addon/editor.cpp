// The code editor's replacement: a page loading the editor's library gets a text area holding the code, with the
// editor members pages call, and its edits come back like a typed field's.
#include <gtest/gtest.h>

#include <string>

#include "addon/page_session.h"

namespace {

// The page's own script collects one text row per check in rows and writes them joined by newlines
// into the pre with id out, so a single run covers the whole interface and one comparison below
// judges it.
TEST(CodeEditor, ATextAreaCarriesTheCodeAndTheMembersPagesUse) {
  kvt::root();
  const std::string html =
      "<div id=code>\nvar a = 1;\nvar b = 2;</div><div id=other></div><pre id=out></pre>"
      "<script src=\"https://cdn.example/ace/1.4/ace.js\"></script><script>"
      "var rows = [], ed = ace.edit('code'), seen = 0;"
      "ed.getSession().on('change', function () { seen++; });"
      "var ta = document.getElementById('code-korvane');"
      "rows.push(ta.localName + ' ' + ta.name + ' ' + ta.getAttribute('style') + ' ' + ta.getAttribute('spellcheck'));"
      "rows.push(JSON.stringify(ed.getValue()) + ' ' + ed.session.getLength() + ' ' + ed.session.getLine(1));"
      "rows.push(String(ace.edit(document.getElementById('code')) === ed) + ' ' + ace.version + ' ' + typeof ace.require('ace/range').Range);"
      "ed.setValue('x = 3'); ed.setTheme('t'); ed.renderer.setShowGutter(false); ed.session.setMode('ace/mode/js');"
      "rows.push(ta.value + ' ' + seen + ' ' + JSON.stringify(ed.getCursorPosition()));"
      "try { ace.edit('#nie'); } catch (e) { rows.push(e.message); }"
      "rows.push(ace.edit('#other').textInput.getElement().id);"
      "document.getElementById('out').textContent = rows.join('\\n');</script>";
  // The library is named by its address with a null text of length 0, so the ace object the page
  // script uses does not come from any text handed over here.
  const ScriptRef ref{"https://cdn.example/ace/1.4/ace.js", nullptr, 0};
  JsConfig cfg{};
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 60000;
  JsResult r{};
  JsSession* s = js_session(html.data(), html.size(), "http://127.0.0.1/p/index.html", &ref, 1, &cfg, &r);
  ASSERT_NE(s, nullptr);
  const std::string out(r.html, r.html_len);
  EXPECT_STREQ(r.message, "");
  const size_t a = out.find("<pre id=\"out\">");
  ASSERT_NE(a, std::string::npos) << out;
  EXPECT_EQ(kvt::page_detail::unescape(out.substr(a + 14, out.find("</pre>", a) - a - 14)),
            "textarea code-korvane width:100%;height:300px;font-family:monospace false\n"
            "\"var a = 1;\\nvar b = 2;\" 2 var b = 2;\n"
            "true Korvane function\n"
            "x = 3 1 {\"row\":0,\"column\":0}\n"
            "ace.edit: brak elementu\n"
            "other-korvane");
  // The edited code is what the output's text area carries.
  EXPECT_NE(out.find("x = 3</textarea>"), std::string::npos) << out;
  js_session_free(s);
  js_result_free(&r);
}

}  // namespace
