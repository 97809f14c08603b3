// The browser's built-in user-agent style sheet, as the browser core builds it.
#pragma once
#include <string>

namespace kvcss {

// Holds the default styles as a table of selector lists and declaration blocks and turns them into
// CSS text. ua_sheet joins the rows in table order, and its result can be parsed like any other
// sheet. ua_rule_count says how many single-selector rules the same table stands for. Both read
// kUaRules, so a row added there reaches the text and the count together.
struct UaRule {
  const char* selectors;
  const char* decls;
};

// Nested lists lose their vertical margins through specificity, not position: li ul has two type
// selectors and beats the plain ul of the row before it. Em margins follow the heading's own font
// size, so under a 16px parent an h1 is 32px with margins of 21.44px.
inline const UaRule kUaRules[] = {
    {"html,body,div,p,h1,h2,h3,h4,h5,h6,ul,ol,dl,dt,dd,blockquote,pre,address,center,section,article,header,footer,"
     "nav,main,aside,form,fieldset,figure,figcaption,details,summary,hgroup,menu,dir,legend,listing,xmp,noscript,"
     "search",
     "display:block"},
    {"li", "display:list-item"},
    {"mark", "background-color:yellow;color:black"},
    {"table", "display:table;border-spacing:2px"},
    {"tr", "display:table-row"},
    {"thead,tbody,tfoot", "display:table-row-group"},
    {"td,th", "display:table-cell;padding-left:1px"},
    {"caption", "display:table-caption;text-align:center"},
    {"head,script,style,title,meta,link,base,template,area,datalist,noembed,noframes,param,source,track,dialog,rp",
     "display:none"},
    {"body", "margin:8px"},
    {"p,dl,blockquote,figure,ul,ol,pre,menu", "margin-top:1em;margin-bottom:1em"},
    {"li ul,li ol", "margin-top:0;margin-bottom:0"},
    {"h1", "font-size:2em;margin-top:.67em;margin-bottom:.67em;font-weight:bold"},
    {"h2", "font-size:1.5em;margin-top:.83em;margin-bottom:.83em;font-weight:bold"},
    {"h3", "font-size:1.17em;margin-top:1em;margin-bottom:1em;font-weight:bold"},
    {"h4", "margin-top:1.33em;margin-bottom:1.33em;font-weight:bold"},
    {"h5", "font-size:.83em;margin-top:1.67em;margin-bottom:1.67em;font-weight:bold"},
    {"h6", "font-size:.67em;margin-top:2.33em;margin-bottom:2.33em;font-weight:bold"},
    {"b,strong,th", "font-weight:bold"},
    {"i,em,cite,var,dfn,address", "font-style:italic"},
    {"u,ins", "text-decoration:underline"},
    {"a:link", "color:#0000EE;text-decoration:underline"},
    {"small", "font-size:smaller"},
    {"big", "font-size:larger"},
    {"sub,sup", "font-size:smaller"},
    {"pre,code,kbd,samp,tt,listing,xmp", "font-family:monospace"},
    {"pre,listing,xmp", "white-space:pre"},
    {"center", "text-align:center"},
    {"th", "text-align:center"},
    {"blockquote", "margin-left:40px"},
    {"ul,ol,menu,dir", "padding-left:40px"},
    {"dd", "margin-left:40px"},
    {"button,select,input[type=button],input[type=submit],input[type=reset]", "box-sizing:border-box"},
    {"hr", "display:block"},
};

inline std::string ua_sheet() {
  std::string s;
  for (const UaRule& r : kUaRules) s += std::string(r.selectors) + "{" + r.decls + "}";
  return s;
}

// One stored rule per selector of every list.
inline int ua_rule_count() {
  int n = 0;
  for (const UaRule& r : kUaRules) {
    n++;
    // Each comma adds one selector, so thead,tbody,tfoot gives 1 + 2 = 3. This holds while no
    // selector has a comma inside it, as :is(a,b) would.
    for (const char* p = r.selectors; *p; p++) n += *p == ',';
  }
  return n;
}

}  // namespace kvcss
